// The converter's run: item feeds played by a reader object into a database
// of the real driver.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "exchange/converter.h"
#include "exchange/filter_protocol.h"
#include "filter_transfer_test_support.h"
#include "strata/strata.h"
#include "win32/fault_injection.h"
#include "win32/ui_script.h"

namespace exchange_test {
namespace {

// A reader whose records are whatever the test plays into the sink.
class PlayedReader final : public CPreviousVersionReader {
public:
    explicit PlayedReader(std::function<int(CItemSink&)> play) : m_play(std::move(play)) {}
    int Describe(CItemSink*) override { return 1; }
    int Probe(const char*) override { return 0; }
    int Open(const char*, CItemSink*) override { return 1; }
    int ReadDefinitions(CItemSink*) override { return 1; }
    // The feed is played synchronously into the sink, and its return value becomes the reader's
    // result. This is how a feed reports success (1) or failure (0) to the converter.
    int ReadRecords(CItemSink* sink) override { return m_play(*sink); }
    int Close() override { return 1; }
    int ListFiles(CItemSink*) override { return 1; }

private:
    std::function<int(CItemSink&)> m_play;
};

// The length is passed explicitly, so text with zero bytes inside goes through whole; the day
// flags of the recurrence cases depend on that. The sink's answer is dropped, so a feed that needs
// to see a refusal must call the sink itself.
void PutText(CItemSink& sink, int tag, const std::string& text) {
    (void)sink.OnItem(TaggedItem::Text(tag, text.data(), static_cast<int32_t>(text.size())));
}
void PutInt(CItemSink& sink, int tag, int value) { (void)sink.OnItem(TaggedItem::Int(tag, value)); }

// A converted user: name, password, own record id, level, preferred.
void PutUser(CItemSink& sink, const char* name, const char* password, const CVaultId& own, int level = 1,
             bool preferred = false) {
    (void)sink.BeginGroup(GRP_CONV_USER);
    PutText(sink, TAG_USER_NAME, name);
    PutText(sink, TAG_USER_PASSWORD, password);
    PutText(sink, TAG_USER_RECORD_ID, own.GetText());
    PutInt(sink, TAG_USER_SECURITY, level);
    // The flag item is sent just for a preferred user; for the others it is left out rather than
    // sent as 0.
    if (preferred) PutInt(sink, TAG_USER_FLAG, 1);
    (void)sink.EndGroup();
}

// An ownerNumber of -2 means that no owner item is sent at all, which differs from naming user 0.
// Likewise a null id leaves the record without an id item, and the tests then find it by its
// company.
void PutContact(CItemSink& sink, const char* company, const CVaultId* id = nullptr, int ownerNumber = -2) {
    (void)sink.BeginGroup(GRP_CONV_CONTACT);
    if (id) PutText(sink, FLD_UNIQUE_ID, id->GetText());
    PutText(sink, FLD_CONTACT_COMPANY, company);
    if (ownerNumber != -2) PutInt(sink, TAG_OLD_USER_REF, ownerNumber);
    (void)sink.EndGroup();
}

constexpr int kActivityType = 2;

// Each Run call builds a new reader and a new converter on the same database. Records of an
// earlier Run in the same test remain, so texts looked up with One must differ between runs.
class ConverterRunTest : public SessionTest {
protected:
    // Returns the converter's own result. The two maps translate old field numbers, one for
    // contacts and one for groups; with the defaults they are empty.
    int Run(std::function<int(CItemSink&)> play, CFieldPairArray contacts = CFieldPairArray(),
            CFieldPairArray groups = CFieldPairArray()) {
        PlayedReader reader(std::move(play));
        CConverter converter(db.get(), contacts, groups);
        return converter.Run(&reader);
    }
    // Expects exactly one match, so a duplicate fails the test as well as an absent record. EXPECT
    // is used because a fatal ASSERT cannot return from a function with a value; with no match the
    // caller goes on with a default id.
    CVaultId One(int kind, int32_t field, const char* text) {
        const auto found = Having(kind, field, text);
        EXPECT_EQ(found.size(), 1u) << text;
        return found.empty() ? CVaultId() : found[0];
    }
    // Gives null when there is no such user, so callers check the pointer before using it.
    CDalUser* UserNamed(const char* name) { return db->GetUsers()->GetUser(name); }
};

// One feed covers the numbering of old records. References are numbers counted per kind from 0 in
// feed order, so inserting or moving a contact or group here changes what the later references
// mean.
TEST_F(ConverterRunTest, AFeedGivesRecordsWithTheirOwnersLinksNotesAndReferences) {
    // The log is switched off beforehand, inside a definition edit, so that the check at the end
    // can tell a restored switch from one that is simply on by default.
    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    ASSERT_EQ(db->SetTransactionLogOn(0), 0);
    ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
    // The id is fixed before the feed because the same value has to appear in the user, in his
    // contact, in the Team member item and in the expectations.
    const CVaultId bobOwn(TRUE);
    CFieldPairArray contactMap;
    contactMap.Add(7, FLD_CONTACT_NAME);  // an old field number
    ASSERT_EQ(Run(
                  [&](CItemSink& s) {
                      // User 0. Since he is the first user and nobody is preferred, he also
                      // becomes the owner of whatever names no valid owner.
                      PutUser(s, "Bob", "secret", bobOwn);
                      PutContact(s, "Bob Co", &bobOwn);                // 0: Bob's own, no owner item
                      PutContact(s, "Ann Co", nullptr, 0);             // 1: owned by user 0
                      (void)s.OnItem(TaggedItem::Int(TAG_COMMIT, 1));  // 2: a placeholder
                      (void)s.BeginGroup(GRP_CONV_CONTACT);            // 3
                      PutText(s, FLD_CONTACT_COMPANY, "Cid Co");
                      // Old field 7 goes through contactMap and is read back below as
                      // FLD_CONTACT_NAME, while the company above is sent under its current
                      // number.
                      PutText(s, 7, "Cid Name");
                      (void)s.EndGroup();
                      (void)s.BeginGroup(GRP_CONV_NOTE);
                      // The note names no contact. It is expected on the contact fed last before
                      // it, Cid.
                      PutText(s, FLD_HIST_TEXT, "about Cid");
                      (void)s.EndGroup();
                      (void)s.BeginGroup(GRP_CONV_GROUP);
                      PutText(s, FLD_GROUP_NAME, "Friends");
                      (void)s.EndGroup();
                      (void)s.OnMark(MARK_CONV_GROUP_MEMBER, 1, -1);  // Ann joins Friends
                      (void)s.OnMark(MARK_CONV_GROUP_MEMBER, 2, -1);  // the placeholder: nobody
                      (void)s.BeginGroup(GRP_CONV_HISTORY);
                      PutInt(s, FLD_HIST_TYPE, HIST_CALL_COMPLETED);
                      PutText(s, FLD_HIST_TEXT, "call");
                      // The number counts the placeholder too: Bob is 0, Ann 1, the placeholder 2
                      // and Cid 3. If the placeholder took no number, 3 would point past the last
                      // contact.
                      PutInt(s, TAG_OLD_CONTACT_REF, 3);
                      // At this point Friends is the last group, as Team begins only later in the
                      // feed.
                      PutInt(s, TAG_OLD_GROUP_REF2, -1);  // the last group
                      // User 0 is the only one in this feed, so the reference is dropped and the
                      // call falls back to Bob as its owner.
                      PutInt(s, TAG_OLD_USER_REF2, 5);    // no such user: dropped
                      (void)s.EndGroup();
                      (void)s.BeginGroup(GRP_CONV_GROUP);
                      PutText(s, FLD_GROUP_NAME, "Team");
                      // Bob's own record id is also the id of his contact, so the member expected
                      // in Team is Bob Co.
                      PutText(s, TAG_LINK_GROUP_ID, bobOwn.GetText());  // a member by its id
                      (void)s.EndGroup();
                      (void)s.BeginGroup(9);  // an ignored kind: only progress and placeholders count
                      PutText(s, FLD_CONTACT_COMPANY, "nowhere");
                      (void)s.EndGroup();
                      return 1;
                  },
                  contactMap),
              1);

    // Ann and Cid were fed without ids, so their records can be found only by the company text.
    const CVaultId bob = One(KIND_CONTACT, FLD_CONTACT_COMPANY, "Bob Co");
    const CVaultId ann = One(KIND_CONTACT, FLD_CONTACT_COMPANY, "Ann Co");
    const CVaultId cid = One(KIND_CONTACT, FLD_CONTACT_COMPANY, "Cid Co");
    // An id given in the feed is kept as the record's id; it is not replaced by a new one.
    EXPECT_EQ(bob, bobOwn);
    EXPECT_EQ(IdField(bob, FLD_OWNER), bobOwn);  // a user's own record owns itself
    EXPECT_EQ(IdField(ann, FLD_OWNER), bobOwn);
    EXPECT_EQ(IdField(cid, FLD_OWNER), bobOwn);  // the first user is the default owner
    EXPECT_EQ(Text(cid, FLD_CONTACT_NAME), "Cid Name");
    EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "nowhere").empty());

