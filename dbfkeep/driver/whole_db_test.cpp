/*
 * Exercises delete, rename and copy of a database file set and checks the returned status, the
 * files left on disk, and the messages and progress calls logged by the test host. Several tests
 * provoke a refusal first, compare the whole set with what it was, and repeat the operation once
 * the obstacle is gone. Where a set must be held by someone else, a child process opens or locks
 * its files. The disk queries and the injected write fault are shared by the whole process, so the
 * fixture resets them after each test.
 */
#include "driver/whole_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rebuild_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "win32/fault_injection.h"

namespace {

using namespace rebuild_test;

// Compared by order as well as by content. It holds the 16 files that rename and copy carry, plus
// .lck; the marker files .tl1 and .tl2 are not in it and are checked on their own.
const std::vector<std::string> kWholeSet = {".ddf", ".blb", ".tdb", ".tdx", ".lck", ".dbf", ".mdx", ".adb", ".adx",
                                            ".hdb", ".hdx", ".edb", ".edx", ".gdb", ".gdx", ".rel", ".rex"};

class WholeDbTest : public DriverTest {
protected:
    void TearDown() override {
        // Both settings outlive a test, and the disk queries can point to a local variable of the
        // test that set them, so they are reset here, even after an ASSERT has left the test
        // early.
        SetWholeDatabaseDiskQueries(nullptr);
        win32::ClearWriteFault();
        DriverTest::TearDown();
    }
    static CBedrockPath P(const std::string& text) { return CBedrockPath(text.c_str()); }
    static std::string Bytes(const std::string& path) { return testkit::ReadFileBytes(path); }
};

TEST_F(WholeDbTest, DeleteRefusesTheOpenSetWithOneMessageAndDeletesItOnceClosed) {
    const std::string base = Base();
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Create(P(base)), DAL_OK);
    host.ClearLog();

    // The extension of the given path does not matter.
    const std::string asData = Sibling(base, ".dbf");
    // Both paths are compared with their extension replaced by that of the definition file, so the
    // .dbf path hits the open set; the message shows the path as it was given.
    EXPECT_EQ(db.Delete(P(asData)), DAL_IN_USE);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, "Can't Remove open '" + asData + "' Database ");
    EXPECT_EQ(host.Messages()[0].style, 32);
    EXPECT_EQ(Present(base, kWholeSet), kWholeSet);

    // Either bit of the host's flags word switches the driver's messages off.
    for (uint32_t flags : {0x01u, 0x02u, 0x03u}) {
        standin::StandinHost quiet;
        quiet.m_nFlags = flags;
        db.SetHost(&quiet);
        EXPECT_EQ(db.Delete(P(base)), DAL_IN_USE);
        EXPECT_TRUE(quiet.Messages().empty()) << flags;
    }
    // Each quiet host is gone after its pass, so the object gets its living host back before it is
    // used again.
    db.SetHost(&host);

    ASSERT_EQ(db.Close(), DAL_OK);
    // The markers are put there by hand to show that delete takes them too: the folder must end up
    // empty, .lck included.
    testkit::WriteFileBytes(Sibling(base, ".tl1"), "");
    testkit::WriteFileBytes(Sibling(base, ".tl2"), "");
    EXPECT_EQ(db.Delete(P(base)), DAL_OK);
    EXPECT_EQ(host.Messages().size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Without a definition file nothing is deleted.
    testkit::WriteFileBytes(Sibling(base, ".blb"), "stray");
    EXPECT_EQ(db.Delete(P(base)), DAL_BAD_NAME);
    EXPECT_TRUE(Exists(Sibling(base, ".blb")));
}

// The object itself is not open here, so the refusal comes from the sharing violation on the
// definition file and not from the open-state check, and no message is shown. That file is deleted
// first, which is why the rest of the set stays.
TEST_F(WholeDbTest, DeleteOfASetAnotherProcessHoldsDeletesNothing) {
    const std::string base = Base();
    MakeDatabase(base);
    testkit::ChildProcess child(testkit::BinaryPath("rebuild_child"));
    ASSERT_EQ(child.Send("open " + base), "0");
    standin::StandinHost host;
    CDbfDatabase db(&host);
    EXPECT_EQ(db.Delete(P(base)), DAL_IN_USE);
    EXPECT_EQ(Present(base, kWholeSet), kWholeSet);
    EXPECT_TRUE(host.Messages().empty());
    ASSERT_EQ(child.Send("close"), "0");
    EXPECT_EQ(db.Delete(P(base)), DAL_OK);
    EXPECT_TRUE(Present(base, kWholeSet).empty());
}

