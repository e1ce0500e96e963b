// The exchange session on databases of the real driver: the rules that decide
// between keeping, updating, adding and skipping, field merges against local
// stamps, protected fields, owners, duplicate matching, what notes and e-mail
// addresses attach to, the receive summary, cancels and copies.
#include "exchange/exchange_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "exchange/module_texts.h"
#include "exchange_session_test_support.h"

namespace {

using exchange_test::kStart;
using exchange_test::MapSource;
using exchange_test::SessionTest;

// A sentinel for "send no edit time at all". The deltas used in the table are -10, 0 and +10, so
// INT_MIN can't be mistaken for one of them. It must be tested before it is added to an edit time,
// as the loop does.
constexpr int kNoStamp = INT_MIN;

// ------------------------------------------------------------ the rule table

TEST_F(SessionTest, RulesDecideBetweenKeepingUpdatingAddingAndSkipping) {
    // Each row gives the two rules set on the session, the shape of the incoming record and the
    // state of the database afterwards. The first number settles a record found here and the
    // second settles one that isn't.
    struct Case {
        const char* name;
        int conflict;
        int unmatched;
        bool knownId;    // the incoming record has the local record's id
        int stampDelta;  // incoming edit time against the local one (kNoStamp: none)
        int result;
        const char* localCompany;  // afterwards
        size_t incomingRecords;    // records with the incoming company afterwards
        int updated;
    };
    // The rows show what the numbers do. Conflict rule 0 compares edit times, 1 takes the incoming
    // record and 2 keeps the local one; unmatched rule 3 adds and 2 skips. In the first row the
    // incoming stamp is the local edit time plus 10, so "Incoming" replaces "Local" and one update
    // is counted; with -10 or 0 the local record stays and the count is 0.
    const Case cases[] = {
        {"newer wins", 0, 3, true, +10, 1, "Incoming", 1, 1},
        {"older keeps the local record", 0, 3, true, -10, 1, "Local", 0, 0},
        {"equal times keep the local record", 0, 3, true, 0, 1, "Local", 0, 0},
        {"without an edit time the incoming record wins", 0, 3, true, kNoStamp, 1, "Incoming", 1, 1},
        {"local wins", 2, 3, true, +10, 1, "Local", 0, 0},
        {"incoming wins", 1, 3, true, -10, 1, "Incoming", 1, 1},
        {"unmatched is added", 0, 3, false, 0, 1, "Local", 1, 1},
        {"unmatched is skipped", 0, 2, false, 0, 1, "Local", 0, 0},
        {"both rules 2 refuse the kind", 2, 2, true, +10, 0, "Local", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVaultId local = Contact("Local", c.name);
        Tick();
        const CVaultId incomingId(TRUE);
        MapSource incoming;
        // For the unmatched rows the id is a fresh one that no local record has. Company and name
        // also differ from those of the local contact, so the duplicate check can't turn an
        // unmatched row into a match.
        incoming.Id(FLD_UNIQUE_ID, c.knownId ? local : incomingId).Text(FLD_CONTACT_COMPANY, "Incoming");
        incoming.Text(FLD_CONTACT_NAME, "Someone else").Number(FLD_ACCESS, ACCESS_PUBLIC);
        if (c.stampDelta != kNoStamp) incoming.Stamp(FLD_ETIME, EditTime(local) + c.stampDelta);

        CExchangeSession receiver(db.get());
        EXPECT_EQ(receiver.SetRules(KIND_CONTACT, c.conflict, c.unmatched), 1);
        // The result is 1 even when the local record is kept or the incoming one is skipped. It is
        // 0 in only one row, where both rules are 2. To learn whether something was written, look
        // at the updated count and not at the result.
        EXPECT_EQ(receiver.ReceiveRecord(incoming, KIND_CONTACT), c.result);
        // The received count goes up for a refused record too, because it counts what arrived and
        // not what was applied.
        EXPECT_EQ(receiver.GetReceivedCount(KIND_CONTACT), 1);
        EXPECT_EQ(receiver.GetUpdatedCount(KIND_CONTACT), c.updated);
        EXPECT_EQ(Text(local, FLD_CONTACT_COMPANY), c.localCompany);
        const std::vector<CVaultId> added = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Incoming");
        EXPECT_EQ(added.size(), c.incomingRecords);
        if (!c.knownId && c.incomingRecords == 1) {
            EXPECT_EQ(added[0], incomingId);  // added under the sender's id
        }
        // Removes whatever now carries the incoming company, which is the local contact itself in
        // the rows where it was overwritten. Without this the next row would count the leftovers,
        // and its incoming contact could match one of them as a duplicate.
        for (const CVaultId& id : added) ASSERT_EQ(CContactRecord::DeleteById(db.get(), id.GetText()), 0);
    }
}

// The two rules come back by different ways: the unmatched rule is the return value and the
// conflict rule goes into rules[0]. A kind whose rules were not set answers 3 and 0 here, so it
// adds unknown records and compares edit times for known ones.
TEST_F(SessionTest, GetRulesAnswersTheUnmatchedRuleAndUnknownKindsAreLeftAlone) {
    int32_t rules[2] = {-1, -1};
    EXPECT_EQ(Session().GetRules(KIND_EMAIL, rules), 3);
    EXPECT_EQ(rules[0], 0);
    EXPECT_EQ(Session().SetRulesOf(KIND_EMAIL, 1, 2), 1);
    EXPECT_EQ(Session().GetRules(KIND_EMAIL, rules), 2);
    EXPECT_EQ(rules[0], 1);
    // A recognisable value is put in first, so the check at the end can show that a call with the
    // unknown kind 3 returns 0 without writing to the array.
    rules[0] = rules[1] = 9;
    EXPECT_EQ(Session().GetRules(3, rules), 0);
    EXPECT_EQ(Session().SetRules(3, 1, 1), 0);
    EXPECT_EQ(rules[0], 9);
}

// ------------------------------------------------------------ re-creation

// A note deleted here comes back with an edit the sender made after the
// deletion; a contact deleted here never comes back through an edit: its
// notes, addresses, activities and memberships went with it, and the
// record alone would return without them.
TEST_F(SessionTest, SyncDoesNotRecreateARecordDeletedHereAfterTheSenderChangedIt) {
    // This contact is not deleted. The incoming notes link to it, so a refused note can't be
    // explained by having nothing to attach to.
    const CVaultId owner = Contact("Owner");
    const CVaultId gone = Contact("Gone");
    const CVaultId note = strata_test::AddRecord<CHistoryRecord>(*db, {{FLD_HIST_TEXT, "gone note"}});
    Tick();
    // Taken before the two deletions while the test clock stands still, so it is their exact time.
    // The rows can then place an edit 5 seconds before it, on it, or 5 seconds after it.
    const uint32_t deletedAt = Now();
    ASSERT_EQ(CContactRecord::DeleteById(db.get(), gone.GetText()), 0);
    {
        CHistoryRecord record(db.get());
        ASSERT_EQ(record.Init(note.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Delete(), 0);
    }
    Tick();
    struct Case {
        const char* name;
        int kind;
        uint32_t edited;
        bool recreated;
    };
    // The order matters: the last row is the one that brings the note back. A note row placed
    // after it would find an existing record and would no longer test re-creation. The equal-time
    // rows show that an edit must be strictly later than the deletion to count.
    for (const Case& c : {Case{"contact changed before the deletion", KIND_CONTACT, deletedAt - 5, false},
                          Case{"contact changed at the deletion", KIND_CONTACT, deletedAt, false},
                          Case{"contact changed after the deletion", KIND_CONTACT, deletedAt + 5, false},
                          Case{"note changed before the deletion", KIND_HISTORY, deletedAt - 5, false},
                          Case{"note changed at the deletion", KIND_HISTORY, deletedAt, false},
                          Case{"note changed after the deletion", KIND_HISTORY, deletedAt + 5, true}}) {
        SCOPED_TRACE(c.name);
        CExchangeSession receiver(db.get());
        ASSERT_EQ(receiver.SetSyncMode(1), 1);
        ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
        MapSource located;
        located.Id(FLD_UNIQUE_ID, owner);
        // Locating the owner first makes it known to this session before the note that names it
        // arrives. Every round opens a session of its own, so the step is repeated for each row.
        ASSERT_EQ(receiver.LocateRecord(located, KIND_CONTACT), 1);
        MapSource incoming;
        const CVaultId id = c.kind == KIND_CONTACT ? gone : note;
        incoming.Id(FLD_UNIQUE_ID, id).Stamp(FLD_ETIME, c.edited);
        if (c.kind == KIND_CONTACT)
            incoming.Text(FLD_CONTACT_COMPANY, "Gone").Number(FLD_ACCESS, ACCESS_PUBLIC);
        else
            incoming.Text(FLD_HIST_TEXT, "gone note").Id(FLD_HIST_CONTACT, owner);
        EXPECT_EQ(receiver.ReceiveRecord(incoming, c.kind), c.recreated ? 1 : 0);
        EXPECT_EQ(c.kind == KIND_CONTACT ? Exists(id) : Exists<CHistoryRecord>(id), c.recreated);
        receiver.EndReceive("Bob");
    }
}

// ------------------------------------------------------------ field merges

TEST_F(SessionTest, FieldMergeTakesAFieldOnlyWhenItChangedLaterThanTheLocalField) {
    const CVaultId id = Contact("Local Co");
    ASSERT_EQ(Text(id, FLD_CONTACT_COMPANY), "Local Co");
    const uint32_t created = Now();
    // The merge below needs a gap here of more than 5 seconds: created + 5 has to fall after the
    // company was written but before the city was edited. With a shorter step the city's incoming
    // stamp would no longer be older than the local change.
    Tick();
    Edit(id, FLD_CONTACT_CITY, "Local City");
    Edit(id, FLD_CONTACT_COUNTRY, "Localia");
    const uint32_t edited = Now();
    Tick();

    CExchangeSession receiver(db.get());
    ASSERT_EQ(receiver.SetSyncMode(1), 1);
    ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
    // The record's own edit time is later than every local change, so a merge that looked only at
    // the record would take all five fields. City and country stay local because the decision is
    // made field by field.
    const uint32_t incomingTime = edited + 20;
    MapSource incoming;
    incoming.Id(FLD_UNIQUE_ID, id).Stamp(FLD_ETIME, incomingTime).Number(FLD_ACCESS, ACCESS_PUBLIC);
    incoming.Text(FLD_CONTACT_COMPANY, "New Co");   // stamped between the local field and the local edit
    incoming.Text(FLD_CONTACT_CITY, "New City");    // stamped before the local city change
    incoming.Text(FLD_CONTACT_STATE, "New State");  // no stamp, never changed here
    incoming.Text(FLD_CONTACT_ZIP, "99999");        // stamped after the local edit
    incoming.Text(FLD_CONTACT_COUNTRY, "Newland");  // no stamp, changed here
    CFieldStampMap stamps;
    // Worked through: the company was last set at created, so created + 5 is later and wins. The
    // city was changed at edited, so created + 5 is earlier and loses. The zip's stamp of edited +
    // 10 wins. State and country get no entry, and for them it matters whether the field was
    // changed here.
    stamps[FLD_CONTACT_COMPANY] = created + 5;
    stamps[FLD_CONTACT_CITY] = created + 5;
    stamps[FLD_CONTACT_ZIP] = edited + 10;
    EXPECT_EQ(receiver.ReceiveRecord(incoming, KIND_CONTACT, &stamps), 1);

    EXPECT_EQ(Text(id, FLD_CONTACT_COMPANY), "New Co");
    EXPECT_EQ(Text(id, FLD_CONTACT_CITY), "Local City");
    EXPECT_EQ(Text(id, FLD_CONTACT_STATE), "New State");
    EXPECT_EQ(Text(id, FLD_CONTACT_ZIP), "99999");
    EXPECT_EQ(Text(id, FLD_CONTACT_COUNTRY), "Localia");
    // The record takes the sender's edit time although two of its fields kept their local values.
    EXPECT_EQ(EditTime(id), incomingTime);
    EXPECT_EQ(receiver.GetUpdatedCount(KIND_CONTACT), 1);

    // One field-change entry per field taken, with the sender's stamp (a field
    // without one carries the record's edit time).
    std::map<int32_t, uint32_t> logged;
    // Code 13 is the field-change entry. City and country are absent from the expected map, so a
    // field that was turned down leaves no entry, and the log names just the fields that were
    // written.
    for (const CVaultLogEntry& entry : EntriesInBracket(id))
        if (entry.GetCode() == 13) logged[entry.GetFieldId()] = entry.GetTime().GetValue();
    const std::map<int32_t, uint32_t> expected = {
        {FLD_CONTACT_COMPANY, created + 5}, {FLD_CONTACT_STATE, incomingTime}, {FLD_CONTACT_ZIP, edited + 10}};
    EXPECT_EQ(logged, expected);
    receiver.EndReceive("Bob");
}

// Three packets of one sender about one contact, applied in any order: each
// field ends with its newest edit and the record's edit time never moves
// back, whether the contact was here before (with a local city older than
// the sender's) or the first packet to arrive adds it.
TEST_F(SessionTest, EachFieldKeepsItsNewestEditWhateverOrderThePacketsArriveIn) {
    struct Packet {
        uint32_t edited;
        std::map<int32_t, std::pair<const char*, uint32_t>> fields;  // value and stamp (0: none)
    };
    // The times are offsets from one base so they can be compared at a glance. The local city is
    // set at t + 5, which is earlier than the t + 10 stamp in the older packet and so loses to it,
    // whenever that packet arrives.
    const uint32_t t = Now() + 5;  // the local city changes at t + 5
    const Packet older{t + 20, {{FLD_CONTACT_COMPANY, {"Old Co", t + 20}}, {FLD_CONTACT_CITY, {"Old City", t + 10}}}};
    const Packet middle{t + 25, {{FLD_CONTACT_COMPANY, {"Mid Co", t + 25}}, {FLD_CONTACT_CITY, {"Old City", 0}}}};
    // A later packet carries a field that did not change since the one
    // before as it stands, without a stamp.
    const Packet newer{t + 30,
                       {{FLD_CONTACT_COMPANY, {"New Co", t + 30}},
                        {FLD_CONTACT_STATE, {"New State", t + 30}},
                        {FLD_CONTACT_CITY, {"Old City", 0}}}};
    struct Case {
        std::string tag;  // the case's values begin with it
        bool here;        // the contact was here before the packets
        std::vector<const Packet*> order;
    };
    // Order C is the hardest case. The newer packet sets company and state at t + 30 but its city
    // has no stamp, so the local city stays; the middle packet changes nothing more. The older one
    // comes last: its company at t + 20 loses to t + 30, while its city at t + 10 still beats the
    // local t + 5.
    for (const Case& c : {Case{"A", true, {&older, &middle, &newer}}, Case{"B", true, {&newer, &older, &middle}},
                          Case{"C", true, {&newer, &middle, &older}}, Case{"D", true, {&middle, &newer, &older}},
                          Case{"E", false, {&newer, &older, &middle}}, Case{"F", false, {&older, &middle, &newer}}}) {
        SCOPED_TRACE(c.tag + (c.here ? " here" : " added"));
        // Sets the clock back for every case, since the previous one left it beyond t + 100. The
        // local city must be edited at exactly t + 5 for the packet stamps to stand in the
        // intended order to it.
        clock.SetUnixSeconds(t + 5);
        CVaultId id(TRUE);
        if (c.here) {
            id = Contact((c.tag + "Start Co").c_str());
            Edit(id, FLD_CONTACT_CITY, (c.tag + "Local City").c_str());
        }
        // The packets are applied later than any stamp they carry. If arrival time were used in
        // place of the stamps, the last packet would win and the edit time would come out near t +
        // 100.
        clock.SetUnixSeconds(t + 100);
        for (const Packet* packet : c.order) {
            // Every packet gets its own session and bracket, so what is known about a field's last
            // change has to come from the database and not from the memory of an earlier session.
            CExchangeSession receiver(db.get());
            ASSERT_EQ(receiver.SetSyncMode(1), 1);
            ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
            MapSource incoming;
            incoming.Id(FLD_UNIQUE_ID, id).Stamp(FLD_ETIME, packet->edited).Number(FLD_ACCESS, ACCESS_PUBLIC);
            CFieldStampMap stamps;
            // Values of their own per case (the tag): the duplicate check
            // would match an earlier case's contact.
            for (const auto& [field, value] : packet->fields) {
                incoming.Text(field, (c.tag + value.first).c_str());
                // A stamp of 0 stands for "none" and is left out of the map. Storing it would turn
                // an unstamped field into one with a very old change.
                if (value.second) stamps[field] = value.second;
            }
            (void)receiver.ReceiveRecord(incoming, KIND_CONTACT, &stamps);  // 0 when it takes nothing
            receiver.EndReceive("Bob");
            Tick();
        }
        EXPECT_EQ(Text(id, FLD_CONTACT_COMPANY), c.tag + "New Co");
        EXPECT_EQ(Text(id, FLD_CONTACT_CITY), c.tag + "Old City");
        EXPECT_EQ(Text(id, FLD_CONTACT_STATE), c.tag + "New State");
        // The newest of the three packet times, also in the orders that end with the packet of t +
        // 20 or t + 25.
        EXPECT_EQ(EditTime(id), t + 30);
    }
}

TEST_F(SessionTest, ProtectedFieldsAreLeftOutOfMergesButWrittenWithWholeRecords) {
    // A field definition is changed inside a definition edit, which has to be ended before records
    // are written under the new rule. The contact is therefore created only after
    // EndDefinitionEdit.
    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    ASSERT_EQ(db->GetTableDef(KIND_CONTACT)->GetFieldDef(FLD_CONTACT_CITY)->SetEntryRule(ENTRY_PROTECTED), 0);
    ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
    const CVaultId id = Contact("Local Co");
    Edit(id, FLD_CONTACT_CITY, "Local City");
    Tick();
    // Builds a new source for each call, with the same values and just the edit time different.
    // The merge and the whole-record write below thus receive the same fields, and only the way of
    // receiving them differs.
    auto incoming = [&](uint32_t edited) {
        MapSource source;
        source.Id(FLD_UNIQUE_ID, id).Stamp(FLD_ETIME, edited).Number(FLD_ACCESS, ACCESS_PUBLIC);
        source.Text(FLD_CONTACT_COMPANY, "New Co").Text(FLD_CONTACT_CITY, "New City");
        return source;
    };
    {
        CExchangeSession receiver(db.get());
        ASSERT_EQ(receiver.SetSyncMode(1), 1);
        ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
        CFieldStampMap stamps;
        // Both fields are stamped 100 seconds ahead, so by time alone both would win. The company
        // is taken and the city is not, which leaves the protection as the only reason for the
        // difference.
        stamps[FLD_CONTACT_CITY] = Now() + 100;
        stamps[FLD_CONTACT_COMPANY] = Now() + 100;
        MapSource source = incoming(Now() + 100);
        EXPECT_EQ(receiver.ReceiveRecord(source, KIND_CONTACT, &stamps), 1);
        EXPECT_EQ(Text(id, FLD_CONTACT_COMPANY), "New Co");
        EXPECT_EQ(Text(id, FLD_CONTACT_CITY), "Local City");
        receiver.EndReceive(nullptr);
    }
    // This session has no sync mode and gets no field stamps. Conflict rule 1 makes the incoming
    // record replace the local one as a whole, and a whole write includes the protected city.
    CExchangeSession whole(db.get());
    ASSERT_EQ(whole.SetRules(KIND_CONTACT, 1, 3), 1);
    MapSource source = incoming(Now() + 200);
    EXPECT_EQ(whole.ReceiveRecord(source, KIND_CONTACT), 1);
    EXPECT_EQ(Text(id, FLD_CONTACT_CITY), "New City");
}

// ------------------------------------------------------------ owners

TEST_F(SessionTest, AnOwnerThatNamesNoUserBecomesTheDefaultOwner) {
    const CVaultId stranger(TRUE);
    // Like stranger, this id belongs to no user, yet it ends up as the owner. An owner set on the
    // session is taken as given and is not replaced by the logged-in user.
    const CVaultId chosen(TRUE);
    struct Case {
        const char* name;
        CVaultId owner;
        const CVaultId* defaultOwner;  // set on the session when given
        int addAsNew;
        CVaultId expected;
    };
    // The last row sends a valid user's id and still gets the default owner, so adding as new
    // overrides the sender's owner even when it could have stayed. The second and third rows
    // differ only in whether a default was set.
    const Case cases[] = {
        {"a user's id stays", admin, nullptr, 0, admin},
        {"an unknown id becomes the logged-in user", stranger, nullptr, 0, admin},
        {"an unknown id becomes the owner set", stranger, &chosen, 0, chosen},
        {"adding as new takes the default owner", admin, &chosen, 1, chosen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CExchangeSession receiver(db.get());
        if (c.defaultOwner) receiver.SetDefaultOwner(*c.defaultOwner);
        ASSERT_EQ(receiver.SetAddAsNew(c.addAsNew), c.addAsNew);
        const CVaultId id(TRUE);
        MapSource incoming;
        incoming.Id(FLD_UNIQUE_ID, id).Text(FLD_CONTACT_COMPANY, c.name).Id(FLD_OWNER, c.owner);
        incoming.Number(FLD_ACCESS, ACCESS_PUBLIC);
        ASSERT_EQ(receiver.ReceiveRecord(incoming, KIND_CONTACT), 1);
        // The record is looked up by company, which is unique to the row, and not by the id sent.
        // The check therefore doesn't depend on which id an added record gets.
        const std::vector<CVaultId> added = Having(KIND_CONTACT, FLD_CONTACT_COMPANY, c.name);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(IdField(added[0], FLD_OWNER), c.expected);
    }
}

// ------------------------------------------------------------ duplicates

// Answers ChooseDuplicate with a fixed answer and the id it is given.
class ScriptedCallback : public CReceiveCallback {
public:
    int ConfirmUpdate(CDalRecord&, CRecordSource&) override { return confirm; }
    int ChooseDuplicate(CDalRecordList& matches, CRecordSource&, CVaultId& chosen) override {
        // Keeps the number of candidates so that the test can check what was offered. The initial
        // -1 would show that the question was never asked.
        offered = matches.GetRecordCount(0);
        // With no pick the caller's id is left as it was. A pick is passed on whatever the answer
        // is, so the answer alone must decide whether it is used.
        if (!pick.IsNull()) chosen = pick;
        return choose;
    }
    int confirm = RECEIVE_UPDATE;
    int choose = RECEIVE_UPDATE;
    CVaultId pick;
    int offered = -1;
};

TEST_F(SessionTest, ContactsWithoutAKnownIdAreMatchedByTheirDuplicateCheckFields) {
    struct Case {
        const char* name;
        int locals;  // local contacts with the incoming duplicate-check fields
        int unmatched;
        bool callback;
        int choose;
        // afterwards: contacts with the incoming city, and whether the
        // (first) local contact took it
        size_t withCity;
        bool firstUpdated;
        bool secondUpdated;
    };
    // With one candidate the contact is merged without asking, even where the unmatched rule is 2.
    // With two candidates and nobody to ask, the contact is dropped although the unmatched rule is
    // 3: an ambiguous contact is not an unmatched one. With a callback the answer decides between
    // updating the pick, adding and skipping.
    const Case cases[] = {
        {"no candidate, added", 0, 3, false, 0, 1, false, false},
        {"no candidate, skipped", 0, 2, false, 0, 0, false, false},
        {"one candidate is merged into", 1, 2, false, 0, 1, true, false},
        {"two candidates without a callback skip", 2, 3, false, 0, 0, false, false},
        {"two candidates, the callback picks the second", 2, 3, true, RECEIVE_UPDATE, 1, false, true},
        {"two candidates, the callback adds", 2, 3, true, RECEIVE_ADD_NEW, 1, false, false},
        {"two candidates, the callback skips", 2, 3, true, RECEIVE_SKIP, 0, false, false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row has a company of its own, "Dup 1", "Dup 2" and so on. Local contacts left over
        // from earlier rows then can't become candidates in later ones.
        const std::string company = "Dup " + std::to_string(++round);
        std::vector<CVaultId> locals;
        for (int i = 0; i < c.locals; ++i) locals.push_back(Contact(company.c_str(), "Ann Lee", ""));
        Tick();
        ScriptedCallback callback;
        callback.choose = c.choose;
        // The second contact is named in the add and skip rows too. There it must stay unchanged,
        // which shows that a pick has no effect without the update answer.
        if (c.locals > 1) callback.pick = locals[1];
        CExchangeSession receiver(db.get(), c.callback ? &callback : nullptr);
        // Conflict rule 1 writes to a matched contact without comparing edit times, so the city
        // shows directly which contact was matched.
        ASSERT_EQ(receiver.SetRules(KIND_CONTACT, 1, c.unmatched), 1);
        const CVaultId incomingId(TRUE);
        MapSource incoming;
        incoming.Id(FLD_UNIQUE_ID, incomingId).Text(FLD_CONTACT_COMPANY, company.c_str());
        incoming.Text(FLD_CONTACT_NAME, "Ann Lee").Text(FLD_CONTACT_TITLE, "");
        incoming.Text(FLD_CONTACT_CITY, "Matched City").Number(FLD_ACCESS, ACCESS_PUBLIC).Stamp(FLD_ETIME, Now());
        (void)receiver.ReceiveRecord(incoming, KIND_CONTACT);
        EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_CITY, "Matched City").size(), c.withCity);
        if (c.locals > 0) {
            EXPECT_EQ(Text(locals[0], FLD_CONTACT_CITY) == "Matched City", c.firstUpdated);
        }
        if (c.locals > 1) {
            EXPECT_EQ(Text(locals[1], FLD_CONTACT_CITY) == "Matched City", c.secondUpdated);
        }
        if (c.callback) {
            EXPECT_EQ(callback.offered, 2);
        }
        // A match is remembered under the incoming id.
        CVaultId local;
        const bool mapped = receiver.GetContactIdMap().Lookup(incomingId, local);
        // The lookup succeeds in the row where the contact was added as well, since withCity is 1
        // there. An added contact is thus remembered along with a matched one, and only skipped
        // contacts leave no mapping.
        EXPECT_EQ(mapped, c.firstUpdated || c.secondUpdated || c.withCity == 1);
        if (c.firstUpdated) {
            EXPECT_EQ(local, locals[0]);
        }
        // Clears the marker city so that the next row counts from zero. The local contacts that
        // didn't take the city stay behind, and their company keeps them out of later rows.
        for (const CVaultId& id : Having(KIND_CONTACT, FLD_CONTACT_CITY, "Matched City"))
            (void)CContactRecord::DeleteById(db.get(), id.GetText());
    }
}

TEST_F(SessionTest, AContactWithoutAFullNameMatchesByItsFirstAndLastName) {
    const CVaultId local = Contact("Lee Ltd", "Ann Lee", "");
    Tick();
    CExchangeSession receiver(db.get());
    // Unmatched contacts are skipped, so the new city can only reach the database through a match.
    // If the name were not put together from its parts, "Leeds" would appear nowhere and the
    // result of 1 alone would not reveal it.
    ASSERT_EQ(receiver.SetRules(KIND_CONTACT, 1, 2), 1);
    // The sender's full name does not travel.
    CVaultFieldList fields;
    for (int32_t id : {int32_t{FLD_CONTACT_COMPANY}, int32_t{FLD_CONTACT_PHONE}, int32_t{FLD_CONTACT_CITY},
                       int32_t{FLD_CONTACT_FNAME}, int32_t{FLD_CONTACT_LNAME}})
        fields.Add(id);
    ASSERT_EQ(receiver.SetFieldMap(KIND_CONTACT, fields, fields), KIND_CONTACT);
    MapSource incoming;
    incoming.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_CONTACT_COMPANY, "Lee Ltd").Text(FLD_CONTACT_TITLE, "");
    incoming.Text(FLD_CONTACT_FNAME, "Ann").Text(FLD_CONTACT_LNAME, "Lee").Text(FLD_CONTACT_CITY, "Leeds");
    incoming.Number(FLD_ACCESS, ACCESS_PUBLIC);
    EXPECT_EQ(receiver.ReceiveRecord(incoming, KIND_CONTACT), 1);
    EXPECT_EQ(Text(local, FLD_CONTACT_CITY), "Leeds");

    // The one-argument form is the contact handler's map: the same pairs give
    // the same match.
    CExchangeSession again(db.get());
    ASSERT_EQ(again.SetRules(KIND_CONTACT, 1, 2), 1);
    CFieldPairArray pairs;
    pairs.AddIdentity(fields, TRUE);
    again.SetFieldMap(pairs);
    // A fresh id makes the contact unknown again, so this session has to find it by its fields
    // too. The different city separates this write from the first one.
    incoming.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_CONTACT_CITY, "York");
    EXPECT_EQ(again.ReceiveRecord(incoming, KIND_CONTACT), 1);
    EXPECT_EQ(Text(local, FLD_CONTACT_CITY), "York");
}

// The contact handler's match fields are what an unknown contact is
// matched by: the table's duplicate-check fields find the local contact;
// with none left there is nothing to match by, and the contact (unmatched:
// skipped) changes nothing.
TEST_F(SessionTest, TheMatchFieldsChooseWhatAnUnknownContactIsMatchedBy) {
    const CVaultId local = Contact("Lee Ltd", "Ann Lee", "");
    Tick();
    // The round without match fields has to run first. The other round writes "Leeds" into the
    // same local contact, after which an empty city could no longer be expected.
    for (const bool none : {true, false}) {
        SCOPED_TRACE(none ? "no match fields" : "the table's fields");
        CExchangeSession receiver(db.get());
        ASSERT_EQ(receiver.SetRules(KIND_CONTACT, 1, 2), 1);  // unmatched: skipped
        if (none) receiver.SetMatchFields(CVaultFieldList());
        MapSource incoming;
        incoming.Id(FLD_UNIQUE_ID, CVaultId(TRUE))
            .Text(FLD_CONTACT_COMPANY, "Lee Ltd")
            .Text(FLD_CONTACT_NAME, "Ann Lee");
        incoming.Text(FLD_CONTACT_TITLE, "").Text(FLD_CONTACT_CITY, "Leeds").Number(FLD_ACCESS, ACCESS_PUBLIC);
        incoming.Stamp(FLD_ETIME, Now());
        (void)receiver.ReceiveRecord(incoming, KIND_CONTACT);
        EXPECT_EQ(Text(local, FLD_CONTACT_CITY), none ? "" : "Leeds");
        // Holds in both rounds: the contact was either skipped or merged, and neither adds a
        // second one.
        EXPECT_EQ(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Lee Ltd").size(), 1u);
    }
}

// ------------------------------------------------------------ notes and e-mail

TEST_F(SessionTest, NotesAndAddressesAttachToTheLocalContactThroughTheIdMap) {
    const CVaultId local = Contact("Map Co", "Ann Lee", "");
    const CVaultId other = Contact("Other Co", "Bo Bell");
    Tick();
    CExchangeSession receiver(db.get());
    ASSERT_EQ(receiver.SetRules(KIND_CONTACT, 1, 3), 1);
    const CVaultId sent(TRUE);
    MapSource contact;
    contact.Id(FLD_UNIQUE_ID, sent).Text(FLD_CONTACT_COMPANY, "Map Co").Text(FLD_CONTACT_NAME, "Ann Lee");
    contact.Text(FLD_CONTACT_TITLE, "").Number(FLD_ACCESS, ACCESS_PUBLIC);
    ASSERT_EQ(receiver.ReceiveRecord(contact, KIND_CONTACT), 1);
    CVaultId current;
    // After a match the current contact is the local record and not the id that was sent. Notes
    // and addresses that name no contact are attached to it.
    EXPECT_EQ(receiver.GetCurrentContactId(current), 1);
    EXPECT_EQ(current, local);

    struct Case {
        const char* text;
        int kind;
        const CVaultId* link;  // null: no link field
        int result;
        const CVaultId* attachedTo;  // null: nothing stored
    };
    const CVaultId unknown(TRUE);
    // The sender's id leads through the id map to the local contact, and a record without a link
    // goes to the current contact. An id that isn't in the map but belongs to a contact here, as
    // in the sixth row, is used as it stands. A link to an unknown contact refuses the record and
    // does not fall back to the current contact.
    const Case cases[] = {
        {"note naming the sender's id", KIND_HISTORY, &sent, 1, &local},
        {"note without links", KIND_HISTORY, nullptr, 1, &local},
        {"note naming an unknown contact", KIND_HISTORY, &unknown, 0, nullptr},
        {"address of the sent id", KIND_EMAIL, &sent, 1, &local},
        {"address without a link", KIND_EMAIL, nullptr, 1, &local},
        {"address of a local contact", KIND_EMAIL, &other, 1, &other},
        {"address of nobody here", KIND_EMAIL, &unknown, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MapSource record;
        record.Id(FLD_UNIQUE_ID, CVaultId(TRUE));
        const int32_t textField = c.kind == KIND_HISTORY ? int32_t{FLD_HIST_TEXT} : int32_t{FLD_EMAIL_CARRIER};
        const int32_t linkField = c.kind == KIND_HISTORY ? int32_t{FLD_HIST_CONTACT} : int32_t{FLD_EMAIL_CONTACT};
        record.Text(textField, c.text);
        if (c.link) record.Id(linkField, *c.link);
        EXPECT_EQ(receiver.ReceiveRecord(record, c.kind), c.result);
        const std::vector<CVaultId> stored = Having(c.kind, textField, c.text);
        // Has to stop the test on a wrong count, because the checks below read stored[0]. Where
        // nothing should be attached the list must be empty, and those checks are skipped.
        ASSERT_EQ(stored.size(), c.attachedTo ? 1u : 0u);
        if (c.attachedTo && c.kind == KIND_HISTORY) {
            EXPECT_EQ(IdField<CHistoryRecord>(stored[0], FLD_HIST_CONTACT), *c.attachedTo);
        }
        if (c.attachedTo && c.kind == KIND_EMAIL) {
            EXPECT_EQ(IdField<CEmailRecord>(stored[0], FLD_EMAIL_CONTACT), *c.attachedTo);
        }
    }
}

TEST_F(SessionTest, PublicOnlyDropsRecordsOfPrivateContactsAndGroups) {
    const CVaultId privateContact = Contact("Private Co", "Pat", "", ACCESS_PRIVATE);
    CExchangeSession receiver(db.get());
    ASSERT_EQ(receiver.SetPublicOnly(1), 1);
    // These rules would add an unknown group, so when the group is refused below, its private
    // access is the reason and not the rules.
    ASSERT_EQ(receiver.SetRules(KIND_GROUP, 1, 3), 1);

    // A private contact is refused, and what follows it attaches to nothing.
    MapSource shut;
    shut.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_CONTACT_COMPANY, "Shut Co").Number(FLD_ACCESS, ACCESS_PRIVATE);
    EXPECT_EQ(receiver.ReceiveRecord(shut, KIND_CONTACT), 0);
    MapSource orphan;
    // The address has no link, so it would go to the current contact. The refused contact did not
    // become one, which leaves the address without a place.
    orphan.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_EMAIL_CARRIER, "orphan");
    EXPECT_EQ(receiver.ReceiveRecord(orphan, KIND_EMAIL), 0);

    // An address linked to a private contact of this database is dropped.
    MapSource address;
    address.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_EMAIL_CARRIER, "private").Id(FLD_EMAIL_CONTACT, privateContact);
    EXPECT_EQ(receiver.ReceiveRecord(address, KIND_EMAIL), 0);