    CHistoryRecord note(db.get());
    ASSERT_EQ(note.Init(One(KIND_HISTORY, FLD_HIST_TEXT, "about Cid").GetText(), nullptr, nullptr), 0);
    // The feed sent no type for the note; HIST_NOTE follows from the kind of its group.
    EXPECT_EQ(note.GetType(), HIST_NOTE);
    EXPECT_EQ(note.GetField29(), cid);
    const CVaultId friends = One(KIND_GROUP, FLD_GROUP_NAME, "Friends");
    CHistoryRecord call(db.get());
    ASSERT_EQ(call.Init(One(KIND_HISTORY, FLD_HIST_TEXT, "call").GetText(), nullptr, nullptr), 0);
    EXPECT_EQ(call.GetType(), HIST_CALL_COMPLETED);
    EXPECT_EQ(call.GetField29(), cid);
    EXPECT_EQ(call.GetField30(), friends);
    EXPECT_EQ(call.GetOwnerId(), bobOwn);

    CContactList members(db.get(), 0, 1, 1, 1, 100);
    ASSERT_GE(members.SetRelatedTo(friends, TRUE), 0);
    std::vector<CVaultId> in;
    (void)members.IterateRecords(&in, [](void* data, CDalRecord* record) {
        // The lambda captures nothing, so the vector travels through the data pointer and must be
        // cast back to exactly the type that was passed in.
        static_cast<std::vector<CVaultId>*>(data)->push_back(record->GetRecordIdValue());
        return 1;
    });
    // Comparing the whole vector shows that Ann is in once and that the mark for placeholder 2
    // added nobody.
    EXPECT_EQ(in, std::vector<CVaultId>{ann});
    CContactList team(db.get(), 0, 1, 1, 1, 100);
    ASSERT_GE(team.SetRelatedTo(One(KIND_GROUP, FLD_GROUP_NAME, "Team"), TRUE), 0);
    // The callback appends, so without clearing, Ann from the first list would still be in the
    // second result.
    in.clear();
    (void)team.IterateRecords(&in, [](void* data, CDalRecord* record) {
        static_cast<std::vector<CVaultId>*>(data)->push_back(record->GetRecordIdValue());
        return 1;
    });
    EXPECT_EQ(in, std::vector<CVaultId>{bob});

