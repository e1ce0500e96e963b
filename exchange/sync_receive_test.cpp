// The receive run on databases of the real driver: packets that alpha's
// send run wrote are applied to beta and beta's back to alpha; a packet
// received already is refused unless forced; the partner's group.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "exchange/exchange_session.h"
#include "exchange/sync_packet.h"
#include "exchange/sync_sender.h"
#include "exchange/sync_setup.h"
#include "sync_test_support.h"

namespace {

// Runs whole sync packets between two databases, a and b: records are written on one side, sent to
// a file by the real sender, opened and received on the other, and then read back there. The
// helpers write records, send, and read members, groups and state from the database itself, so a
// test judges what was stored and not what a reader still holds. Both sides start with full sends;
// a test that wants a packet of changes drops that flag after the first packet. The last test
// needs no database and checks the list of skipped packet numbers by itself.
class SyncReceiveTest : public sync_test::PairedSyncTest {
protected:
    SyncReceiveTest() : PairedSyncTest(SYNCSETUP_FULL_SEND | SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE) {}
    static CVaultId Contact(CDalDatabase& db, const char* company) {
        CContactRecord record(&db);
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        EXPECT_EQ(record.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // Two edits: the first stores the group and gives it an id, the second attaches the members to
    // the record opened again by that id.
    static CVaultId Group(CDalDatabase& db, const char* name, const std::vector<CVaultId>& members) {
        CGroupRecord group(&db);
        EXPECT_EQ(group.Edit(), 0);
        EXPECT_EQ(group.SetField(FLD_GROUP_NAME, name), 0);
        EXPECT_EQ(group.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        EXPECT_EQ(group.EndEdit(TRUE), 0);
        const CVaultId id = group.GetRecordIdValue();
        CGroupRecord again(&db, id.GetText(), nullptr, nullptr);
        EXPECT_EQ(again.Edit(), 0);
        for (const CVaultId& member : members) EXPECT_EQ(again.AttachMember(member), 0);
        EXPECT_EQ(again.EndEdit(TRUE), 0);
        return id;
    }
    // The clock moves on before the edit, so a change never carries the same clock time as what
    // was written before it. A failed ASSERT leaves only this helper; the calling test goes on.
    void SetCompany(CDalDatabase& db, const CVaultId& id, const char* company) {
        clock.AdvanceSeconds(10);
        CContactRecord record(&db);
        ASSERT_EQ(record.Init(id.GetText()), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    // Members are compared by text, as a set, so their order does not matter and two contacts with
    // the same text count once. A group that cannot be opened gives an empty set, just like one
    // without members.
    static std::set<std::string> Members(CDalDatabase& db, const CVaultId& group) {
        std::set<std::string> out;
        CGroupRecord record(&db);
        if (record.Init(group.GetText(), nullptr, nullptr) != 0) return out;
        std::unique_ptr<CDalRecordList> list(record.CreateRelatedList(KIND_CONTACT));
        if (!list || list->Refresh() < 0) return out;
        CDalCursor* cursor = list->MakeCursor(1, 0, 100, 1, FALSE);
        // Without a cursor, -1 stands for the result, which matches neither accepted value, so the
        // loop is passed over.
        const int first = cursor ? cursor->First() : -1;
        if (first == 0 || first == DAL_PARTIAL) {
            do {
                CString company;
                (void)(*cursor)[0]->GetField(FLD_CONTACT_COMPANY, company);
                // A contact without a company is listed by its own name instead of by an empty
                // text.
                if (company.IsEmpty()) (void)(*cursor)[0]->GetField(FLD_CONTACT_NAME, company);
                out.insert(static_cast<const char*>(company));
            } while (cursor->Move(1) > 0);
        }
        // The cursor goes back while its list is still alive; the list itself is deleted when the
        // function returns.
        if (cursor) (void)list->ReleaseCursor(cursor);
        return out;
    }
    static std::vector<CVaultId> GroupsNamed(CDalDatabase& db, const char* name) {
        // The callback captures nothing, so the name looked for and the ids found travel through
        // its data pointer.
        struct Walk {
            std::string name;
            std::vector<CVaultId> ids;
        } walk{name, {}};
        (void)ForEachRecordOfKind(&db, KIND_GROUP, &walk, [](void* data, CDalRecord* record) {
            auto* w = static_cast<Walk*>(data);
            CString text;
            (void)record->GetField(FLD_GROUP_NAME, text);
            // A match does not change the callback's answer, so finding one group is not treated
            // as the end of the walk and a second of the same name would show up too.
            if (w->name == static_cast<const char*>(text)) w->ids.push_back(record->GetRecordIdValue());
            return 1;
        });
        return walk.ids;
    }
    int Send(CDalDatabase& db, const CString& user, const std::string& name) {
        CSyncFileSender sender(&db);
        return sender.SendToFile(user, File(name).c_str());
    }
    // The user is looked up anew on each call, so the state is the one the database holds after a
    // receive, not a copy kept by the test.
    static CSyncState State(CDalDatabase& db, const CString& user) {
        CSyncState state;
        EXPECT_EQ(FindSyncUser(&db, user)->GetSyncState(state), 0);
        return state;
    }
};

// Three packets cross: two from alpha, then one from beta. Each direction counts its own packets,
// so beta ends at 2 while alpha ends at 1.
TEST_F(SyncReceiveTest, PacketsOfEachSideAreAppliedToTheOtherAndAdvanceTheState) {
    const CVaultId acme = Contact(*a, "Acme");
    const CVaultId bolt = Contact(*a, "Bolt");
    const CVaultId team = Group(*a, "Team", {acme});
    ASSERT_EQ(Send(*a, userInA, "p1.syn"), 1);

    CSyncPacketReader first(b.get());
    ASSERT_TRUE(first.Open(File("p1.syn").c_str()));
    EXPECT_EQ(first.GetResult(), SYNCRES_IN_ORDER);
    ASSERT_EQ(first.Receive(), 1);
    EXPECT_EQ(Company(*b, acme), "Acme");
    EXPECT_EQ(Company(*b, bolt), "Bolt");
    // Bolt arrived in the same packet but was never attached to the group, so the membership shows
    // that links are carried and not made up.
    EXPECT_EQ(Members(*b, team), (std::set<std::string>{"Acme"}));
    CSyncState state = State(*b, userInB);
    // The first packet has number 1, which is above the 0 of a fresh state, so Receive takes it
    // over as the last number received.
    EXPECT_EQ(state.m_nLastReceived, 1);
    EXPECT_NE(state.m_timeLastReceive.GetValue(), 0u);
    // Receive copies this name from the sender's database name in the packet.
    EXPECT_EQ(state.m_strPartnerName, GetDatabaseNameText(a.get()));
    // The summary of the receive was written.
    EXPECT_FALSE(HistoryTexts(*b, HIST_RECEIVED_SYNC).empty());

    // Changes and a deletion travel with the second packet.
    SetCompany(*a, acme, "Acme Ltd");
    clock.AdvanceSeconds(10);
    {
        CContactRecord gone(a.get());
        ASSERT_EQ(gone.Init(bolt.GetText()), 0);
        ASSERT_EQ(gone.Delete(), 0);
    }
    // Without the full send flag the second packet carries what changed since the first, here the
    // new company and the deletion.
    SetFlags(*a, userInA, SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE);
    ASSERT_EQ(Send(*a, userInA, "p2.syn"), 1);
    CSyncPacketReader second(b.get());
    ASSERT_TRUE(second.Open(File("p2.syn").c_str()));
    EXPECT_EQ(second.GetResult(), SYNCRES_IN_ORDER);
    ASSERT_EQ(second.Receive(), 1);
    EXPECT_EQ(Company(*b, acme), "Acme Ltd");
    // A received contact deletion marks the contact for the user to delete.
    EXPECT_EQ(Company(*b, bolt), "Bolt");
    CVaultIdArray marked;
    ASSERT_TRUE(b->GetSavedSelection(KIND_CONTACT, marked));
    // Find gives a position, or -1 when the id is not there. Only the deleted contact may be
    // marked; the one that was merely changed must not be.
    EXPECT_EQ(marked.Find(bolt) >= 0, true);
    EXPECT_EQ(marked.Find(acme), -1);
    EXPECT_EQ(State(*b, userInB).m_nLastReceived, 2);

    // Beta's change goes back to alpha.
    SetCompany(*b, acme, "Acme Group");
    // A contact that alpha has never seen, so the way back is tested for a new record as well as
    // for a changed one.
    const CVaultId cove = Contact(*b, "Cove");
    ASSERT_EQ(Send(*b, userInB, "back.syn"), 1);
    CSyncPacketReader back(a.get());
    ASSERT_TRUE(back.Open(File("back.syn").c_str()));
    EXPECT_EQ(back.GetResult(), SYNCRES_IN_ORDER);
    ASSERT_EQ(back.Receive(), 1);
    EXPECT_EQ(Company(*a, acme), "Acme Group");
    EXPECT_EQ(Company(*a, cove), "Cove");
    // This is beta's first packet to alpha, so its number is 1 although beta has already received
    // two.
    EXPECT_EQ(State(*a, userInA).m_nLastReceived, 1);
}

TEST_F(SyncReceiveTest, APacketReceivedAlreadyIsRefusedUnlessForcedAndNeverMovesTheNumberBack) {
    const CVaultId acme = Contact(*a, "Acme");
    ASSERT_EQ(Send(*a, userInA, "p1.syn"), 1);
    SetFlags(*a, userInA, SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE);
    SetCompany(*a, acme, "Acme Ltd");
    ASSERT_EQ(Send(*a, userInA, "p2.syn"), 1);
    // The order matters: opening the second packet before the first was received would report a
    // gap.
    for (const char* name : {"p1.syn", "p2.syn"}) {
        CSyncPacketReader reader(b.get());
        ASSERT_TRUE(reader.Open(File(name).c_str()));
        ASSERT_EQ(reader.Receive(), 1) << name;
    }
    ASSERT_EQ(Company(*b, acme), "Acme Ltd");
    // The local text differs from both packets, so it would be overwritten if the refused packet
    // were applied after all.
    SetCompany(*b, acme, "Local");

    CSyncPacketReader again(b.get());
    ASSERT_TRUE(again.Open(File("p1.syn").c_str()));
    EXPECT_EQ(again.GetResult(), SYNCRES_ALREADY_RECEIVED);
    // Receive gives up on this result before it touches the user or the state, so neither the
    // record nor the number may change.
    EXPECT_EQ(again.Receive(), 0);
    EXPECT_EQ(Company(*b, acme), "Local");
    EXPECT_EQ(State(*b, userInB).m_nLastReceived, 2);

    // The same open reader is used again; the force only lifts the refusal. Packet 1 is not above
    // the stored 2, so Receive goes the way of late packets and leaves the number at 2.
    again.SetForce(1);
    EXPECT_EQ(again.Receive(), 1);
    EXPECT_EQ(State(*b, userInB).m_nLastReceived, 2);
}

TEST_F(SyncReceiveTest, AMissingPartnerGroupIsMadeOnceAndTheSetUpKeepsIt) {
    CSyncSetup setup;
    ASSERT_EQ(FindSyncUser(b.get(), userInB)->GetSyncSetup(setup), 0);
    setup.m_id = CVaultId(TRUE);  // names a group that beta never had
    // The set-up must be stored before the first receive, because Receive reads it from the user
    // and takes the group's id from there.
    ASSERT_EQ(FindSyncUser(b.get(), userInB)->SetSyncSetup(setup), 0);

    const CVaultId acme = Contact(*a, "Acme");
    ASSERT_EQ(Send(*a, userInA, "p1.syn"), 1);
    // The second packet carries changes only, with one contact that was not in the first, so the
    // later receive has something to add to the group.
    SetFlags(*a, userInA, SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE);
    (void)Contact(*a, "Bolt");
    SetCompany(*a, acme, "Acme Ltd");
    ASSERT_EQ(Send(*a, userInA, "p2.syn"), 1);
    // The first run fails to open the named group, creates one and stores its id in the set-up;
    // the second must open that one by its id.
    for (const char* name : {"p1.syn", "p2.syn"}) {
        CSyncPacketReader reader(b.get());
        ASSERT_TRUE(reader.Open(File(name).c_str()));
        ASSERT_EQ(reader.Receive(), 1) << name;
    }
    // Receive names the new group after the sync user, so that is the name to look for. Two groups
    // here would mean that the second run had not found the first one's group.
    const std::vector<CVaultId> groups = GroupsNamed(*b, userInB);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(GetPartnerGroup(FindSyncUser(b.get(), userInB)), groups[0]);
    // The members come from the contacts each session mapped. Acme was attached once and shows its
    // new company, and Bolt came with the second packet.
    EXPECT_EQ(Members(*b, groups[0]), (std::set<std::string>{"Acme Ltd", "Ada Admin", "Bolt"}));
}

// The sender's field ids of user fields are not the receiver's: a list goes
// to the local field the definitions merge paired with the sender's field.
TEST_F(SyncReceiveTest, ReceivedListsLandOnTheFieldPairedWithTheSendersField) {
    // Adds a character field to the contact table inside a definition edit of its own, with a
    // drop-down list of one entry if entry is given. Only the id leaves the edit, not the field
    // pointer; 0 means that no field was added.
    auto addField = [](CDalDatabase& db, const char* name, const char* entry) {
        EXPECT_EQ(db.BeginDefinitionEdit(), 0);
        CDalFieldDef* field = db.GetTableDef(KIND_CONTACT)->AddField(name, VAL_CHARACTER, 20, 0);
        EXPECT_NE(field, nullptr);
        const int32_t id = field ? field->GetId() : 0;
        if (field && entry) {
            CDalListItemArray list;
            list.Add(CDalListItem(entry, ""));
            EXPECT_EQ(field->SetDropDownList(list, 0), 0);
        }
        EXPECT_EQ(db.EndDefinitionEdit(TRUE), 0);
        return id;
    };
    const int32_t other = addField(*b, "Other", nullptr);
    const int32_t region = addField(*a, "Region", "North");
    ASSERT_EQ(other, region);  // the same id names different fields
    // Receive lets received lists onto local fields only when this side's set-up has the flag for
    // taking definitions, so the test would find no list without it.
    SetFlags(*b, userInB, SYNCSETUP_FULL_SEND | SYNCSETUP_RECEIVE_PRIVATE | SYNCSETUP_TAKE_DEFINITIONS);
    // Definitions in full and the drop-down lists go with the packet.
    SetFlags(*a, userInA, SYNCSETUP_FULL_SEND | SYNCSETUP_PRIVATE | SYNCSETUP_DEFINITIONS);
    (void)Contact(*a, "Acme");
    ASSERT_EQ(Send(*a, userInA, "p1.syn"), 1);

    CSyncPacketReader reader(b.get());
    ASSERT_TRUE(reader.Open(File("p1.syn").c_str()));
    ASSERT_EQ(reader.Receive(), 1);
    CDalTableDef* table = b->GetTableDef(KIND_CONTACT);
    const int32_t local = table->GetFieldIdByName("Region");
    ASSERT_NE(local, 0);
    // Were both names to lead to one field, the check below that the other field has no list would
    // contradict the one for Region.
    ASSERT_NE(local, other);
    CDalListItemArray list;
    ASSERT_EQ(table->GetFieldDef(local)->GetDropDownList(list, 0), 0);
    ASSERT_EQ(list.GetSize(), 1);
    EXPECT_STREQ(list[0].GetText(), "North");
    // Here the list would have landed if the sender's id had been used as it stands.
    EXPECT_FALSE(table->GetFieldDef(other)->HasDropDownList(0));
    // Only a lower bound, since a packet can bring lists of further fields.
    EXPECT_GE(reader.GetReceivedListCount(), 1);
}

}  // namespace

namespace {

// A packet cut short, with bytes after its end item, or with damage just
// before its end item (where the records before it would already be in) is
// refused at open: nothing of it is applied and it is not counted as
// received, so the intact packet is taken afterwards as the next one.
TEST_F(SyncReceiveTest, ADamagedPacketIsRefusedWholeAndTheIntactOneIsTakenAfterwards) {
    const CVaultId acme = Contact(*a, "Acme");
    const CVaultId bolt = Contact(*a, "Bolt");
    ASSERT_EQ(Send(*a, userInA, "p1.syn"), 1);
    const std::vector<BYTE> intact = sync_test::ReadFile(File("p1.syn"));
    ASSERT_GT(intact.size(), 100u);
    // The end item takes up the last 9 bytes of the packet; the cuts and insertions below are
    // measured from that.
    const std::vector<BYTE> endItem(intact.end() - 9, intact.end());
    // Drops bytes from the end. The size check above keeps even the longest cut, 40, well inside
    // the packet.
    auto cut = [&](size_t bytes) { return std::vector<BYTE>(intact.begin(), intact.end() - bytes); };
    auto appended = [&](std::vector<BYTE> tail) {
        std::vector<BYTE> bytes = intact;
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // Puts the damage between the last record and a proper end item, so looking at the packet's
    // tail alone would not reveal it.
    auto beforeEnd = [&](std::vector<BYTE> inserted) {
        std::vector<BYTE> bytes = cut(9);
        bytes.insert(bytes.end(), inserted.begin(), inserted.end());
        bytes.insert(bytes.end(), endItem.begin(), endItem.end());
        return bytes;
    };
    struct Case {
        std::string what;
        std::vector<BYTE> bytes;
    };
    std::vector<Case> cases;
    // The lengths lie around the 9 bytes of the end item: 8 leaves one byte of it, 9 removes
    // exactly the item, and 10 also takes the byte before it.
    for (size_t n : {1, 4, 8, 9, 10, 25, 40}) cases.push_back({"cut by " + std::to_string(n), cut(n)});
    cases.push_back({"a zero byte after the end", appended({0})});
    cases.push_back({"a second end item", appended(endItem)});
    cases.push_back({"a group end with no group open before the end", beforeEnd({XOP_END_GROUP})});
    cases.push_back({"a byte that is no opcode before the end", beforeEnd({0x7F})});
    cases.push_back({"a group left open at the end", beforeEnd({XOP_BEGIN_GROUP, XTABLE_CONTACT})});
    // A kind byte no packet writes (a flipped bit), and a group inside another.
    cases.push_back({"a group of an unknown kind", beforeEnd({XOP_BEGIN_GROUP, 0x41, XOP_END_GROUP})});
    cases.push_back({"a group inside a record", beforeEnd({XOP_BEGIN_GROUP, XTABLE_CONTACT, XOP_BEGIN_GROUP,
                                                           XTABLE_EMAIL, XOP_END_GROUP, XOP_END_GROUP})});
    // All cases run on the same database, so anything a refused packet left behind would also show
    // in the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSyncPacketReader reader(b.get());
        EXPECT_FALSE(reader.OpenBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size())));
        EXPECT_EQ(reader.GetError(), SYNC_ERR_DAMAGED);
        // Receiving after a failed open must be harmless: Receive checks that the packet is whole
        // before it does anything.
        EXPECT_EQ(reader.Receive(), 0);
        // The dash is what Company gives for a contact the database does not have.
        EXPECT_EQ(Company(*b, acme), "-");
        EXPECT_EQ(Company(*b, bolt), "-");
        EXPECT_EQ(State(*b, userInB).m_nLastReceived, 0);
    }
    CSyncPacketReader reader(b.get());
    ASSERT_TRUE(reader.OpenBytes(intact.data(), static_cast<int64_t>(intact.size())));
    // Still in order: none of the refused attempts used up packet number 1.
    EXPECT_EQ(reader.GetResult(), SYNCRES_IN_ORDER);
    ASSERT_EQ(reader.Receive(), 1);
    EXPECT_EQ(Company(*b, acme), "Acme");
    EXPECT_EQ(Company(*b, bolt), "Bolt");
}

// Packets 2 and 3 lost, 4 received past the gap: 2 and 3 are taken when
// they come late (in any order, across a reopen of the database), each once,
// and the late ones do not move the number back.
TEST_F(SyncReceiveTest, PacketsSkippedPastAGapAreTakenWhenTheyArriveLate) {
    const CVaultId acme = Contact(*a, "Acme");
    ASSERT_EQ(Send(*a, userInA, "p1.syn"), 1);
    // From here on each packet carries changes only and is sent right after one new contact, so
    // Bolt travels in packet 2, Cove in 3 and Dune in 4.
    SetFlags(*a, userInA, SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE);
    std::vector<CVaultId> added;
    for (const char* company : {"Bolt", "Cove", "Dune"}) {
        added.push_back(Contact(*a, company));
        ASSERT_EQ(Send(*a, userInA, std::string(company) + ".syn"), 1);
    }
    (void)acme;
    // Dune is packet 4 after 1, so Receive notes 2 to 3 as skipped and moves to 4. Cove takes 3
    // out and leaves 2, which is why Cove is refused the second time; Bolt then takes 2 out and
    // nothing is left.
    struct Step {
        const char* packet;
        int result;
        int received;  // the receive's answer
        int32_t lastReceived;
    } const steps[] = {
        {"p1.syn", SYNCRES_IN_ORDER, 1, 1},   {"Dune.syn", SYNCRES_GAP, 1, 4},
        {"Cove.syn", SYNCRES_IN_ORDER, 1, 4}, {"Cove.syn", SYNCRES_ALREADY_RECEIVED, 0, 4},
        {"Bolt.syn", SYNCRES_IN_ORDER, 1, 4}, {"Bolt.syn", SYNCRES_ALREADY_RECEIVED, 0, 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.packet);
        Reopen(b, "beta.dbf", hostB);  // what the check knows comes from the stored state
        CSyncPacketReader reader(b.get());
        ASSERT_TRUE(reader.Open(File(step.packet).c_str()));
        EXPECT_EQ(reader.GetResult(), step.result);
        // Receive does not refuse a gap by itself; whether to go past one is up to its caller, and
        // the test simply goes on.
        EXPECT_EQ(reader.Receive(), step.received);
        EXPECT_EQ(State(*b, userInB).m_nLastReceived, step.lastReceived);
    }
    // Each contact came in a packet of its own, so a late packet that was counted but not applied
    // would show here.
    for (const CVaultId& id : added) EXPECT_NE(Company(*b, id), "-");
    EXPECT_TRUE(State(*b, userInB).m_skipped.empty());
}

TEST(SyncSkippedNumbers, RangesStaySortedDisjointAndExact) {
    using Ranges = std::vector<std::pair<int32_t, int32_t>>;
    // Each case starts from the stored ranges, adds the skips in order, then takes the single
    // numbers out, and compares what is left. Ranges include both ends.
    struct Case {
        const char* what;
        Ranges stored;
        std::vector<std::pair<int32_t, int32_t>> skips;
        std::vector<int32_t> taken;
        Ranges expected;
    } const cases[] = {
        {"one gap", {}, {{2, 4}}, {}, {{2, 4}}},
        {"the middle taken splits", {}, {{2, 4}}, {3}, {{2, 2}, {4, 4}}},
        {"the ends taken shrink", {}, {{2, 4}}, {2, 4}, {{3, 3}}},
        {"all taken", {}, {{2, 2}}, {2}, {}},
        {"a number never skipped changes nothing", {}, {{2, 4}}, {7}, {{2, 4}}},
        {"touching gaps join", {}, {{5, 6}, {2, 4}}, {}, {{2, 6}}},
        {"a stored overlap and a backward range are put right",
         {{5, 9}, {3, 6}, {8, 1}},
         {{20, 20}},
         {},
         {{3, 9}, {20, 20}}},
        {"a backward skip is nothing", {}, {{4, 2}}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CExchangeSyncState state;
        // The stored ranges are set directly and not through SkipNumbers, so a case can begin with
        // ranges that are unsorted, overlapping or backward. With 5 to 9, 3 to 6 and 8 to 1,
        // adding 20 joins the first two into 3 to 9 and drops the third.
        state.m_skipped = c.stored;
        for (const auto& [first, last] : c.skips) state.SkipNumbers(first, last);
        for (int32_t number : c.taken) state.TakeSkipped(number);
        EXPECT_EQ(state.m_skipped, c.expected);
        for (const auto& [first, last] : c.expected) {
            EXPECT_TRUE(state.IsSkipped(first));
            EXPECT_TRUE(state.IsSkipped(last));
            // This holds for each expected range because ranges that touch are joined, so the
            // number after a range never begins the next one.
            EXPECT_FALSE(state.IsSkipped(last + 1));
        }
    }
    // A partner cannot make the state grow past its bound: the oldest go.
    CExchangeSyncState state;
    // The numbers 0, 3, 6 and so on never touch, so each one makes a range of its own. Twice as
    // many as the bound are added, which pushes out the first half, 0 included, and keeps the
    // newest.
    for (int32_t n = 0; n < 2 * CExchangeSyncState::kMaxSkippedRanges; ++n) state.SkipNumbers(3 * n, 3 * n);
    EXPECT_EQ(state.m_skipped.size(), static_cast<size_t>(CExchangeSyncState::kMaxSkippedRanges));
    EXPECT_FALSE(state.IsSkipped(0));
    EXPECT_TRUE(state.IsSkipped(3 * (2 * CExchangeSyncState::kMaxSkippedRanges - 1)));
}

}  // namespace
