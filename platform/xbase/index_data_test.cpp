// Index files attached to data files: upkeep through the data file's
// operations, and tags shared by processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include <unistd.h>

#include "tag_check_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "xbase/collation.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace xbase {
namespace {

using testing::Difference;
using testing::Entry;
using testing::FromData;
using testing::Walk;

const std::vector<FieldSpec> kFields = {
    {"UNIQUE_ID", 'C', 12, 0}, {"PUB_STATUS", 'N', 1, 0}, {"NAME", 'C', 40, 0}, {"CITY", 'C', 20, 0}};

const std::vector<TagSpec> kTags = {
    {"01NAME", "UPPER(SUBSTR(NAME,1,70))-'\x1F'-UPPER(CITY)-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID", ".NOT.DELETED()"},
    {"09PRIVATE", "UNIQUE_ID", ".NOT.DELETED().AND.PUB_STATUS>1"},
    {"45RECID", "UNIQUE_ID", ".NOT.DELETED()"},
    {"46DEL_REC", "UNIQUE_ID", "DELETED()"},
    {"CITYDOWN", "CITY", "", false, true},
};

class IndexDataTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        data = DataFile::Create(engine, File("t.dbf"), kFields);
        ASSERT_TRUE(data) << engine.error();
    }
    int32_t Add(const std::string& id, int status, const std::string& name, const std::string& city) {
        RecordImage image = data->NewImage();
        ScopedImage use(*data, image);
        data->AppendStart();
        data->Blank();
        data->AssignText(*data->FieldByName("UNIQUE_ID"), id);
        data->AssignLong(*data->FieldByName("PUB_STATUS"), status);
        data->AssignText(*data->FieldByName("NAME"), name);
        data->AssignText(*data->FieldByName("CITY"), city);
        EXPECT_EQ(data->Append(), 0);
        return image.recno;
    }
    void CheckAll() {
        for (Tag* tag : index->Tags()) EXPECT_EQ(Difference(Walk(*tag), FromData(*tag, *data)), "") << tag->name();
    }
    Engine engine;
    std::unique_ptr<DataFile> data;
    std::unique_ptr<IndexFile> index;
};

TEST_F(IndexDataTest, AppendWriteDeleteRecallKeepTheTags) {
    Add("ID1", 1, "smith", "paris");
    Add("ID2", 2, "jones", "rome");
    index = IndexFile::Create(*data, File("t.cdx"), kTags);
    ASSERT_TRUE(index) << engine.error();
    Add("ID3", 3, "adams", "oslo");
    CheckAll();
    Tag* recid = index->TagByName("45RECID");
    Tag* deleted = index->TagByName("46DEL_REC");
    Tag* priv = index->TagByName("09PRIVATE");
    EXPECT_EQ(priv->Count(), 2);

    RecordImage image = data->NewImage();
    {
        ScopedImage use(*data, image);
        ASSERT_EQ(data->Go(2), 0);
        data->Delete();
        ASSERT_EQ(data->Write(), 0);
    }
    // The deleted record left the live tags and entered the deleted one.
    EXPECT_EQ(recid->Seek("ID2"), kSeekAfter);
    EXPECT_EQ(deleted->Seek("ID2"), kSeekFound);
    EXPECT_EQ(deleted->RecordNumber(), 2u);
    EXPECT_EQ(priv->Count(), 1);
    CheckAll();
    {
        ScopedImage use(*data, image);
        data->Recall();
        data->AssignText(*data->FieldByName("NAME"), "JONES-BAKER");
        data->AssignLong(*data->FieldByName("PUB_STATUS"), 1);
        ASSERT_EQ(data->Write(), 0);
    }
    EXPECT_EQ(recid->Seek("ID2"), kSeekFound);
    EXPECT_EQ(deleted->Count(), 0);
    EXPECT_EQ(priv->Count(), 1);
    CheckAll();

    // A pack renumbers the records: the tags are rebuilt.
    {
        ScopedImage use(*data, image);
        ASSERT_EQ(data->Go(1), 0);
        data->Delete();
        ASSERT_EQ(data->Write(), 0);
    }
    ASSERT_EQ(data->Pack(), 0);
    EXPECT_EQ(recid->Count(), 2);
    CheckAll();
    ASSERT_EQ(data->Zap(1, 1), 0);
    EXPECT_EQ(recid->Count(), 1);
    CheckAll();
}

