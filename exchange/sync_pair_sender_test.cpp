// The direct synchronisation of two open databases of the real driver.
#include "exchange/sync_pair_sender.h"

#include <gtest/gtest.h>

#include "exchange/sync_setup.h"
#include "sync_test_support.h"

namespace {

using Lines = std::vector<std::string>;

class SyncPairTest : public sync_test::SyncRecordTest {
protected:
    // The companies of the database's contacts, sorted (the users' own records have none).
    static Lines Companies(CDalDatabase& db) {
        Lines companies;
        (void)ForEachRecordOfKind(&db, KIND_CONTACT, &companies, [](void* data, CDalRecord* record) {
            CString value;
            if (record->GetField(FLD_CONTACT_COMPANY, value) == 0 && !value.IsEmpty())
                static_cast<Lines*>(data)->push_back(static_cast<const char*>(value));
            return 1;
        });
        std::sort(companies.begin(), companies.end());
        return companies;
    }
    static CVaultId AddContact(CDalDatabase& db, const char* company) {
        CContactRecord record(&db);
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        EXPECT_EQ(record.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    static void Rename(CDalDatabase& db, const CVaultId& id, const char* company) {
        CContactRecord record(&db);
        ASSERT_EQ(record.Init(id.GetText()), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    // The names of the database's partner users.
    static Lines PartnerUsers(CDalDatabase& db) {
        CDalObList3 list;
        (void)db.GetUsers()->GetUserList(list, kSyncUserMask, FALSE);
        Lines names;
        for (int i = 0; i < list.GetSize(); ++i) names.push_back(static_cast<const char*>(list[i]->GetName()));
        return names;
    }
    static int SetupFlags(CDalDatabase& db, const CString& user) {
        CSyncSetup setup;
        CDalUser* found = FindSyncUser(&db, user);
        EXPECT_NE(found, nullptr) << user;
        EXPECT_EQ(found ? found->GetSyncSetup(setup) : -1, 0);
        return setup.m_nFlags;
    }
    static CExchangeSyncState StateOf(CDalDatabase& db, const CString& user) {
        CExchangeSyncState state;
        CDalUser* found = FindSyncUser(&db, user);
        EXPECT_NE(found, nullptr) << user;
        if (found) {
            EXPECT_EQ(found->GetSyncState(state), 0);
        }
        return state;
    }
    static bool StartsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
};

// Without create nothing pairs fresh databases; the first connect makes one
// partner user on each side, named after the other's file with a number and
// asking for full sends, whose states are each other's partner form; a
// later sender finds the same two again.
TEST_F(SyncPairTest, ConnectMakesThePartnerUsersOnceAndFindsThemAgain) {
    CString inA, inB;
    {
        CSyncPairSender sender(a.get(), b.get());
        EXPECT_EQ(sender.Connect(inA, inB, 0), 0);
        EXPECT_TRUE(PartnerUsers(*a).empty());
        ASSERT_EQ(sender.Connect(inA, inB, 1), 1);
    }
    const std::string nameA = static_cast<const char*>(inA), nameB = static_cast<const char*>(inB);
    EXPECT_TRUE(StartsWith(nameA, "beta")) << nameA;
    EXPECT_TRUE(StartsWith(nameB, "alpha")) << nameB;
    EXPECT_EQ(PartnerUsers(*a), Lines{nameA});
    EXPECT_EQ(PartnerUsers(*b), Lines{nameB});
    EXPECT_EQ(SetupFlags(*a, inA), SYNCSETUP_FULL_SEND);
    EXPECT_EQ(SetupFlags(*b, inB), SYNCSETUP_FULL_SEND);
    EXPECT_TRUE(StateOf(*a, inA).IsPartnerOf(StateOf(*b, inB)));
    EXPECT_EQ(std::string(StateOf(*a, inA).m_strPartnerName), std::string(GetDatabaseNameText(b.get())));

    for (CDalDatabase* first : {a.get(), b.get()}) {
        CDalDatabase* second = first == a.get() ? b.get() : a.get();
        CSyncPairSender again(first, second);
        CString x, y;
        ASSERT_EQ(again.Connect(x, y, 1), 1);
        EXPECT_EQ(std::string(first == a.get() ? x : y), nameA);
        EXPECT_EQ(std::string(first == a.get() ? y : x), nameB);
    }
    EXPECT_EQ(PartnerUsers(*a).size(), 1u);
    EXPECT_EQ(PartnerUsers(*b).size(), 1u);
}

// One way: A's records arrive in B under their own ids, both logs are
// switched on with their entries, B notes what it received from A's path
// and its state counts the receive; nothing goes back into A.
TEST_F(SyncPairTest, SendOneWayBringsTheRecordsOfAIntoB) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId note = Note("ann-note", ann);
    (void)AddContact(*b, "Only In Beta");
    CSyncPairSender sender(a.get(), b.get());
    ASSERT_EQ(sender.SendOneWay(), 1);

    EXPECT_EQ(Companies(*b), (Lines{"Ann Co", "Only In Beta"}));
    EXPECT_EQ(Companies(*a), Lines{"Ann Co"});
    CHistoryRecord copied(b.get());
    ASSERT_EQ(copied.Init(note.GetText(), nullptr, nullptr), 0);
    CVaultId linked;
    ASSERT_EQ(copied.GetField(FLD_HIST_CONTACT, linked), 0);
    EXPECT_EQ(linked, ann);
    EXPECT_EQ(sender.GetRecordsSent().m_counts[0], 2);  // Ann and the logged-in user's own record

    EXPECT_EQ(HistoryTexts(*a, HIST_SENT_SYNC).size(), 2u);  // the log turned on, the summary
    const Lines received = HistoryTexts(*b, HIST_RECEIVED_SYNC);
    ASSERT_FALSE(received.empty());
    EXPECT_TRUE(StartsWith(received[0], "Received from " + std::string(GetDatabaseNameText(a.get())) + ": "))
        << received[0];
    EXPECT_NE(std::find(received.begin(), received.end(), "Turned on transaction log"), received.end());

    CString inA, inB;
    ASSERT_EQ(sender.Connect(inA, inB, 0), 1);
    EXPECT_EQ(StateOf(*b, inB).m_nLastReceived, 1);
    EXPECT_EQ(StateOf(*a, inA).m_nSendCounter, 1);
    EXPECT_EQ(StateOf(*b, inB).m_timeLastReceive.GetValue(), StateOf(*a, inA).m_timeLastSend.GetValue());
}

// Both ways: each side's records and later each side's edit reach the
// other; once in step, neither direction has anything to send, and later
// synchronisations turn no log on again.
TEST_F(SyncPairTest, SynchronizeRunsBothWaysUntilNothingIsLeftToSend) {
    const CVaultId ann = AddContact(*a, "Ann Co");
    const CVaultId bob = AddContact(*b, "Bob Co");
    {
        CSyncPairSender sender(a.get(), b.get());
        ASSERT_EQ(sender.Synchronize(), 1);
    }
    EXPECT_EQ(Companies(*a), (Lines{"Ann Co", "Bob Co"}));
    EXPECT_EQ(Companies(*b), (Lines{"Ann Co", "Bob Co"}));

    Rename(*b, ann, "Ann Ltd");
    Rename(*a, bob, "Bob Ltd");
    {
        CSyncPairSender sender(a.get(), b.get());
        ASSERT_EQ(sender.Synchronize(), 1);
    }
    EXPECT_EQ(Companies(*a), (Lines{"Ann Ltd", "Bob Ltd"}));
    EXPECT_EQ(Companies(*b), (Lines{"Ann Ltd", "Bob Ltd"}));

    // A record received from the partner goes back once with its stamps
    // (the partner takes nothing from it); after that neither side has
    // anything to send.
    {
        CSyncPairSender sender(a.get(), b.get());
        ASSERT_EQ(sender.Synchronize(), 1);
    }
    EXPECT_EQ(Companies(*a), (Lines{"Ann Ltd", "Bob Ltd"}));
    EXPECT_EQ(Companies(*b), (Lines{"Ann Ltd", "Bob Ltd"}));
    for (CDalDatabase* first : {a.get(), b.get()}) {
        CSyncPairSender sender(first, first == a.get() ? b.get() : a.get());
        ASSERT_EQ(sender.SendOneWay(), 1);
        EXPECT_EQ(sender.GetRecordsSent().Total(), 0) << (first == a.get() ? "alpha" : "beta");
        EXPECT_EQ(sender.GetDeletionsSent().Total(), 0);
    }
    for (CDalDatabase* db : {a.get(), b.get()}) {
        int turnedOn = 0;
        for (int type : {HIST_SENT_SYNC, HIST_RECEIVED_SYNC})
            for (const std::string& text : HistoryTexts(*db, type)) turnedOn += text == "Turned on transaction log";
        EXPECT_EQ(turnedOn, 1);
    }
}

// The groups: none before pairing, none listed after it; groups set on the
// sender bound the send and are stored for the partner user; all groups
// again widens it.
TEST_F(SyncPairTest, GetSyncGroupsAnswersWhatThePartnerUserLists) {
    const CVaultId ann = Contact("Ann Co");
    (void)Contact("Bob Co");
    const CVaultId friends = Group("Friends", {ann});
    CSyncPairSender sender(a.get(), b.get());
    int noGroups = -1;
    CVaultIdArray groups;
    groups.Add(friends);
    EXPECT_EQ(sender.GetSyncGroups(noGroups, groups), 0);
    EXPECT_EQ(groups.GetSize(), 0);
    EXPECT_EQ(noGroups, -1);

    CString inA, inB;
    ASSERT_EQ(sender.Connect(inA, inB, 1), 1);
    ASSERT_EQ(sender.GetSyncGroups(noGroups, groups), 1);
    EXPECT_EQ(noGroups, 1);
    EXPECT_EQ(groups.GetSize(), 0);

    CVaultIdArray only;
    only.Add(friends);
    sender.SetSyncGroups(only);
    ASSERT_EQ(sender.SendOneWay(), 1);
    EXPECT_EQ(Companies(*b), Lines{"Ann Co"});
    ASSERT_EQ(sender.GetSyncGroups(noGroups, groups), 1);
    EXPECT_EQ(noGroups, 0);
    ASSERT_EQ(groups.GetSize(), 1);
    EXPECT_EQ(groups[0], friends);

    sender.UseAllGroups();
    sender.SetMode(SYNCMODE_FULL);
    ASSERT_EQ(sender.SendOneWay(), 1);
    EXPECT_EQ(Companies(*b), (Lines{"Ann Co", "Bob Co"}));
    ASSERT_EQ(sender.GetSyncGroups(noGroups, groups), 1);
    EXPECT_EQ(noGroups, 1);
}

}  // namespace

namespace {

// The definitions mode goes into each side's set-up for its partner as
// "send definitions" and "take definitions", the reverse direction with the
// two ways exchanged; private records are sent and accepted by default.
TEST_F(SyncPairTest, TheDefinitionsModeSetsBothSetUpsWithTheWaysExchangedBack) {
    struct Case {
        int mode;
        int flagsInA;
        int flagsInB;
    };
    const int both = SYNCSETUP_PRIVATE | SYNCSETUP_RECEIVE_PRIVATE;
    const Case cases[] = {
        {PAIRDEFS_NONE, 0, 0},
        {PAIRDEFS_A_TO_B, SYNCSETUP_DEFINITIONS, SYNCSETUP_TAKE_DEFINITIONS},
        {PAIRDEFS_B_TO_A, SYNCSETUP_TAKE_DEFINITIONS, SYNCSETUP_DEFINITIONS},
        {PAIRDEFS_BOTH, SYNCSETUP_DEFINITIONS | SYNCSETUP_TAKE_DEFINITIONS,
         SYNCSETUP_DEFINITIONS | SYNCSETUP_TAKE_DEFINITIONS},
    };
    for (const Case& c : cases) {
        CSyncPairSender sender(a.get(), b.get());
        sender.SetDefinitionsMode(c.mode);
        ASSERT_EQ(sender.Synchronize(), 1) << c.mode;
        CString inA, inB;
        ASSERT_EQ(sender.Connect(inA, inB, 0), 1);
        // The pairing's full-send bit is the one kept.
        EXPECT_EQ(SetupFlags(*a, inA), SYNCSETUP_FULL_SEND | both | c.flagsInA) << c.mode;
        EXPECT_EQ(SetupFlags(*b, inB), SYNCSETUP_FULL_SEND | both | c.flagsInB) << c.mode;
    }
    CSyncPairSender publicOnly(a.get(), b.get());
    publicOnly.SetSendPrivate(0);
    ASSERT_EQ(publicOnly.SendOneWay(), 1);
    CString inA, inB;
    ASSERT_EQ(publicOnly.Connect(inA, inB, 0), 1);
    EXPECT_EQ(SetupFlags(*a, inA), SYNCSETUP_FULL_SEND);
}

}  // namespace
