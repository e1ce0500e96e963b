// The shared status record: its bytes, the first read of an empty blob, polling
// paced by the manual clock, and changes and broadcasts between real processes,
// including updates of several processes at once. The record's tests run under
// each system kind: the poll falls due by the polled tick count (kind 1) or by
// the timer on the win32 timer thread (kind 2), in this process and its
// children.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "standin/standin_host.h"
#include "store/blob_store.h"
#include "store/shared_status.h"
#include "store/system_kind_test_support.h"
#include "store/user_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"

namespace {

std::string Bytes(const std::vector<BYTE>& b) { return std::string(b.begin(), b.end()); }

std::string StoredBytes(CBlobStore& store, LONG id) {
    CBedrockBuffer buffer;
    if (!store.Read(id, buffer)) return "<fails>";
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

std::string Broadcasts(standin::StandinHost& host) {
    std::string out;
    for (const auto& call : host.CallsOf("ShowBroadcast")) {
        out += (out.empty() ? "" : ",") + call.text + "/" + std::to_string(call.numbers.at(0)) + "/" +
               std::to_string(call.numbers.at(1));
    }
    host.ClearLog();
    return out;
}

TEST(SharedStatusBytesTest, RecordLayoutIsBigEndianWithTheTextAfterThirtyTwoBytes) {
    SharedStatusValues v;
    v.value = 0x01020304;
    v.sequence = 5;
    for (int t = 0; t < STATUS_TABLE_COUNT; ++t) v.counters[t] = 0x100 * (t + 1) + t;
    std::string expected("\x01\x02\x03\x04\0\0\0\x05", 8);
    for (int t = 0; t < STATUS_TABLE_COUNT; ++t) expected += std::string("\0\0", 2) + char(t + 1) + char(t);
    expected += std::string("Hi", 2) + '\0';
    EXPECT_EQ(expected, Bytes(CSharedStatusRecord::BuildRecord(v, "Hi")));
    EXPECT_EQ(std::string(33, '\0'), Bytes(CSharedStatusRecord::BuildRecord({}, "")));
    EXPECT_EQ(std::string(33, '\0'), Bytes(CSharedStatusRecord::BuildRecord({}, nullptr)));

    // A longer text is cut so that the record stays within 256 bytes.
    std::string longText(300, 'x');
    std::vector<BYTE> cut = CSharedStatusRecord::BuildRecord({}, longText.c_str());
    ASSERT_EQ(256u, cut.size());
    EXPECT_EQ(std::string(223, 'x') + '\0', Bytes(cut).substr(32));

    SharedStatusValues back;
    CString text;
    std::vector<BYTE> bytes = CSharedStatusRecord::BuildRecord(v, "Hi");
    CSharedStatusRecord::ParseRecord(bytes.data(), bytes.size(), back, text);
    EXPECT_EQ(v, back);
    EXPECT_STREQ("Hi", text);
}

TEST(SharedStatusBytesTest, ReadingIsBoundedByTheBytesGiven) {
    struct Case {
        std::string bytes;
        int32_t value, sequence, counter0, counter5;
        const char* text;
    };
    const std::string header =
        std::string("\0\0\0\x07\0\0\0\x02", 8) + std::string(20, '\0') + std::string("\0\0\0\x09", 4);
    const Case cases[] = {
        {std::string("\0\0\0\x07\0\0", 6), 7, 0, 0, 0, ""},     // short: what is not there reads 0
        {header, 7, 2, 0, 9, ""},                               // no text at all
        {header + "abc", 7, 2, 0, 9, "abc"},                    // text without its NUL
        {header + std::string("ab\0cd", 5), 7, 2, 0, 9, "ab"},  // the NUL ends the text
    };
    for (const Case& c : cases) {
        SharedStatusValues v;
        CString text = "stale";
        CSharedStatusRecord::ParseRecord(reinterpret_cast<const BYTE*>(c.bytes.data()), c.bytes.size(), v, text);
        EXPECT_EQ(c.value, v.value) << c.bytes.size();
        EXPECT_EQ(c.sequence, v.sequence) << c.bytes.size();
        EXPECT_EQ(c.counter0, v.counters[0]) << c.bytes.size();
        EXPECT_EQ(c.counter5, v.counters[5]) << c.bytes.size();
        EXPECT_STREQ(c.text, text) << c.bytes.size();
    }
}

class SharedStatusTest : public testkit::TempDirTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.Create());
        db.host = &host;
    }
    std::string Dir() const { return dir.path().string(); }
    // A second process on the same store; with `manualClock` its polls are paced
    // by a clock of its own that each poll moves past the interval.
    std::unique_ptr<testkit::ChildProcess> Child(bool manualClock = true) {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("users_child"));
        EXPECT_EQ("0", child->Send("open " + Dir() + " Other " + std::to_string(db.list_id) + " " +
                                   std::to_string(db.status_id)));
        if (manualClock) {
            EXPECT_EQ("ok", child->Send("clock"));
        }
        EXPECT_EQ("ok", child->Send("status"));
        return child;
    }
    // This process's poll once the interval has passed.
    std::string Poll() {
        clock.Advance(STATUS_POLL_INTERVAL_MS + 1);
        EXPECT_EQ(DAL_OK, db.status->Poll());
        return db.TakeEvents();
    }
    int32_t StoredCounter(int table) {
        CBedrockBuffer buffer;
        if (!db.store.Read(db.status_id, buffer) || buffer.GetLength() < 32) return -1;
        SharedStatusValues v;
        CString text;
        CSharedStatusRecord::ParseRecord(buffer.GetData(), buffer.GetLength(), v, text);
        return v.counters[table];
    }

    kindtest::ScopedSystemKind kind{GetParam()};
    testkit::ManualClock clock;
    testkit::ScopedManualClock scoped{clock};
    standin::StandinHost host;
    usertest::TestDatabase db{dir.path().string(), "Ann"};
};

