// Sessions filled by scanning a second open database of the real driver.
#include "exchange/transfer_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sync_test_support.h"

namespace {

using Lines = std::vector<std::string>;

class TransferSessionTest : public sync_test::SyncRecordTest {
protected:
    CVaultId Activity(const char* regarding, const std::vector<CVaultId>& attendees) {
        CActivityRecord record(a.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(strata_test::At(2026, 3, 1)), 0);
        for (const CVaultId& contact : attendees) EXPECT_EQ(record.AddContact(contact), 1);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return Label(record.GetRecordIdValue(), regarding);
    }
    void ScheduleFor(const CVaultId& activity, const CVaultId& contact) {
        CActivityRecord record(a.get());
        ASSERT_EQ(record.Init(activity.GetText(), nullptr, nullptr), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetScheduledFor(contact), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }

    sync_test::SyncHost hostC;
};

// The rules set on the transfer session are the session's, and they switch
// the scanner's options for activities and notes/histories: a rule that
// takes nothing (both 2) turns the kind off; the incoming-wins conflict rule
// for activities also brings removed links, which a later rule leaves on.
TEST_F(TransferSessionTest, TheRulesSetTheScannersOptions) {
    CDatabaseTransferSession session(a.get(), b.get(), nullptr);
    struct Case {
        int kind, conflict, unmatched;
        int activities, removedLinks, histories;
    };
    const Case cases[] = {
        {KIND_ACTIVITY, 2, 2, 0, 0, 1}, {KIND_ACTIVITY, 0, 2, 1, 0, 1}, {KIND_HISTORY, 2, 2, 1, 0, 0},
        {KIND_HISTORY, 2, 0, 1, 0, 1},  {KIND_ACTIVITY, 1, 2, 1, 1, 1}, {KIND_ACTIVITY, 2, 2, 0, 1, 1},
        {KIND_CONTACT, 2, 2, 0, 1, 1},
    };
    CChangeScanner& scanner = session.GetScanner();
    scanner.SetOption(SCAN_HISTORIES, 1);
    for (const Case& c : cases) {
        ASSERT_EQ(session.SetRulesOf(c.kind, c.conflict, c.unmatched), 1) << c.kind;
        int32_t rules[2] = {-1, -1};
        EXPECT_EQ(session.GetRules(c.kind, rules), c.unmatched);
        EXPECT_EQ(rules[0], c.conflict);
        EXPECT_EQ(scanner.GetOption(SCAN_ACTIVITIES), c.activities) << c.kind << c.conflict << c.unmatched;
        EXPECT_EQ(scanner.GetOption(SCAN_REMOVED_LINKS), c.removedLinks) << c.kind << c.conflict << c.unmatched;
        EXPECT_EQ(scanner.GetOption(SCAN_HISTORIES), c.histories) << c.kind << c.conflict << c.unmatched;
    }
    EXPECT_EQ(session.SetRulesOf(3, 0, 0), 0);
}

// What the transfer session's scanner reads from the source lands in the
// target through the session; with the notes/history rule taking nothing
// a contact comes without its notes.
TEST_F(TransferSessionTest, TheScannerHandsTheSourcesRecordsToTheTarget) {
    const CVaultId ann = Contact("Ann Co");
    (void)Note("ann-note", ann);
    (void)Contact("Bob Co");
    {
        CDatabaseTransferSession session(a.get(), b.get(), nullptr);
        ASSERT_EQ(session.SetRulesOf(KIND_HISTORY, 2, 2), 1);
        ASSERT_EQ(session.GetScanner().SendContactById(ann), 1);
        session.EndReceive(nullptr);
    }
    EXPECT_EQ(Texts(*b, KIND_CONTACT, FLD_CONTACT_COMPANY), Lines{"Ann Co"});
    EXPECT_EQ(HistoryTexts(*b, HIST_NOTE), Lines{});
    {
        CDatabaseTransferSession session(a.get(), b.get(), nullptr);
        ASSERT_EQ(session.SetRulesOf(KIND_HISTORY, 0, 0), 1);
        ASSERT_EQ(session.GetScanner().ScanContacts(), 1);
        session.EndReceive(nullptr);
    }
    EXPECT_EQ(Texts(*b, KIND_CONTACT, FLD_CONTACT_COMPANY), (Lines{"Ann Co", "Bob Co"}));
    EXPECT_EQ(HistoryTexts(*b, HIST_NOTE), Lines{"ann-note"});
}

// A local scan brings the other database's records into the session's; with
// the switch set, an activity scheduled for someone else stays behind.
TEST_F(TransferSessionTest, ALocalScanKeepsOnlyOwnActivitiesWhenSwitchedOn) {
    const CVaultId ann = Contact("Ann Co");
    const CVaultId other = Contact("Other Co");
    const CVaultId friends = Group("Friends", {ann});
    (void)Activity("mine", {ann});
    ScheduleFor(Activity("theirs", {ann}), other);

    std::unique_ptr<CDalDatabase> c = Make("gamma.dbf", hostC);
    {
        // Given records only: a group brings its members.
        CLocalScanSession session(c.get(), nullptr);
        CVaultIdArray ids;
        ids.Add(friends);
        EXPECT_EQ(session.ScanGroups(nullptr, ids), 0);
        ASSERT_EQ(session.ScanGroups(a.get(), ids), 1);
        session.EndReceive(nullptr);
        EXPECT_EQ(Texts(*c, KIND_GROUP, FLD_GROUP_NAME), Lines{"Friends"});
        EXPECT_EQ(Texts(*c, KIND_CONTACT, FLD_CONTACT_COMPANY), Lines{"Ann Co"});
    }
    {
        CLocalScanSession session(c.get(), nullptr);
        CVaultIdArray ids;
        ids.Add(other);
        ASSERT_EQ(session.ScanContacts(a.get(), ids), 1);
        session.EndReceive(nullptr);
        EXPECT_EQ(Texts(*c, KIND_CONTACT, FLD_CONTACT_COMPANY), (Lines{"Ann Co", "Other Co"}));
    }
    EXPECT_EQ(c->Close(), 0);

    struct Case {
        int ownOnly;
        Lines activities;
    };
    const Case cases[] = {{1, {"mine"}}, {0, {"mine", "theirs"}}};
    for (const Case& c : cases) {
        CLocalScanSession session(b.get(), nullptr);
        EXPECT_EQ(session.SetOwnActivitiesOnly(c.ownOnly), c.ownOnly);
        CLocalScanSession copy(session);
        EXPECT_EQ(copy.GetOwnActivitiesOnly(), c.ownOnly);
        EXPECT_EQ(copy.GetCore(), session.GetCore());
        ASSERT_EQ(copy.ScanDatabase(a.get()), 1);
        copy.EndReceive(nullptr);
        EXPECT_EQ(Texts(*b, KIND_ACTIVITY, FLD_ACTIVITY_REGARDING), c.activities) << c.ownOnly;
    }
    EXPECT_EQ(Texts(*b, KIND_CONTACT, FLD_CONTACT_COMPANY), (Lines{"Ann Co", "Other Co"}));
}

}  // namespace