TEST_F(WholeDbTest, RenameRefusesTheOpenSetAndMovesAClosedOneElsewhere) {
    const std::string base = Base();
    const std::string moved = Base("other", "moved");
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Create(P(base)), DAL_OK);
    host.ClearLog();
    EXPECT_EQ(db.Rename(P(base), P(moved)), DAL_IN_USE);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, "Can't Remove open '" + base + "' Database ");
    EXPECT_TRUE(Present(moved, kWholeSet).empty());
    EXPECT_EQ(Present(base, kWholeSet), kWholeSet);
    ASSERT_EQ(db.Close(), DAL_OK);

    testkit::WriteFileBytes(Sibling(base, ".tl1"), "");
    testkit::WriteFileBytes(Sibling(base, ".tl2"), "");
    const std::string definition = Bytes(Sibling(base, ".ddf"));
    EXPECT_EQ(db.Rename(P(base), P(moved)), DAL_OK);
    EXPECT_EQ(Present(moved, kWholeSet), kCarried);
    EXPECT_EQ(Bytes(Sibling(moved, ".ddf")), definition);
    // The lock registry stays behind; the marker files are gone.
    EXPECT_EQ(Present(base, kWholeSet), (std::vector<std::string>{".lck"}));
    EXPECT_FALSE(Exists(Sibling(base, ".tl1")));
    EXPECT_FALSE(Exists(Sibling(base, ".tl2")));
    EXPECT_EQ(CanOpenDB(P(moved)), 1);
    ASSERT_EQ(db.Open(P(moved)), DAL_OK);
    ASSERT_EQ(db.Close(), DAL_OK);

    // The same name twice only deletes the marker files.
    testkit::WriteFileBytes(Sibling(moved, ".tl1"), "");
    // The same database under another extension: this returns before the check for an existing
    // destination, which would otherwise refuse it.
    EXPECT_EQ(db.Rename(P(moved), P(Sibling(moved, ".dbf"))), DAL_OK);
    EXPECT_FALSE(Exists(Sibling(moved, ".tl1")));
    // All 17 files, not just the 16 that were moved: the lock registry has appeared at the new
    // name since, as the set was opened there.
    EXPECT_EQ(Present(moved, kWholeSet).size(), kWholeSet.size());
    EXPECT_EQ(host.Messages().size(), 1u);
}

TEST_F(WholeDbTest, RenameAndCopyOntoAnExistingDatabaseTouchNothing) {
    const std::string first = Base("", "first");
    const std::string second = Base("", "second");
    MakeDatabase(first);
    MakeDatabase(second);
    testkit::WriteFileBytes(Sibling(first, ".tl1"), "");
    // Not a valid definition file, which shows that its existence alone blocks the name; the text
    // also proves that nothing overwrote it.
    testkit::WriteFileBytes(Sibling(second, ".ddf"), "the other database");
    standin::StandinHost host;
    CDbfDatabase db(&host);

    EXPECT_EQ(db.Rename(P(first), P(second)), DAL_CREATE_FAILED);
    EXPECT_EQ(db.Copy(P(first), P(second)), DAL_CREATE_FAILED);
    EXPECT_EQ(Present(first, kWholeSet), kWholeSet);
    // Rename deletes the markers just after its last refusal check, so a marker still there shows
    // that the refusal came first.
    EXPECT_TRUE(Exists(Sibling(first, ".tl1")));
    EXPECT_EQ(Bytes(Sibling(second, ".ddf")), "the other database");
    EXPECT_EQ(Present(second, kWholeSet), kWholeSet);
    EXPECT_TRUE(host.Messages().empty());
    // The copy's report is ended with its status.
    EXPECT_EQ(host.CountOf("StartProgress"), 1);
    // No step, since the destination is checked before the first file. The one start and end come
    // from the copy alone: rename reports no progress.
    EXPECT_EQ(host.CountOf("StepProgress"), 0);
    EXPECT_EQ(host.CountOf("EndProgress"), 1);
}

