// Byte-range locks: per handle, between handles and processes, their errors,
// and their end with the handle and with the process.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"

namespace {

using namespace win32_test;

class Win32Locks : public testkit::TempDirTest {
protected:
    void SetUp() override {
        path = File("l.dat");
        testkit::WriteFileBytes(path, "0123456789");
    }
    HANDLE OpenShared() { return Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE); }
    std::string path;
};

TEST_F(Win32Locks, TwoHandlesOfOneProcessConflict) {
    HANDLE a = OpenShared(), b = OpenShared();
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Lock(a, 2, 4));
    // Any overlap with the held range conflicts, from either handle.
    struct {
        uint64_t offset, length;
        bool conflicts;
    } cases[] = {{2, 4, true}, {0, 3, true}, {5, 10, true}, {3, 1, true}, {0, 2, false}, {6, 1, false}};
    for (const auto& c : cases) {
        BOOL ok = Lock(b, c.offset, c.length);
        EXPECT_EQ(ok, c.conflicts ? FALSE : TRUE) << c.offset << "+" << c.length;
        if (c.conflicts) {
            EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
        } else {
            EXPECT_TRUE(Unlock(b, c.offset, c.length));
        }
    }
    // The same handle locking what it holds fails too.
    EXPECT_FALSE(Lock(a, 2, 4));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_FALSE(Lock(a, 5, 1));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_TRUE(Lock(a, 6, 1));  // next to it is fine

    // Unlocking needs exactly a held range.
    EXPECT_FALSE(Unlock(a, 2, 3));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_FALSE(Unlock(b, 2, 4));  // held by the other handle
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_FALSE(Unlock(a, 100, 1));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_TRUE(Unlock(a, 2, 4));
    EXPECT_FALSE(Unlock(a, 2, 4));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_TRUE(Lock(b, 2, 4));

    // Closing a handle ends its locks, and only its own.
    CloseHandle(b);
    EXPECT_TRUE(Lock(a, 2, 4));
    EXPECT_FALSE(Lock(a, 6, 1));  // still held by a
    CloseHandle(a);
}

TEST_F(Win32Locks, LocksBeyondTheEndAndUpToTheTopOf32Bits) {
    HANDLE a = OpenShared(), b = OpenShared();
    const uint64_t offsets[] = {1000000,    2999999,    0x7FFFFFFF,     0x80000001,
                                0xFFFFFFFE, 0xFFFFFFFF, 0x100000000ULL, 0x3FFFFFFFFFFFFFFFULL};
    for (uint64_t off : offsets) {
        EXPECT_TRUE(Lock(a, off, 1)) << off << " " << GetLastError();
        EXPECT_FALSE(Lock(b, off, 1)) << off;
        EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    }
    EXPECT_EQ(GetFileSize(a, nullptr), 10u);  // locks do not touch the file
    // A range that runs up to the top of 64 bits still conflicts with them all.
    EXPECT_FALSE(Lock(b, 0x7FFFFFF0, 0xFFFFFFFFFFFFFFFFULL - 0x7FFFFFF0));
    for (uint64_t off : offsets) EXPECT_TRUE(Unlock(a, off, 1)) << off;
    EXPECT_TRUE(Lock(b, 0, 0xFFFFFFFFFFFFFFFFULL));
    EXPECT_TRUE(Unlock(b, 0, 0xFFFFFFFFFFFFFFFFULL));
    // Offsets from 2^62 up are the layer's own.
    EXPECT_FALSE(Lock(a, 0x4000000000000000ULL, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(a);
    CloseHandle(b);
}

TEST_F(Win32Locks, ShareBookkeepingDoesNotMeetCallerLocks) {
    // Handles opened with every share mode still lock the highest caller bytes,
    // and locks leave share modes alone.
    HANDLE excl = Open(path, GENERIC_READ | GENERIC_WRITE, 0);
    ASSERT_NE(excl, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Lock(excl, 0, 0x3FFFFFFFFFFFFFFFULL));
    CloseHandle(excl);
    HANDLE a = OpenShared();
    ASSERT_TRUE(Lock(a, 0, 0x3FFFFFFFFFFFFFFFULL));
    HANDLE b = OpenShared();
    EXPECT_NE(b, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open(path, GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);  // share conflict still seen
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    CloseHandle(b);
    CloseHandle(a);
}

TEST_F(Win32Locks, LocksBetweenProcesses) {
    Child child;
    ASSERT_EQ(child.Send("open f " + path + " rw rw"), "ok");
    ASSERT_EQ(child.Send("lock f 0x7FFFFFFF 1"), "ok");
    ASSERT_EQ(child.Send("lock f 1000005 1"), "ok");
    HANDLE a = OpenShared();
    EXPECT_FALSE(Lock(a, 0x7FFFFFFF, 1));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_TRUE(Lock(a, 0, 1));
    EXPECT_EQ(child.Send("lock f 0 1"), Err(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(child.Send("probe f 0"), Err(ERROR_LOCK_VIOLATION));
    EXPECT_EQ(child.Send("unlock f 0 1"), Err(ERROR_NOT_LOCKED));
    ASSERT_EQ(child.Send("unlock f 0x7FFFFFFF 1"), "ok");
    EXPECT_TRUE(Lock(a, 0x7FFFFFFF, 1));
    // The child's close ends its remaining lock.
    EXPECT_FALSE(Lock(a, 1000005, 1));
    ASSERT_EQ(child.Send("close f"), "ok");
    EXPECT_TRUE(Lock(a, 1000005, 1));
    CloseHandle(a);
}

TEST_F(Win32Locks, AKilledChildsLocksAreFreeAtOnce) {
    Child child;
    ASSERT_EQ(child.Send("open f " + path + " rw rw"), "ok");
    ASSERT_EQ(child.Send("lock f 0 1"), "ok");
    ASSERT_EQ(child.Send("lock f 2000001 1"), "ok");
    ASSERT_EQ(child.Send("lock f 0xFFFFFFFF 1"), "ok");
    HANDLE a = OpenShared();
    EXPECT_FALSE(Lock(a, 0, 1));
    EXPECT_FALSE(Lock(a, 2000001, 1));
    child.Kill();
    EXPECT_TRUE(Lock(a, 0, 1));
    EXPECT_TRUE(Lock(a, 2000001, 1));
    EXPECT_TRUE(Lock(a, 0xFFFFFFFF, 1));
    CloseHandle(a);
}

TEST_F(Win32Locks, ZeroLengthLocksConflictWithNothing) {
    HANDLE a = OpenShared(), b = OpenShared();
    EXPECT_TRUE(Lock(a, 5, 0));
    EXPECT_TRUE(Lock(b, 5, 1));
    EXPECT_TRUE(Unlock(a, 5, 0));
    EXPECT_FALSE(Unlock(a, 5, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_FALSE(Lock(INVALID_HANDLE_VALUE, 0, 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(a);
    CloseHandle(b);
}

}  // namespace