    // A note of a private group is skipped.
    const CVaultId group(TRUE);
    MapSource privateGroup;
    privateGroup.Id(FLD_UNIQUE_ID, group).Text(FLD_GROUP_NAME, "Inner").Number(FLD_ACCESS, ACCESS_PRIVATE);
    EXPECT_EQ(receiver.ReceiveRecord(privateGroup, KIND_GROUP), 0);
    MapSource note;
    // The group was refused above and is not in the database. The note can only be recognised as
    // belonging to it if the session remembers the ids of the groups it refused.
    note.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_HIST_TEXT, "inner note").Id(FLD_HIST_GROUP, group);
    EXPECT_EQ(receiver.ReceiveRecord(note, KIND_HISTORY), 0);

    EXPECT_TRUE(Having(KIND_EMAIL, FLD_EMAIL_CARRIER, "orphan").empty());
    EXPECT_TRUE(Having(KIND_EMAIL, FLD_EMAIL_CARRIER, "private").empty());
    EXPECT_TRUE(Having(KIND_HISTORY, FLD_HIST_TEXT, "inner note").empty());
    EXPECT_TRUE(Having(KIND_GROUP, FLD_GROUP_NAME, "Inner").empty());
}

// ------------------------------------------------------------ summaries

TEST_F(SessionTest, TheSummaryOfAReceiveIsAHistoryEntryInTheModulesTexts) {
    struct Case {
        const char* name;
        const char* sender;
        int contacts;
        int notes;
        bool refuseContacts;
        const char* expected;
    };
    // Counts choose between singular and plural, and kinds with a count of zero are left out.
    // Without a sender the "from" part is dropped when there are records, but the text for no
    // changes keeps its $u placeholder. In the last row the contact is counted as received, and
    // with nothing updated the second line is omitted.
    const Case cases[] = {
        {"nothing from a named sender", "Bob", 0, 0, false, "No changes received from Bob"},
        {"nothing from an unnamed sender", nullptr, 0, 0, false, "No changes received from $u"},
        {"records from a named sender", "Bob", 1, 2, false,
         "Received from Bob: 1 Contact 2 Notes/Histories\r\nUpdated:  1 Contact 2 Notes/Histories"},
        {"records from an unnamed sender", nullptr, 2, 1, false,
         "Received:  2 Contacts 1 Notes/History\r\nUpdated:  2 Contacts 1 Notes/History"},
        {"refused records are still received", "Bob", 1, 0, true, "Received from Bob: 1 Contact"},
    };
    // Earlier summaries stay in the database, so every case must add exactly one to the list: the
    // first leaves 1 and the fifth leaves 5.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CExchangeSession receiver(db.get());
        if (c.refuseContacts) {
            ASSERT_EQ(receiver.SetRules(KIND_CONTACT, 2, 2), 1);
        }
        ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
        for (int i = 0; i < c.contacts; ++i) {
            MapSource contact;
            contact.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_CONTACT_COMPANY, c.name).Number(FLD_ACCESS, 1);
            (void)receiver.ReceiveRecord(contact, KIND_CONTACT);
        }
        // The notes carry no link and rely on the contact received just before them, so the
        // contacts have to be sent first.
        for (int i = 0; i < c.notes; ++i) {
            MapSource note;
            note.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_HIST_TEXT, c.name);
            (void)receiver.ReceiveRecord(note, KIND_HISTORY);
        }
        receiver.EndReceive(c.sender);
        const std::vector<std::string> summaries = Histories(HIST_RECEIVED_SYNC);
        ASSERT_EQ(summaries.size(), ++seen);
        // The text is searched for in the whole list, so the test doesn't depend on the order in
        // which the entries are returned.
        EXPECT_NE(std::find(summaries.begin(), summaries.end(), std::string(c.expected)), summaries.end())
            << summaries.back();
    }
}

