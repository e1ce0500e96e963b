// The shared exchange pieces on a real database: values 12 and 13 stored
// through a user and read back, the progress scope and the cancel word, users
// found or added under a free name, and the small id and state helpers.
#include "exchange/exchange_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "exchange/exchange_names.h"
#include "exchange/item_stream.h"
#include "exchange/kind_sets.h"
#include "exchange/progress_scope.h"
#include "exchange/tagged_item.h"
#include "exchange/user_records.h"
#include "exchange_db_test_support.h"
#include "sync_test_support.h"
#include "testkit/manual_clock.h"

namespace {

using exchange_test::ExchangeDbTest;

// The keys used here are twelve characters long, the width an id takes in the stored values
// checked below.
CVaultId Id(const char* text) {
    CVaultId id;
    id.SetKey(text);
    return id;
}

// The length is passed on explicitly, so zero bytes inside the value survive; building the string
// from the pointer alone would stop at the first one.
std::string Raw(const CBedrockBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), static_cast<size_t>(buffer.GetLength()));
}

// A failed read is reported with EXPECT because the fatal ASSERT macros can only be used in
// functions returning void.
std::string Stored(CDalUser* user, uint32_t code) {
    CBedrockBuffer value;
    EXPECT_EQ(user->GetValue(code, value), 0);
    return Raw(value);
}

// Builds the four bytes low byte first whatever the machine's own order: Le(0x0B) is 0B 00 00 00.
// The expected values are put together by hand from these, so they don't depend on the record code
// under test.
std::string Le(uint32_t v) {
    const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
    return std::string(b, 4);
}

class FixedIds : public CVaultIdGenerator {
public:
    // Writes exactly twelve characters and no terminator, so a caller can't treat the buffer as a
    // C string on the strength of this call. The same id each time makes anything derived from it
    // repeatable.
    void NextId(char* out) override { std::memcpy(out, "0K3ZQ8A00001", 12); }
};

TEST_F(ExchangeDbTest, LastSendRecordIsStoredAsValue13AndReadBack) {
    CVaultIdArray groups;
    groups.Add(Id("AAAAAAAAAAAA"));
    groups.Add(Id("BBBBBBBBBBBB"));
    CLastSendRecord record;
    record.SetGroupList(&groups);
    // The three flags combine to 0x0B, that is bits 0, 1 and 3, and the setter answers the options
    // it now holds.
    EXPECT_EQ(record.SetOptions(LASTSEND_HISTORIES | LASTSEND_ACTIVITIES | LASTSEND_INITIAL), 0x0B);
    EXPECT_EQ(record.Load(Admin()), 0);  // nothing stored yet: left as it is
    EXPECT_EQ(record.GetOptions(), 0x0B);
    ASSERT_EQ(record.Save(Admin()), 1);
    Reopen();
    // Four bytes of options, a two-byte count with the low byte first, then the ids back to back
    // with no separators: 4 + 2 + 2 * 12 = 30 bytes. The count is given its length of 2 because
    // its second byte is zero and would otherwise end the string.
    EXPECT_EQ(Stored(Admin(), 13), Le(0x0B) + std::string("\x02\x00", 2) + "AAAAAAAAAAAABBBBBBBBBBBB");

    CVaultIdArray read;
    read.Add(Id("CCCCCCCCCCCC"));  // emptied by the load's reset
    CLastSendRecord back;
    back.SetGroupList(&read);
    ASSERT_EQ(back.Load(Admin()), 1);
    EXPECT_EQ(back.GetOptions(), 0x0B);
    // Only the two stored ids may be left; had the load appended, CCCCCCCCCCCC would still be in
    // the array and the comparison would fail.
    EXPECT_TRUE(read == groups);

    // Without an attached array the options load and the ids are dropped.
    CLastSendRecord bare;
    ASSERT_EQ(bare.Load(Admin()), 1);
    EXPECT_EQ(bare.GetOptions(), 0x0B);
    EXPECT_EQ(bare.GetGroupList(), nullptr);
    // A null user is answered with 0 by both calls, the same answer as for a value that isn't
    // there.
    EXPECT_EQ(bare.Load(nullptr), 0);
    EXPECT_EQ(bare.Save(nullptr), 0);
}

