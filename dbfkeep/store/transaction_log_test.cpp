// The transaction log: entry encoding and the pending field-change entry,
// reading after a marker or a time with the reader's own session window,
// condensing, purging, clearing, truncating, compacting, maintenance and
// rebuild, a second process on the same pair, and appends on a full disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/encoding.h"
#include "store/transaction_log.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"

namespace {

constexpr int64_t kBase = 1'700'000'000;

// A record of the data file exactly as stored.
struct Raw {
    bool deleted = false;
    char group = 0;
    int type = 0;
    uint32_t time = 0;
    std::string id;
    std::string secondary;
};

std::string Id(const char* text) {
    std::string s(text);
    s.resize(12, ' ');
    return s;
}

// "code id [second] [fField] [own]" of an entry handed out.
std::string Describe(const CVaultLogEntry& e) {
    std::string s = std::to_string(e.GetCode());
    if (!e.GetRecordId().IsNull()) s += " " + std::string(e.GetRecordId().GetText());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (!e.GetId().IsNull()) {
        std::string second = e.GetId().GetText();
        while (!second.empty() && second.back() == ' ') second.pop_back();
        s += " " + second;
    }
    if (e.GetFieldId() != 0) s += " f" + std::to_string(e.GetFieldId());
    if (e.GetCode() == TLOG_CODE_PROGRESS || e.GetCode() == TLOG_TYPE_MARKER_NUMBER)
        s += " #" + std::to_string(e.GetNumber());
    if (e.GetFlag() != 0) s += " own";
    return s;
}

int Collect(void* context, const CVaultLogEntry& entry) {
    static_cast<std::vector<std::string>*>(context)->push_back(Describe(entry));
    return 1;
}

int TakeOne(void* context, const CVaultLogEntry& entry) {
    static_cast<std::vector<std::string>*>(context)->push_back(Describe(entry));
    return 0;
}

class TxLogTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        clock.SetUnixSeconds(kBase);
        log = std::make_unique<CTransactionLog>(engine);
        ASSERT_TRUE(log->Create(Data().c_str(), Index().c_str(), 96));
    }
    void TearDown() override {
        win32::ClearWriteFault();
        log.reset();
    }

    std::string Data() const { return File("t.tdb"); }
    std::string Index() const { return File("t.tdx"); }
    CBedrockTime At(int64_t offset) const { return CBedrockTime(static_cast<DWORD>(kBase + offset)); }

    int Change(int code, const char* id, int64_t when, int32_t field = 0) {
        CVaultLogEntry e;
        const CVaultId rid = MakeId(id);
        if (code % 10 == TLOG_TYPE_FIELDS)
            e.SetCodeId(code, At(when), &rid, field);
        else
            e.SetCode1(code, At(when), &rid);
        return log->LogChange(e);
    }
    int Link(int code, const char* id, const char* second, int64_t when) {
        CVaultLogEntry e;
        const CVaultId rid = MakeId(id), sid = MakeId(second);
        e.SetCode2(code, At(when), &rid, &sid);
        return log->LogChange(e);
    }
    static CVaultId MakeId(const char* text) {
        CVaultId id;
        id.SetKey(text);
        return id;
    }

    std::vector<Raw> RawRecords() const {
        xbase::Engine other;
        auto file = xbase::DataFile::Open(other, Data());
        EXPECT_NE(file, nullptr);
        std::vector<Raw> out;
        if (!file) return out;
        for (int32_t r = 1; r <= file->RecordCount(); ++r) {
            EXPECT_EQ(file->Go(r), 0);
            const std::string rec(reinterpret_cast<const char*>(file->Record()), file->RecordWidth());
            Raw raw;
            raw.deleted = rec[0] == '*';
            raw.group = rec[1];
            raw.type = static_cast<uint8_t>(rec[2]);
            raw.time = static_cast<uint32_t>(BedrockGetLong(rec.data() + 3));
            raw.id = rec.substr(7, 12);
            raw.secondary = rec.substr(19);
            out.push_back(raw);
        }
        return out;
    }
    std::vector<Raw> LiveRecords() const {
        std::vector<Raw> live;
        for (const Raw& r : RawRecords())
            if (!r.deleted) live.push_back(r);
        return live;
    }

    // Every entry of a read, progress entries left out; `progress` gets theirs.
    std::vector<std::string> ReadAll(std::vector<int>* progress = nullptr) {
        std::vector<std::string> out;
        CVaultLogEntry e;
        while (log->ReadNext(&e) == 0) {
            if (e.GetCode() == TLOG_CODE_PROGRESS) {
                if (progress) progress->push_back(e.GetNumber());
                continue;
            }
            out.push_back(Describe(e));
        }
        return out;
    }
    std::vector<std::string> ReadAfter(int32_t marker, const char* reader, int32_t* number = nullptr) {
        EXPECT_EQ(log->StartReading(marker, reader), 0);
        std::vector<std::string> out = ReadAll();
        int32_t n = 0;
        EXPECT_EQ(log->EndSession(&n), 0);
        if (number) *number = n;
        return out;
    }
    std::vector<std::string> Enumerate(int order) {
        std::vector<std::string> out;
        EXPECT_EQ(log->EnumerateEntries(&out, Collect, order), 0);
        return out;
    }

    testkit::ManualClock clock;
    testkit::ScopedManualClock useClock{clock};
    xbase::Engine engine;
    std::unique_ptr<CTransactionLog> log;
};