TEST_F(IndexDataTest, ReopenReindexAndTagList) {
    for (int i = 0; i < 500; ++i) Add("ID" + std::to_string(i), 1 + i % 3, "name " + std::to_string(i * 7 % 100), "c");
    index = IndexFile::Create(*data, File("t.cdx"), kTags);
    ASSERT_TRUE(index);
    index.reset();
    index = IndexFile::Open(*data, File("t.cdx"));
    ASSERT_TRUE(index) << engine.error();
    const auto list = index->TagList();
    ASSERT_EQ(list.size(), kTags.size());
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].name, kTags[i].name == "CITYDOWN" ? "CITYDOWN" : kTags[i].name);
        EXPECT_EQ(list[i].key, kTags[i].key);
        EXPECT_EQ(list[i].filter, kTags[i].filter);
        EXPECT_EQ(list[i].descending, kTags[i].descending);
    }
    EXPECT_EQ(index->NextTag(nullptr), index->Tags()[0]);
    EXPECT_EQ(index->NextTag(index->Tags().back()), nullptr);
    EXPECT_EQ(index->Select("45recid"), index->Tags()[2]);
    EXPECT_EQ(index->Selected(), index->Tags()[2]);
    Add("LATE", 2, "zz", "zz");
    ASSERT_EQ(index->Reindex(), 0);
    CheckAll();
    // A data file that is closed leaves its index without records to read.
    data.reset();
    EXPECT_NE(index->Reindex(), 0);
}

// A reindex reads the records in spans: spans of records in the file, and a
// last one that ends in records write buffering still holds, keep every tag
// as the records say.
TEST_F(IndexDataTest, AReindexReadsTheRecordsWriteBufferingStillHolds) {
    for (int i = 0; i < 2000; ++i) Add("ID" + std::to_string(i), 1 + i % 3, "name " + std::to_string(i * 7), "c");
    index = IndexFile::Create(*data, File("t.cdx"), kTags);
    ASSERT_TRUE(index);
    engine.settings().sort_buffer_bytes = 64u << 10;  // spans of 64 KB
    engine.settings().write_buffering = true;
    ASSERT_EQ(data->LockAll(), 0);
    for (int i = 0; i < 60; ++i) Add("B" + std::to_string(i), 2, "held " + std::to_string(i), "b");
    ASSERT_EQ(index->Reindex(), 0);
    CheckAll();
    EXPECT_EQ(index->TagByName("45RECID")->Count(), 2060);
    EXPECT_EQ(index->TagByName("01NAME")->Seek("HELD 59"), kSeekFound);
    ASSERT_EQ(data->Flush(), 0);
    ASSERT_EQ(index->Flush(), 0);
    ASSERT_EQ(data->Unlock(), 0);
    engine.settings().write_buffering = false;
    CheckAll();
}

// ---- between processes -------------------------------------------------------------

TEST_F(IndexDataTest, AnotherProcessesWritesAreSeenAfterRefresh) {
    Add("A1", 1, "first", "x");
    index = IndexFile::Create(*data, File("t.cdx"), kTags);
    ASSERT_TRUE(index);
    Tag* names = index->TagByName("01NAME");
    ASSERT_EQ(names->Count(), 1);  // pages now cached
    const auto before = index->change_counter();

    testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
    ASSERT_EQ(child.Send("open " + File("t.dbf") + " " + File("t.cdx")), "ok");
    for (int i = 0; i < 300; ++i) ASSERT_EQ(child.Send("append other" + std::to_string(i)), "ok");

    ASSERT_EQ(index->Refresh(), 0);
    EXPECT_NE(index->change_counter(), before);
    EXPECT_EQ(names->Count(), 301);
    EXPECT_EQ(names->Seek("OTHER299"), kSeekFound);
    CheckAll();
    // And the other way round.
    Add("B1", 1, "mine", "y");
    EXPECT_EQ(child.Send("refresh"), "0");
    EXPECT_EQ(child.Send("count 01NAME"), "302");
}