TEST_P(SharedStatusTest, EmptyBlobGetsZerosAndAnEmptyTextAtTheFirstRead) {
    EXPECT_EQ("", StoredBytes(db.store, db.status_id));
    db.MakeStatus();
    EXPECT_EQ(std::string(33, '\0'), StoredBytes(db.store, db.status_id));
    EXPECT_EQ(SharedStatusValues{}, db.status->GetSeenValues());
}

TEST_P(SharedStatusTest, EmptyBlobIsFilledOnlyUnderTheRecordLock) {
    auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("users_child"));
    ASSERT_EQ("0", child->Send("open " + Dir() + " Other " + std::to_string(db.list_id) + " " +
                               std::to_string(db.status_id)));
    ASSERT_EQ("1", child->Send("holdstatus"));
    db.MakeStatus();  // its first read cannot take the lock
    EXPECT_EQ("", StoredBytes(db.store, db.status_id));
    clock.Advance(STATUS_POLL_INTERVAL_MS + 1);
    EXPECT_EQ(DAL_BUSY, db.status->Poll());
    EXPECT_EQ("", StoredBytes(db.store, db.status_id));
    ASSERT_EQ("1", child->Send("releasestatus"));
    clock.Advance(STATUS_POLL_INTERVAL_MS + 1);
    EXPECT_EQ(DAL_OK, db.status->Poll());
    EXPECT_EQ(std::string(33, '\0'), StoredBytes(db.store, db.status_id));
}

TEST_P(SharedStatusTest, FailedReadReturnsTheErrorAndWritesNothing) {
    // A record whose blob cannot be read (here: deleted) must not be written
    // again from this process's old values.
    db.MakeStatus();
    ASSERT_EQ(DAL_OK, db.status->IncrementCounter(3));
    ASSERT_TRUE(db.store.Delete(db.status_id));
    EXPECT_EQ(DAL_BAD_DEFINITION, db.status->Read(FALSE));
    EXPECT_EQ(DAL_BAD_DEFINITION, db.status->IncrementCounter(3));
    EXPECT_EQ(DAL_BAD_DEFINITION, db.status->SetBroadcast("x", 1));
    clock.Advance(STATUS_POLL_INTERVAL_MS + 1);
    EXPECT_EQ(DAL_BAD_DEFINITION, db.status->Poll());
    EXPECT_EQ("<fails>", StoredBytes(db.store, db.status_id));
    EXPECT_EQ(1, db.status->GetReadValues().counters[3]);

    // Nor is a record built on a blob that fails to read at construction.
    CSharedStatusRecord other(db, db.status_id);
    EXPECT_EQ("<fails>", StoredBytes(db.store, db.status_id));

    CSharedStatusRecord none(db, 0);
    EXPECT_EQ(DAL_ERROR, none.Read(FALSE));
    EXPECT_EQ(DAL_ERROR, none.IncrementCounter(0));
}