TEST_F(TxLogTest, FieldChangesOfOneRecordAndTimeMergeIntoOneBitmap) {
    log->SetFieldMap(1, {101, 102, 103, 104});
    EXPECT_EQ(Change(13, "A", 0, 101), 0);
    EXPECT_EQ(Change(13, "A", 0, 103), 0);
    EXPECT_EQ(Change(13, "A", 0, 104), 0);
    EXPECT_EQ(Change(13, "A", 0, 999), 0);  // not in the map: nothing
    EXPECT_TRUE(RawRecords().empty());      // still pending
    EXPECT_TRUE(log->HasPending());

    EXPECT_EQ(Change(13, "A", 5, 102), 0);  // later: the first one is written
    std::vector<Raw> raw = RawRecords();
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].group, 'B');
    EXPECT_EQ(raw[0].type, 3);
    EXPECT_EQ(raw[0].time, At(0).GetValue());
    EXPECT_EQ(raw[0].id, Id("A"));
    ASSERT_EQ(raw[0].secondary.size(), 24u);
    EXPECT_EQ(static_cast<uint8_t>(raw[0].secondary[0]), 0x0D);  // bits 0, 2, 3
    EXPECT_EQ(raw[0].secondary.substr(1), std::string(23, '\0'));

    EXPECT_EQ(Change(13, "B", 5, 101), 0);  // another record at the same time
    EXPECT_EQ(Change(10, "C", 6), 0);       // anything else writes what is pending first
    raw = RawRecords();
    ASSERT_EQ(raw.size(), 4u);
    EXPECT_EQ(raw[1].id, Id("A"));
    EXPECT_EQ(static_cast<uint8_t>(raw[1].secondary[0]), 0x02);
    EXPECT_EQ(raw[2].id, Id("B"));
    EXPECT_EQ(raw[3].type, 0);
    EXPECT_EQ(raw[3].id, Id("C"));

    // Closing writes the pending entry; a group without a map uses the field id as the bit.
    EXPECT_EQ(Change(33, "D", 7, 9), 0);
    EXPECT_EQ(Change(33, "D", 7, 96), 0);  // beyond the bit count: nothing
    EXPECT_TRUE(log->Close());
    raw = RawRecords();
    ASSERT_EQ(raw.size(), 5u);
    EXPECT_EQ(raw[4].group, 'D');
    EXPECT_EQ(static_cast<uint8_t>(raw[4].secondary[1]), 0x02);
}

TEST_F(TxLogTest, EntriesAreStoredByType) {
    CVaultLogEntry e;
    const CVaultId rid = MakeId("ACT1"), second = MakeId("CON1");
    e.SetCode3(42, At(1), &rid, &second, CBedrockDateTime(2024, 3, 15, 10, 0, 0));
    EXPECT_EQ(log->LogChange(e), 0);
    e.SetCode3(12, At(1), &rid, &second, CBedrockDateTime(2024, 3, 15, 10, 0, 0));
    EXPECT_EQ(log->LogChange(e), 0);
    EXPECT_EQ(Link(14, "CON1", "GRP1", 2), 0);
    EXPECT_EQ(Change(-5, "X", 3), 0);  // group 0, negative type: nothing
    EXPECT_EQ(Change(17, "X", 3), 0);  // types 7 to 9 are not written
    EXPECT_EQ(Change(-15, "X", 3), DAL_BAD_LOG_ENTRY);
    EXPECT_EQ(log->SetSessionText("SYNC"), 0);
    EXPECT_EQ(Change(12, "C2", 4), 0);
    int32_t number = 0;
    EXPECT_EQ(log->BeginSession(&number), 0);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(log->EndSessionText(), 0);

    const std::vector<Raw> raw = RawRecords();
    ASSERT_EQ(raw.size(), 7u);
    EXPECT_EQ(raw[0].group, 'E');
    EXPECT_EQ(raw[0].type, 2);
    EXPECT_EQ(raw[0].secondary, Id("CON1") + EncodeInt6(20240315) + "      ");
    EXPECT_EQ(raw[1].secondary, std::string(24, ' '));  // only activities carry the date
    EXPECT_EQ(raw[2].type, 4);
    EXPECT_EQ(raw[2].secondary, Id("GRP1") + std::string(12, ' '));
    // Session text markers and the entries between them carry the +10 marking.
    EXPECT_EQ(raw[3].group, 'A');
    EXPECT_EQ(raw[3].type, 13);
    EXPECT_EQ(raw[3].id, Id("SYNC"));
    EXPECT_EQ(raw[4].type, 12);
    EXPECT_EQ(raw[5].group, 'A');
    EXPECT_EQ(raw[5].type, 12);
    EXPECT_EQ(BedrockGetLong(raw[5].secondary.data()), 1);
    EXPECT_EQ(raw[6].type, 14);
    EXPECT_EQ(raw[6].id, Id("SYNC"));
}

// A log whose last marker is number 7, with entries on both sides of it.
// A damaged or hostile log whose last marker is the largest number: new
// sessions and reads are refused instead of overflowing the number.
TEST_F(TxLogTest, AMarkerNumberAtItsLimitIsRefusedNotWrapped) {
    for (int32_t last : {INT32_MAX, INT32_MAX - 1}) {
        SCOPED_TRACE(last);
        ASSERT_TRUE(log->WriteNumberMarker(last));
        int32_t n = 0;
        if (last == INT32_MAX) {
            EXPECT_EQ(log->BeginSession(&n), DAL_ERROR);
        }
        EXPECT_EQ(log->StartReading(last, "ME"), DAL_ERROR);
        EXPECT_EQ(log->LastMarkerNumber(), last) << "nothing written";
    }
}