TEST_F(IndexDataTest, BufferedWritesReachOtherProcessesAtTheFlush) {
    index = IndexFile::Create(*data, File("t.cdx"), kTags);
    ASSERT_TRUE(index);
    testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
    ASSERT_EQ(child.Send("open " + File("t.dbf") + " " + File("t.cdx")), "ok");
    ASSERT_EQ(child.Send("count 45RECID"), "0");
    engine.settings().write_buffering = true;
    ASSERT_EQ(data->LockAll(), 0);
    for (int i = 0; i < 200; ++i) Add("ID" + std::to_string(i), 1, "buffered", "x");
    CheckAll();  // this handle sees its own pages at once
    ASSERT_EQ(data->Flush(), 0);
    ASSERT_EQ(index->Flush(), 0);  // writes the held pages and lets the lock go
    ASSERT_EQ(data->Unlock(), 0);
    engine.settings().write_buffering = false;
    EXPECT_EQ(child.Send("refresh"), "0");
    EXPECT_EQ(child.Send("count 45RECID"), "200");
    EXPECT_EQ(child.Send("count 01NAME"), "200");
}

// With a cache of a few pages, most of a walk's pages leave the cache and
// are kept as bytes; another process's changes of those very pages are seen
// by the next walk, as if every page were read from the file again.
TEST_F(IndexDataTest, PagesKeptOutsideASmallCacheFollowAnotherProcessesChanges) {
    for (int i = 0; i < 600; ++i) Add("K" + std::to_string(i), 1 + i % 3, "kept " + std::to_string(i * 37 % 600), "c");
    index = IndexFile::Create(*data, File("t.cdx"), kTags, IndexOptions{8});
    ASSERT_TRUE(index);
    testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
    ASSERT_EQ(child.Send("open " + File("t.dbf") + " " + File("t.cdx")), "ok");
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        CheckAll();  // every page walked, nearly all of them through the kept bytes after the first round
        ASSERT_EQ(child.Send("work 150 " + std::to_string(round + 7) + " C", 120000), "ok");
        ASSERT_EQ(child.Send("append kept-" + std::to_string(round)), "ok");
    }
    CheckAll();
}

// Pages this handle does not hold are copied from (or searched in) a view
// of the file; the view shows another process's writes of the pages inside
// it at once, and only the part the file still holds is used after another
// process cut the file shorter (a reindex) and grew it again.
TEST_F(IndexDataTest, PagesSeenThroughTheFilesViewFollowAnotherProcessesChanges) {
    for (int i = 0; i < 400; ++i)
        Add("V" + std::to_string(i), 1 + i % 3, "viewed " + std::to_string(i * 53 % 400), "c");
    // A cache of a few pages reads nearly every page through the view; a
    // large one keeps most of what it read.
    for (const size_t cache_pages : {size_t{8}, size_t{4096}}) {
        SCOPED_TRACE("cache " + std::to_string(cache_pages));
        const std::string cdx = File("t" + std::to_string(cache_pages) + ".cdx");
        index = IndexFile::Create(*data, cdx, kTags, IndexOptions{cache_pages});
        ASSERT_TRUE(index);
        testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
        ASSERT_EQ(child.Send("open " + File("t.dbf") + " " + cdx), "ok");
        // Every entry found again by a descent from the root.
        auto seek_all = [&] {
            for (Tag* tag : index->Tags())
                for (const Entry& e : Walk(*tag)) {
                    ASSERT_EQ(tag->SeekEntry(e.key, e.recno), kSeekFound) << tag->name() << " " << e.key;
                    ASSERT_EQ(tag->RecordNumber(), e.recno);
                }
        };
        const std::vector<std::string> steps = {"work 300 11 C", "reindex", "work 200 12 C", "append after-reindex"};
        seek_all();
        for (const std::string& step : steps) {
            SCOPED_TRACE(step);
            const auto before = std::filesystem::file_size(cdx);
            ASSERT_EQ(child.Send(step, 120000), step == "reindex" ? "0" : "ok");
            if (step == "reindex") {
                ASSERT_LT(std::filesystem::file_size(cdx), before);  // cut below the view made before
            }
            // Seen at the refresh (the cache dropped, its pages read again
            // through the view), then with this handle's own change, whose
            // descents search the inner pages in the view.
            ASSERT_EQ(index->Refresh(), 0);
            seek_all();
            CheckAll();
            Add("P" + step, 2, "mine " + step, "p");
            seek_all();
        }
        CheckAll();
        ASSERT_EQ(child.Send("close"), "ok");
        index.reset();
    }
}