// The module's history entries: of the type, with the text's bytes, for the
// logged-in user as owner and contact; a buffer and a text give the same.
TEST_F(SessionTest, AHistoryEntryIsTheLoggedInUsersWithTheTypeAndText) {
    // 300 characters are more than a one-byte length can count, so a text cut off at such a limit
    // would fail the comparison.
    const std::string longText(300, 'x');
    CBedrockBuffer bytes(longText.data(), static_cast<UINT>(longText.size()));
    WriteExchangeHistory(db.get(), HIST_SENT_SYNC, bytes);
    WriteExchangeHistory(db.get(), HIST_RECEIVED_SYNC, CString("Received: 1 Contact"));
    // Without a database the call does nothing. Had it been written anywhere here, "nowhere" would
    // show up as a second entry in the sent list checked next.
    WriteExchangeHistory(nullptr, HIST_SENT_SYNC, CString("nowhere"));
    EXPECT_EQ(Histories(HIST_SENT_SYNC), std::vector<std::string>{longText});
    EXPECT_EQ(Histories(HIST_RECEIVED_SYNC), std::vector<std::string>{"Received: 1 Contact"});
    const std::vector<CVaultId> ids = Having(KIND_HISTORY, FLD_HIST_TEXT, "Received: 1 Contact");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(IdField<CHistoryRecord>(ids[0], FLD_OWNER), admin);
    EXPECT_EQ(IdField<CHistoryRecord>(ids[0], FLD_HIST_CONTACT), admin);
}