class TxLogReadTest : public TxLogTest {
protected:
    void SetUp() override {
        TxLogTest::SetUp();
        log->SetFieldMap(1, {101, 102, 103, 104});
        int32_t n = 0;
        for (int i = 1; i <= 6; ++i) ASSERT_EQ(log->BeginSession(&n), 0);
        ASSERT_EQ(Change(10, "OLD", 1), 0);  // between 6 and 7
        ASSERT_EQ(log->BeginSession(&n), 0);
        ASSERT_EQ(n, 7);
        ASSERT_EQ(Change(10, "B", 20), 0);
        ASSERT_EQ(Change(13, "A", 21, 101), 0);
        ASSERT_EQ(Change(13, "A", 21, 103), 0);
        ASSERT_EQ(Change(13, "A", 21, 104), 0);
        ASSERT_EQ(Change(11, "A", 22), 0);
        ASSERT_EQ(Link(14, "A", "X", 23), 0);
        ASSERT_EQ(Change(12, "A", 19), 0);
        ASSERT_EQ(Change(50, "N", 24), 0);
    }
    const std::vector<std::string> after7 = {"11 A",      "12 A",   "13 A f101", "13 A f103",
                                             "13 A f104", "14 A X", "10 B",      "50 N"};
};

TEST_F(TxLogReadTest, ReadingAfterAMarkerNumber) {
    std::vector<std::string> after6 = after7;
    after6.insert(after6.begin() + 7, "10 OLD");  // the entry between 6 and 7
    struct Case {
        int32_t limit;
        int32_t marker;
        std::vector<std::string> entries;
    };
    const Case cases[] = {{7, 8, after7}, {8, 9, after7}, {9, 9, {}}, {20, 9, {}}, {6, 8, after6}};
    // Each case reads a copy of the log as set up.
    ASSERT_TRUE(log->Close());
    const std::string data = testkit::ReadFileBytes(Data()), index = testkit::ReadFileBytes(Index());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        log->Close();
        testkit::WriteFileBytes(Data(), data);
        testkit::WriteFileBytes(Index(), index);
        ASSERT_TRUE(log->Open(Data().c_str(), Index().c_str()));
        int32_t number = 0;
        EXPECT_EQ(ReadAfter(c.limit, "ME", &number), c.entries);
        EXPECT_EQ(number, c.marker);
        EXPECT_EQ(log->LastMarkerNumber(), c.marker);
    }
}

TEST_F(TxLogReadTest, ProgressEntriesComeFirstAndWhenThePercentageMoves) {
    ASSERT_EQ(log->StartReading(7, "ME"), 0);
    CVaultLogEntry e;
    ASSERT_EQ(log->ReadNext(&e), 0);
    EXPECT_EQ(Describe(e), "1 #0");
    std::vector<int> progress;
    EXPECT_EQ(ReadAll(&progress), std::vector<std::string>(after7.begin(), after7.end()));
    ASSERT_FALSE(progress.empty());
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
    EXPECT_LE(progress.back(), 100);
    EXPECT_EQ(log->ReadNext(&e), DAL_ERROR);  // stays at the end until the session ends
    EXPECT_TRUE(log->IsReading());
    EXPECT_EQ(log->EndSession(nullptr), 0);
    EXPECT_EQ(log->ReadNext(&e), DAL_ERROR);
}

TEST_F(TxLogReadTest, ReadingSeesOnlyWhatWasThereAtTheStart) {
    ASSERT_EQ(log->StartReading(7, "ME"), 0);
    int32_t number = 0;
    EXPECT_EQ(log->BeginSession(&number), 0);  // while reading: the read number
    EXPECT_EQ(number, 8);
    ASSERT_EQ(Change(10, "LATE", 30), 0);
    EXPECT_EQ(ReadAll(), after7);
    EXPECT_EQ(log->EndSession(&number), 0);
    EXPECT_EQ(number, 8);
    EXPECT_EQ(ReadAfter(8, "ME"), std::vector<std::string>{"10 LATE"});
}

TEST_F(TxLogTest, ChangesOfOneRecordAndTypeComeInTheOrderOfTheirTimes) {
    // kBase ends in a zero byte: offsets 255 and 256 differ in the low byte
    // the other way round from the times.
    ASSERT_EQ(Change(11, "A", 256), 0);
    ASSERT_EQ(Change(11, "A", 255), 0);
    ASSERT_EQ(Change(11, "A", 1), 0);
    ASSERT_EQ(log->StartReading(0, "ME"), 0);
    std::vector<uint32_t> times;
    CVaultLogEntry e;
    while (log->ReadNext(&e) == 0)
        if (e.GetCode() == 11) times.push_back(e.GetTime().GetValue());
    EXPECT_EQ(times, (std::vector<uint32_t>{At(1).GetValue(), At(255).GetValue(), At(256).GetValue()}));
}

TEST_F(TxLogTest, ReadingAfterATime) {
    ASSERT_EQ(Change(10, "A", 10), 0);
    ASSERT_EQ(Change(10, "B", 20), 0);
    ASSERT_EQ(Change(11, "C", 30), 0);
    ASSERT_EQ(Change(11, "A", 40), 0);
    clock.SetUnixSeconds(kBase + 100);
    ASSERT_EQ(log->StartReadingAfter(At(20), "ME"), 0);
    EXPECT_EQ(ReadAll(), (std::vector<std::string>{"11 A", "10 B", "11 C"}));
    ASSERT_EQ(log->EndSession(nullptr), 0);
    ASSERT_EQ(log->StartReadingAfter(At(41), "ME"), 0);
    EXPECT_EQ(ReadAll(), std::vector<std::string>{});
}