// Volumes that take only 8.3 names.
BOOL EightThreeVolume(LPCSTR, LPDWORD length) {
    *length = 12;
    return TRUE;
}

TEST_F(WholeDbTest, DestinationNamesTheVolumeCannotTakeAreRefusedBeforeAnyFileMoves) {
    const std::string base = Base();
    MakeDatabase(base);
    DbfDiskQueries eightThree;
    eightThree.maxComponentLength = &EightThreeVolume;
    SetWholeDatabaseDiskQueries(&eightThree);
    // With its extension this name has 14 characters, over the 12 the volume takes. The
    // 300-character name below breaks both rules, and the length message is the one expected for
    // it.
    const std::string longName = Base("", "longername");
    const std::string overlong = File(std::string(300, 'n') + ".ddf");
    struct Case {
        std::string destination;
        std::string message;
    } cases[] = {
        {longName, "'" + longName + "' is an invalid 8.3 file system name"},
        {overlong, "This full path of '" + overlong + "' exceeds 260 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        for (bool quiet : {false, true}) {
            standin::StandinHost host;
            if (quiet) host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
            CDbfDatabase db(&host);
            EXPECT_EQ(db.Rename(P(base), P(c.destination)), DAL_ERROR);
            EXPECT_EQ(db.Copy(P(base), P(c.destination)), DAL_ERROR);
            if (quiet) {
                EXPECT_TRUE(host.Messages().empty());
            } else {
                ASSERT_EQ(host.Messages().size(), 2u);
                EXPECT_EQ(host.Messages()[0].text, c.message);
                EXPECT_EQ(host.Messages()[1].text, c.message);
                EXPECT_EQ(host.Messages()[0].style, 32);
            }
            EXPECT_EQ(host.CountOf("StepProgress"), 0);
            EXPECT_EQ(Present(base, kWholeSet), kWholeSet);
            EXPECT_TRUE(Present(c.destination, kWholeSet).empty());
        }
    }
}

TEST_F(WholeDbTest, CopyOfTheOpenDatabaseWithProgressAndTheCopyOntoItself) {
    const std::string base = Base();
    const std::string copy = Base("copies", "copy");
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Create(P(base)), DAL_OK);
    host.ClearLog();

    // An empty source is the object's own set.
    EXPECT_EQ(db.Copy(CBedrockPath(), P(copy)), DAL_OK);
    EXPECT_EQ(Present(copy, kWholeSet), kCarried);
    for (const char* marker : {".tl1", ".tl2"}) EXPECT_FALSE(Exists(Sibling(copy, marker)));
    const auto start = host.CallsOf("StartProgress").at(0);
    EXPECT_EQ(start.text, "Copying Database files");
    EXPECT_EQ(start.numbers, (std::vector<int>{0, 16, 1, 0, 0}));
    std::vector<int> steps;
    for (const auto& call : host.CallsOf("StepProgress")) steps.push_back(call.numbers.at(0));
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(host.CountOf("EndProgress"), 1);
    EXPECT_EQ(db.GetProgressPosition(), 16);
    EXPECT_TRUE(host.Messages().empty());
    {
        standin::StandinHost other;
        CDbfDatabase second(&other);
        EXPECT_EQ(second.Open(P(copy)), DAL_OK);
        second.Close();
    }

    // Onto its own source: one message and a failure, nothing copied.
    host.ClearLog();
    // The empty source stands for base, so the .gdb path names the same set. The second call shows
    // that a set the object does not have open is refused too. The check comes before the progress
    // report, so no start is logged.
    EXPECT_EQ(db.Copy(CBedrockPath(), P(Sibling(base, ".gdb"))), DAL_DUPLICATE);
    EXPECT_EQ(db.Copy(P(copy), P(copy)), DAL_DUPLICATE);
    ASSERT_EQ(host.Messages().size(), 2u);
    EXPECT_EQ(host.Messages()[0].text,
              "Cannot copy '" + Sibling(base, ".gdb") + "': Source and destination are the same");
    EXPECT_EQ(host.Messages()[0].style, 32);
    EXPECT_EQ(host.CountOf("StartProgress"), 0);
    db.Close();
}