// Journaled changes of this process and another, and the other's rebuild:
// each raises the file header's change counter and stamps the data file in
// it (a checked open agrees), and leaves every other header byte as it was.
TEST_F(IndexDataTest, ChangesOfTwoProcessesRaiseTheCounterAndStampLeavingTheRestOfTheHeader) {
    for (int i = 0; i < 300; ++i) Add("H" + std::to_string(i), 1 + i % 3, "header " + std::to_string(i), "h");
    const std::string cdx = File("t.cdx");
    index = IndexFile::Create(*data, cdx, kTags, IndexOptions{16});
    ASSERT_TRUE(index);
    testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
    ASSERT_EQ(child.Send("open " + File("t.dbf") + " " + cdx), "ok");
    auto header = [&] {
        std::vector<uint8_t> bytes(1024);
        FILE* f = std::fopen(cdx.c_str(), "rb");
        EXPECT_TRUE(f);
        if (f) {
            EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
            std::fclose(f);
        }
        return bytes;
    };
    auto counter = [](const std::vector<uint8_t>& h) {
        return uint32_t{h[8]} | uint32_t{h[9]} << 8 | uint32_t{h[10]} << 16 | uint32_t{h[11]} << 24;
    };
    // Counter and stamp blanked: what no change may touch.
    auto rest = [](std::vector<uint8_t> h) {
        std::fill(h.begin() + 8, h.begin() + 12, 0);
        std::fill(h.begin() + 256, h.begin() + 280, 0);
        return h;
    };
    auto checked_open = [&] {
        Engine other;
        auto reader = DataFile::Open(other, File("t.dbf"));
        if (!reader) return false;
        IndexOptions checked;
        checked.check_data = true;
        return IndexFile::Open(*reader, cdx, checked) != nullptr;
    };
    struct Step {
        const char* who;
        const char* what;
    };
    const Step steps[] = {
        {"parent", "append"}, {"child", "append other"}, {"parent", "delete"}, {"child", "delete 7"},
        {"child", "reindex"}, {"parent", "append"},      {"parent", "delete"}, {"child", "append late"},
    };
    const std::vector<uint8_t> first = header();
    int32_t deleted = 100;
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.who) + " " + step.what);
        const std::vector<uint8_t> before = header();
        if (std::string(step.who) == "child") {
            ASSERT_EQ(child.Send(step.what, 60000), std::string(step.what) == "reindex" ? "0" : "ok");
        } else {
            ASSERT_EQ(index->Refresh(), 0);
            if (std::string(step.what) == "append") {
                Add("P" + std::to_string(deleted), 2, "parent " + std::to_string(deleted), "p");
            } else {
                RecordImage image = data->NewImage();
                ScopedImage use(*data, image);
                ASSERT_EQ(data->LockRecord(++deleted), 0);
                ASSERT_EQ(data->Go(deleted), 0);
                data->Delete();
                EXPECT_EQ(data->Write(), 0);
                ASSERT_EQ(data->UnlockRecord(deleted), 0);
            }
        }
        const std::vector<uint8_t> after = header();
        if (std::string(step.what) != "reindex") {
            EXPECT_NE(counter(after), counter(before));
        }
        EXPECT_EQ(rest(after), rest(first));
        EXPECT_TRUE(checked_open());
    }
    ASSERT_EQ(index->Refresh(), 0);
    CheckAll();
    ASSERT_EQ(child.Send("close"), "ok");
}