TEST_F(TxLogTest, ChangesInsideTheReadersOwnSessionTextAreFlagged) {
    ASSERT_EQ(Change(10, "BEFORE", 50), 0);
    ASSERT_EQ(log->SetSessionText("ZZZ"), 0);
    ASSERT_EQ(Change(10, "OTHER", 5), 0);  // another reader's session
    ASSERT_EQ(log->EndSessionText(), 0);
    clock.SetUnixSeconds(kBase + 50);
    ASSERT_EQ(log->SetSessionText("SYNCX"), 0);
    ASSERT_EQ(Change(10, "MINE1", 5), 0);  // applied changes keep their own, older, times
    ASSERT_EQ(Change(11, "MINE2", 6), 0);
    ASSERT_EQ(log->EndSessionText(), 0);
    ASSERT_EQ(Change(10, "LATER", 60), 0);
    clock.SetUnixSeconds(kBase + 100);

    EXPECT_EQ(ReadAfter(0, "SYNCX"),
              (std::vector<std::string>{"10 BEFORE", "10 LATER", "10 MINE1 own", "11 MINE2 own", "10 OTHER"}));
    EXPECT_EQ(ReadAfter(0, "ZZZ"),
              (std::vector<std::string>{"10 BEFORE", "10 LATER", "10 MINE1", "11 MINE2", "10 OTHER own"}));
    // After a time: inside the reader's own window older times do not end the scan.
    ASSERT_EQ(log->StartReadingAfter(At(40), "SYNCX"), 0);
    EXPECT_EQ(ReadAll(), (std::vector<std::string>{"10 LATER", "10 MINE1 own", "11 MINE2 own"}));
    ASSERT_EQ(log->EndSession(nullptr), 0);
    ASSERT_EQ(log->StartReadingAfter(At(40), "NOBODY"), 0);
    EXPECT_EQ(ReadAll(), std::vector<std::string>{"10 LATER"});
    ASSERT_EQ(log->EndSession(nullptr), 0);

    // A closing text without an opening one writes nothing.
    const size_t before = RawRecords().size();
    EXPECT_EQ(log->EndSessionText(), 0);
    EXPECT_EQ(RawRecords().size(), before);
}

TEST_F(TxLogTest, CondenseKeepsTheLatestEntryOfEachKind) {
    log->SetFieldMap(1, {101, 102, 103, 104});
    ASSERT_EQ(Change(10, "A", 1), 0);       // 1: replaced by 4
    ASSERT_EQ(Change(13, "A", 1, 101), 0);  // 2: bits 101, 102; 101 is newer in 3
    ASSERT_EQ(Change(13, "A", 1, 102), 0);
    ASSERT_EQ(Change(13, "A", 2, 101), 0);  // 3
    ASSERT_EQ(Change(12, "A", 3), 0);       // 4
    ASSERT_EQ(Link(14, "A", "X", 1), 0);    // 5: replaced by 6
    ASSERT_EQ(Link(14, "A", "X", 4), 0);    // 6
    ASSERT_EQ(Link(15, "A", "Y", 2), 0);    // 7
    ASSERT_EQ(Change(13, "A", 1, 104), 0);  // 8: replaced by 9, nothing left
    ASSERT_EQ(Change(13, "A", 5, 104), 0);  // 9
    ASSERT_EQ(Change(10, "B", 1), 0);       // 10: another record
    ASSERT_EQ(Change(12, "B", 0), 0);       // 11: older
    ASSERT_EQ(Change(10, "A", 3), 0);       // 12: the same time as 4, written later: wins

    std::vector<std::string> got;
    EXPECT_EQ(log->CondenseRecord(1, "A", &got, Collect), 0);
    EXPECT_EQ(got, (std::vector<std::string>{"10 A", "13 A f101", "13 A f102", "13 A f104", "14 A X", "15 A Y"}));
    // The purge reaches the file with the log's next operation.
    ASSERT_EQ(log->ApplyDeferredPurge(), 0);
    const std::vector<Raw> raw = RawRecords();
    ASSERT_EQ(raw.size(), 12u);
    const bool deleted[] = {true, false, false, true, true, false, false, true, false, false, false, false};
    for (size_t i = 0; i < raw.size(); ++i) EXPECT_EQ(raw[i].deleted, deleted[i]) << "record " << i + 1;
    EXPECT_EQ(static_cast<uint8_t>(raw[1].secondary[0]), 0x02);  // only 102 is left

    // Condensed again: the same result, nothing more to drop; B is untouched.
    got.clear();
    EXPECT_EQ(log->CondenseRecord(1, "A", &got, TakeOne), 0);
    EXPECT_EQ(got, std::vector<std::string>{"10 A"});
    got.clear();
    EXPECT_EQ(log->CondenseRecord(1, "B", &got, Collect), 0);
    EXPECT_EQ(got, std::vector<std::string>{"10 B"});
    ASSERT_EQ(log->ApplyDeferredPurge(), 0);
    EXPECT_TRUE(RawRecords()[10].deleted);
    EXPECT_EQ(log->CondenseRecord(0, "A", &got, Collect), DAL_BAD_LOG_ENTRY);
    got.clear();
    EXPECT_EQ(log->CondenseRecord(1, "NOPE", &got, Collect), 0);
    EXPECT_EQ(log->CondenseRecord(5, "A", &got, Collect), 0);
    EXPECT_TRUE(got.empty());
}

