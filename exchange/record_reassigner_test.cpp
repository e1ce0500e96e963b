// Reassigning records between users on a database of the real driver; a
// second process holds record locks.
#include "exchange/record_reassigner.h"

#include <gtest/gtest.h>

#include <string>

#include "filter_transfer_test_support.h"
#include "strata/strata.h"
#include "testkit/child_process.h"
#include "win32/fault_injection.h"

namespace exchange_test {
namespace {

// Builds records with chosen users and reads them back by id through fresh record objects, so the
// checks see what was saved and not what a test still holds in memory.
class ReassignTest : public SessionTest {
protected:
    // Serves the kinds that have a single name or text field and FLD_OWNER, here groups and
    // history. The id is read after the save and is the handle for the later checks.
    template <class TRecord>
    CVaultId Owned(int32_t nameField, const char* name, const CVaultId& owner) {
        TRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetField(nameField, name), 0);
        EXPECT_EQ(record.SetField(FLD_OWNER, owner), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // With ownId the contact takes that id as its record id. Passing a user's id makes it the
    // user's own contact, which the reassigner treats differently from other contacts of that
    // owner.
    CVaultId ContactOf(const char* company, const CVaultId& owner, const CVaultId* ownId = nullptr) {
        CContactRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        if (ownId) {
            EXPECT_EQ(record.SetField(FLD_UNIQUE_ID, *ownId), 0);
        }
        EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
        EXPECT_EQ(record.SetField(FLD_OWNER, owner), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // Both users are set explicitly, so a test can map the first, the second or both.
    CVaultId Activity(const char* regarding, const CVaultId& scheduled, const CVaultId& second) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        EXPECT_EQ(record.SetRegarding(regarding), 0);
        EXPECT_EQ(record.SetStart(CBedrockDateTime(2026, 1, 5, 9, 0, 0)), 0);
        EXPECT_EQ(record.SetScheduledFor(scheduled), 0);
        EXPECT_EQ(record.SetUser2(second), 0);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // The owner of the record of the kind, or the null id when it is gone.
    template <class TRecord>
    CVaultId OwnerOf(const CVaultId& id) {
        TRecord record(db.get());
        CVaultId out;
        if (record.Init(id.GetText(), nullptr, nullptr) == 0) (void)record.GetField(FLD_OWNER, out);
        return out;
    }
    // Searches the whole kind, which tells a deleted record from one that merely has a null owner;
    // OwnerOf gives the null id for both.
    bool Exists(int kind, const CVaultId& id) {
        const auto all = AllOfKind(db.get(), kind);
        return std::find(all.begin(), all.end(), id) != all.end();
    }
    // Gives two null ids when the activity cannot be loaded.
    std::pair<CVaultId, CVaultId> UsersOf(const CVaultId& activity) {
        CActivityRecord record(db.get());
        CVaultId a, b;
        if (record.Init(activity.GetText(), nullptr, nullptr) == 0) {
            (void)record.GetScheduledFor(a);
            (void)record.GetUser2(b);
        }
        return {a, b};
    }

    // Three different ids to map between. CVaultId() without an argument is the null id and stands
    // for nobody.
    const CVaultId x{TRUE};
    const CVaultId y{TRUE};
    const CVaultId z{TRUE};
};

TEST_F(ReassignTest, ChainsEndAtTheirLastIdAndCyclesChangeNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> pairs;  // indexes into {x, y, z}
        int xGoesTo, yGoesTo;                    // index, -1: unchanged
    };
    // In the chain x goes to y and y to z, so both end at z. In the third case x leads into the
    // loop of y and z and has no last id, so x is left out along with y and z. The self pair is
    // dropped before any walk.
    const Case cases[] = {
        {"chain", {{0, 1}, {1, 2}}, 2, 2},
        {"cycle", {{0, 1}, {1, 0}}, -1, -1},
        {"loop after the first step", {{0, 1}, {1, 2}, {2, 1}}, -1, -1},
        {"self", {{0, 0}}, -1, -1},
    };
    const CVaultId ids[] = {x, y, z};
    // The cases share one database, so records of earlier cases are scanned again. Each case
    // checks only the records it made itself.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CVaultId cx = ContactOf((std::string(c.name) + " x").c_str(), x);
        const CVaultId cy = ContactOf((std::string(c.name) + " y").c_str(), y);
        const CVaultId gx = Owned<CGroupRecord>(FLD_GROUP_NAME, c.name, x);
        const CVaultId hy = Owned<CHistoryRecord>(FLD_HIST_TEXT, c.name, y);
        // Names x and y in its two fields, so the chain case must change both in one record.
        const CVaultId ax = Activity(c.name, x, y);
        CIdPairMap map;
        for (auto [from, to] : c.pairs) map.SetAt(ids[from], ids[to]);
        CRecordReassigner reassigner(db.get());
        reassigner.Reassign(map);
        const CVaultId xNow = c.xGoesTo < 0 ? x : ids[c.xGoesTo];
        const CVaultId yNow = c.yGoesTo < 0 ? y : ids[c.yGoesTo];
        EXPECT_EQ(OwnerOf<CContactRecord>(cx), xNow);
        EXPECT_EQ(OwnerOf<CContactRecord>(cy), yNow);
        EXPECT_EQ(OwnerOf<CGroupRecord>(gx), xNow);
        EXPECT_EQ(OwnerOf<CHistoryRecord>(hy), yNow);
        EXPECT_EQ(UsersOf(ax), std::make_pair(xNow, yNow));
        // Pairs left out because of a cycle are not failures and leave nothing to retry.
        EXPECT_EQ(reassigner.GetPendingCount(), 0);
    }
}

TEST_F(ReassignTest, NobodyDeletesTheRecordsButTheUsersOwnContactGoesOnlyWhenAsked) {
    const CVaultId w(TRUE);
    // Its record id and its owner are both x. The scan collects it by its owner, and its id then
    // keeps it from being deleted.
    const CVaultId own = ContactOf("X's own", x, &x);
    const CVaultId contact = ContactOf("X's contact", x);
    const CVaultId group = Owned<CGroupRecord>(FLD_GROUP_NAME, "X's group", x);
    const CVaultId note = Owned<CHistoryRecord>(FLD_HIST_TEXT, "X's note", x);
    const CVaultId both = Activity("both", x, x);
    // The first user w is not mapped, so the activity is kept and only its second user has to be
    // replaced.
    const CVaultId second = Activity("second", w, x);
    // Control record: its owner is not in the map and must stay.
    const CVaultId other = ContactOf("W's contact", w);
    CRecordReassigner reassigner(db.get());
    reassigner.Reassign(x, CVaultId());
    EXPECT_TRUE(Exists(KIND_CONTACT, own));
    EXPECT_FALSE(Exists(KIND_CONTACT, contact));
    EXPECT_FALSE(Exists(KIND_GROUP, group));
    EXPECT_FALSE(Exists(KIND_HISTORY, note));
    EXPECT_FALSE(Exists(KIND_ACTIVITY, both));
    EXPECT_EQ(UsersOf(second), std::make_pair(w, w));  // the second user becomes the first
    EXPECT_EQ(OwnerOf<CContactRecord>(other), w);
    // Takes the map of the Reassign above. The own contact is still owned by x, x goes to nobody,
    // and so it is deleted now.
    reassigner.ReassignUserRecords();
    EXPECT_FALSE(Exists(KIND_CONTACT, own));
}

TEST_F(ReassignTest, AnActivityWithBothUsersMappedTakesTheNewIdTwice) {
    // The scan collects the activity once although both fields match, and both fields are changed
    // in the same edit.
    const CVaultId both = Activity("both", x, x);
    CRecordReassigner::ReassignOnce(db.get(), x, y);
    EXPECT_EQ(UsersOf(both), std::make_pair(y, y));
}

// Records another process holds stay pending until a retry finds them free.
TEST_F(ReassignTest, ALockedRecordStaysPendingUntilARetry) {
    const CVaultId held = ContactOf("Held", x);
    // Shows that one locked record does not stop the run for the others.
    const CVaultId free = ContactOf("Free", x);
    testkit::ChildProcess child(testkit::BinaryPath("strata_child"));
    // The lock has to come from another process working on the same database. The child answers
    // each command with a line, and waiting for it makes sure the lock is held before the run
    // starts.
    ASSERT_EQ(child.Send("open " + Path().str() + " Admin pw"), "0");
    ASSERT_EQ(child.Send(std::string("hold ") + held.GetText()), "0");
    CRecordReassigner reassigner(db.get());
    reassigner.Reassign(x, y);
    EXPECT_EQ(OwnerOf<CContactRecord>(free), y);
    EXPECT_EQ(OwnerOf<CContactRecord>(held), x);
    EXPECT_EQ(reassigner.GetPendingCount(), 1);
    EXPECT_EQ(reassigner.RetryPending(), 0);  // still held
    // Still 1 and not 2: the retry takes the id out of the set, and the new failure puts it back.
    EXPECT_EQ(reassigner.GetPendingCount(), 1);
    // The answer shows that the record has been released, so the next retry cannot race with the
    // child.
    ASSERT_EQ(child.Send("free"), "0");
    EXPECT_EQ(reassigner.RetryPending(), 1);
    EXPECT_EQ(reassigner.GetPendingCount(), 0);
    EXPECT_EQ(OwnerOf<CContactRecord>(held), y);
    EXPECT_EQ(child.Send("close"), "0");
}

// A save that fails keeps the old user, and the record is pending.
TEST_F(ReassignTest, AFailedSaveLeavesTheRecordPending) {
    const CVaultId note = Owned<CHistoryRecord>(FLD_HIST_TEXT, "note", x);
    // Reassign puts back the setting it finds, so messages stay off for the retry below as well.
    db->EnableMessages(FALSE);
    CRecordReassigner reassigner(db.get());
    win32::WriteFault fault;
    fault.nth = 1;
    fault.sticky = true;
    // Set only after the note is saved, so that the setup is not hit by the fault.
    win32::InjectWriteFault(fault);
    reassigner.Reassign(x, y);
    // Cleared before the note is read back and retried: the same run must now succeed with the map
    // it kept.
    win32::ClearWriteFault();
    EXPECT_EQ(OwnerOf<CHistoryRecord>(note), x);
    EXPECT_EQ(reassigner.GetPendingCount(), 1);
    EXPECT_EQ(reassigner.RetryPending(), 1);
    EXPECT_EQ(OwnerOf<CHistoryRecord>(note), y);
}

// Covers both ways to have no run: no Reassign yet, and one whose map comes out empty. In both a
// retry answers 1, as after a complete run.
TEST_F(ReassignTest, WithoutARunNothingIsPending) {
    CRecordReassigner reassigner(db.get());
    EXPECT_EQ(reassigner.GetPendingCount(), 0);
    EXPECT_EQ(reassigner.RetryPending(), 1);
    reassigner.Reassign(x, x);  // nothing left to do: no run
    EXPECT_EQ(reassigner.RetryPending(), 1);
}

}  // namespace
}  // namespace exchange_test