// A buffered run keeps the lock and learns the file's size only at its start;
// its own writes grow the file far past the view made then, and the pages it
// wrote and let go of are read back (through a view made again as the file
// grew). Another process's changes between runs are seen as before, also
// after it cut the file shorter than this handle's view (a reindex).
TEST_F(IndexDataTest, ABufferedRunReadsBackThePagesItWrotePastItsFirstView) {
    for (int i = 0; i < 40; ++i) Add("S" + std::to_string(i), 1 + i % 3, "start " + std::to_string(i), "s");
    // A cache of 16 pages writes the held pages every few appends and lets
    // them go, so that the descents read them back.
    index = IndexFile::Create(*data, File("t.cdx"), kTags, IndexOptions{16});
    ASSERT_TRUE(index);
    testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
    ASSERT_EQ(child.Send("open " + File("t.dbf") + " " + File("t.cdx")), "ok");
    ASSERT_EQ(child.Send("count 45RECID"), "40");
    auto seek_all = [&] {
        for (Tag* tag : index->Tags())
            for (const Entry& e : Walk(*tag)) {
                ASSERT_EQ(tag->SeekEntry(e.key, e.recno), kSeekFound) << tag->name() << " " << e.key;
                ASSERT_EQ(tag->RecordNumber(), e.recno);
            }
    };
    auto live = [&] { return std::to_string(FromData(*index->TagByName("45RECID"), *data).size()); };
    // Grows the file past `past` bytes before the flush.
    auto buffered_run = [&](int records, const std::string& tag, uintmax_t past) {
        engine.settings().write_buffering = true;
        ASSERT_EQ(data->LockAll(), 0);
        for (int i = 0; i < records; ++i) {
            Add(tag + std::to_string(i), 1 + i % 3, tag + " held " + std::to_string(i * 31 % records), tag);
            if (i % 400 == 399) seek_all();
        }
        EXPECT_GT(std::filesystem::file_size(File("t.cdx")), past);
        seek_all();
        CheckAll();
        ASSERT_EQ(data->Flush(), 0);
        ASSERT_EQ(index->Flush(), 0);
        ASSERT_EQ(data->Unlock(), 0);
        engine.settings().write_buffering = false;
    };
    // The child sees every entry the run left, then changes the file; this
    // handle then finds every entry of its own and the child's.
    auto child_sees_then_works = [&](const std::string& work) {
        EXPECT_EQ(child.Send("refresh"), "0");
        EXPECT_EQ(child.Send("count 45RECID"), live());
        ASSERT_EQ(child.Send(work, 120000), "ok");
        ASSERT_EQ(index->Refresh(), 0);
        seek_all();
        CheckAll();
    };
    seek_all();  // the first view, over the small file
    buffered_run(1200, "a", 4 * std::filesystem::file_size(File("t.cdx")));
    child_sees_then_works("work 200 21 C");
    // Cut shorter than the view this handle made, then grown again by a run.
    const auto before = std::filesystem::file_size(File("t.cdx"));
    ASSERT_EQ(child.Send("reindex", 120000), "0");
    ASSERT_LT(std::filesystem::file_size(File("t.cdx")), before);
    ASSERT_EQ(index->Refresh(), 0);
    buffered_run(1600, "b", before);
    child_sees_then_works("work 100 22 C");
    ASSERT_EQ(child.Send("close"), "ok");
}