TEST_F(TxLogTest, EnumerateInEachOrder) {
    int32_t n = 0;
    ASSERT_EQ(log->BeginSession(&n), 0);
    ASSERT_EQ(Change(10, "B", 1), 0);
    ASSERT_EQ(log->SetSessionText("T1"), 0);
    ASSERT_EQ(Change(10, "A", 2), 0);
    ASSERT_EQ(log->EndSessionText(), 0);
    const std::vector<std::string> forward = {"2 #1", "10 B", "3 T1", "10 A own", "4 T1"};
    EXPECT_EQ(Enumerate(0), forward);
    EXPECT_EQ(Enumerate(1), std::vector<std::string>(forward.rbegin(), forward.rend()));
    EXPECT_EQ(Enumerate(2), (std::vector<std::string>{"2 #1", "3 T1", "4 T1", "10 A own", "10 B"}));
    EXPECT_EQ(Enumerate(3), std::vector<std::string>{});
    std::vector<std::string> one;
    EXPECT_EQ(log->EnumerateEntries(&one, TakeOne, 0), 0);
    EXPECT_EQ(one.size(), 1u);
}

// Markers 1, 2, 3 at times 100, 200, 300, each followed by one entry.
class TxLogCleanTest : public TxLogTest {
protected:
    void SetUp() override {
        TxLogTest::SetUp();
        for (int i = 1; i <= 3; ++i) {
            clock.SetUnixSeconds(kBase + 100 * i);
            int32_t n = 0;
            ASSERT_EQ(log->BeginSession(&n), 0);
            ASSERT_EQ(Change(10, ("E" + std::to_string(i)).c_str(), 100 * i + 10), 0);
        }
    }
    std::vector<std::string> All() { return Enumerate(0); }
};

TEST_F(TxLogCleanTest, PurgeBeforeATime) {
    struct Case {
        int64_t limit;
        std::vector<std::string> left;
    };
    const std::vector<std::string> all = {"2 #1", "10 E1", "2 #2", "10 E2", "2 #3", "10 E3"};
    const Case cases[] = {
        {50, all},
        {100, all},  // the first marker is not before the limit
        {250, {"2 #2", "10 E2", "2 #3", "10 E3"}},
        {1000, {"2 #3", "10 E3"}},
    };
    ASSERT_TRUE(log->Close());
    const std::string data = testkit::ReadFileBytes(Data()), index = testkit::ReadFileBytes(Index());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        log->Close();
        testkit::WriteFileBytes(Data(), data);
        testkit::WriteFileBytes(Index(), index);
        ASSERT_TRUE(log->Open(Data().c_str(), Index().c_str()));
        EXPECT_EQ(log->PurgeBefore(At(c.limit)), 0);
        EXPECT_EQ(All(), c.left);
        EXPECT_EQ(RawRecords().size(), c.left.size());  // packed
        EXPECT_EQ(Enumerate(2).size(), c.left.size());  // the index follows
    }
}

TEST_F(TxLogCleanTest, ClearKeepsTheNumbering) {
    EXPECT_EQ(log->Clear(), 0);
    EXPECT_EQ(All(), std::vector<std::string>{"2 #3"});
    int32_t n = 0;
    EXPECT_EQ(log->BeginSession(&n), 0);
    EXPECT_EQ(n, 4);
}

TEST_F(TxLogCleanTest, TruncateFromAMarker) {
    EXPECT_EQ(log->TruncateFrom(0), 0);  // no marker that low: nothing changes
    EXPECT_EQ(All().size(), 6u);
    EXPECT_EQ(log->TruncateFrom(7), 0);  // the last marker stays, what follows it goes
    EXPECT_EQ(All().size(), 5u);
    EXPECT_EQ(log->TruncateFrom(2), 0);
    EXPECT_EQ(All(), (std::vector<std::string>{"2 #1", "10 E1", "2 #2"}));
    EXPECT_EQ(Enumerate(2).size(), 3u);
}

TEST_F(TxLogTest, CompactKeepsTheOrderOfWritingAndTheMarkerNumbers) {
    // 1200 records changed twice each, in different orders, with a marker
    // every 100 changes: compaction keeps the later change of each, where it
    // was (and drops more than one batch of the earlier ones).
    std::vector<std::string> expected;
    int32_t marker = 0;
    for (int i = 0; i < 2400; ++i) {
        if (i % 100 == 0) {
            ASSERT_EQ(log->BeginSession(&marker), 0);
            expected.push_back("2 #" + std::to_string(marker));
        }
        const int record = i < 1200 ? (i * 7) % 1200 : ((i - 1200) * 13) % 1200;
        const std::string id = "R" + std::to_string(record);
        const int code = i < 1200 ? 10 : 12;
        ASSERT_EQ(Change(code, id.c_str(), i), 0);
        if (code == 12) expected.push_back("12 " + id);
    }
    ASSERT_EQ(RawRecords().size(), 2424u);
    EXPECT_EQ(log->Compact(), 0);
    EXPECT_FALSE(log->IsOpen());
    ASSERT_TRUE(log->Open(Data().c_str(), Index().c_str()));
    EXPECT_EQ(Enumerate(0), expected);
    EXPECT_EQ(RawRecords().size(), expected.size());
    EXPECT_EQ(log->LastMarkerNumber(), marker);
    EXPECT_EQ(Enumerate(2).size(), expected.size());
    // The last stretch reads as before.
    std::vector<std::string> tail;
    const auto from = std::find(expected.begin(), expected.end(), "2 #" + std::to_string(marker - 1));
    ASSERT_NE(from, expected.end());
    for (auto it = from + 1; it != expected.end(); ++it)
        if (it->rfind("2 #", 0) != 0) tail.push_back(*it);
    EXPECT_EQ(tail.size(), 200u);
    std::sort(tail.begin(), tail.end());
    std::vector<std::string> got = ReadAfter(marker - 1, "ME");
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, tail);
}

