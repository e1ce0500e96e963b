// Mapped reads of a data file: what other processes write, append and cut
// shows in them, a cut waits for them, and no read touches the file past its end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "data_io.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "xbase/data_file.h"

namespace {

using xbase::DataFile;
using xbase::Engine;
using xbase::MappedReadScope;

// Wide records: a megabyte of appends is about a thousand of them.
const std::vector<xbase::FieldSpec> kFields = {{"WHO", 'C', 8, 0},    {"COUNTER", 'N', 10, 0}, {"PAD1", 'C', 250, 0},
                                               {"PAD2", 'C', 250, 0}, {"PAD3", 'C', 250, 0},   {"PAD4", 'C', 250, 0}};
constexpr int32_t kRecords = 20;

std::string Error(int rc) { return "error " + std::to_string(rc); }

class DataMapTest : public testkit::TempDirTest {
protected:
    void SetUp() override { MakeTable("t.dbf"); }

    // A table of kRecords records, counters 1..kRecords.
    void MakeTable(const std::string& name) {
        path = File(name);
        file.reset();
        file = DataFile::Create(engine, path, kFields);
        ASSERT_TRUE(file);
        for (int32_t i = 1; i <= kRecords; ++i) {
            file->AppendStart();
            file->Blank();
            file->AssignLong(*file->FieldByName("COUNTER"), i);
            ASSERT_EQ(file->Append(), 0);
        }
    }

    // Record n's counter as `f` reads it ("deleted " first for a deleted
    // record), or the engine's answer.
    static std::string Get(DataFile& f, int32_t recno) {
        const int rc = f.Go(recno);
        if (rc != 0) return Error(rc);
        return std::string(f.Deleted() ? "deleted " : "") + std::to_string(f.AsLong(*f.FieldByName("COUNTER")));
    }

    std::unique_ptr<testkit::ChildProcess> StartChild() {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("xbase_child"));
        EXPECT_EQ(child->Send("open " + path), "ok");
        return child;
    }

    Engine engine;
    std::string path;
    std::unique_ptr<DataFile> file;
};

TEST_F(DataMapTest, AnotherProcesssChangesShowInsideOneScope) {
    auto child = StartChild();
    MappedReadScope mapped(file.get());
    ASSERT_EQ(Get(*file, kRecords), "20");
    const struct {
        const char* what;
        const char* command;
        int32_t recno;
        const char* expected;
    } changes[] = {
        {"a rewritten record", "edit 3 77", 3, "77"},
        {"a deleted record", "edit 4 delete", 4, "deleted 4"},
        {"a record appended just past the view", "appendmany 1 500", kRecords + 1, "500"},
        {"records appended far past the view", "appendmany 1500 1000", kRecords + 1501, "2499"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(child->Send(c.command), "0");
        EXPECT_EQ(Get(*file, c.recno), c.expected);
    }
}

TEST_F(DataMapTest, FarGrowthIsMappedAgainAndRunsAcrossTheOldEndReadWhole) {
    auto child = StartChild();
    { MappedReadScope mapped(file.get()); }  // the view has the file's first size
    ASSERT_EQ(child->Send("appendmany 1500 21"), "0");
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "a scope that maps the grown file" : "the next scope, on the same view");
        MappedReadScope mapped(file.get());
        EXPECT_EQ(file->RecordCount(), kRecords + 1500);
        const int32_t first = kRecords - 4;
        const int32_t count = 10;
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * static_cast<size_t>(file->RecordWidth()));
        ASSERT_EQ(file->ReadRecords(first, count, bytes.data()), 0);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(file->GoRead(first + i, bytes.data() + static_cast<size_t>(i) * file->RecordWidth()), 0);
            EXPECT_EQ(file->AsLong(*file->FieldByName("COUNTER")), first + i);
        }
        EXPECT_EQ(Get(*file, kRecords + 1500), "1520");
    }
}