TEST_F(SessionTest, ADeletionNoticeMarksContactsAndDeletesNotesNotChangedSince) {
    const CVaultId contact = Contact("Marked Co");
    const CVaultId note = strata_test::AddRecord<CHistoryRecord>(*db, {{FLD_HIST_TEXT, "old note"}});
    const CVaultId newer = strata_test::AddRecord<CHistoryRecord>(*db, {{FLD_HIST_TEXT, "newer note"}});
    // The notice lies between the two states of the notes. The untouched note was last changed 5
    // seconds before it; the other is edited 20 seconds after creation, which is 15 seconds later
    // than the notice, and survives.
    const uint32_t noticeTime = Now() + 5;
    Tick(20);
    Edit<CHistoryRecord>(newer, FLD_HIST_TEXT, "changed here later");

    CExchangeSession receiver(db.get());
    ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
    auto notice = [&](int kind, const CVaultId& id) {
        CExchangeNotice n;
        n.kind = kind;
        // The notice holds a pointer and not a copy of the id. The lambda takes the id by
        // reference so that the address is that of the caller's variable, which outlives the call
        // to ReceiveDeletion.
        n.id = &id;
        n.stamp = CBedrockTimeStamp(noticeTime);
        return n;
    };
    const CVaultId missing(TRUE);
    EXPECT_EQ(receiver.ReceiveDeletion(notice(KIND_CONTACT, contact)), 1);
    EXPECT_EQ(receiver.ReceiveDeletion(notice(KIND_HISTORY, note)), 1);
    EXPECT_EQ(receiver.ReceiveDeletion(notice(KIND_HISTORY, newer)), 0);
    EXPECT_EQ(receiver.ReceiveDeletion(notice(KIND_HISTORY, missing)), 0);
    EXPECT_EQ(receiver.ReceiveDeletion(notice(3, contact)), 0);
    receiver.EndReceive("Bob");

    // The contact is only marked and still exists, although the notice was accepted with 1. The
    // note, with the same result, is gone.
    EXPECT_TRUE(Exists(contact));
    EXPECT_FALSE(Exists<CHistoryRecord>(note));
    EXPECT_TRUE(Exists<CHistoryRecord>(newer));
    // Only the deletion made is logged, with the notice's stamp.
    std::vector<std::pair<int, uint32_t>> deletions;
    for (const CVaultId& id : {contact, note, newer})
        for (const CVaultLogEntry& entry : EntriesInBracket(id))
            if (entry.GetType() == DAL_LOG_DELETED) deletions.emplace_back(entry.GetCode(), entry.GetTime().GetValue());
    // One entry for three accepted or refused records: marking the contact is not logged as a
    // deletion, and neither is the note that was kept. The time is the notice's and not the
    // clock's, which has moved on by 20 seconds.
    EXPECT_EQ(deletions, (std::vector<std::pair<int, uint32_t>>{{52, noticeTime}}));
    EXPECT_EQ(Histories(HIST_RECEIVED_SYNC),
              std::vector<std::string>{"Deleted: 1 Notes/History\r\nMarked For Deletion: 1 Contact"});
    CVaultIdArray marked;
    ASSERT_TRUE(db->GetSavedSelection(KIND_CONTACT, marked));
    EXPECT_EQ(marked.Find(contact), 0);
}