TEST_F(TxLogTest, MaintainRebuildsAMissingIndexPurgesAndCompacts) {
    clock.SetUnixSeconds(kBase + 10);
    int32_t n = 0;
    ASSERT_EQ(log->BeginSession(&n), 0);
    ASSERT_EQ(Change(10, "A", 11), 0);
    ASSERT_EQ(Change(12, "A", 12), 0);
    clock.SetUnixSeconds(kBase + 20);
    ASSERT_EQ(log->BeginSession(&n), 0);
    ASSERT_EQ(Change(10, "B", 21), 0);
    ASSERT_EQ(Change(12, "B", 22), 0);
    ASSERT_EQ(Change(12, "C", 23), 0);
    ASSERT_TRUE(log->Close());

    EXPECT_EQ(CTransactionLog::MaintainLog(engine, Data().c_str(), Index().c_str(), FALSE, FALSE, FALSE, At(0)), 0);
    std::filesystem::remove(Index());
    EXPECT_EQ(CTransactionLog::MaintainLog(engine, Data().c_str(), Index().c_str(), FALSE, TRUE, TRUE, At(25)), 0);
    ASSERT_TRUE(log->Open(Data().c_str(), Index().c_str()));
    EXPECT_EQ(Enumerate(0), (std::vector<std::string>{"2 #2", "12 B", "12 C"}));
    EXPECT_EQ(Enumerate(2), (std::vector<std::string>{"2 #2", "12 B", "12 C"}));
    EXPECT_EQ(RawRecords().size(), 3u);
    log->Close();
    // A damaged index file is replaced too.
    testkit::WriteFileBytes(Index(), std::string(700, 'x'));
    EXPECT_EQ(CTransactionLog::MaintainLog(engine, Data().c_str(), Index().c_str(), TRUE, FALSE, FALSE, At(0)), 0);
    ASSERT_TRUE(log->Open(Data().c_str(), Index().c_str()));
    EXPECT_EQ(Enumerate(2).size(), 3u);
    log->Close();
    std::filesystem::remove(Data());
    EXPECT_EQ(CTransactionLog::MaintainLog(engine, Data().c_str(), Index().c_str(), TRUE, FALSE, FALSE, At(0)),
              DAL_FAILED);
}

TEST_F(TxLogTest, AppendsWithTheIndexClosedReachItWhenItIsRebuilt) {
    ASSERT_EQ(Change(10, "A", 1), 0);
    EXPECT_EQ(log->CloseIndex(), 0);
    ASSERT_EQ(Change(10, "B", 2), 0);
    ASSERT_EQ(Change(12, "A", 3), 0);
    std::vector<std::string> got;
    EXPECT_EQ(log->CondenseRecord(1, "A", &got, Collect), DAL_ERROR);  // needs the tag
    EXPECT_EQ(Enumerate(0), (std::vector<std::string>{"10 A", "10 B", "12 A"}));
    EXPECT_TRUE(log->ReopenAndReindex());
    EXPECT_EQ(Enumerate(2), (std::vector<std::string>{"10 A", "12 A", "10 B"}));
    EXPECT_EQ(log->CondenseRecord(1, "A", &got, Collect), 0);
    EXPECT_EQ(got, std::vector<std::string>{"12 A"});
}

TEST_F(TxLogTest, OpenRefusesAnotherLayout) {
    ASSERT_TRUE(log->Close());
    const std::string other = File("o.tdb");
    {
        xbase::Engine e;
        auto f = xbase::DataFile::Create(e, other,
                                         {{"GROUP", 'C', 1, 0},
                                          {"TYPE", 'C', 1, 0},
                                          {"TIME", 'C', 4, 0},
                                          {"UNIQUE_ID", 'C', 12, 0},
                                          {"SECONDARY", 'C', 11, 0}});
        ASSERT_NE(f, nullptr);
        f->Close();
    }
    EXPECT_FALSE(log->Open(other.c_str(), File("o.tdx").c_str()));
    EXPECT_FALSE(log->IsOpen());
    EXPECT_TRUE(log->Open(Data().c_str(), Index().c_str()));
    EXPECT_EQ(log->SecondaryLength(), 24);
    EXPECT_EQ(log->ChangeBits(), 192);
    ASSERT_TRUE(log->Close());
    ASSERT_TRUE(log->Create(Data().c_str(), Index().c_str(), 130));  // over the old pair
    EXPECT_EQ(log->SecondaryLength(), 17);
    EXPECT_EQ(log->ChangeBits(), 130);
}

TEST_F(TxLogTest, RebuildCarriesFieldBitsToTheNewLayout) {
    log->SetFieldMap(1, {101, 102, 103});
    ASSERT_EQ(Change(13, "A", 1, 101), 0);
    ASSERT_EQ(Change(13, "A", 1, 103), 0);
    ASSERT_EQ(Change(13, "B", 2, 102), 0);  // its field goes away
    ASSERT_EQ(Change(33, "E", 3, 40), 0);   // a group without a position map
    ASSERT_EQ(log->SetSessionText("S"), 0);
    ASSERT_EQ(Change(10, "C", 4), 0);
    ASSERT_EQ(log->EndSessionText(), 0);

    CFieldPositionMaps identity;
    identity.SetMap(1, {0, 1, 2});
    EXPECT_TRUE(log->Rebuild(96, identity));
    EXPECT_TRUE(log->Rebuild(96, CFieldPositionMaps()));
    EXPECT_EQ(log->SecondaryLength(), 24);

    CFieldPositionMaps maps;
    maps.SetMap(1, {1, -1, 0});  // 101 moves to position 1, 102 goes, 103 moves to 0
    ASSERT_TRUE(log->Rebuild(140, maps));
    EXPECT_TRUE(log->IsOpen());
    EXPECT_EQ(log->SecondaryLength(), 18);
    log->SetFieldMap(1, {103, 101});
    EXPECT_EQ(Enumerate(0), (std::vector<std::string>{"13 A f103", "13 A f101", "33 E f40", "3 S", "10 C own", "4 S"}));
    EXPECT_EQ(Enumerate(2).size(), 6u);
    std::vector<std::string> leftovers;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        leftovers.push_back(entry.path().filename().string());
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<std::string>{"t.tdb", "t.tdx"}));
}