// A cut by this process while another one reads mapped waits for that
// scope to end; the reader still has every record it was reading meanwhile,
// and afterwards is told that the cut ones are gone.
TEST_F(DataMapTest, CutsWaitForAnotherProcesssMappedReads) {
    // A record past the cut is a failed read for a handle whose count is
    // older than the cut, as without the mapping.
    const std::string gone = Error(xbase::kErrRead);
    const struct {
        const char* what;
        std::function<int(DataFile&, const std::string&)> cut;
        std::string during;  // record 20 while the cut waits
        std::string tenth;   // record 10 afterwards
    } cuts[] = {
        {"zap", [](DataFile& f, const std::string&) { return f.Zap(11, kRecords); }, "20", "10"},
        {"pack",
         [](DataFile& f, const std::string&) {
             if (f.Go(kRecords) != 0) return -100;
             f.Delete();
             if (f.Write() != 0) return -101;
             return f.Pack();
         },
         "deleted 20", "10"},
        {"replacing the file",
         [](DataFile&, const std::string& path) {
             Engine other;
             other.settings().protect_existing = false;
             return DataFile::Create(other, path, kFields) ? 0 : other.error();
         },
         "20", gone},
    };
    for (const auto& c : cuts) {
        SCOPED_TRACE(c.what);
        MakeTable(std::string(c.what).substr(0, 3) + ".dbf");
        auto child = StartChild();
        ASSERT_EQ(child->Send("mapbegin"), "ok");
        ASSERT_EQ(child->Send("get 20"), "20");
        std::string during;
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            during = child->Send("get 20");
            (void)child->Send("mapend");
        });
        const auto start = std::chrono::steady_clock::now();
        const int rc = c.cut(*file, path);
        const auto waited = std::chrono::steady_clock::now() - start;
        reader.join();
        EXPECT_EQ(rc, 0);
        EXPECT_GE(waited, std::chrono::milliseconds(90));
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(child->Send("mapbegin"), "ok");
        EXPECT_EQ(child->Send("get 20"), gone);
        EXPECT_EQ(child->Send("get 10"), c.tenth);
        EXPECT_EQ(child->Send("mapend"), "ok");
    }
}

TEST_F(DataMapTest, EmptyTableAndALastRecordEndingTheFile) {
    MakeTable("empty.dbf");
    ASSERT_EQ(file->Zap(1, kRecords), 0);
    {
        MappedReadScope mapped(file.get());
        EXPECT_EQ(file->RecordCount(), 0);
        EXPECT_EQ(file->Top(), xbase::kEof);
        EXPECT_EQ(Get(*file, 1), Error(xbase::kErrRecordNumber));
    }
    // Without the end-of-file byte the last record's end is the view's end.
    MakeTable("noend.dbf");
    const uint64_t end = static_cast<uint64_t>(file->HeaderLength()) +
                         static_cast<uint64_t>(kRecords) * static_cast<uint64_t>(file->RecordWidth());
    file.reset();
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(end)), 0);
    file = DataFile::Open(engine, path);
    ASSERT_TRUE(file);
    MappedReadScope mapped(file.get());
    EXPECT_EQ(Get(*file, kRecords), "20");
    EXPECT_EQ(Get(*file, kRecords + 1), Error(xbase::kErrRecordNumber));
}

// Records handed out of the view itself: the stored bytes, only the records
// the view holds, and another process's writes as they land.
TEST_F(DataMapTest, MappedRecordsAreTheViewsOwnBytes) {
    const size_t w = static_cast<size_t>(file->RecordWidth());
    int32_t n = -1;
    EXPECT_EQ(file->MappedRecords(1, 5, &n), nullptr) << "outside a scope";
    EXPECT_EQ(n, 0);
    auto child = StartChild();
    MappedReadScope mapped(file.get());
    const struct {
        const char* what;
        int32_t first, wanted, count;
    } spans[] = {
        {"the whole table", 1, kRecords, kRecords}, {"a span cut at the last record", 15, 10, 6},
        {"the last record", kRecords, 1, 1},        {"no record 0", 0, 3, 0},
        {"none past the last", kRecords + 1, 1, 0}, {"none wanted", 3, 0, 0},
    };
    for (const auto& s : spans) {
        SCOPED_TRACE(s.what);
        const uint8_t* bytes = file->MappedRecords(s.first, s.wanted, &n);
        EXPECT_EQ(n, s.count);
        EXPECT_EQ(bytes == nullptr, s.count == 0);
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(file->Go(s.first + i), 0);
            EXPECT_EQ(std::memcmp(bytes + static_cast<size_t>(i) * w, file->Record(), w), 0) << s.first + i;
        }
    }
    const uint8_t* bytes = file->MappedRecords(1, kRecords, &n);
    ASSERT_EQ(n, kRecords);
    ASSERT_EQ(child->Send("edit 3 77"), "0");
    ASSERT_EQ(child->Send("edit 4 delete"), "0");
    EXPECT_EQ(bytes[3 * w], '*');
    ASSERT_EQ(file->GoRead(3, bytes + 2 * w), 0);
    EXPECT_EQ(file->AsLong(*file->FieldByName("COUNTER")), 77);
    // A record appended past the view is read as before.
    ASSERT_EQ(child->Send("appendmany 1 500"), "0");
    EXPECT_EQ(file->RecordCount(), kRecords + 1);
    EXPECT_EQ(file->MappedRecords(kRecords, 2, &n), bytes + static_cast<size_t>(kRecords - 1) * w);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(file->MappedRecords(kRecords + 1, 1, &n), nullptr);
    EXPECT_EQ(Get(*file, kRecords + 1), "500");
}