    CDalUser* user = UserNamed("Bob");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->GetUniqueId(), bobOwn);
    // Level 1, the default of PutUser, comes out as the standard level.
    EXPECT_EQ(user->GetSecurityLevel(), SECLEVEL_STANDARD);
    EXPECT_NE(db->GetUsers()->VerifyUser("Bob", "secret", nullptr), nullptr);
    // No entries came: the log is off again, and the switches are as they were.
    EXPECT_EQ(db->IsTransactionLogOn(), 0);
    EXPECT_EQ(db->GetChangeLogging(), 1);
    EXPECT_FALSE(db->IsBulkUpdate());
    EXPECT_FALSE(db->GetUsers()->IsEditing());
}

// The same table drives both the feed and the checks. The regarding text is the key between them,
// so it must be unique per case, and the texts "daily" and "weekly" also select the extra items.
TEST_F(ConverterRunTest, ActivitiesTakeTheirRepeatPatternsUsersAndContacts) {
    struct Case {
        const char* regarding;
        int interval;
        int tag;            // 0: no day items
        std::string bytes;  // the day flags
        int kind;           // the pattern written (0: none)
        // A bit mask in which bit n stands for flag byte n; it is compared for weekly and monthly
        // patterns alone.
        uint32_t set;
        int form;
    };
    // The length 7 is needed because a plain literal would end at the first zero byte. Bytes 0 and
    // 2 are set, which gives bits 0x1 and 0x4, together 0x5.
    const std::string weekdays("\1\0\1\0\0\0\0", 7);  // Sunday and Tuesday
    // One byte per day of the month, counted from 0, so the 15th is index 14 and the expected set
    // is 1u << 14.
    std::string days(31, '\0');
    days[14] = 1;                              // the 15th
    // Five bytes, one per week: indexes 1 and 4 give 0x02 + 0x10 = 0x12. It goes out under the
    // same tag as the 31 day flags, so the length decides which monthly form is meant.
    const std::string weeks("\0\1\0\0\1", 5);  // the second and last
    // The last two rows are the edge cases. Thirty flags fit neither the 5-week nor the 31-day
    // form and come out as a daily pattern, and an interval of 0 gives no pattern although weekday
    // flags are present.
    const Case cases[] = {
        {"daily", 2, 0, "", VAULT_RECUR_DAILY, 0, 0},
        {"weekly", 1, TAG_RECUR_WEEKDAYS, weekdays, VAULT_RECUR_WEEKLY, 0x5, 0},
        {"by days", 3, TAG_RECUR_MONTHDAYS, days, VAULT_RECUR_MONTHLY, 1u << 14, VAULT_MONTHLY_BY_DAYS},
        {"by weeks", 1, TAG_RECUR_MONTHDAYS, weeks, VAULT_RECUR_MONTHLY, 0x12, VAULT_MONTHLY_BY_WEEKS},
        {"thirty days", 1, TAG_RECUR_MONTHDAYS, std::string(30, '\1'), VAULT_RECUR_DAILY, 0, 0},
        {"no interval", 0, TAG_RECUR_WEEKDAYS, weekdays, 0, 0, 0},
    };
    const CVaultId bobOwn(TRUE);
    const CVaultId eveOwn(TRUE);
    ASSERT_EQ(Run([&](CItemSink& s) {
                  PutUser(s, "Bob", "b", bobOwn);
                  // Eve is user 1. A second user is needed so that a reference to her can be told
                  // apart from the default, which is Bob.
                  PutUser(s, "Eve", "e", eveOwn);
                  PutContact(s, "Ann Co");
                  for (const Case& c : cases) {
                      (void)s.BeginGroup(GRP_CONV_ACTIVITY);
                      PutText(s, FLD_ACTIVITY_REGARDING, c.regarding);
                      (void)s.OnItem(TaggedItem::DateTime(FLD_ACTIVITY_START, 20260105, 9 * 3600));
                      PutInt(s, FLD_ACTIVITY_TYPE, kActivityType);
                      PutInt(s, TAG_RECUR_VALUE, c.interval);
                      if (c.tag) PutText(s, c.tag, c.bytes);
                      // Just one case carries a scheduled user and the private item, so the other
                      // rows show the defaults: the first user and public access.
                      if (std::string(c.regarding) == "daily") {
                          PutInt(s, TAG_OLD_SCHEDULED_FOR, 1);
                          // The item is sent with the value 0 and the activity is still expected
                          // to be private, so the 0 must not be read as "not private".
                          PutInt(s, TAG_PRIVATE_RECORD, 0);
                      }
                      (void)s.EndGroup();
                      // The mark comes after the group has ended and applies to the activity just
                      // fed. The 0 is the old number of Ann Co, the one contact in this feed.
                      if (std::string(c.regarding) == "weekly") (void)s.OnMark(MARK_CONV_ACTIVITY_CONTACT, 0, -1);
                  }
                  return 1;
              }),
              1);
    const CVaultId ann = One(KIND_CONTACT, FLD_CONTACT_COMPANY, "Ann Co");
    for (const Case& c : cases) {
        CActivityRecord activity(db.get());
        ASSERT_EQ(activity.Init(One(KIND_ACTIVITY, FLD_ACTIVITY_REGARDING, c.regarding).GetText(), nullptr, nullptr),
                  0);
        // The kind decides what is checked next: for the case without an interval it must be 0,
        // and then neither interval, set nor form is compared.
        CVaultRecurrence pattern;
        (void)activity.GetRecurrence(pattern);
        EXPECT_EQ(pattern.GetKind(), c.kind) << c.regarding;
        if (c.kind != 0) {
            EXPECT_EQ(pattern.GetInterval(), c.interval) << c.regarding;
        }
        if (c.kind == VAULT_RECUR_WEEKLY || c.kind == VAULT_RECUR_MONTHLY) {
            EXPECT_EQ(pattern.GetSet(), c.set) << c.regarding;
        }
        if (c.kind == VAULT_RECUR_MONTHLY) {
            EXPECT_EQ(pattern.GetMonthlyForm(), c.form) << c.regarding;
        }
        EXPECT_EQ(activity.GetType(), kActivityType) << c.regarding;
        CVaultId scheduled, second;
        ASSERT_EQ(activity.GetScheduledFor(scheduled), 0);
        ASSERT_EQ(activity.GetUser2(second), 0);
        const bool daily = std::string(c.regarding) == "daily";
        // Only the scheduled user follows the reference to Eve; the second user stays Bob even for
        // that activity.
        EXPECT_EQ(scheduled, daily ? eveOwn : bobOwn) << c.regarding;
        EXPECT_EQ(second, bobOwn) << c.regarding;
        EXPECT_EQ(activity.GetAccess(), daily ? ACCESS_PRIVATE : ACCESS_PUBLIC) << c.regarding;
        CDalIdSet* linked = activity.GetLinkedContacts(1);
        ASSERT_NE(linked, nullptr);
        // This checks both ways: Ann must be linked to the weekly activity and must be absent from
        // all the others.
        EXPECT_EQ(linked->Contains(ann), std::string(c.regarding) == "weekly") << c.regarding;
    }
}