TEST_P(SharedStatusTest, SuspendedRecordDoesNothing) {
    db.MakeStatus();
    const std::string before = StoredBytes(db.store, db.status_id);
    db.status->SetSuspended(true);
    EXPECT_EQ(DAL_OK, db.status->IncrementCounter(0));
    EXPECT_EQ(DAL_OK, db.status->SetBroadcast("hello", 4));
    EXPECT_EQ(before, StoredBytes(db.store, db.status_id));
    db.status->SetSuspended(false);
    EXPECT_EQ(DAL_OK, db.status->IncrementCounter(0));
    EXPECT_EQ(1, StoredCounter(0));
}

TEST_P(SharedStatusTest, PollFallsDueOnlyAfterTheIntervalHasPassed) {
    // Polling the tick count finds the poll due once more than the interval
    // has passed; the timer fires when the interval is over.
    const uint64_t due = GetParam() == 1 ? STATUS_POLL_INTERVAL_MS + 1 : STATUS_POLL_INTERVAL_MS;
    db.MakeStatus();
    auto child = Child();
    EXPECT_EQ("1 0", child->Send("inc 1 1"));

    clock.Advance(due - 1);  // not yet
    EXPECT_EQ(DAL_OK, db.status->Poll());
    EXPECT_EQ("", db.TakeEvents());
    clock.Advance(1);
    EXPECT_EQ(DAL_OK, db.status->Poll());
    EXPECT_EQ("notify 1,refresh 1", db.TakeEvents());

    // The next poll is due a full interval after this one.
    EXPECT_EQ("1 0", child->Send("inc 1 1"));
    clock.Advance(due - 1);
    EXPECT_EQ(DAL_OK, db.status->Poll());
    EXPECT_EQ("", db.TakeEvents());
    clock.Advance(1);
    EXPECT_EQ(DAL_OK, db.status->Poll());
    EXPECT_EQ("notify 1,refresh 1", db.TakeEvents());

    // A due poll is taken once: the next call finds none due.
    EXPECT_EQ("1 0", child->Send("inc 1 1"));
    EXPECT_EQ(DAL_OK, db.status->Poll());
    EXPECT_EQ("", db.TakeEvents());
}

TEST_P(SharedStatusTest, ChangeOfOneProcessIsSeenOnceByTheOtherAndNotByItself) {
    db.MakeStatus();
    auto child = Child();
    EXPECT_EQ("2 0", child->Send("inc 2 2"));
    EXPECT_EQ(2, StoredCounter(2));
    EXPECT_EQ("0 |", child->Send("poll"));  // its own writes are seen already
    EXPECT_EQ("notify 2,refresh 2", Poll());
    EXPECT_EQ("", Poll());

    // The relation table has no open tables: only its tags are refreshed, once.
    EXPECT_EQ("1 0", child->Send("inc 5 1"));
    EXPECT_EQ("refresh 5", Poll());
    EXPECT_EQ("", Poll());

    // And the other way round.
    ASSERT_EQ(DAL_OK, db.status->IncrementCounter(0));
    ASSERT_EQ(DAL_OK, db.status->IncrementCounter(4));
    EXPECT_EQ("", Poll());
    EXPECT_EQ("0 notify 0,refresh 0,notify 4,refresh 4|", child->Send("poll"));
}

TEST_P(SharedStatusTest, BroadcastIsShownFirstTimeThenAgainAndClearedTellsNothing) {
    db.MakeStatus();
    auto child = Child();
    EXPECT_EQ("0", child->Send("bcast hello 7"));
    Poll();
    EXPECT_EQ("hello/7/1", Broadcasts(host));
    Poll();
    EXPECT_EQ("", Broadcasts(host));

    EXPECT_EQ("0", child->Send("bcast again -1"));  // the value stays
    Poll();
    EXPECT_EQ("again/7/0", Broadcasts(host));

    EXPECT_EQ("0", child->Send("bcast ~ -1"));
    Poll();
    EXPECT_EQ("", Broadcasts(host));
    EXPECT_STREQ("", db.status->GetText());

    EXPECT_EQ("0", child->Send("bcast third 2"));
    Poll();
    EXPECT_EQ("third/2/1", Broadcasts(host));

    // A value set alone shows the stored text again.
    EXPECT_EQ("0", child->Send("bcast - 9"));
    Poll();
    EXPECT_EQ("third/9/0", Broadcasts(host));

    // The setter does not show its own broadcast.
    EXPECT_EQ("0 |", child->Send("poll"));
}