TEST_F(TxLogTest, AReaderInAnotherProcessSeesAppendedEntries) {
    testkit::ChildProcess child(testkit::BinaryPath("txlog_child"));
    ASSERT_EQ(child.Send("open " + Data() + " " + Index()), "1");
    ASSERT_EQ(Change(10, "P1", 1), 0);
    ASSERT_EQ(Change(11, "P2", 2), 0);
    const auto seen = [](int code, const char* id) { return " " + std::to_string(code) + ":" + Id(id) + ":0:0"; };
    EXPECT_EQ(child.Send("read 0 CHILD"), "1" + seen(10, "P1") + seen(11, "P2"));
    ASSERT_EQ(Change(12, "P3", 3), 0);
    EXPECT_EQ(child.Send("log 20 C1"), "0");
    EXPECT_EQ(child.Send("read 1 CHILD"), "2" + seen(12, "P3") + seen(20, "C1"));
    EXPECT_EQ(ReadAfter(0, "ME"), (std::vector<std::string>{"10 P1", "11 P2", "12 P3", "20 C1"}));
    std::vector<std::string> got;
    EXPECT_EQ(log->CondenseRecord(2, "C1", &got, Collect), 0);  // the child's entry is in the shared index
    EXPECT_EQ(got, std::vector<std::string>{"20 C1"});
    EXPECT_EQ(child.Send("close"), "1");
}

TEST_F(TxLogTest, AFailedAppendOnAFullDiskLeavesTheLogReadable) {
    log->SetFieldMap(1, {101});
    ASSERT_EQ(Change(10, "OK1", 1), 0);
    ASSERT_EQ(Change(13, "OK1", 2, 101), 0);  // pending

    // The disk fills up: the pending entry cannot be written, so neither is
    // the next one, and the caller hears of it.
    win32::WriteFault full;
    full.nth = 1;
    full.sticky = true;
    full.path_suffix = ".tdb";
    win32::InjectWriteFault(full);
    EXPECT_EQ(Change(10, "LOST", 3), DAL_ERROR);
    EXPECT_EQ(log->StartReading(0, "ME"), DAL_ERROR);  // its marker cannot be written
    EXPECT_FALSE(log->IsReading());
    EXPECT_EQ(log->SetSessionText("S"), DAL_ERROR);
    EXPECT_FALSE(log->IsSessionTextActive());
    win32::ClearWriteFault();
    EXPECT_EQ(LiveRecords().size(), 1u);

    // Only the header write fails: the record's bytes reach the file but it
    // does not count, and the next append takes its place.
    win32::WriteFault header;
    header.nth = 2;
    header.path_suffix = ".tdb";
    win32::InjectWriteFault(header);
    // The pending entry goes first and fails that way, so this one is not written.
    EXPECT_EQ(Change(10, "HALF", 4), DAL_ERROR);
    win32::ClearWriteFault();
    // Another process reads only whole entries, and its marker takes the place.
    testkit::ChildProcess child(testkit::BinaryPath("txlog_child"));
    ASSERT_EQ(child.Send("open " + Data() + " " + Index()), "1");
    EXPECT_EQ(child.Send("read 0 CHILD"), "1 10:" + Id("OK1") + ":0:0");
    EXPECT_EQ(Change(11, "OK2", 5), 0);

    const std::vector<Raw> live = LiveRecords();
    ASSERT_EQ(live.size(), 4u);
    EXPECT_EQ(live[1].group, 'A');
    EXPECT_EQ(live[2].type, 3);
    EXPECT_EQ(live[3].id, Id("OK2"));
    EXPECT_EQ(ReadAfter(0, "ME"), (std::vector<std::string>{"10 OK1", "13 OK1 f101", "11 OK2"}));
    EXPECT_EQ(Enumerate(2).size(), 5u);  // with the markers of the two reads
}

// A batch's entries reach the file as one engine operation: with any one
// write of it failing, or the disk full from that write on, either every
// entry of the batch is there or none is, and the log reads on.
TEST_F(TxLogTest, ABatchIsWrittenWholeOrNotAtAll) {
    log->SetFieldMap(1, {101, 102});
    ASSERT_EQ(Change(10, "BEFORE", 0), 0);
    int failures = 0;
    for (const bool sticky : {false, true}) {
        for (uint64_t nth = 1;; ++nth) {
            SCOPED_TRACE("write " + std::to_string(nth) + (sticky ? " and on" : ""));
            const size_t before = LiveRecords().size();
            ASSERT_EQ(log->BeginBatch(), 0);
            for (int i = 0; i < 30; ++i) {
                const std::string id = "R" + std::to_string(nth) + "-" + std::to_string(i);
                ASSERT_EQ(Change(10, id.c_str(), 1), 0);
                ASSERT_EQ(Change(13, id.c_str(), 1, 101 + i % 2), 0);  // pending, then part of the batch
            }
            EXPECT_EQ(LiveRecords().size(), before);  // nothing before the batch ends
            win32::WriteFault fault;
            fault.nth = nth;
            fault.sticky = sticky;
            win32::InjectWriteFault(fault);
            const int status = log->EndBatch(VAULT_BATCH_WRITE);
            const bool reached = win32::CountedWrites() >= nth;
            win32::ClearWriteFault();
            const size_t after = LiveRecords().size();
            if (status == 0) {
                EXPECT_EQ(after, before + 60);
            } else {
                ++failures;
                EXPECT_EQ(after, before);
            }
            EXPECT_EQ(log->BatchDepth(), 0);
            if (!reached || HasFailure()) break;
        }
    }
    EXPECT_GT(failures, 1);
    ASSERT_EQ(Change(10, "AFTER", 2), 0);
    const std::vector<std::string> read = ReadAfter(0, "ME");
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.front(), "10 AFTER");
}