// A step from an entry reached by a step (its key not yet copied out of its
// leaf) after another process put an entry right behind it and then took it
// out again: from every entry, so that steps inside a leaf and steps across
// leaves are both met. The change is seen once this handle looks at the file:
// at a refresh, or when the step has to read the leaf again because it left
// the cache (a cache of 16 pages, emptied by walks of the other tags).
TEST_F(IndexDataTest, StepsSeeAnotherProcessesEntriesBehindTheCurrentOne) {
    struct Case {
        const char* name;
        size_t cache_pages;
        bool refresh;
    };
    // Names of 34 characters, little shared between neighbours, in record
    // order: about seven entries to a leaf.
    auto name_of = [](int i) {
        std::string name = "n" + std::to_string(10000 + i).substr(2);
        for (int k = 0; k < 30; ++k) name += static_cast<char>('a' + (i * 7 + k * 13 + k * k * i) % 26);
        return name;
    };
    auto upper = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return text;
    };
    // The steps are taken from the first sixty entries; the other tags
    // (keyed on parts of the names too) hold more pages than the small cache.
    constexpr int kRecords = 600, kFrom = 60;
    for (const Case& c : {Case{"refresh", 4096, true}, Case{"evicted", 16, false}}) {
        SCOPED_TRACE(c.name);
        index.reset();
        data = DataFile::Create(engine, File(std::string(c.name) + ".dbf"), kFields);
        ASSERT_TRUE(data);
        for (int i = 0; i < kRecords; ++i)
            Add(std::to_string(i) + name_of(i).substr(26), 1, name_of(i),
                std::to_string(9999 - i) + name_of(i).substr(18));
        const std::string cdx = File(std::string(c.name) + ".cdx");
        index = IndexFile::Create(*data, cdx, kTags, IndexOptions{c.cache_pages});
        ASSERT_TRUE(index);
        Tag* names = index->TagByName("01NAME");
        testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
        ASSERT_EQ(child.Send("open " + File(std::string(c.name) + ".dbf") + " " + cdx), "ok");
        auto before_change = [&] {
            if (c.refresh) return;
            for (int round = 0; round < 2; ++round)
                for (Tag* other : index->Tags())
                    if (other != names) Walk(*other);
        };
        auto after_change = [&] {
            if (c.refresh) {
                ASSERT_EQ(index->Refresh(), 0);
            }
        };
        for (int p = 0; p < kFrom; ++p) {
            SCOPED_TRACE("entry " + std::to_string(p + 1));
            int64_t moved = 0;
            ASSERT_EQ(names->GoToOrdinal(p), kSeekFound);
            ASSERT_EQ(names->Skip(1, &moved), 0);
            ASSERT_EQ(names->RecordNumber(), static_cast<uint32_t>(p + 2));

            const std::string behind = name_of(p + 1) + "a";
            before_change();
            ASSERT_EQ(child.Send("append " + behind), "ok");
            const int32_t added = data->RecordCount();
            after_change();
            ASSERT_EQ(names->Skip(1, &moved), 0);
            EXPECT_EQ(moved, 1);
            EXPECT_EQ(names->RecordNumber(), static_cast<uint32_t>(added));
            EXPECT_EQ(names->CurrentKey().substr(0, behind.size()), upper(behind));
            ASSERT_EQ(names->Skip(-1, &moved), 0);
            EXPECT_EQ(moved, -1);
            EXPECT_EQ(names->RecordNumber(), static_cast<uint32_t>(p + 2));

            before_change();
            ASSERT_EQ(child.Send("delete " + std::to_string(added)), "ok");
            after_change();
            ASSERT_EQ(names->Skip(1, &moved), 0);
            EXPECT_EQ(moved, 1);
            EXPECT_EQ(names->RecordNumber(), static_cast<uint32_t>(p + 3));
            EXPECT_EQ(names->CurrentKey().substr(0, 35), upper(name_of(p + 2)) + "\x1F");
        }
        CheckAll();
    }
}