TEST_P(SharedStatusTest, BroadcastPollLeavesTableCountersToTheNextPoll) {
    db.MakeStatus();
    auto child = Child();
    EXPECT_EQ("1 0", child->Send("inc 3 1"));
    EXPECT_EQ("0", child->Send("bcast news 1"));
    EXPECT_EQ("", Poll());
    EXPECT_EQ("news/1/1", Broadcasts(host));
    EXPECT_EQ("notify 3,refresh 3", Poll());
}

TEST_P(SharedStatusTest, OwnUpdateDoesNotSwallowAnotherProcessesUnseenChange) {
    db.MakeStatus();
    auto child = Child();
    // The other process writes table 0 and broadcasts; before polling, this
    // process writes table 0 and table 1 and sets the broadcast value.
    EXPECT_EQ("1 0", child->Send("inc 0 1"));
    EXPECT_EQ("0", child->Send("bcast theirs 5"));
    ASSERT_EQ(DAL_OK, db.status->IncrementCounter(0));
    ASSERT_EQ(DAL_OK, db.status->IncrementCounter(1));
    EXPECT_EQ(2, StoredCounter(0));

    // Its broadcast is still shown, then its table change still acted on; this
    // process's own write of table 1 is not.
    EXPECT_EQ("", Poll());
    EXPECT_EQ("theirs/5/1", Broadcasts(host));
    EXPECT_EQ("notify 0,refresh 0", Poll());
    EXPECT_EQ("", Poll());

    // A broadcast of this process keeps the other's counters unseen too, and
    // a cleared broadcast keeps the stored value.
    EXPECT_EQ("1 0", child->Send("inc 4 1"));
    ASSERT_EQ(DAL_OK, db.status->SetBroadcast("", -1));
    EXPECT_EQ(5, db.status->GetReadValues().value);
    EXPECT_EQ("notify 4,refresh 4", Poll());
    EXPECT_EQ("", Broadcasts(host));
}

TEST_P(SharedStatusTest, ACounterUpdateWritesOnlyTheCountersBytes) {
    db.MakeStatus();
    auto child = Child();
    ASSERT_EQ(DAL_OK, db.status->SetBroadcast("hello", 3));
    const std::string file = usertest::BlobPath(Dir());
    for (int table : {0, 2, STATUS_TABLE_COUNT - 1}) {
        const std::string before = testkit::ReadFileBytes(file);
        ASSERT_EQ(DAL_OK, db.status->IncrementCounter(table));
        const std::string after = testkit::ReadFileBytes(file);
        ASSERT_EQ(before.size(), after.size());
        size_t first = after.size(), last = 0;
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != before[i]) first = std::min(first, i), last = i;
        EXPECT_LT(last - first, 4u) << table;
        EXPECT_EQ(1, StoredCounter(table));
    }
    // The other process sees the broadcast as it was, then the counts.
    EXPECT_EQ("0 |hello/3/1", child->Send("poll"));
    EXPECT_EQ("0 notify 0,refresh 0,notify 2,refresh 2,refresh 5|", child->Send("poll"));
    const SharedStatusValues& read = db.status->GetReadValues();
    EXPECT_EQ(3, read.value);
    EXPECT_STREQ("hello", db.status->GetText());
}

TEST_P(SharedStatusTest, LongBroadcastIsCutAtTheRecordLimit) {
    db.MakeStatus();
    auto child = Child();
    std::string longText(400, 'y');
    ASSERT_EQ(DAL_OK, db.status->SetBroadcast(longText.c_str(), 1));
    EXPECT_EQ(256u, StoredBytes(db.store, db.status_id).size());
    EXPECT_EQ(223, db.status->GetText().GetLength());
    EXPECT_EQ("0 |" + std::string(223, 'y') + "/1/1", child->Send("poll"));
}

