/*
 * Checks the data file's byte-range locks from two sides: a handle in this process and a child
 * process that opens the same ten-record table and is driven by text commands. The child answers a
 * lock command with its result code, "0" when granted and "50" when the lock is held elsewhere.
 * Two helpers work beneath both: one probes single bytes of the file, the other takes a lock the
 * way an unrelated tool would. The last test drops the step-by-step exchange and lets two children
 * append and edit at once, then counts what arrived.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "xbase/data_file.h"

namespace {

using xbase::DataFile;
using xbase::Engine;

// Whether a lock on one byte of the file is held by some other open of it.
bool ByteLocked(const std::string& path, uint64_t offset) {
    // The probe uses a fresh open of its own, so locks held through this process's other opens can
    // show up too. A file that cannot be opened counts as unlocked.
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = 1;
    // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK when the write lock could be had, and
    // otherwise describes the lock in the way. The command requires l_pid to be 0, which the empty
    // initializer provides.
    bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

class DataLockTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        file = DataFile::Create(engine, File("t.dbf"), {{"WHO", 'C', 8, 0}, {"COUNTER", 'N', 10, 0}});
        ASSERT_TRUE(file);
        for (int i = 0; i < 10; ++i) {
            file->AppendStart();
            file->Blank();
            file->AssignLong(*file->FieldByName("COUNTER"), 0);
            ASSERT_EQ(file->Append(), 0);
        }
    }

    std::unique_ptr<testkit::ChildProcess> StartChild(const std::string& args = "") {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("xbase_child"));
        EXPECT_EQ(child->Send("open " + File("t.dbf") + args), "ok");
        return child;
    }

    // Declared before the file, so it is destroyed after the file that was created with it.
    Engine engine;
    std::unique_ptr<DataFile> file;
};

TEST_F(DataLockTest, RecordLockHeldElsewhereIsRefusedAfterTheConfiguredAttempts) {
    auto child = StartChild();
    ASSERT_EQ(child->Send("lock 2"), "0");

    // The pauses between tries are measured on this clock, so the 200 ms below are exact whatever
    // the machine's load.
    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped(clock);
    engine.settings().lock_attempts = 3;
    engine.settings().lock_retry_ms = 100;
    uint64_t before = clock.MonotonicMilliseconds();
    EXPECT_EQ(file->LockRecord(2), xbase::kLocked);
    EXPECT_EQ(clock.MonotonicMilliseconds() - before, 200u);  // two pauses between three tries
    EXPECT_FALSE(file->HoldsRecordLock(2));
    EXPECT_EQ(engine.error(), 0);  // a refusal is an outcome, not an error
    EXPECT_EQ(file->LockAll(), xbase::kLocked);
    EXPECT_FALSE(file->HoldsFileLock());
    EXPECT_EQ(file->LockRecord(3), 0);  // other records are free
    EXPECT_EQ(child->Send("lock 3"), "50");
    // Refused because this handle holds record 3, whose byte lies inside the file lock's range.
    EXPECT_EQ(child->Send("lockall"), "50");

    child->Kill();  // the lock goes with its process
    EXPECT_EQ(file->LockRecord(2), 0);
    EXPECT_EQ(file->LockAll(), 0);
}

TEST_F(DataLockTest, LocksSitOnTheFoxProStyleBytes) {
    auto child = StartChild();
    const std::string path = File("t.dbf");
    ASSERT_EQ(child->Send("lock 5"), "0");
    // Record 5 is the byte 0x7FFFFFF9. The free bytes on both sides show that the lock is one byte
    // long, and the free top byte that a record lock does not take the append lock.
    EXPECT_TRUE(ByteLocked(path, 0x7FFFFFFEull - 5));
    EXPECT_FALSE(ByteLocked(path, 0x7FFFFFFEull - 4));
    EXPECT_FALSE(ByteLocked(path, 0x7FFFFFFEull - 6));
    EXPECT_FALSE(ByteLocked(path, 0x7FFFFFFEull));
    ASSERT_EQ(child->Send("lockappend"), "0");
    EXPECT_TRUE(ByteLocked(path, 0x7FFFFFFEull));
    ASSERT_EQ(child->Send("unlockall"), "0");
    EXPECT_FALSE(ByteLocked(path, 0x7FFFFFFEull - 5));
    ASSERT_EQ(child->Send("lockall"), "0");
    // The lowest byte of the top-down range: 0x7FFFFFFE + 1 - 0x07FFFFFF = 0x78000000.
    EXPECT_TRUE(ByteLocked(path, 0x78000000ull));
    EXPECT_TRUE(ByteLocked(path, 0x7FFFFFFEull - 123456));
    EXPECT_TRUE(ByteLocked(path, 0x7FFFFFFEull));
    // The lock-all also covers the bytes of the other scheme (below).
    EXPECT_TRUE(ByteLocked(path, 0x40000000ull));
    // The byte just below the top-down range is held as well, so the two ranges join without a
    // gap. The next two checks are the bytes just outside, at either end.
    EXPECT_TRUE(ByteLocked(path, 0x77FFFFFFull));
    EXPECT_FALSE(ByteLocked(path, 0x3FFFFFFFull));
    EXPECT_FALSE(ByteLocked(path, 0x7FFFFFFFull));
}

// A plain process-owned fcntl lock of one byte, as another tool takes it:
// the descriptor is its handle (closing it ends the lock).
int PlainLock(const std::string& path, uint64_t offset) {
    int fd = ::open(path.c_str(), O_RDWR);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = 1;
    // F_SETLK does not wait, so a byte held elsewhere gives -1 at once. Closing any descriptor of
    // the file in this process drops its plain locks there, so ByteLocked must not be called on
    // the path while a lock from here has to last.
    if (::fcntl(fd, F_SETLK, &fl) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// FoxPro-compatible tools lock a table that carries no structural index flag
// (as ours) at 0x40000000 for the header and 0x40000000 plus the record's
// offset for a record; ours meet theirs there, both ways.
TEST_F(DataLockTest, LocksMeetThoseOfToolsLockingAtTheRecordsOffsets) {
    const std::string path = File("t.dbf");
    // The header is 32 fixed bytes, two descriptors of 32 and the end byte, 97 in all; a record is
    // the deletion mark plus its fields, 19 bytes. Record 5 thus starts at 97 + 4 * 19 = 173, and
    // its lock byte is 0x400000AD.
    const uint64_t header = 32 + 2 * 32 + 1, width = 1 + 8 + 10;
    auto record_byte = [&](uint64_t n) { return 0x40000000ull + header + (n - 1) * width; };
    auto child = StartChild();
    ASSERT_EQ(child->Send("lock 5"), "0");
    EXPECT_TRUE(ByteLocked(path, record_byte(5)));
    EXPECT_FALSE(ByteLocked(path, record_byte(4)));
    EXPECT_FALSE(ByteLocked(path, record_byte(6)));
    EXPECT_EQ(PlainLock(path, record_byte(5)), -1);
    ASSERT_EQ(child->Send("lockappend"), "0");
    EXPECT_EQ(PlainLock(path, 0x40000000ull), -1);
    ASSERT_EQ(child->Send("unlockall"), "0");
    EXPECT_FALSE(ByteLocked(path, record_byte(5)));
    EXPECT_FALSE(ByteLocked(path, 0x40000000ull));

    // Their locks refuse ours: a record, the header (appends), the whole file.
    struct Case {
        // The byte the other tool holds, with a command that must fail meanwhile and one that must
        // still succeed.
        uint64_t byte;
        const char* refused;
        const char* allowed;
    };
    const Case cases[] = {
        {record_byte(3), "lock 3", "lock 4"},
        {0x40000000ull, "lockappend", "lock 1"},
        {record_byte(10), "lockall", "lock 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        const int fd = PlainLock(path, c.byte);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(child->Send(c.refused), "50");
        EXPECT_EQ(child->Send(c.allowed), "0");
        ASSERT_EQ(child->Send("unlockall"), "0");
        ::close(fd);
        // The same command now succeeds, so the refusal came from that one byte and left nothing
        // behind.
        EXPECT_EQ(child->Send(c.refused), "0");
        ASSERT_EQ(child->Send("unlockall"), "0");
    }
}

TEST_F(DataLockTest, ReleasingOneLockKeepsTheOthers) {
    ASSERT_EQ(file->LockRecord(2), 0);
    ASSERT_EQ(file->LockRecord(3), 0);
    ASSERT_EQ(file->LockRecord(3), 0);  // taken again: still one lock
    ASSERT_EQ(file->LockAppend(), 0);
    auto child = StartChild();
    ASSERT_EQ(file->UnlockRecord(3), 0);
    // One release is enough although record 3 was locked twice: locks are not counted.
    EXPECT_EQ(child->Send("lock 3"), "0");
    EXPECT_EQ(child->Send("lock 2"), "50");
    EXPECT_EQ(child->Send("lockappend"), "50");
    ASSERT_EQ(file->UnlockAppend(), 0);
    EXPECT_EQ(child->Send("lock 2"), "50");
    EXPECT_EQ(child->Send("lockappend"), "0");
    // The child still holds record 3 and the append lock, and either would refuse the lock-all
    // that follows.
    EXPECT_EQ(child->Send("unlockall"), "0");

    // Locks taken under the lock-all outlive it; the lock-all meets none of ours.
    ASSERT_EQ(file->LockAll(), 0);
    ASSERT_EQ(file->LockRecord(7), 0);
    EXPECT_EQ(child->Send("lock 9"), "50");
    // The bytes of records 2 and 7 lie inside the range given up here, so releasing the whole
    // range alone would free them too.
    ASSERT_EQ(file->UnlockFileLock(), 0);
    EXPECT_EQ(child->Send("lock 9"), "0");
    EXPECT_EQ(child->Send("lock 7"), "50");
    EXPECT_EQ(child->Send("lock 2"), "50");
    EXPECT_TRUE(file->HoldsRecordLock(7));
    EXPECT_TRUE(file->HoldsRecordLock(2));

    ASSERT_EQ(file->Unlock(), 0);  // everything of this handle on the file
    EXPECT_EQ(child->Send("lock 7"), "0");
    EXPECT_EQ(child->Send("lock 2"), "0");
    EXPECT_EQ(child->Send("unlockall"), "0");

    // Unlock-all of the context reaches every file.
    ASSERT_EQ(file->LockRecord(4), 0);
    ASSERT_EQ(engine.UnlockAll(), 0);
    EXPECT_EQ(child->Send("lock 4"), "0");
}

TEST_F(DataLockTest, AppendWaitsForAnotherProcessesAppendOrFileLock) {
    auto child = StartChild();
    ASSERT_EQ(child->Send("lockappend"), "0");
    // Keeps the pauses short, since the refusals below run on the real clock.
    engine.settings().lock_retry_ms = 1;
    file->AppendStart();
    EXPECT_EQ(file->Append(), xbase::kLocked);
    EXPECT_EQ(file->RecordCount(), 10);
    ASSERT_EQ(child->Send("unlockall"), "0");
    ASSERT_EQ(child->Send("lockall"), "0");
    EXPECT_EQ(file->LockRecord(1), xbase::kLocked);
    EXPECT_EQ(file->Append(), xbase::kLocked);
    ASSERT_EQ(child->Send("unlockall"), "0");
    // No second AppendStart is needed: the refused appends left the started record pending, and it
    // is written now.
    EXPECT_EQ(file->Append(), 0);
    EXPECT_EQ(child->Send("count"), "11");
}

TEST_F(DataLockTest, GroupLockIsAllOrNothingAndZapWaitsForOthersLocks) {
    auto child = StartChild();
    ASSERT_EQ(child->Send("lock 5"), "0");
    EXPECT_EQ(file->LockRecords({2, 5, 7}), xbase::kLocked);
    // Whichever records were locked before 5 was refused must have been given back. The child then
    // taking 2 and 7 proves it on the file, beyond this handle's own bookkeeping.
    EXPECT_FALSE(file->HoldsRecordLock(2));
    EXPECT_FALSE(file->HoldsRecordLock(7));
    EXPECT_EQ(child->Send("lock 2"), "0");
    EXPECT_EQ(child->Send("lock 7"), "0");

    // The child's record locks stop both operations before they change anything, so the count
    // stays at 10.
    EXPECT_EQ(file->Zap(1, 3), xbase::kLocked);
    EXPECT_EQ(file->Pack(), xbase::kLocked);
    EXPECT_EQ(file->RecordCount(), 10);
    ASSERT_EQ(child->Send("unlockall"), "0");
    EXPECT_EQ(file->LockRecords({2, 5, 7}), 0);
    EXPECT_EQ(child->Send("lock 7"), "50");
    EXPECT_EQ(file->Zap(1, 3), 0);  // this handle's own record locks are no obstacle
    EXPECT_EQ(file->RecordCount(), 7);
    EXPECT_EQ(child->Send("count"), "7");
    // The operation keeps no file lock afterwards, while the record locks taken before it stay
    // held under their numbers.
    EXPECT_FALSE(file->HoldsFileLock());
    EXPECT_TRUE(file->HoldsRecordLock(5));
}

TEST_F(DataLockTest, TwoProcessesAppendingAndEditingLoseNothing) {
    constexpr int kEach = 2000;
    auto a = StartChild(" 1000000 1");
    auto b = StartChild(" 1000000 1");
    std::string answer_a, answer_b;
    const std::string gate = File("go");
    // Send returns only with the child's answer, so each child needs a thread of its own for the
    // two to run at once.
    std::thread ta([&] { answer_a = a->Send("work " + std::to_string(kEach) + " A " + gate, 120000); });
    std::thread tb([&] { answer_b = b->Send("work " + std::to_string(kEach) + " B " + gate, 120000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // both are waiting at the gate
    testkit::WriteFileBytes(gate, "go");
    ta.join();
    tb.join();
    EXPECT_EQ(answer_a, "ok");
    EXPECT_EQ(answer_b, "ok");

    EXPECT_EQ(file->RecordCount(), 10 + 2 * kEach);
    ASSERT_EQ(file->Go(1), 0);
    // Both children raise this one counter, 2000 times each. Had two edits read the same old
    // value, the total would fall short of 4000.
    EXPECT_EQ(file->AsLong(*file->FieldByName("COUNTER")), 2 * kEach);
    // Every append of each process is there once, in its own order.
    int next[2] = {0, 0};
    const auto& who = *file->FieldByName("WHO");
    const auto& counter = *file->FieldByName("COUNTER");
    // The two processes' records may interleave in any way, such as A0, B0, B1, A1, but the
    // counters under each letter must run 0, 1, 2 without a gap or a repeat.
    for (int r = 11; r <= 10 + 2 * kEach; ++r) {
        ASSERT_EQ(file->Go(r), 0);
        int i = file->Text(who)[0] == 'A' ? 0 : 1;
        EXPECT_EQ(file->AsLong(counter), next[i]) << r;
        ++next[i];
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
}

}  // namespace