TEST_F(WholeDbTest, ACancelledCopyLeavesNothingAtTheDestination) {
    const std::string base = Base();
    const std::string copy = Base("copies", "copy");
    MakeDatabase(base);
    // A step is reported before its file is copied, so a cancel after n steps finds n files to
    // remove: none for 0, all but the last for 15.
    for (int steps : {0, 1, 5, 15}) {
        SCOPED_TRACE(steps);
        standin::StandinHost host;
        host.CancelAfterSteps(steps);
        CDbfDatabase db(&host);
        EXPECT_EQ(db.Copy(P(base), P(copy)), DAL_CANCELLED);
        EXPECT_TRUE(Present(copy, kWholeSet).empty());
        EXPECT_EQ(Present(base, kWholeSet), kWholeSet);
        // The next copy is not kept from the name by a part of a set.
        standin::StandinHost again;
        CDbfDatabase retry(&again);
        EXPECT_EQ(retry.Copy(P(base), P(copy)), DAL_OK);
        // Clears the destination for the next count of steps; otherwise that copy would be refused
        // with DAL_CREATE_FAILED.
        EXPECT_EQ(retry.Delete(P(copy)), DAL_OK);
    }
    standin::StandinHost host;
    host.CancelAtStart(true);
    CDbfDatabase db(&host);
    EXPECT_EQ(db.Copy(P(base), P(copy)), DAL_CANCELLED);
    EXPECT_TRUE(Present(copy, kWholeSet).empty());
}

TEST_F(WholeDbTest, AFailedCopyRemovesWhatItCopied) {
    const std::string base = Base();
    const std::string copy = Base("copies", "copy");
    MakeDatabase(base);
    {
        // A full disk while the transaction log is written.
        win32::WriteFault fault;
        fault.nth = 1;
        fault.path_suffix = "copy.tdb";
        win32::InjectWriteFault(fault);
        standin::StandinHost host;
        CDbfDatabase db(&host);
        EXPECT_EQ(db.Copy(P(base), P(copy)), DAL_DISK_FULL);
        win32::ClearWriteFault();
        EXPECT_TRUE(Present(copy, kWholeSet).empty());
        EXPECT_EQ(host.CountOf("EndProgress"), 1);
        std::vector<int> steps;
        for (const auto& call : host.CallsOf("StepProgress")) steps.push_back(call.numbers.at(0));
        // The .tdb file is the third one carried, so the report stops at 3, with .ddf and .blb
        // already copied and then removed.
        EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
    }
    {
        // A source file another process holds without sharing.
        testkit::ChildProcess child(testkit::BinaryPath("rebuild_child"));
        ASSERT_EQ(child.Send("hold " + Sibling(base, ".gdb")), "ok");
        standin::StandinHost host;
        CDbfDatabase db(&host);
        // The copy removes the 12 files it made before .gdb. The rename that follows needs this: a
        // .ddf left at the destination would have it refused with DAL_CREATE_FAILED.
        EXPECT_EQ(db.Copy(P(base), P(copy)), DAL_IN_USE);
        EXPECT_TRUE(Present(copy, kWholeSet).empty());
        // A rename stops at the held file; what moved stays moved.
        EXPECT_EQ(db.Rename(P(base), P(copy)), DAL_IN_USE);
        EXPECT_EQ(Present(copy, kWholeSet), (std::vector<std::string>{".ddf", ".blb", ".tdb", ".tdx", ".dbf", ".mdx",
                                                                      ".adb", ".adx", ".hdb", ".hdx", ".edb", ".edx"}));
        ASSERT_EQ(child.Send("release"), "ok");
    }
    // The 12 files that moved and these five make up the 17 of the set; unlike a failed copy, a
    // stopped rename is not undone.
    EXPECT_EQ(Present(base, kWholeSet), (std::vector<std::string>{".lck", ".gdb", ".gdx", ".rel", ".rex"}));
}

}  // namespace