// A contact or group changed here after the sender deleted it is marked all
// the same: the sender takes no edit of it back, and the marking keeps the
// local changes for the user to decide on.
TEST_F(SessionTest, ADeletionNoticeMarksAContactOrGroupChangedHereSince) {
    const CVaultId contact = Contact("Kept Co");
    const CVaultId group = strata_test::AddRecord<CGroupRecord>(*db, {{FLD_GROUP_NAME, "Kept Group"}});
    // Taken before the edits below, so both records have changes 20 seconds newer than the notice.
    // A note in this position would be kept and the notice refused; contacts and groups are
    // accepted with 1.
    const uint32_t noticeTime = Now();
    Tick(20);
    Edit(contact, FLD_CONTACT_CITY, "Changed Here");
    Edit<CGroupRecord>(group, FLD_GROUP_NAME, "Renamed Here");

    CExchangeSession receiver(db.get());
    ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
    for (const auto& [kind, id] : {std::pair{KIND_CONTACT, contact}, std::pair{KIND_GROUP, group}}) {
        CExchangeNotice notice;
        notice.kind = kind;
        notice.id = &id;
        notice.stamp = CBedrockTimeStamp(noticeTime);
        EXPECT_EQ(receiver.ReceiveDeletion(notice), 1);
    }
    receiver.EndReceive("Bob");

    EXPECT_EQ(Text(contact, FLD_CONTACT_CITY), "Changed Here");
    EXPECT_EQ(Text<CGroupRecord>(group, FLD_GROUP_NAME), "Renamed Here");
    // The marks are kept in a separate saved selection for each kind, so each record is looked for
    // in the list of its own kind and is the first entry there.
    for (const auto& [kind, id] : {std::pair{KIND_CONTACT, contact}, std::pair{KIND_GROUP, group}}) {
        CVaultIdArray marked;
        ASSERT_TRUE(db->GetSavedSelection(kind, marked));
        EXPECT_EQ(marked.Find(id), 0) << kind;
    }
}