TEST_P(SharedStatusTest, HeldRecordLockMakesUpdatesGiveUpWithBusyButNotPolls) {
    db.MakeStatus();
    auto child = Child();
    EXPECT_EQ("1", child->Send("holdstatus"));
    const std::string before = StoredBytes(db.store, db.status_id);
    const uint64_t start = clock.MonotonicMilliseconds();
    EXPECT_EQ(DAL_BUSY, db.status->IncrementCounter(0));
    // The wait was bounded: 50 ms steps, about ten seconds in all.
    EXPECT_EQ(static_cast<uint64_t>(STATUS_LOCK_TRIES - 1) * STATUS_LOCK_WAIT_MS,
              clock.MonotonicMilliseconds() - start);
    EXPECT_EQ(DAL_BUSY, db.status->SetBroadcast("x", 1));
    EXPECT_EQ(before, StoredBytes(db.store, db.status_id));

    // Polling reads without the lock.
    EXPECT_EQ("1", child->Send("releasestatus"));
    EXPECT_EQ("1 0", child->Send("inc 2 1"));
    EXPECT_EQ("1", child->Send("holdstatus"));
    EXPECT_EQ("notify 2,refresh 2", Poll());
    EXPECT_EQ("1", child->Send("releasestatus"));
    EXPECT_EQ(DAL_OK, db.status->IncrementCounter(0));
    EXPECT_EQ(1, StoredCounter(0));
}

TEST_P(SharedStatusTest, UpdatesOfSeveralProcessesAtOnceAreNeverLost) {
    db.MakeStatus();
    constexpr int kCounting = 4;
    constexpr int kEach = 60;
    constexpr int kBroadcasts = 40;
    const std::string gate = File("go");
    // The children use the system clock: their waits for the record's lock are real.
    std::vector<std::unique_ptr<testkit::ChildProcess>> children;
    for (int i = 0; i <= kCounting; ++i) children.push_back(Child(false));

    std::vector<std::string> answers(children.size());
    std::vector<std::thread> threads;
    for (int i = 0; i < kCounting; ++i) {
        // Two of them write table 0, the other two a table each.
        const int table = i % 2 == 0 ? 0 : 1 + i / 2;
        threads.emplace_back([&, i, table] {
            answers[i] =
                children[i]->Send("inc " + std::to_string(table) + " " + std::to_string(kEach) + " " + gate, 240000);
        });
    }
    // And one sets broadcasts meanwhile.
    threads.emplace_back([&] {
        answers[kCounting] = children[kCounting]->Send("bcasts " + std::to_string(kBroadcasts) + " " + gate, 240000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // all wait at the gate
    std::ofstream(gate).put('1');
    for (auto& t : threads) t.join();
    for (int i = 0; i < kCounting; ++i) EXPECT_EQ(std::to_string(kEach) + " 0", answers[i]);
    EXPECT_EQ(std::to_string(kBroadcasts) + " 0", answers[kCounting]);

    const int table0 = kEach * (kCounting / 2);
    EXPECT_EQ(table0, StoredCounter(0));
    EXPECT_EQ(kEach, StoredCounter(1));
    EXPECT_EQ(kEach, StoredCounter(2));
    // Every process reads the same totals: value, sequence, six counters.
    const std::string totals = "0 " + std::to_string(kBroadcasts - 1) + " " + std::to_string(kBroadcasts) + " " +
                               std::to_string(table0) + " " + std::to_string(kEach) + " " + std::to_string(kEach) +
                               " 0 0 0";
    for (auto& child : children) EXPECT_EQ(totals, child->Send("read"));
    // This process shows the last broadcast, then acts once on the tables.
    EXPECT_EQ("", Poll());
    EXPECT_EQ("b" + std::to_string(kBroadcasts - 1) + "/" + std::to_string(kBroadcasts - 1) + "/1", Broadcasts(host));
    EXPECT_EQ("notify 0,refresh 0,notify 1,refresh 1,notify 2,refresh 2", Poll());
    EXPECT_EQ("", Poll());
}

INSTANTIATE_TEST_SUITE_P(Kinds, SharedStatusTest, ::testing::ValuesIn(kindtest::kSystemKinds), kindtest::KindName);

}  // namespace