// Two users claim one contact: the one that gives way gets a new contact
// made like the claimed one, under its own name.
TEST_F(ConverterRunTest, UsersClaimingOneContactAreParted) {
    // Both outcomes are run: a preferred second user takes the contact from the first, and without
    // a preference the first claim holds.
    for (bool secondPreferred : {true, false}) {
        SCOPED_TRACE(secondPreferred);
        const CVaultId claimed(TRUE);
        // Both passes write to the same database, so user names and companies carry the pass
        // number; otherwise the second pass would meet the names of the first.
        const std::string first = secondPreferred ? "First1" : "First2";
        const std::string second = secondPreferred ? "Second1" : "Second2";
        const std::string company = secondPreferred ? "Claimed1 Co" : "Claimed2 Co";
        ASSERT_EQ(Run([&](CItemSink& s) {
                      PutUser(s, first.c_str(), "a", claimed);
                      PutUser(s, second.c_str(), "b", claimed, 1, secondPreferred);
                      (void)s.BeginGroup(GRP_CONV_CONTACT);
                      PutText(s, FLD_UNIQUE_ID, claimed.GetText());
                      PutText(s, FLD_CONTACT_COMPANY, company);
                      // The name differs from both users' names, so the checks can tell the
                      // claimed contact from the new one.
                      PutText(s, FLD_CONTACT_NAME, "Claimed Name");
                      (void)s.EndGroup();
                      PutContact(s, ("Plain " + company).c_str());
                      return 1;
                  }),
                  1);
        // The preferred user keeps the contact. In the first pass that is Second1 and First1 is
        // moved; in the second pass First2 keeps it and Second2 is moved.
        CDalUser* kept = UserNamed((secondPreferred ? second : first).c_str());
        CDalUser* moved = UserNamed((secondPreferred ? first : second).c_str());
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(kept->GetUniqueId(), claimed);
        const CVaultId made = moved->GetUniqueId();
        EXPECT_NE(made, claimed);
        EXPECT_FALSE(made.IsNull());
        // The new contact copies the company of the claimed one but takes the moved user's name,
        // while the claimed contact keeps its own.
        EXPECT_EQ(Text(made, FLD_CONTACT_COMPANY), company);
        EXPECT_EQ(Text(made, FLD_CONTACT_NAME), secondPreferred ? first : second);
        EXPECT_EQ(Text(claimed, FLD_CONTACT_NAME), "Claimed Name");
        // The default owner: the preferred user, else the first.
        const CVaultId plain = One(KIND_CONTACT, FLD_CONTACT_COMPANY, ("Plain " + company).c_str());
        EXPECT_EQ(IdField(plain, FLD_OWNER), secondPreferred ? claimed : kept->GetUniqueId());
    }
}