TEST_F(SessionTest, AReceiveAddsTheLocalIdsOfItsRecordsToTheSavedLookup) {
    // An id that belongs to no contact, standing for what the user's lookup held before. It must
    // still be there afterwards, so the receive extends the saved lookup and does not replace it.
    const CVaultId earlier(TRUE);
    CVaultIdArray saved;
    saved.Add(earlier);
    ASSERT_TRUE(db->SetSavedLookup(KIND_CONTACT, saved));
    const CVaultId local = Contact("Lookup Co", "Ann Lee", "");
    CExchangeSession receiver(db.get());
    MapSource contact;
    contact.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_CONTACT_COMPANY, "Lookup Co").Text(FLD_CONTACT_NAME, "Ann Lee");
    contact.Text(FLD_CONTACT_TITLE, "").Number(FLD_ACCESS, 1).Stamp(FLD_ETIME, Now() + 5);
    ASSERT_EQ(receiver.ReceiveRecord(contact, KIND_CONTACT), 1);
    receiver.EndReceive(nullptr);
    ASSERT_TRUE(db->GetSavedLookup(KIND_CONTACT, saved));
    // Two entries, the earlier id and the local contact's. The incoming contact came under a
    // different id and was matched by its fields; if the sent id were stored as well, there would
    // be three.
    EXPECT_EQ(saved.GetSize(), 2);
    EXPECT_GE(saved.Find(earlier), 0);
    EXPECT_GE(saved.Find(local), 0);
}

