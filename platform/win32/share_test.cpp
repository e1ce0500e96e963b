// Share modes between handles of one process and between processes; delete and
// move against open handles.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"

namespace {

using namespace win32_test;
// The tests put a handle in place, here or in a Child process driven by text commands, then try an
// open, delete or move against it and check the result, the last error and often the contents of
// the file.
class Win32Share : public testkit::TempDirTest {};

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SD = FILE_SHARE_DELETE;

// Two opens can stand together only if each one's access is allowed by the other's share mode,
// whichever came first. The first open is given twice, as flags for this process and as letters
// for the child; both must say the same, or the two tests that use the table would check different
// things.
struct ShareCase {
    const char* what;
    DWORD first_access, first_share;
    const char* child_access;  // the same first open, spelled for the child
    const char* child_share;
    DWORD second_access, second_share;
    bool second_opens;
};

// The rule works in both directions. In "deny-write read, then a writer" the second open asks for
// W while the first shares only SR. In "shared read/write, then a deny-write reader" the first
// shares enough, but it holds W and the second shares only SR. An open with access 0 asks for
// nothing the share mode covers, so even an exclusive handle lets it through.
const ShareCase kCases[] = {
    {"deny-write read, then a reader", R, SR, "r", "r", R, SR | SW, true},
    {"deny-write read, then a writer", R, SR, "r", "r", W, SR | SW, false},
    {"exclusive, then a reader", R | W, 0, "rw", "-", R, SR | SW, false},
    {"exclusive, then an exclusive", R | W, 0, "rw", "-", R | W, 0, false},
    {"exclusive, then an open without access", R | W, 0, "rw", "-", 0, SR | SW | SD, true},
    {"shared read/write twice", R | W, SR | SW, "rw", "rw", R | W, SR | SW, true},
    {"shared read/write, then a deny-write reader", R | W, SR | SW, "rw", "rw", R, SR, false},
    {"reader sharing read, then a reader sharing only write", R, SR, "r", "r", R, SW, false},
    {"writer sharing all, then a reader", W, SR | SW, "w", "rw", R, SR | SW, true},
};

// The case's second open while its first open stands: it opens (and is closed
// again) or fails with a sharing violation, as the case says.
void ExpectSecondOpen(const std::string& p, const ShareCase& c) {
    HANDLE second = Open(p, c.second_access, c.second_share);
    if (c.second_opens) {
        EXPECT_NE(second, INVALID_HANDLE_VALUE) << c.what;
        // The handle must go before the next case, or it would take part in that case's outcome.
        CloseHandle(second);
    } else {
        EXPECT_EQ(second, INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << c.what;
    }
}

TEST_F(Win32Share, ShareModesBetweenHandlesOfOneProcess) {
    std::string p = File("s.dat");
    testkit::WriteFileBytes(p, "data");
    for (const ShareCase& c : kCases) {
        HANDLE first = Open(p, c.first_access, c.first_share);
        // Without the first handle the second open would prove nothing, so the test stops here.
        ASSERT_NE(first, INVALID_HANDLE_VALUE) << c.what;
        ExpectSecondOpen(p, c);
        CloseHandle(first);
        // Once the first handle is gone, nothing stands in the way.
        HANDLE second = Open(p, c.second_access, c.second_share);
        EXPECT_NE(second, INVALID_HANDLE_VALUE) << c.what;
        CloseHandle(second);
    }
}

TEST_F(Win32Share, ShareModesBetweenProcesses) {
    std::string p = File("s.dat");
    testkit::WriteFileBytes(p, "data");
    Child child;
    for (const ShareCase& c : kCases) {
        // The child keeps the handle under the name "f" until "close f". The letters r, w and d
        // stand for read, write and delete, and "-" for sharing nothing. The name is used again in
        // each round, so the close below has to succeed first.
        ASSERT_EQ(child.Send(std::string("open f ") + p + " " + c.child_access + " " + c.child_share), "ok") << c.what;
        ExpectSecondOpen(p, c);
        ASSERT_EQ(child.Send("close f"), "ok");
    }
}

TEST_F(Win32Share, AConflictingCreateAlwaysLeavesTheContents) {
    std::string p = File("keep.dat");
    testkit::WriteFileBytes(p, "precious");
    Child child;
    ASSERT_EQ(child.Send("open f " + p + " r r"), "ok");  // denies writing
    // Both CREATE_ALWAYS and TRUNCATE_EXISTING empty a file they open. The share check therefore
    // has to come before the truncation, or a refused call would still destroy the contents.
    EXPECT_EQ(Open(p, GENERIC_WRITE, SR | SW, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(Open(p, GENERIC_WRITE, SR | SW, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testkit::ReadFileBytes(p), "precious");
}

TEST_F(Win32Share, AChildsOpenSeesOursAndDiesWithIt) {
    std::string p = File("x.dat");
    testkit::WriteFileBytes(p, "data");
    HANDLE h = Open(p, R | W, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    Child child;
    // The child is willing to share, but our handle shares nothing, and that alone decides.
    EXPECT_EQ(child.Send("open f " + p + " r rw"), Err(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    EXPECT_EQ(child.Send("open f " + p + " rw -"), "ok");
    // The same with the roles changed: sharing everything does not help against the child's
    // exclusive handle.
    EXPECT_EQ(Open(p, R, SR | SW | SD), INVALID_HANDLE_VALUE);
    child.Kill();  // the child's claim ends with its process
    // This asks for exclusive use, so a claim left behind by the killed child would make it fail.
    h = Open(p, R | W, 0);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
}

TEST_F(Win32Share, DeleteFailsWhileAnotherHandleDoesNotShareDelete) {
    std::string p = File("d.dat");
    testkit::WriteFileBytes(p, "data");
    Child child;
    ASSERT_EQ(child.Send("open f " + p + " rw rw"), "ok");
    // Deleting needs delete sharing from the handles that are open. The child's "rw" covers
    // reading and writing only.
    EXPECT_FALSE(DeleteFile(p.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(child.Send("close f"), "ok");
    EXPECT_TRUE(DeleteFile(p.c_str()));
    // The name is gone after the first delete, so the error is now about the file and not about
    // sharing.
    EXPECT_FALSE(DeleteFile(p.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    // A handle that shares delete does not stand in the way.
    testkit::WriteFileBytes(p, "data");
    ASSERT_EQ(child.Send("open f " + p + " r rwd"), "ok");
    EXPECT_TRUE(DeleteFile(p.c_str()));
    // The handle outlives the name: the child can still close it in the normal way after the
    // delete.
    ASSERT_EQ(child.Send("close f"), "ok");

    // A handle of this process counts the same; the child's delete fails on it.
    testkit::WriteFileBytes(p, "data");
    HANDLE h = Open(p, R, SR | SW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFile(p.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(child.Send("delete " + p), Err(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
    EXPECT_EQ(child.Send("delete " + p), "ok");
}

TEST_F(Win32Share, DeleteOfFoldersAndReadOnlyFilesIsRefused) {
    EXPECT_FALSE(DeleteFile(dir.path().string().c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    std::string p = File("ro.dat");
    // The new file is read-only, yet the handle that creates it may have write access; the
    // attribute counts against the delete below.
    HANDLE h = CreateFile(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_FALSE(DeleteFile(p.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The folder "no" is missing, not just the file, which makes it a path error.
    EXPECT_FALSE(DeleteFile(File("no/such.dat").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(Win32Share, AFileWithoutWritePermissionOpensForReading) {
    // Root may write to the file whatever its mode, so the refusals expected below would not come.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    std::string p = File("ro.dat");
    testkit::WriteFileBytes(p, "data");
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    // Opening for reading has to work, share mode included, on a file that this user cannot open
    // for writing.
    HANDLE a = Open(p, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(a, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE b = Open(p, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    CloseHandle(b);
    EXPECT_EQ(Open(p, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    // Two reasons apply here, as the handle in `a` does not share writing either. The missing
    // permission is the one reported, not a sharing violation.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(Lock(a, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // Held without delete sharing, it cannot be moved away either.
    EXPECT_FALSE(MoveFile(p.c_str(), File("moved.dat").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    char buf[4];
    DWORD n = 0;
    EXPECT_TRUE(ReadFile(a, buf, 4, &n, nullptr));
    // The refused calls above must leave the first handle usable: it still reads all 4 bytes of
    // "data".
    EXPECT_EQ(n, 4u);
    CloseHandle(a);
}

TEST_F(Win32Share, MoveFailsWhileHeldAndWhenTheDestinationExists) {
    std::string a = File("a.dat"), b = File("b.dat");
    testkit::WriteFileBytes(a, "A");
    Child child;
    ASSERT_EQ(child.Send("open f " + a + " r rw"), "ok");
    EXPECT_FALSE(MoveFile(a.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ASSERT_EQ(child.Send("close f"), "ok");
    EXPECT_TRUE(MoveFile(a.c_str(), b.c_str()));
    EXPECT_EQ(testkit::ReadFileBytes(b), "A");

    // Now both names exist, so without a replace flag the move must fail and leave the old
    // contents of b.
    testkit::WriteFileBytes(a, "new");
    EXPECT_FALSE(MoveFile(a.c_str(), b.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(testkit::ReadFileBytes(b), "A");  // nothing replaced
    EXPECT_FALSE(MoveFile(File("none.dat").c_str(), File("c.dat").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The source exists here, so the path error comes from the missing folder of the destination.
    // In the move before it the missing source gave a file error.
    EXPECT_FALSE(MoveFile(a.c_str(), File("nofolder/c.dat").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // A moved file keeps its holders: the child's handle follows it.
    ASSERT_EQ(child.Send("open g " + a + " rw rwd"), "ok");
    EXPECT_TRUE(MoveFile(a.c_str(), File("c.dat").c_str()));
    // The answer is the number of bytes written. The write starts at the beginning of the file, so
    // "new" turns into "Qew" under the new name.
    EXPECT_EQ(child.Send("write g Q"), "1");
    EXPECT_EQ(testkit::ReadFileBytes(File("c.dat")), "Qew");
}

TEST_F(Win32Share, MoveWithReplaceSwapsTheDestinationInOneStep) {
    std::string a = File("a.dat"), b = File("b.dat");
    testkit::WriteFileBytes(a, "new");
    testkit::WriteFileBytes(b, "old");
    // A holder of the destination that does not share delete keeps it in place.
    Child child;
    ASSERT_EQ(child.Send("open f " + b + " r r"), "ok");
    // The source is free; it is the holder of the destination that blocks the move. Both files
    // must keep their contents.
    EXPECT_FALSE(MoveFileEx(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(testkit::ReadFileBytes(a), "new");
    EXPECT_EQ(testkit::ReadFileBytes(b), "old");
    ASSERT_EQ(child.Send("close f"), "ok");

    EXPECT_TRUE(MoveFileEx(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(testkit::ReadFileBytes(b), "new");
    EXPECT_EQ(access(a.c_str(), F_OK), -1);
    // The source went away with the move above, and the existing destination does not make up for
    // it.
    EXPECT_FALSE(MoveFileEx(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Without the flag it is a plain move.
    testkit::WriteFileBytes(a, "third");
    EXPECT_FALSE(MoveFileEx(a.c_str(), b.c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(Win32Share, MoveAcrossFileSystemsCopiesAndDeletes) {
    // /dev/shm is a memory file system on Linux, apart from the test folder's.
    std::string other = "/dev/shm";
    struct stat a_st, b_st;
    // Equal device numbers mean one file system, where a rename would do and the copy would not be
    // tested.
    if (stat(other.c_str(), &b_st) != 0 || stat(dir.path().c_str(), &a_st) != 0 || a_st.st_dev == b_st.st_dev) {
        GTEST_SKIP() << "no second file system";
    }
    std::string src = File("far.dat");
    // This folder is shared by the whole machine, so the process id keeps test runs at the same
    // time apart. It lies outside the test folder and has to be cleaned up by hand.
    std::string dst = other + "/win32-move-" + std::to_string(getpid()) + ".dat";
    testkit::WriteFileBytes(src, "across");
    ASSERT_TRUE(MoveFile(src.c_str(), dst.c_str())) << GetLastError();
    EXPECT_EQ(testkit::ReadFileBytes(dst), "across");
    struct stat st;
    EXPECT_NE(stat(src.c_str(), &st), 0);
    // The destination exists now: 183, and the source stays.
    testkit::WriteFileBytes(src, "again");
    EXPECT_FALSE(MoveFile(src.c_str(), dst.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(testkit::ReadFileBytes(src), "again");
    // Besides cleaning up, this clears the name for the last check, which needs the destination to
    // be absent beforehand.
    unlink(dst.c_str());
    // A held source is neither copied nor deleted.
    Child child;
    ASSERT_EQ(child.Send("open f " + src + " r rw"), "ok");
    EXPECT_FALSE(MoveFile(src.c_str(), dst.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_NE(stat(dst.c_str(), &st), 0);
}

TEST_F(Win32Share, SimultaneousExclusiveOpensNeverOverlap) {
    std::string p = File("race.dat"), marker = File("inside");
    testkit::WriteFileBytes(p, "x");
    constexpr int kChildren = 3;
    std::vector<std::unique_ptr<Child>> children;
    // The children are all made before the first command goes out, so their opens can compete from
    // the start.
    for (int i = 0; i < kChildren; ++i) children.push_back(std::make_unique<Child>());
    std::vector<std::string> answers(kChildren);
    std::vector<std::thread> senders;
    for (int i = 0; i < kChildren; ++i) {
        // Each thread talks to its own child and writes its own element of `answers`, which has
        // its full size already, so no lock is needed. `i` is captured by value because the loop
        // goes on changing it.
        senders.emplace_back([&, i] { answers[i] = children[i]->Send("contend " + p + " " + marker + " 2000"); });
    }
    for (std::thread& t : senders) t.join();
    int total = 0;
    for (const std::string& a : answers) {
        std::istringstream in(a);
        // An empty answer leaves both at -1, which fails both checks below.
        int opened = -1, overlaps = -1;
        in >> opened >> overlaps;
        EXPECT_EQ(overlaps, 0) << a;
        // Zero overlaps would mean nothing from a child that never got the file open.
        EXPECT_GT(opened, 0) << a;
        total += opened;
    }
    // Contention costs some opens, but most of them get through.
    EXPECT_GT(total, 2000) << total;
}

TEST_F(Win32Share, AnOpenThatDeniesDeleteNeverHoldsADeletedFile) {
    // While the child deletes and re-makes the file, every open of ours that
    // succeeds must hold the file the name leads to: what we write through the
    // handle is what the name reads back.
    std::string p = File("churn.dat");
    testkit::WriteFileBytes(p, "");
    Child child;
    std::string deleted;
    std::thread churn([&] { deleted = child.Send("churn " + p + " 3000"); });
    int opened = 0, lost = 0;
    for (int i = 0; deleted.empty() && i < 100000; ++i) {
        HANDLE h = Open(p, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
        // A failed open is expected while the child has the file deleted; only the opens that
        // succeed are judged.
        if (h == INVALID_HANDLE_VALUE) continue;
        ++opened;
        // The number makes each mark different, so text left from an earlier round cannot pass for
        // this one.
        std::string mark = "mark" + std::to_string(i);
        DWORD n = 0;
        WriteFile(h, mark.data(), static_cast<DWORD>(mark.size()), &n, nullptr);
        std::string seen;
        // If reading throws, `seen` stays empty and the round counts as lost: our handle denies
        // delete, so the name has to be there.
        try {
            seen = testkit::ReadFileBytes(p);
        } catch (const std::exception&) {}
        // Only the start is compared, because writing does not shorten the file and other bytes
        // may follow the mark.
        if (seen.compare(0, mark.size(), mark) != 0) ++lost;
        CloseHandle(h);
    }
    churn.join();
    EXPECT_EQ(lost, 0) << "of " << opened << " opens";
    // No losses would prove nothing if no open had succeeded, or, as checked next, if the child
    // had never deleted the file.
    EXPECT_GT(opened, 0);
    EXPECT_GT(std::atoi(deleted.c_str()), 0) << deleted;
}

}  // namespace