// The database already has a user Admin with the password "pw", so the converted Admin must come
// in under another name without touching the first.
TEST_F(ConverterRunTest, TakenNamesGetAVariantAndPartnersCannotLogInOrAdminister) {
    CVaultId own(TRUE);
    ASSERT_EQ(Run([&](CItemSink& s) {
                  PutContact(s, "Team");  // contact 0
                  (void)s.BeginGroup(GRP_CONV_GROUP);
                  PutText(s, FLD_GROUP_NAME, "Synced");
                  (void)s.EndGroup();
                  PutUser(s, "Admin", "second pw", own, 7);  // a level out of range: the lowest
                  (void)s.BeginGroup(GRP_CONV_SYNC_USER);
                  PutText(s, TAG_CONV_TEXT_A, "Laptop");
                  PutText(s, TAG_CONV_TEXT_B, "first text");
                  PutText(s, TAG_CONV_TEXT_C, "second text");
                  // The flags and the separate item below end in one field: 0x3 with 0x40 added
                  // gives the 0x43 expected in the setup.
                  PutInt(s, TAG_CONV_FLAGS, 0x3);
                  PutInt(s, TAG_CONV_FLAG40, 1);
                  // Groups are numbered apart from contacts: contact 0 is "Team", yet 0 here means
                  // the first group, "Synced".
                  PutInt(s, TAG_OLD_GROUP_MEMBER, 0);
                  PutInt(s, TAG_OLD_GROUP_MEMBER, 4);  // never converted
                  PutInt(s, TAG_CONV_VALUE_110, 12);
                  (void)s.OnItem(TaggedItem::Stamp(TAG_CONV_VALUE_55, 1'700'000'000));
                  (void)s.EndGroup();
                  return 1;
              }),
              1);
    CDalUsers* users = db->GetUsers();
    CDalUser* variant = nullptr;
    CStringArray names;
    ASSERT_EQ(users->GetUserNames(names, SYNC_ALL, FALSE), 0);
    // The new name is the converter's choice, so the user is found by elimination. This works as
    // long as the database holds no users besides Admin, the variant and Laptop.
    for (int i = 0; i < names.GetSize(); ++i)
        if (names[i] != "Admin" && names[i] != "Laptop") variant = users->GetUser(names[i]);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(variant->GetUniqueId(), own);
    EXPECT_EQ(variant->GetSecurityLevel(), SECLEVEL_BROWSE);
    // The password is checked under the name actually given, which shows that the variant kept the
    // converted password.
    EXPECT_NE(users->VerifyUser(variant->GetName(), "second pw", nullptr), nullptr);
    EXPECT_NE(variant->GetPassword(), "second pw");                 // stored through the database's password form
    EXPECT_NE(users->VerifyUser("Admin", "pw", nullptr), nullptr);  // the first one is untouched

    CDalUser* partner = users->GetUser("Laptop");
    ASSERT_NE(partner, nullptr);
    // The whole flag value is compared, so a partner with an additional right would fail here too.
    EXPECT_EQ(partner->GetAccessFlags(), SYNC_REMOTE);
    EXPECT_EQ(partner->GetSecurityLevel(), SECLEVEL_BROWSE);
    CSyncSetup setup;
    ASSERT_EQ(partner->GetSyncSetup(setup), 0);
    EXPECT_EQ(setup.m_strText1, "first text");
    EXPECT_EQ(setup.m_strText2, "second text");
    EXPECT_EQ(setup.m_nFlags, 0x43);
    CSyncState state;
    ASSERT_EQ(partner->GetSyncState(state), 0);
    EXPECT_EQ(state.m_nSendCounter, 12);
    EXPECT_EQ(state.m_timeLastSend.GetValue(), 1'700'000'000u);
    EXPECT_EQ(state.m_nLastReceived, -1);  // sent before, never received
    CVaultIdArray groups;
    ASSERT_EQ(partner->GetSyncList(groups), 0);
    // Group 4 does not exist and is left out of the list, not stored as an empty id.
    ASSERT_EQ(groups.GetSize(), 1);
    EXPECT_EQ(groups[0], One(KIND_GROUP, FLD_GROUP_NAME, "Synced"));
}

// Old field 3 is in both maps with different targets, so a lookup through the wrong table's map
// would show in the log entries.
TEST_F(ConverterRunTest, DropDownListsLogEntriesAndSavedIdListsAreStored) {
    CFieldPairArray contactMap;
    contactMap.Add(3, FLD_CONTACT_COMPANY);
    CFieldPairArray groupMap;
    groupMap.Add(3, 27);  // (the log takes any id)
    // No record with this id is fed; the saved selection is expected to keep it all the same, in
    // its place.
    const CVaultId given(TRUE);
    ASSERT_EQ(Run(
                  [&](CItemSink& s) {
                      PutContact(s, "Zero Co");
                      PutContact(s, "One Co");
                      (void)s.BeginGroup(GRP_DROPDOWN);
                      PutInt(s, TAG_COLUMN, 3);
                      // In a pair the description stands before the tab and the word after it, so
                      // this reads back as "Word=Desc".
                      PutText(s, TAG_DROPDOWN_PAIR, std::string("Desc\tWord"));
                      // Without a tab the whole text is the word and the description stays empty.
                      PutText(s, TAG_DROPDOWN_PAIR, "Alone");
                      PutText(s, TAG_DROPDOWN_TEXT, "Text");
                      PutText(s, TAG_DROPDOWN_DESC, "Its description");
                      // No description item follows, and this text is not among the entries read
                      // back: a text sent this way is stored together with the description after
                      // it.
                      PutText(s, TAG_DROPDOWN_TEXT, "Without description");
                      (void)s.EndGroup();
                      (void)s.BeginGroup(GRP_DROPDOWN);
                      PutInt(s, TAG_COLUMN, 99);  // a field the map lacks: nothing stored
                      PutText(s, TAG_DROPDOWN_PAIR, "Lost");
                      (void)s.EndGroup();
                      // The three entries differ only in code and time. They share contact 1 and
                      // column 3, so the different fields expected below come from the code alone.
                      for (int code : {13, 23, 33}) {
                          (void)s.BeginGroup(GRP_CONV_LOG_ENTRY);
                          (void)s.OnItem(TaggedItem::Stamp(TAG_STAMP, 1'700'000'100 + code));
                          PutInt(s, TAG_LINK_TYPE, code);
                          PutInt(s, TAG_OLD_CONTACT_NUMBER, 1);
                          PutInt(s, TAG_COLUMN, 3);
                          (void)s.EndGroup();
                      }
                      (void)s.BeginGroup(GRP_CONV_SAVED_IDS_3);
                      PutInt(s, TAG_TABLE, 1);
                      PutInt(s, TAG_OLD_RECORD_NUMBER, 1);
                      (void)s.OnItem(TaggedItem::Int(TAG_OLD_RECORD_NUMBER, 0, 1));  // positional: ignored
                      PutText(s, TAG_RECORD_ID, given.GetText());
                      (void)s.EndGroup();
                      (void)s.BeginGroup(GRP_CONV_SAVED_LOOKUP);
                      PutInt(s, TAG_TABLE, 1);
                      PutInt(s, TAG_OLD_RECORD_NUMBER, 0);
                      (void)s.EndGroup();
                      return 1;
                  },
                  contactMap, groupMap),
              1);
    CDalFieldDef* company = db->GetTableDef(KIND_CONTACT)->GetFieldDef(FLD_CONTACT_COMPANY);
    ASSERT_NE(company, nullptr);
    CDalListItemArray list;
    ASSERT_GE(company->GetDropDownList(list, 0), 0);
    std::vector<std::string> entries;
    for (int i = 0; i < list.GetSize(); ++i)
        entries.push_back(std::string(list[i].GetText()) + "=" + static_cast<const char*>(list[i].GetDescription()));
    // Text and description are joined so that one comparison covers both, along with the order and
    // the absence of further entries.
    EXPECT_EQ(entries, (std::vector<std::string>{"Word=Desc", "Alone=", "Text=Its description"}));

    const CVaultId zero = One(KIND_CONTACT, FLD_CONTACT_COMPANY, "Zero Co");
    const CVaultId one = One(KIND_CONTACT, FLD_CONTACT_COMPANY, "One Co");
    CVaultIdArray saved;
    ASSERT_TRUE(db->GetSavedSelection(KIND_CONTACT, saved));
    // Two ids, not three: the positional item added nothing, and the others stand in feed order.
    ASSERT_EQ(saved.GetSize(), 2);
    EXPECT_EQ(saved[0], one);
    EXPECT_EQ(saved[1], given);
    // The array still holds the two ids of the selection; a size of 1 afterwards shows that the
    // call replaces its content.
    ASSERT_TRUE(db->GetSavedLookup(KIND_CONTACT, saved));
    ASSERT_EQ(saved.GetSize(), 1);
    EXPECT_EQ(saved[0], zero);

    // The entries: codes 13 (contacts) and 23 (groups) name the field through
    // their table's map (the log keeps a record's field entry in place of its
    // plain one), 33 names none; the log stays on after them.
    EXPECT_EQ(db->IsTransactionLogOn(), 1);
    std::vector<std::string> read;
    for (const CVaultLogEntry& entry : strata_test::ReadLogEntries(*db)) {
        // The fed entries are stamped 1'700'000'113, 1'700'000'123 and 1'700'000'133, so this cut
        // keeps them and leaves out older ones.
        if (entry.GetTime().GetValue() <= 1'700'000'100) continue;
        std::string line = std::to_string(entry.GetCode()) + (entry.GetRecordId() == one ? " one" : " other");
        // A field id of 0 means that the entry names no field, and the line then ends after the
        // record, as with "33 one".
        if (entry.GetFieldId() != 0) line += " " + std::to_string(entry.GetFieldId());
        read.push_back(line);
    }
    EXPECT_EQ(read, (std::vector<std::string>{"13 one 25", "23 one 27", "33 one"}));
}

// A write that fails stops the groups after it; the run still ends the bulk
// update, puts the switches back and ends the users' edit without keeping it.
TEST_F(ConverterRunTest, AFailedWriteStopsTheLaterGroupsAndTheRunCleansUp) {
    db->EnableMessages(FALSE);
    const int logWas = db->IsTransactionLogOn();
    // Starts at a value the sink is not expected to return, so the 0 checked later proves that the
    // feed got as far as asking.
    int refused = -1;
    const CVaultId own(TRUE);
    EXPECT_EQ(Run([&](CItemSink& s) {
                  PutUser(s, "Lost User", "pw", own);
                  PutContact(s, "Kept Co");
                  win32::WriteFault fault;
                  fault.nth = 1;
                  fault.sticky = true;
                  fault.path_suffix = ".dbf";
                  win32::InjectWriteFault(fault);
                  PutContact(s, "Failed Co");
                  // The fault is lifted before the next group is offered. The refusal that follows
                  // must therefore come from the converter remembering the failure, not from
                  // another failing write.
                  win32::ClearWriteFault();
                  refused = s.BeginGroup(GRP_CONV_CONTACT);
                  PutText(s, FLD_CONTACT_COMPANY, "Later Co");
                  (void)s.EndGroup();
                  // The feed passes the refusal on as its own result, and the run is expected to
                  // return the same 0.
                  return refused;
              }),
              0);
    win32::ClearWriteFault();
    EXPECT_EQ(refused, 0);
    EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Failed Co").empty());
    EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Later Co").empty());
    EXPECT_EQ(db->GetChangeLogging(), 1);
    EXPECT_FALSE(db->IsBulkUpdate());
    EXPECT_FALSE(db->GetUsers()->IsEditing());
    // The user was fed before the fault, yet he must not remain, because the users' edit is given
    // up as a whole.
    EXPECT_EQ(db->GetUsers()->GetUser("Lost User"), nullptr);
    EXPECT_EQ(db->IsTransactionLogOn(), logWas);
    // The next edit elsewhere is logged again.
    const size_t before = AllOfKind(db.get(), KIND_CONTACT).size();
    // Writes one more contact outside the converter, to show that the database still takes records
    // after the failed run.
    Contact("After Co");
    EXPECT_EQ(AllOfKind(db.get(), KIND_CONTACT).size(), before + 1);
}

// Cancelling stops what comes next but undoes nothing: the contact fed before it stays, and the
// run still closes its bulk update.
TEST_F(ConverterRunTest, ACancelInTheProgressRefusesTheNextGroup) {
    int answers[2] = {-1, -1};
    EXPECT_EQ(Run([&](CItemSink& s) {
                  PutContact(s, "Before Co");
                  host.cancelAtStep = 1;  // the user's Cancel in the run's progress
                  (void)s.OnItem(TaggedItem::Int(TAG_PROGRESS, 50));
                  // Two different kinds are tried because the cancel must hold for the whole run,
                  // not just for contacts.
                  answers[0] = s.BeginGroup(GRP_CONV_CONTACT);
                  answers[1] = s.BeginGroup(GRP_CONV_NOTE);
                  return 0;
              }),
              0);
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 0);
    EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Before Co").size(), 1u);
    EXPECT_FALSE(db->IsBulkUpdate());
    EXPECT_EQ(db->GetChangeLogging(), 1);
}

}  // namespace
}  // namespace exchange_test