// Appends this handle still buffers are not in the file, so not in the view;
// a last record that ends the file without its end byte is.
TEST_F(DataMapTest, MappedRecordsLeaveOutBufferedAppendsAndReachTheFilesEnd) {
    engine.settings().write_buffering = true;
    ASSERT_EQ(file->LockAppend(), 0);
    for (int32_t i = 1; i <= 3; ++i) {
        file->AppendStart();
        file->Blank();
        ASSERT_EQ(file->Append(), 0);
    }
    int32_t n = -1;
    {
        MappedReadScope mapped(file.get());
        EXPECT_EQ(file->RecordCount(), kRecords + 3);
        EXPECT_NE(file->MappedRecords(kRecords - 1, 10, &n), nullptr);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(file->MappedRecords(kRecords + 1, 2, &n), nullptr);
        EXPECT_EQ(n, 0);
    }
    ASSERT_EQ(file->UnlockAppend(), 0);
    engine.settings().write_buffering = false;
    const uint64_t end = static_cast<uint64_t>(file->HeaderLength()) +
                         static_cast<uint64_t>(kRecords + 3) * static_cast<uint64_t>(file->RecordWidth());
    file.reset();
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(end)), 0);
    file = DataFile::Open(engine, path);
    ASSERT_TRUE(file);
    MappedReadScope mapped(file.get());
    EXPECT_NE(file->MappedRecords(kRecords + 3, 1, &n), nullptr);
    EXPECT_EQ(n, 1);
}

// The file underneath: a read inside a scope past the file's end (learned
// when the scope began, or lowered by this handle's own cut) is a failed
// read, as without the mapping; never a touch of a page past the end, nor
// by a prefetch hint after another handle's cut.
TEST(DataMapIoTest, ReadsPastTheEndFailWithoutTouchingTheView) {
    testkit::TempDir dir;
    const std::string path = dir.File("io.bin");
    xbase::detail::FileIo io;
    ASSERT_EQ(io.Create(path, true), 0);
    {
        // An empty file has no view: reads fail, as they do without one, and
        // a prefetch hint has nothing to ask for.
        io.Prefetch(0, 100);
        io.BeginMappedReads();
        uint8_t b = 0;
        EXPECT_EQ(io.ReadAt(0, &b, 1), xbase::kErrRead);
        io.EndMappedReads();
    }
    constexpr size_t kSize = 3 * 65536 + 100;
    std::vector<uint8_t> pattern(kSize);
    for (size_t i = 0; i < kSize; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + i / 251);
    ASSERT_EQ(io.WriteAt(0, pattern.data(), kSize), 0);
    std::vector<uint8_t> got(200);
    auto matches = [&](uint64_t offset, size_t n) {
        return std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(n), pattern.begin() + offset);
    };

    io.BeginMappedReads();
    io.BeginMappedReads();  // scopes nest
    io.EndMappedReads();
    ASSERT_EQ(io.ReadAt(kSize - 100, got.data(), 100), 0);
    EXPECT_TRUE(matches(kSize - 100, 100));
    EXPECT_EQ(io.ReadAt(kSize - 99, got.data(), 100), xbase::kErrRead);
    // This handle's own cut inside the scope: the reads keep below the new end.
    ASSERT_EQ(io.Truncate(4096), 0);
    EXPECT_EQ(io.ReadAt(2 * 65536, got.data(), 10), xbase::kErrRead);
    ASSERT_EQ(io.ReadAt(4000, got.data(), 96), 0);
    EXPECT_TRUE(matches(4000, 96));
    io.EndMappedReads();

    // Another handle cuts between scopes: the next scope's size is the new one.
    ASSERT_EQ(io.WriteAt(0, pattern.data(), kSize), 0);
    {
        io.BeginMappedReads();
        ASSERT_EQ(io.ReadAt(2 * 65536, got.data(), 10), 0);
        io.EndMappedReads();
    }
    xbase::detail::FileIo other;
    ASSERT_EQ(other.Open(path), 0);
    ASSERT_EQ(other.Truncate(1000), 0);
    // Prefetch hints over the view touch nothing: the pages the cut took away
    // are passed over (a touch would end this process), as is what lies past
    // the view.
    io.Prefetch(0, kSize);
    io.Prefetch(2 * 65536, 5000);
    io.Prefetch(kSize + 4096, 100);
    io.BeginMappedReads();
    // While one handle reads mapped another reads through the file.
    other.BeginMappedReads();
    ASSERT_EQ(other.ReadAt(900, got.data(), 100), 0);
    EXPECT_TRUE(matches(900, 100));
    other.EndMappedReads();
    EXPECT_EQ(io.ReadAt(2 * 65536, got.data(), 10), xbase::kErrRead);
    EXPECT_EQ(io.ReadAt(901, got.data(), 100), xbase::kErrRead);
    ASSERT_EQ(io.ReadAt(900, got.data(), 100), 0);
    EXPECT_TRUE(matches(900, 100));
    io.EndMappedReads();
}

}  // namespace