// ------------------------------------------------------------ cancel, kinds, reviews

TEST_F(SessionTest, ACancelRefusesRecordsWhileNoticesStillApplyAndTheSummaryIsWritten) {
    const CVaultId note = strata_test::AddRecord<CHistoryRecord>(*db, {{FLD_HIST_TEXT, "to go"}});
    Tick();
    CExchangeSession receiver(db.get());
    ASSERT_EQ(receiver.BeginReceive(CVaultId(TRUE)), 1);
    // The call names no session, and yet the receiver opened above obeys it.
    CancelTransfer();
    MapSource contact;
    contact.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(FLD_CONTACT_COMPANY, "Cancelled").Number(FLD_ACCESS, 1);
    EXPECT_EQ(receiver.ReceiveRecord(contact, KIND_CONTACT), 0);
    // A record turned down by a cancel isn't counted as received, unlike one turned down by the
    // rules. That is why the summary at the end mentions the deletion alone.
    EXPECT_EQ(receiver.GetReceivedCount(KIND_CONTACT), 0);
    CExchangeNotice deletion;
    deletion.kind = KIND_HISTORY;
    deletion.id = &note;
    deletion.stamp = CBedrockTimeStamp(Now());
    EXPECT_EQ(receiver.ReceiveDeletion(deletion), 1);
    receiver.EndReceive("Bob");
    EXPECT_TRUE(Having(KIND_CONTACT, FLD_CONTACT_COMPANY, "Cancelled").empty());
    EXPECT_FALSE(Exists<CHistoryRecord>(note));
    EXPECT_EQ(Histories(HIST_RECEIVED_SYNC), std::vector<std::string>{"Deleted: 1 Notes/History"});
}

TEST_F(SessionTest, AnUnknownKindIsRefusedBeforeItIsCounted) {
    CExchangeSession receiver(db.get());
    MapSource record;
    record.Id(FLD_UNIQUE_ID, CVaultId(TRUE)).Text(25, "kind 3");
    EXPECT_EQ(receiver.ReceiveRecord(record, 3), 0);
    // None of the known kinds may have been charged with the record either, and asking for the
    // count of the unknown kind answers 0. The receive then ends as one in which nothing came.
    for (int kind : {int{KIND_CONTACT}, int{KIND_ACTIVITY}, int{KIND_HISTORY}, int{KIND_EMAIL}, int{KIND_GROUP}, 3})
        EXPECT_EQ(receiver.GetReceivedCount(kind), 0) << kind;
    receiver.EndReceive("Bob");
    EXPECT_EQ(Histories(HIST_RECEIVED_SYNC), std::vector<std::string>{"No changes received from Bob"});
}

// Discards or marks every write.
class Reviewer : public CReviewCallback {
public:
    int Review(CDalRecord&) override {
        ++reviews;
        return answer;
    }
    int AllowUnmappedContact() override { return 0; }
    int AllowUnmappedGroup() override { return 0; }
    int answer = 0;
    int reviews = 0;
};

TEST_F(SessionTest, ADiscardedWriteIsNotSavedAndNotCountedAsUpdated) {
    const CVaultId id = Contact("Reviewed Co");
    Tick();
    // Discarding comes first, while the contact still has its starting company. The second answer
    // then writes "Kept", which also shows that a discarded write does not block a later one.
    for (int answer : {REVIEW_DISCARD, REVIEW_REVIEWED}) {
        SCOPED_TRACE(answer);
        Reviewer reviewer;
        reviewer.answer = answer;
        CExchangeSession receiver(db.get());
        (void)receiver.SetReviewCallback(&reviewer);
        ASSERT_EQ(receiver.SetRules(KIND_CONTACT, 1, 3), 1);
        const std::string company = answer == REVIEW_DISCARD ? "Discarded" : "Kept";
        MapSource incoming;
        incoming.Id(FLD_UNIQUE_ID, id).Text(FLD_CONTACT_COMPANY, company.c_str()).Number(FLD_ACCESS, 1);
        // The result is 1 for a discarded write too, so the caller can't tell from it whether the
        // record was saved. The updated count is what differs between the two rounds.
        EXPECT_EQ(receiver.ReceiveRecord(incoming, KIND_CONTACT), 1);
        EXPECT_EQ(reviewer.reviews, 1);
        const bool saved = answer != REVIEW_DISCARD;
        EXPECT_EQ(Text(id, FLD_CONTACT_COMPANY) == company, saved);
        EXPECT_EQ(receiver.GetUpdatedCount(KIND_CONTACT), saved ? 1 : 0);
    }
}