// A walk takes the leaves ahead of it several at once, from the pages kept
// as bytes when a first walk pushed them out of a small cache. Another
// process adds an entry and removes one far ahead of it between two of its
// steps: the walk sees both when it gets there, whichever way it goes.
TEST_F(IndexDataTest, WalksTakingLeavesAheadSeeAnotherProcessesChangesFarAhead) {
    struct Case {
        const char* tag;
        bool forward;
        const char* added;  // a name at the far end of the walk (its city is blank)
    };
    auto name_of = [](int i) {
        std::string name = "m" + std::to_string(1000 + i);
        for (int k = 0; k < 30; ++k) name += static_cast<char>('a' + (i * 11 + k * 7 + k * k * i) % 26);
        return name;
    };
    for (int i = 0; i < 400; ++i)
        Add("W" + std::to_string(i), 1, name_of(i), "c" + std::to_string(5000 + i * 7 % 400) + name_of(i).substr(20));
    index = IndexFile::Create(*data, File("t.cdx"), kTags, IndexOptions{16});
    ASSERT_TRUE(index);
    testkit::ChildProcess child(testkit::BinaryPath("xbase_index_child"));
    ASSERT_EQ(child.Send("open " + File("t.dbf") + " " + File("t.cdx")), "ok");
    // The walk in either direction, from its start to its end.
    auto walk_from_start = [](Tag& tag, bool forward, size_t first_steps, const std::function<void()>& between) {
        std::vector<Entry> out;
        int rc = forward ? tag.Top() : tag.Bottom();
        for (int64_t moved = rc == kSeekFound ? 1 : 0; moved != 0;) {
            out.push_back(Entry{tag.CurrentKey(), tag.RecordNumber()});
            if (out.size() == first_steps) between();
            EXPECT_EQ(tag.Skip(forward ? 1 : -1, &moved), 0);
        }
        return out;
    };
    for (const Case& c : {Case{"01NAME", true, "zzzz late"}, Case{"01NAME", false, "aaaa early"},
                          Case{"CITYDOWN", true, "blank city"}}) {
        SCOPED_TRACE(std::string(c.tag) + (c.forward ? " forward" : " backward"));
        Tag& tag = *index->TagByName(c.tag);
        const std::vector<Entry> before = walk_from_start(tag, c.forward, 0, [] {});
        ASSERT_GT(before.size(), 300u);
        const uint32_t removed = before[before.size() - 3].recno;
        const std::vector<Entry> seen = walk_from_start(tag, c.forward, 120, [&] {
            ASSERT_EQ(child.Send(std::string("append ") + c.added), "ok");
            ASSERT_EQ(child.Send("delete " + std::to_string(removed)), "ok");
        });
        std::vector<Entry> now = FromData(tag, *data);
        if (!c.forward) std::reverse(now.begin(), now.end());
        // The tag changed only past where the walk was (a tag without a
        // filter keeps the deleted record).
        ASSERT_EQ(Difference(std::vector<Entry>(now.begin(), now.begin() + 300),
                             std::vector<Entry>(before.begin(), before.begin() + 300)),
                  "");
        EXPECT_NE(Difference(now, before), "");
        EXPECT_EQ(Difference(seen, now), "");
    }
    CheckAll();
}

TEST_F(IndexDataTest, TwoProcessesWritingKeepEveryTagConsistent) {
    for (int i = 0; i < 50; ++i) Add("S" + std::to_string(i), 1 + i % 3, "seed", "seed");
    index = IndexFile::Create(*data, File("t.cdx"), kTags, IndexOptions{32});
    ASSERT_TRUE(index);
    testkit::ChildProcess a(testkit::BinaryPath("xbase_index_child"));
    testkit::ChildProcess b(testkit::BinaryPath("xbase_index_child"));
    ASSERT_EQ(a.Send("open " + File("t.dbf") + " " + File("t.cdx")), "ok");
    ASSERT_EQ(b.Send("open " + File("t.dbf") + " " + File("t.cdx")), "ok");
    // Both at once, and this process reading the tags meanwhile.
    std::string ra, rb;
    {
        std::thread ta([&] { ra = a.Send("work 400 1 A", 120000); });
        std::thread tb([&] { rb = b.Send("work 400 2 B", 120000); });
        for (int i = 0; i < 50; ++i) {
            for (Tag* tag : index->Tags()) {
                tag->Refresh();
                tag->Top();
                int64_t moved;
                tag->Skip(1000000, &moved);
            }
        }
        ta.join();
        tb.join();
    }
    ASSERT_EQ(ra, "ok");
    ASSERT_EQ(rb, "ok");
    ASSERT_EQ(index->Refresh(), 0);
    CheckAll();
    // A full reindex of a copy gives the same tags.
    std::filesystem::copy_file(File("t.cdx"), File("copy.cdx"));
    auto copy = IndexFile::Open(*data, File("copy.cdx"));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->Reindex(), 0);
    for (size_t i = 0; i < kTags.size(); ++i)
        EXPECT_EQ(Difference(Walk(*index->Tags()[i]), Walk(*copy->Tags()[i])), "") << kTags[i].name;
}

}  // namespace
}  // namespace xbase