TEST_F(ExchangeDbTest, UserOptionsRecordIsStoredAsValue12WithItsDefaults) {
    // The default stamps are the midnight before the current time, so both the zone and the clock
    // are pinned; otherwise the expected bytes would change with the day and the machine.
    setenv("TZ", "UTC", 1);
    tzset();
    testkit::ManualClock clock(1'000'000, 1'600'000'000);  // 2020-09-13 12:26:40 UTC
    testkit::ScopedManualClock scoped(clock);

    CUserOptionsRecord defaults;
    ASSERT_EQ(defaults.Save(Admin()), 1);
    // The clock stands 44,800 seconds into its day, so midnight is 1,600,000,000 - 44,800 =
    // 1,599,955,200, which is 0x5F5D6100.
    const std::string midnight = Le(0x5F5D6100);  // 2020-09-13 00:00:00
    // Layout of a default record: version 1, four zero integers, two empty strings of one length
    // byte each, six zero integers, the null id as twelve blanks, the pair 0 and 1, then six
    // stamps. That makes 4 + 16 + 2 + 24 + 12 + 8 + 24 = 90 bytes.
    std::string expected = Le(1) + std::string(16, '\0') + std::string(2, '\0') + std::string(24, '\0') +
                           std::string(12, ' ') + Le(0) + Le(1);
    for (int i = 0; i < 6; ++i) expected += midnight;
    EXPECT_EQ(Stored(Admin(), 12), expected);

    CUserOptionsRecord record;
    record.m_nFirst[0] = 7;
    // A negative value is stored as its two's complement, so -1 is expected as four FF bytes.
    record.m_nFirst[3] = -1;
    record.m_strText[0] = "ab";
    record.m_nSecond[5] = 0x01020304;
    record.m_id = Id("AAAAAAAAAAAA");
    record.m_nThird[0] = 9;
    record.m_nThird[1] = 0;
    record.m_stamp[2] = CBedrockTimeStamp(5);
    ASSERT_EQ(record.Save(Admin()), 1);
    Reopen();
    // The text literal is split after its length byte because a and b are hex digits: written in
    // one piece, they would be read as part of the \x escape. The four bytes are length 2, the
    // letters ab, and length 0 for the second string.
    expected = Le(1) + Le(7) + Le(0) + Le(0) + Le(0xFFFFFFFF) +
               std::string(
                   "\x02"
                   "ab\x00",
                   4) +
               Le(0) + Le(0) + Le(0) + Le(0) + Le(0) + Le(0x01020304) + "AAAAAAAAAAAA" + Le(9) + Le(0) + midnight +
               midnight + Le(5) + midnight + midnight + midnight;
    EXPECT_EQ(Stored(Admin(), 12), expected);

    CUserOptionsRecord back;
    // Set before the load to show that a stored zero overwrites what the record held; the check
    // for 0 below would find 55 if zeros were skipped.
    back.m_nFirst[1] = 55;
    ASSERT_EQ(back.Load(Admin()), 1);
    EXPECT_EQ(back.m_nFirst[0], 7);
    EXPECT_EQ(back.m_nFirst[1], 0);
    EXPECT_EQ(back.m_nFirst[3], -1);
    EXPECT_EQ(back.m_strText[0], "ab");
    EXPECT_TRUE(back.m_strText[1].IsEmpty());
    EXPECT_EQ(back.m_nSecond[5], 0x01020304);
    EXPECT_EQ(back.m_id, Id("AAAAAAAAAAAA"));
    EXPECT_EQ(back.m_nThird[0], 9);
    EXPECT_EQ(back.m_stamp[2].GetValue(), 5u);
    // This stamp was never assigned, so what comes back is the default midnight that was saved
    // with the record.
    EXPECT_EQ(back.m_stamp[3].GetValue(), 0x5F5D6100u);

    // Another version reads as nothing: the record stays as it was.
    CBedrockBuffer other;
    // The 99 stands where version 1 keeps m_nFirst[0]. If the version were ignored, the 7 checked
    // below would have become 99.
    const std::string version2 = Le(2) + Le(99);
    other.SetData(reinterpret_cast<const BYTE*>(version2.data()), static_cast<int>(version2.size()));
    CBedrockMemFile file(other);
    CArchive ar(&file, CArchive::load);
    back.Serialize(ar);
    EXPECT_EQ(back.m_nFirst[0], 7);
    EXPECT_EQ(back.m_strText[0], "ab");
    // The environment belongs to the whole process, so the zone is taken out again, and tzset
    // makes the C library notice; without it later tests could go on in UTC.
    unsetenv("TZ");
    tzset();
}

TEST_F(ExchangeDbTest, ProgressScopeSilencesTheHostAndRoutesDialogsToIt) {
    // One flag is set beforehand to show that the scope adds its own bit to what is there and puts
    // the earlier flags back at its end, rather than clearing them all.
    host.m_nFlags = VAULT_HOST_NO_MESSAGES;
    {
        CProgressScope scope(db.get());
        EXPECT_EQ(host.m_nFlags, VAULT_HOST_NO_MESSAGES | VAULT_HOST_NO_PROGRESS);
        {
            // The inner scope finds the progress bit already set and must leave it set when it
            // ends, or the outer scope would lose its silence halfway.
            CProgressScope nested(db.get());
            EXPECT_EQ(host.m_nFlags, VAULT_HOST_NO_MESSAGES | VAULT_HOST_NO_PROGRESS);
        }
        EXPECT_EQ(host.m_nFlags, VAULT_HOST_NO_MESSAGES | VAULT_HOST_NO_PROGRESS);
        CBedrockProgress dialog;
        ASSERT_TRUE(dialog.Create(0, 100));
        dialog.SetText("Early");  // before the first step: kept, not sent
        EXPECT_TRUE(dialog.SetPos(10));
        dialog.SetText("Sending");
        EXPECT_TRUE(dialog.SetPos(20));
        dialog.Destroy();
    }
    EXPECT_EQ(host.m_nFlags, VAULT_HOST_NO_MESSAGES);
    EXPECT_EQ(BedrockGetBusy(), nullptr);
    // "Early" reaches the host only with the step to 10. Once a step has been made, a text change
    // is sent at once as a step at the position already reached, which is why 10 appears twice
    // before 20.
    EXPECT_EQ(host.calls,
              (std::vector<std::string>{"start 0 100 '' 0 1 (off)", "step 10 'Early' (off)", "step 10 'Sending' (off)",
                                        "step 20 'Sending' (off)", "end (off)"}));
    EXPECT_FALSE(IsCancelled());

    // A dialog still shown when its scope ends stays away from the host (its
    // adapter is gone), and dialogs after the scope are bedrock's own again.
    host.calls.clear();
    // Held through a pointer so that the dialog can be created inside the scope and destroyed
    // after it, an order plain nested locals would not allow.
    auto outlived = std::make_unique<CBedrockProgress>();
    {
        CProgressScope scope(db.get());
        ASSERT_TRUE(outlived->Create(0, 10));
    }
    // The step still succeeds for the caller although nobody hears of it. The host's list below
    // holds the start alone, with neither a step nor an end.
    EXPECT_TRUE(outlived->SetPos(2));
    outlived.reset();
    EXPECT_EQ(host.calls, std::vector<std::string>{"start 0 10 '' 0 1 (off)"});
    host.calls.clear();
    CBedrockProgress after;
    ASSERT_TRUE(after.Create(0, 10));
    EXPECT_TRUE(after.SetPos(1));
    after.Destroy();
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ExchangeDbTest, ProgressScopeWithBedrockWindowsOnlySilencesTheHost) {
    int window = 0;
    // A non-null main window means dialogs are shown by bedrock itself, so the scope sets the
    // host's flag but installs no busy handler. The address of a local is enough here.
    BedrockSetMainWindow(&window);
    {
        CProgressScope scope(db.get());
        EXPECT_EQ(host.m_nFlags & VAULT_HOST_NO_PROGRESS, VAULT_HOST_NO_PROGRESS);
        EXPECT_EQ(BedrockGetBusy(), nullptr);
        CBedrockProgress dialog;
        ASSERT_TRUE(dialog.Create(0, 10));
        EXPECT_TRUE(dialog.SetPos(3));
    }
    // Must be undone before the local goes out of scope, since the pointer is kept globally and
    // would dangle for the tests that follow.
    BedrockSetMainWindow(nullptr);
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(host.m_nFlags & VAULT_HOST_NO_PROGRESS, 0u);
}

TEST_F(ExchangeDbTest, CancelAtTheHostSetsTheCancelWord) {
    host.cancelAtStep = 2;
    CProgressScope scope(db.get());
    CBedrockProgress dialog;
    ASSERT_TRUE(dialog.Create(0, 5));
    EXPECT_TRUE(dialog.SetPos(1));
    EXPECT_FALSE(IsCancelled());
    // The host's refusal at this step comes back as a false answer and also raises the global
    // word, which code with no access to the dialog can ask for through IsCancelled.
    EXPECT_FALSE(dialog.SetPos(2));
    EXPECT_TRUE(IsCancelled());
    EXPECT_EQ(g_bedrockCancel, 1);
    EXPECT_FALSE(dialog.SetPos(3));  // stays cancelled
    ResetCancel();
    EXPECT_FALSE(IsCancelled());
    CancelTransfer();
    EXPECT_TRUE(IsCancelled());
    // The word is global and outlives the test, so it is lowered again here; left raised, it would
    // cancel the first step of a later one.
    ResetCancel();

    // A cancel answered to a text change reports 0 but leaves the word alone.
    CHostProgressAdapter adapter(&host);
    EXPECT_EQ(adapter.Start(0, 9), 1);
    EXPECT_EQ(adapter.Step(4), 1);
    host.cancelAtStep = 1;
    // Only a step raises the word. The text change passes the host's refusal to its caller as 0
    // and nothing else happens.
    EXPECT_EQ(adapter.SetText("Receiving"), 0);
    EXPECT_FALSE(IsCancelled());
    host.refuseStart = 1;
    EXPECT_EQ(adapter.Start(0, 9), 0);
    // With no host there is nobody to refuse, so each call answers 1 and the transfer goes on.
    CHostProgressAdapter hostless(nullptr);
    EXPECT_EQ(hostless.Start(0, 9), 1);
    EXPECT_EQ(hostless.Step(1), 1);
}

TEST_F(ExchangeDbTest, FindOrAddUserTakesTheNextFreeName) {
    CDalUsers* users = db->GetUsers();
    // Users are added inside one edit of the whole list, which EndEdit(TRUE) below commits; the
    // cases in between work on that open edit.
    ASSERT_EQ(users->BeginEdit(), 0);
    CDalUser* partner = users->AddUser("Partner", "");
    ASSERT_NE(partner, nullptr);
    ASSERT_EQ(partner->SetAccessFlags(SYNC_REMOTE), 0);
    // Occupies the first numbered name, so that the search for a free "Admin" has to go past 2 and
    // ends at 3.
    ASSERT_NE(users->AddUser("Admin 2", ""), nullptr);

    struct Case {
        const char* name;
        int wantSync;
        const char* answered;
        bool isPartner;
    } cases[] = {
        {"Partner", 1, "Partner", true},     // a sync user of the name is the one wanted
        {"Partner", 0, "Partner 2", false},  // otherwise its name is taken
        {"Admin", 1, "Admin 3", false},      // a local user is never the sync user; "Admin 2" is taken too
        {"Fresh", 1, "Fresh", false},
    };
    // The cases share one list and add to it, so their order counts: each user added by an earlier
    // case takes a name away from the later ones.
    for (const Case& c : cases) {
        // A fresh copy for each case, because the call writes the name it settled on back into its
        // argument: "Partner" goes in and "Partner 2" comes out.
        CString name = c.name;
        CDalUser* user = FindOrAddUser(users, name, c.wantSync);
        ASSERT_NE(user, nullptr) << c.name;
        EXPECT_EQ(name, c.answered) << c.name;
        EXPECT_EQ(user->GetName(), c.answered) << c.name;
        EXPECT_EQ(user == partner, c.isPartner) << c.name;
    }
    ASSERT_EQ(users->EndEdit(TRUE), 0);
    EXPECT_NE(users->GetUser("Partner 2"), nullptr);
    EXPECT_NE(users->GetUser("Admin 3"), nullptr);
    CString unused = "x";
    EXPECT_EQ(FindOrAddUser(nullptr, unused, 0), nullptr);
}

TEST_F(ExchangeDbTest, IdHelpersAndSetsOfADatabase) {
    EXPECT_TRUE(IsUserId(db.get(), Admin()->GetUniqueId()));
    const CVaultId contact = AddContact("Acme");
    EXPECT_FALSE(IsUserId(db.get(), contact));
    EXPECT_FALSE(IsUserId(nullptr, contact));

    CVaultIdArray saved;
    saved.Add(contact);
    saved.Add(Id("BBBBBBBBBBBB"));
    ASSERT_TRUE(db->SetSavedSelection(KIND_CONTACT, saved));
    CVaultIdMap set;
    set.Add(Id("AAAAAAAAAAAA"));
    AddSavedSelection(db.get(), set, KIND_CONTACT);
    // The saved ids join those already in the set: one from before and two from the selection make
    // three.
    EXPECT_EQ(set.GetCount(), 3);
    EXPECT_TRUE(set.Contains(contact));
    AddSavedSelection(db.get(), set, KIND_GROUP);  // none saved
    EXPECT_EQ(set.GetCount(), 3);

    // Every contact (the admin's own record and Acme) through the kind's list.
    std::vector<std::string> seen;
    // The vector travels through the untyped data pointer because the callback is a plain function
    // pointer, which a lambda converts to only when it captures nothing. Its answer of 1 lets the
    // walk go on to the next record.
    EXPECT_EQ(ForEachRecordOfKind(db.get(), KIND_CONTACT, &seen,
                                  [](void* data, CDalRecord* record) {
                                      static_cast<std::vector<std::string>*>(data)->push_back(
                                          record->GetRecordIdValue().GetText());
                                      return 1;
                                  }),
              1);
    EXPECT_EQ(seen.size(), 2u);
    CKindListSet lists(db.get(), KIND_CONTACT);
    CVaultIdMap listed;
    ASSERT_NE(lists.GetContactList(), nullptr);
    ASSERT_GE(lists.GetContactList()->Refresh(), 0);
    // The set is filled from the refreshed list, so it must agree with the walk above: the same
    // two contacts.
    CollectListIds(*lists.GetContactList(), listed);
    EXPECT_EQ(listed.GetCount(), 2);
    EXPECT_TRUE(listed.Contains(contact));

    CExchangeSyncState state;
    // Gives the state an id of its own; without one, SameId below could not hold, since two states
    // without ids don't count as the same.
    state.Reset();
    state.m_nSendCounter = 4;
    ASSERT_TRUE(state.Save(Admin()));
    CExchangeSyncState back;
    ASSERT_TRUE(back.Load(Admin()));
    EXPECT_TRUE(back.SameId(state));
    EXPECT_EQ(back.m_nSendCounter, 4);
}

TEST_F(ExchangeDbTest, ListSetMakesEachKindsListOnce) {
    // Kind 0 selects nothing, so no list exists until Select asks for one.
    CKindListSet none(db.get(), 0);
    EXPECT_EQ(none.GetCurrent(), nullptr);
    EXPECT_EQ(none.GetContactList(), nullptr);
    CDalRecordList* contacts = none.Select(KIND_CONTACT);
    ASSERT_NE(contacts, nullptr);
    // The cast brings both pointers to the same base type, so the comparison is about the object
    // and not about the type it is seen through.
    EXPECT_EQ(contacts, static_cast<CDalRecordList*>(none.GetContactList()));

    CKindListSet set(db.get(), KIND_HISTORY);
    // The set converts implicitly to its current list, here the one made for the kind given to the
    // constructor.
    CDalRecordList* histories = set;
    ASSERT_NE(histories, nullptr);
    // Selecting a kind again answers the same pointer. Code holding a list from an earlier Select
    // relies on this, as it would otherwise be left with a replaced one.
    EXPECT_EQ(set.Select(KIND_HISTORY), histories);
    EXPECT_EQ(set.Select(3), histories);  // unknown kind: current unchanged
    for (int kind : {KIND_GROUP, KIND_EMAIL, KIND_ACTIVITY}) EXPECT_NE(set.Select(kind), nullptr) << kind;
    // The loop ended with KIND_ACTIVITY, so that list is the current one now, while the history
    // list checked below has stayed as it was.
    EXPECT_EQ(set.GetCurrent(), static_cast<CDalRecordList*>(set.GetActivityList()));
    EXPECT_NE(set.GetGroupList(), nullptr);
    EXPECT_NE(set.GetEmailList(), nullptr);
    EXPECT_EQ(set.GetHistoryList(), histories);
}

TEST(ExchangeHelpersTest, IdsFromBytesItemsAndNumbers) {
    // Twelve characters and the terminator.
    char text[13];
    // Longer input is cut to its first twelve bytes, and shorter input, as in the next call, is
    // filled up with blanks, so the result is always a full-width id.
    IdTextFromBytes("0123456789ABCDEFGHIJ", 20, text);
    EXPECT_STREQ(text, "0123456789AB");
    IdTextFromBytes("XY", 2, text);
    EXPECT_STREQ(text, "XY          ");

    CVaultId id;
    EXPECT_EQ(IdFromItem(TaggedItem::Text(1, "KEYKEYKEYKEYTAIL", 16), id), 1);
    EXPECT_EQ(id, Id("KEYKEYKEYKEY"));
    // Numbers and stamps become ids as decimal digits filled with zeros on the left to twelve
    // places, so 42 gives 000000000042.
    EXPECT_EQ(IdFromItem(TaggedItem::Int(1, 42), id), 1);
    EXPECT_EQ(id, Id("000000000042"));
    EXPECT_EQ(IdFromItem(TaggedItem::Stamp(1, 7), id), 1);
    EXPECT_EQ(id, Id("000000000007"));
    // A date-time item has no id form and is refused with 0.
    EXPECT_EQ(IdFromItem(TaggedItem::DateTime(1, 20260105, 0), id), 0);

    FixedIds fixed;
    VaultSetIdGenerator(&fixed);
    CString name = "Index ";
    MakeNumberText(name);
    // The generator is a local object, so it has to be taken out before the test ends; the library
    // would otherwise keep a pointer to it.
    VaultSetIdGenerator(nullptr);
    EXPECT_EQ(name, "Index 3362143250");  // the stable hash of "0K3ZQ8A00001"
}

// The second names do what the first ones do.
TEST(ExchangeHelpersTest, TheSecondNamesForwardToTheFirst) {
    CVaultId id;
    TextToId("0123456789ABCDEF", 16, id);
    EXPECT_STREQ(id.GetText(), "0123456789AB");
    ResetCancel();
    RaiseCancel();
    EXPECT_TRUE(IsCancelled());
    ResetCancel();
    EXPECT_FALSE(IsCancelled());
    CPairMap pairs;
    pairs.Add(26, 25);
    EXPECT_EQ(pairs.GetSize(), 1);
}

// The field-id set holds each listed id once and empties; the record
// writer writes a record group of the kind's table code, an item per field
// that reads; the session handle is the session.
TEST_F(ExchangeDbTest, TheFieldIdSetTheRecordItemsAndTheSessionHandle) {
    CFieldIdMap set;
    CVaultFieldList ids;
    // 25 is listed twice, so four entries leave three ids in the set.
    for (int32_t id : {25, 26, 25, 1}) ids.Add(id);
    set.Fill(ids);
    EXPECT_EQ(set.GetCount(), 3);
    EXPECT_TRUE(set.Contains(26));
    EXPECT_FALSE(set.Contains(27));
    set.Empty();
    EXPECT_EQ(set.GetCount(), 0);
    EXPECT_FALSE(set.Contains(25));

    const CVaultId acme = AddContact("Acme");
    CContactRecord record(db.get());
    ASSERT_EQ(record.Init(acme.GetText()), 0);
    CItemBufferWriter writer;
    CVaultFieldList fields;
    // The braces give both constants the type int32_t, since the loop's list must have a single
    // element type.
    for (int32_t id : {int32_t{FLD_UNIQUE_ID}, int32_t{FLD_CONTACT_COMPANY}}) fields.Add(id);
    EXPECT_EQ(WriteRecordItems(&writer, record, fields, 0), 1);
    sync_test::LineSink outline;
    CItemStreamDecoder decoder(&outline);
    const CBedrockBuffer& bytes = writer.GetBuffer();
    for (UINT at = 0; at < bytes.GetLength();) {
        const int used = decoder.Decode(bytes.GetData() + at, static_cast<int>(bytes.GetLength() - at));
        // Stops the test when the decoder takes nothing, because the position would then never
        // move and the loop would not end.
        ASSERT_GT(used, 0);
        at += static_cast<UINT>(used);
    }
    // The group opens with the table code, and each item inside carries its field id as its tag: 1
    // for the unique id and 25 for the company.
    EXPECT_EQ(outline.lines,
              (std::vector<std::string>{"[" + std::to_string(XTABLE_CONTACT),
                                        "1 '" + std::string(acme.GetText(), 12) + "'", "25 'Acme'", "]"}));
    EXPECT_EQ(outline.flags, (std::vector<int>{0, 0}));

    CExchangeSessionHandle handle(db.get());
    CExchangeSession& session = handle;
    EXPECT_EQ(session.GetReceivedCount(KIND_CONTACT), 0);
}

// The kind's list selects the records of its table.
TEST_F(ExchangeDbTest, AKindRecordListListsItsTable) {
    const CVaultId acme = AddContact("Acme");
    CKindRecordList contacts(db.get(), KIND_CONTACT);
    EXPECT_EQ(contacts.GetKind(), KIND_CONTACT);
    ASSERT_GE(contacts.Refresh(), 0);
    // A position of zero or more means the id was found. The group list answers the same id with a
    // negative number, since the contact isn't in its table.
    EXPECT_GE(contacts.MoveToId(acme.GetText()), 0);
    CKindRecordList groups(db.get(), KIND_GROUP);
    ASSERT_GE(groups.Refresh(), 0);
    EXPECT_LT(groups.MoveToId(acme.GetText()), 0);
}

TEST(ExchangeHelpersTest, ErrorStateModesAndSyncStates) {
    CExchangeErrorState state;
    EXPECT_FALSE(state.HasError());
    // Reading the error changes the state: with none set, GetError answers -1 and records it, so
    // HasError turns true on the next line. Ask HasError first when the difference matters.
    EXPECT_EQ(state.GetError(), -1);
    EXPECT_TRUE(state.HasError());
    state.ClearError();
    // The first error wins. -5 stays until ClearError, and the later -6 is ignored, so the
    // original cause isn't covered up by what follows from it.
    state.SetError(-5);
    state.SetError(-6);
    EXPECT_EQ(state.GetError(), -5);
    CExchangeStatus copy = state;
    EXPECT_EQ(copy.GetError(), -5);

    // The mode sits in bits 3 and 4 (mask 0x18) and the other bits are kept. Mode 2 on 0x19 clears
    // 0x18, leaving 0x01, then adds 0x10 for 0x11. A mode outside 0 to 3 only clears the two bits:
    // 0x3F becomes 0x27, as with mode 0.
    const struct {
        int32_t flags;
        int mode;
        int32_t result;
    } modes[] = {
        {0x01, 0, 0x01}, {0x01, 1, 0x09}, {0x19, 2, 0x11}, {0x20, 3, 0x38}, {0x3F, 5, 0x27}, {0x3F, -1, 0x27},
    };
    for (const auto& m : modes) {
        int32_t flags = m.flags;
        SetDefinitionsMode(flags, m.mode);
        EXPECT_EQ(flags, m.result) << m.mode;
        if (m.mode >= 0 && m.mode <= 3) {
            EXPECT_EQ(GetDefinitionsMode(flags), m.mode);
        }
    }

    CExchangeSyncState a, b, none;
    a.Reset();
    EXPECT_TRUE(a.HasId());
    EXPECT_FALSE(none.HasId());
    b = a;
    EXPECT_TRUE(a.SameId(b));
    EXPECT_FALSE(a.IsPartnerOf(b));
    // The converted id is the partner form of the first. Being partners holds in both directions
    // and excludes being the same.
    b.m_syncId = a.m_syncId.Converted();
    EXPECT_TRUE(a.IsPartnerOf(b));
    EXPECT_TRUE(b.IsPartnerOf(a));
    EXPECT_FALSE(a.SameId(b));
    // Equal null ids don't make two states the same, so a state that never got an id matches
    // nothing, itself included.
    EXPECT_FALSE(none.SameId(none));
    // The null id's partner form is itself: never a partner.
    EXPECT_FALSE(none.IsPartnerOf(none));
    EXPECT_FALSE(none.Load(nullptr));
    EXPECT_FALSE(a.Save(nullptr));
}

}  // namespace