// ------------------------------------------------------------ copies and record sets

TEST_F(SessionTest, CopiesShareOneCoreThatIsTornDownOnce) {
    ASSERT_EQ(db->GetHistoryLogging(), 1);
    {
        // Held by pointer so that it can be destroyed before its copies, in the middle of the
        // block.
        auto first = std::make_unique<CExchangeSession>(db.get());
        // Creating a session already turns off history logging and messages on the database;
        // change logging goes off only with BeginReceive. All three must be back once the last
        // session is gone.
        EXPECT_EQ(db->GetHistoryLogging(), 0);
        EXPECT_FALSE(db->MessagesEnabled());
        ASSERT_EQ(first->BeginReceive(CVaultId(TRUE)), 1);
        EXPECT_EQ(db->GetChangeLogging(), 0);
        CExchangeSession second(*first);
        EXPECT_EQ(second.GetCore(), first->GetCore());
        EXPECT_EQ(second.SetRules(KIND_EMAIL, 1, 2), 1);
        int32_t rules[2] = {};
        EXPECT_EQ(first->GetRules(KIND_EMAIL, rules), 2);
        EXPECT_EQ(rules[0], 1);
        // This session starts with a core of its own, which the assignment below gives up.
        // Releasing it must not turn history logging back on while the shared core is still in
        // use, which the check after it confirms.
        CExchangeSession third(db.get());
        third = second;
        EXPECT_EQ(third.GetCore(), first->GetCore());
        EXPECT_EQ(db->GetHistoryLogging(), 0);
        first.reset();
        EXPECT_EQ(db->GetChangeLogging(), 0);               // the core lives on in its copies
        EXPECT_EQ(second.BeginReceive(CVaultId(TRUE)), 0);  // its bracket is open already
    }
    EXPECT_EQ(db->GetChangeLogging(), 1);
    EXPECT_EQ(db->GetHistoryLogging(), 1);
    EXPECT_TRUE(db->MessagesEnabled());
    // One bracket, closed once, and no summary without EndReceive.
    int opened = 0;
    int closed = 0;
    // Codes 3 and 4 are the opening and closing entries of a bracket. Each comparison adds 0 or 1.
    // The refused second BeginReceive must not have added an opening entry, and destroying several
    // copies must not have closed the bracket more than once.
    for (const CVaultLogEntry& entry : strata_test::ReadLogEntries(*db)) {
        opened += entry.GetCode() == 3;
        closed += entry.GetCode() == 4;
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(Histories(HIST_RECEIVED_SYNC).empty());
}

TEST_F(SessionTest, ARecordSetMakesEachKindsRecordOnce) {
    CKindRecordSet records(db.get(), 0);
    EXPECT_EQ(records.GetCurrent(), nullptr);
    CDalRecord* history = records.Select(KIND_HISTORY);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->GetKind(), KIND_HISTORY);
    EXPECT_EQ(records.Select(KIND_HISTORY), history);
    // An unknown kind creates nothing and leaves the selection alone: the answer is the record
    // that was current already. A caller can't detect a bad kind by testing for null once
    // something has been selected.
    EXPECT_EQ(records.Select(3), history);
    EXPECT_EQ(static_cast<CDalRecord*>(records.GetHistoryRecord()), history);
    // The getters for single kinds only report and don't create. A kind that hasn't been selected
    // gives null, so Select has to come first.
    EXPECT_EQ(records.GetContactRecord(), nullptr);
    CDalRecord* group = records.Select(KIND_GROUP);
    EXPECT_EQ(static_cast<CDalRecord*>(records.GetGroupRecord()), group);
    // Drops the records of the other kinds but keeps a current record of the selected kind.
    // Pointers taken before this call, such as history, should not be used after it.
    records.Renew();
    EXPECT_EQ(records.GetHistoryRecord(), nullptr);
    ASSERT_NE(records.GetCurrent(), nullptr);
    EXPECT_EQ(records.GetCurrent()->GetKind(), KIND_GROUP);
    records.Clear();
    EXPECT_EQ(records.GetCurrent(), nullptr);
    EXPECT_EQ(records.GetGroupRecord(), nullptr);
}

TEST_F(SessionTest, TheModulesTextsAreItsOwnWhateverModuleTheHostReads) {
    EXPECT_EQ(LoadModuleString(IDS_EXCHANGE_RECEIVED), "Received: ");
    // The placeholder is returned as it is stored; filling in the sender's name is left to the
    // caller, as the summaries above show.
    EXPECT_EQ(LoadModuleString(IDS_EXCHANGE_NO_CHANGES_FROM), "No changes received from $u");
    EXPECT_EQ(LoadModuleString(IDS_EXCHANGE_RECEIVING_DELETIONS), "Receiving deletions");
    // Starts with content so that the test can tell an emptied string from an untouched one. A
    // number with no text returns 0 and clears the target.
    CString missing("x");
    EXPECT_EQ(LoadModuleString(missing, 4014), 0);
    EXPECT_TRUE(missing.IsEmpty());
}

TEST_F(SessionTest, FieldPairsOfAnotherTablePairUserFieldsByName) {
    // Plays the field list of another table. The two arrays are read by the same position, so they
    // must be kept equally long and in step with GetCount.
    struct Fields : CFieldNameSource {
        int GetCount() override { return 5; }
        int GetFieldId(int position) override { return ids[position]; }
        int GetFieldName(int position, CString& out) override {
            out = names[position];
            return 1;
        }
        int32_t ids[5] = {FLD_UNIQUE_ID, FLD_CONTACT_COMPANY, 1500, 1501, FLD_CONTACT_CITY};
        const char* names[5] = {"", "", "Hobby", "Nothing Here", ""};
    } fields;
    ASSERT_EQ(db->BeginDefinitionEdit(), 0);
    CDalFieldDef* hobby = db->GetTableDef(KIND_CONTACT)->AddField("Hobby", VAL_CHARACTER, 20, 0);
    ASSERT_NE(hobby, nullptr);
    // The id is given out by AddField and isn't known beforehand. It is copied while the
    // definition is being edited, so the pointer isn't needed after the edit ends.
    const int32_t hobbyId = hobby->GetId();
    ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
    CFieldPairArray pairs;
    // Five fields give three pairs. The unique id is left out, company and city pair with
    // themselves by id although their names are empty, 1500 finds the local field named "Hobby",
    // and 1501 is dropped because no local field is called "Nothing Here". The pairs keep the
    // order of the source.
    EXPECT_EQ(BuildFieldPairs(db.get(), KIND_CONTACT, fields, pairs), 3);
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {FLD_CONTACT_COMPANY, FLD_CONTACT_COMPANY}, {1500, hobbyId}, {FLD_CONTACT_CITY, FLD_CONTACT_CITY}};
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int i = 0; i < pairs.GetSize(); ++i) {
        int32_t a = 0;
        int32_t b = 0;
        pairs.GetAt(i, a, b);
        got.emplace_back(a, b);
    }
    EXPECT_EQ(got, expected);
}

}  // namespace
