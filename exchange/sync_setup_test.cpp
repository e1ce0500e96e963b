// Partner users, pairing, the transaction log switched on for a
// synchronisation, sync groups and the partner group of the set-up, on
// databases of the real driver.
#include "exchange/sync_setup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "exchange/exchange_helpers.h"
#include "exchange/module_texts.h"
#include "exchange/sync_sender.h"
#include "sync_test_support.h"
#include "testkit/child_process.h"

namespace {

using sync_test::SyncDbTest;

// A fresh database already holds "Admin", so one partner user makes a count of 2.
int UserCount(CDalDatabase& db) {
    CDalObList3 list;
    (void)db.GetUsers()->GetUserList(list, SYNC_ALL, FALSE);
    return list.GetSize();
}

CSyncState StateOf(CDalUser* user) {
    CSyncState state;
    EXPECT_EQ(user->GetSyncState(state), 0);
    return state;
}

// At least one digit must follow the head: "beta1" passes, while "beta" and "beta1x" do not.
bool StartsWithThenDigits(const std::string& text, const std::string& head) {
    if (text.rfind(head, 0) != 0 || text.size() == head.size()) return false;
    for (size_t i = head.size(); i < text.size(); ++i)
        if (!isdigit(static_cast<unsigned char>(text[i]))) return false;
    return true;
}

class SyncSetupTest : public SyncDbTest {};

// Follows a pairing from creation through a reopen to each way of finding it: by pair, by sender
// state and by partner name.
TEST_F(SyncSetupTest, PairingTwoFreshDatabasesCreatesOnePartnerEachFoundAgainLater) {
    CDalUser* inA = nullptr;
    CDalUser* inB = nullptr;
    // Nothing is paired yet, so the search must answer 0 and create nothing itself.
    EXPECT_EQ(FindPairedUsers(a.get(), b.get(), &inA, &inB), 0);
    ASSERT_EQ(CreatePairedUsers(a.get(), b.get(), &inA, &inB), 1);
    ASSERT_NE(inA, nullptr);
    ASSERT_NE(inB, nullptr);
    const std::string nameInA = static_cast<const char*>(inA->GetName());
    const std::string nameInB = static_cast<const char*>(inB->GetName());
    // Each is named after the other database's file, with a number.
    EXPECT_TRUE(StartsWithThenDigits(nameInA, "beta")) << nameInA;
    EXPECT_TRUE(StartsWithThenDigits(nameInB, "alpha")) << nameInB;
    EXPECT_EQ(UserCount(*a), 2);
    EXPECT_EQ(UserCount(*b), 2);
    for (CDalUser* user : {inA, inB}) {
        EXPECT_EQ(user->GetAccessFlags(), kPartnerUserFlags);
        EXPECT_EQ(user->GetSecurityLevel(), kPartnerUserLevel);
        // Reading the set-up back matters because the pairing code ignores the status of storing
        // it; only this check shows that the full-send flag arrived.
        CSyncSetup setup;
        EXPECT_EQ(user->GetSyncSetup(setup), 0);
        EXPECT_EQ(setup.m_nFlags, SYNCSETUP_FULL_SEND);
    }
    const CSyncState stateA = StateOf(inA), stateB = StateOf(inB);
    EXPECT_FALSE(stateA.m_syncId.IsNull());
    EXPECT_EQ(stateA.m_syncId, stateB.m_syncId.Converted());
    // The two ids must also differ. If conversion changed nothing, each side would take the
    // other's state for its own and never find a partner.
    EXPECT_NE(stateA.m_syncId, stateB.m_syncId);
    EXPECT_STREQ(stateA.m_strPartnerName, GetDatabaseNameText(b.get()));
    EXPECT_STREQ(stateB.m_strPartnerName, GetDatabaseNameText(a.get()));

    // Found again after both databases were closed and opened; a state of
    // one side names its partner on the other and is the other's own there.
    Reopen(a, "alpha.dbf", hostA);
    Reopen(b, "beta.dbf", hostB);
    CDalUser* againA = nullptr;
    CDalUser* againB = nullptr;
    ASSERT_EQ(FindPairedUsers(a.get(), b.get(), &againA, &againB), 1);
    EXPECT_STREQ(againA->GetName(), nameInA.c_str());
    EXPECT_STREQ(againB->GetName(), nameInB.c_str());
    EXPECT_EQ(UserCount(*a), 2);
    EXPECT_EQ(UserCount(*b), 2);
    // Starting from -1 shows that the lookup writes the flag in both outcomes, 0 for a partner and
    // 1 for its own id.
    int own = -1;
    EXPECT_EQ(FindSenderUser(b.get(), StateOf(againA), &own), againB);
    EXPECT_EQ(own, 0);
    // The same state looked up in alpha, where it is stored, gives no user: a database is not its
    // own partner.
    EXPECT_EQ(FindSenderUser(a.get(), StateOf(againA), &own), nullptr);
    EXPECT_EQ(own, 1);
    // The partner name is the full path text of the other database, so the search uses that and
    // not the user's name "beta" with its number.
    EXPECT_EQ(FindUserByPartnerName(a.get(), GetDatabaseNameText(b.get())), againA);
    EXPECT_EQ(FindUserByPartnerName(a.get(), "nowhere"), nullptr);
}

// Each type gets its own database, since a log that is already on would write no entry for the
// second type.
TEST_F(SyncSetupTest, SwitchingTheLogOnWritesOneEntryOfTheGivenType) {
    for (int type : {HIST_SENT_SYNC, HIST_RECEIVED_SYNC}) {
        SCOPED_TRACE(type);
        CDalDatabase& db = type == HIST_SENT_SYNC ? *a : *b;
        ASSERT_EQ(db.IsTransactionLogOn(), 0);
        EXPECT_EQ(EnsureTransactionLog(&db, type), 1);
        EXPECT_NE(db.IsTransactionLogOn(), 0);
        // The second call finds the log on and returns 1 early; the single entry expected below
        // proves that it wrote nothing.
        EXPECT_EQ(EnsureTransactionLog(&db, type), 1);
        EXPECT_EQ(HistoryTexts(db, type), std::vector<std::string>{"Turned on transaction log"});
    }
    // The switch is stored with the database.
    Reopen(a, "alpha.dbf", hostA);
    EXPECT_NE(a->IsTransactionLogOn(), 0);
}

// While another process has the database open the definition edit is
// refused: the log stays off, no entry claims otherwise, the host is told,
// and a packet send fails without leaving a file.
TEST_F(SyncSetupTest, ALogThatCannotBeSwitchedOnWritesNoEntryAndFailsTheSend) {
    CDalUser* inA = nullptr;
    ASSERT_EQ(CreatePairedUsers(a.get(), b.get(), &inA, nullptr), 1);
    // The name is copied so that the user can be fetched afresh by name after the failed send.
    const CString partner = inA->GetName();
    testkit::ChildProcess child(testkit::BinaryPath("strata_child"));
    // The child must really hold alpha open, or the definition edit would go through and the rest
    // of the test would prove nothing.
    ASSERT_EQ(child.Send("open " + File("alpha.dbf") + " Admin pw"), "0");
    // Dropping earlier messages means that one found below comes from the refused switch.
    hostA.messages.clear();

    EXPECT_EQ(EnsureTransactionLog(a.get(), HIST_SENT_SYNC), 0);
    EXPECT_EQ(a->IsTransactionLogOn(), 0);
    EXPECT_TRUE(HistoryTexts(*a, HIST_SENT_SYNC).empty());
    // Stops the test here when there is no message, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(hostA.messages.empty());
    EXPECT_NE(hostA.messages.back().text.find("transaction log could not be turned on"), std::string::npos);
    EXPECT_EQ(hostA.messages.back().text, static_cast<const char*>(LoadModuleString(IDS_EXCHANGE_LOG_NOT_ON)));

    const std::string path = File("packet.syn");
    CSyncFileSender sender(a.get());
    EXPECT_EQ(sender.SendToFile(partner, path.c_str()), 0);
    EXPECT_FALSE(sync_test::FileExists(path));
    CSyncState state;
    ASSERT_EQ(a->GetUsers()->GetUser(partner)->GetSyncState(state), 0);
    // A send that produced no packet must not use up a number of the send counter.
    EXPECT_EQ(state.m_nSendCounter, 0);

    // Once the other process has gone the switch goes through.
    EXPECT_EQ(child.Send("close"), "0");
    EXPECT_EQ(EnsureTransactionLog(a.get(), HIST_SENT_SYNC), 1);
    // One entry in all: the refused attempts above left none behind, and only the successful
    // switch is recorded.
    EXPECT_EQ(HistoryTexts(*a, HIST_SENT_SYNC), std::vector<std::string>{"Turned on transaction log"});
}

// Runs MergeSyncGroups over a table of starting lists, checking both its answer and the list
// stored afterwards.
TEST_F(SyncSetupTest, ReceivedGroupsJoinTheSyncGroupsOnlyWhenNew) {
    CDalUser* user = AddPartnerUser(a.get(), "Partner", CSyncState());
    ASSERT_NE(user, nullptr);
    const CVaultId g1(TRUE), g2(TRUE), g3(TRUE), in1(TRUE), in2(TRUE);
    CIdPairMap received;
    // Keys are the sender's ids and values the local ones; only g1 and g2 may ever show up in the
    // list, never in1 or in2.
    received.SetAt(in1, g1);
    received.SetAt(in2, g2);
    CIdPairMap empty;
    // The answer is 1 only when the list was changed and stored, so the cases answering 0 expect
    // the same ids before and after.
    struct Case {
        const char* what;
        std::vector<CVaultId> before;
        const CIdPairMap* map;
        int force;
        int answer;
        std::vector<CVaultId> after;
    };
    const std::vector<Case> cases = {
        {"no map", {g3}, nullptr, 1, 0, {g3}},
        {"empty map", {g3}, &empty, 1, 0, {g3}},
        {"empty list, not forced", {}, &received, 0, 0, {}},
        {"empty list, forced", {}, &received, 1, 1, {g2, g1}},
        {"one new", {g1, g3}, &received, 0, 1, {g1, g3, g2}},
        {"nothing new", {g2, g1}, &received, 0, 0, {g2, g1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CVaultIdArray list;
        for (const CVaultId& id : c.before) list.Add(id);
        // Each case stores its own starting list first, so the result of one case does not leak
        // into the next.
        ASSERT_EQ(user->SetSyncList(list), 0);
        EXPECT_EQ(MergeSyncGroups(user, c.map, c.force), c.answer);
        CVaultIdArray stored;
        ASSERT_EQ(user->GetSyncList(stored), 0);
        std::vector<CVaultId> after(stored.begin(), stored.end());
        // The map's walk order decides the order of the added ids.
        if (c.before.empty() && c.answer) std::sort(after.begin(), after.end());
        std::vector<CVaultId> expected = c.after;
        // Only the forced case adds two ids at once, so only there is order left open and both
        // sides sorted. "One new" adds just g2, which must come last, after the ids already
        // listed.
        if (c.before.empty() && c.answer) std::sort(expected.begin(), expected.end());
        EXPECT_EQ(after, expected);
    }
}

// A partner group re-created on receipt keeps its new id in the set-up, so
// the next receive finds it instead of making another.
TEST_F(SyncSetupTest, ThePartnerGroupOfTheSetUpIsStoredWithTheOtherSettings) {
    CDalUser* user = AddPartnerUser(a.get(), "Partner", CSyncState());
    ASSERT_NE(user, nullptr);
    CSyncSetup setup;
    // Flags and text are set to values of the test's own, so a set-up rebuilt from defaults by
    // SetPartnerGroup would fail the checks at the end.
    setup.m_nFlags = SYNCSETUP_FULL_SEND | SYNCSETUP_PRIVATE;
    setup.m_strText1 = "kept";
    ASSERT_EQ(user->SetSyncSetup(setup), 0);
    // With no group set yet the answer is a null id, the same as for a missing user.
    EXPECT_TRUE(GetPartnerGroup(user).IsNull());
    const CVaultId group(TRUE);
    EXPECT_EQ(SetPartnerGroup(user, group), 1);
    Reopen(a, "alpha.dbf", hostA);
    // Reopening replaces the database object, so the earlier user pointer is dead and the user is
    // looked up by name again.
    user = a->GetUsers()->GetUser("Partner");
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(GetPartnerGroup(user), group);
    CSyncSetup stored;
    ASSERT_EQ(user->GetSyncSetup(stored), 0);
    EXPECT_EQ(stored.m_nFlags, SYNCSETUP_FULL_SEND | SYNCSETUP_PRIVATE);
    EXPECT_STREQ(stored.m_strText1, "kept");
}

// Lookups and selections are stored separately for each kind, so clearing one must leave the other
// alone.
TEST_F(SyncSetupTest, SavedLookupsAndSelectionsOfContactsAndGroupsAreEmptied) {
    CVaultIdArray ids;
    ids.Add(CVaultId(TRUE));
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        ASSERT_TRUE(a->SetSavedLookup(kind, ids));
        ASSERT_TRUE(a->SetSavedSelection(kind, ids));
    }
    ClearSavedLookups(a.get());
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        CVaultIdArray lookup, selection;
        ASSERT_TRUE(a->GetSavedLookup(kind, lookup));
        ASSERT_TRUE(a->GetSavedSelection(kind, selection));
        EXPECT_EQ(lookup.GetSize(), 0);
        // The selection still holds its one id, which shows that ClearSavedLookups touched only
        // the lookups.
        EXPECT_EQ(selection.GetSize(), 1);
    }
    ClearSavedSelections(a.get());
    for (int kind : {KIND_CONTACT, KIND_GROUP}) {
        CVaultIdArray selection;
        ASSERT_TRUE(a->GetSavedSelection(kind, selection));
        EXPECT_EQ(selection.GetSize(), 0);
    }
}

}  // namespace