// How a batch ends: dropped, written (nested levels join the outer one), held
// for the database's write batch until it writes them, and taken back.
TEST_F(TxLogTest, BatchesEndAsAskedAndTheLastCanBeTakenBack) {
    ASSERT_EQ(log->BeginBatch(), 0);
    ASSERT_EQ(Change(10, "DROPPED", 1), 0);
    ASSERT_EQ(log->EndBatch(VAULT_BATCH_DROP), 0);
    EXPECT_TRUE(LiveRecords().empty());

    ASSERT_EQ(log->BeginBatch(), 0);
    ASSERT_EQ(Change(10, "OUTER", 1), 0);
    ASSERT_EQ(log->BeginBatch(), 0);
    ASSERT_EQ(Change(10, "INNER", 1), 0);
    ASSERT_EQ(log->EndBatch(VAULT_BATCH_WITH_RECORDS), 0);  // joins the open outer level
    ASSERT_EQ(log->BeginBatch(), 0);
    ASSERT_EQ(Change(10, "GONE", 1), 0);
    ASSERT_EQ(log->EndBatch(VAULT_BATCH_DROP), 0);  // only its own entries go
    EXPECT_TRUE(LiveRecords().empty());
    ASSERT_EQ(log->EndBatch(VAULT_BATCH_WRITE), 0);
    std::vector<Raw> live = LiveRecords();
    ASSERT_EQ(live.size(), 2u);
    EXPECT_EQ(live[0].id, Id("OUTER"));
    EXPECT_EQ(live[1].id, Id("INNER"));

    // A record change the driver refused after its entries were written.
    ASSERT_EQ(log->BeginBatch(), 0);
    ASSERT_EQ(Change(12, "REFUSED", 2), 0);
    ASSERT_EQ(log->EndBatch(VAULT_BATCH_WRITE), 0);
    EXPECT_EQ(LiveRecords().size(), 3u);
    EXPECT_EQ(log->TakeBackBatch(), 0);
    EXPECT_EQ(LiveRecords().size(), 2u);
    EXPECT_EQ(log->TakeBackBatch(), 0);  // nothing more to take back
    EXPECT_EQ(LiveRecords().size(), 2u);

    // Held for the write batch: nothing reaches the file until it flushes;
    // a refused pooled record takes its held entries back.
    ASSERT_EQ(log->HoldForWriteBatch(true), 0);
    for (const char* id : {"POOL1", "POOL2", "REFUSED2"}) {
        ASSERT_EQ(log->BeginBatch(), 0);
        ASSERT_EQ(Change(10, id, 3), 0);
        ASSERT_EQ(log->EndBatch(VAULT_BATCH_WITH_RECORDS), 0);
    }
    EXPECT_EQ(log->TakeBackBatch(), 0);
    EXPECT_EQ(log->HeldCount(), 2);
    EXPECT_EQ(LiveRecords().size(), 2u);
    ASSERT_EQ(log->WriteHeld(), 0);
    EXPECT_EQ(LiveRecords().size(), 4u);
    // An entry written outside a batch writes what is held before it.
    ASSERT_EQ(log->BeginBatch(), 0);
    ASSERT_EQ(Change(10, "POOL3", 4), 0);
    ASSERT_EQ(log->EndBatch(VAULT_BATCH_WITH_RECORDS), 0);
    ASSERT_EQ(Change(10, "DIRECT", 5), 0);
    ASSERT_EQ(log->HoldForWriteBatch(false), 0);
    live = LiveRecords();
    ASSERT_EQ(live.size(), 6u);
    EXPECT_EQ(live[4].id, Id("POOL3"));
    EXPECT_EQ(live[5].id, Id("DIRECT"));
    EXPECT_EQ(log->EndBatch(VAULT_BATCH_WRITE), DAL_ERROR);  // no batch open
}

// A run of condensings (a send condenses every record it sends) writes
// nothing; its purges go together, in one engine operation, before the log's
// next operation reads the file.
TEST_F(TxLogTest, ARunOfCondensingsPurgesInOneOperation) {
    constexpr int kRecords = 40;
    for (int r = 0; r < kRecords; ++r) {
        const std::string id = "C" + std::to_string(r);
        ASSERT_EQ(Change(10, id.c_str(), 1), 0);
        ASSERT_EQ(Change(11, id.c_str(), 2), 0);  // outweighs the add
    }
    win32::WriteFault counting;
    counting.nth = 1'000'000;
    counting.path_suffix = ".tdb";
    win32::InjectWriteFault(counting);
    for (int r = 0; r < kRecords; ++r) {
        std::vector<std::string> got;
        const std::string id = "C" + std::to_string(r);
        ASSERT_EQ(log->CondenseRecord(1, id.c_str(), &got, Collect), 0);
        EXPECT_EQ(got, std::vector<std::string>{"11 " + id});
    }
    EXPECT_EQ(win32::CountedWrites(), 0u);
    win32::ClearWriteFault();
    EXPECT_EQ(ReadAfter(0, "ME").size(), static_cast<size_t>(kRecords));
    EXPECT_EQ(LiveRecords().size(), static_cast<size_t>(kRecords) + 1);  // and the read's marker
}

}  // namespace
