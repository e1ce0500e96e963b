// The rollback journal between processes: a child killed or failing at every
// write of an operation leaves the whole old state or the whole new one;
// brackets; damaged and cyclic index pages; many writers and a killer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <thread>

#include "journal_format.h"
#include "tag_check_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "testkit/temp_folder.h"
#include "win32/fault_injection.h"
#include "xbase/collation.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace xbase {
namespace {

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
    {"CITYONCE", "CITY", ".NOT.DELETED()", true, false},
};

std::string Id(int i) {
    std::string s = std::to_string(i);
    return "ID" + std::string(8 - s.size(), '0') + s;
}

// A table opened in a context of its own, as a fresh process would.
struct Table {
    Engine engine;
    std::unique_ptr<DataFile> data;
    std::unique_ptr<IndexFile> index;

    bool Open(const std::string& dbf, const std::string& cdx) {
        data = DataFile::Open(engine, dbf);
        if (!data) return false;
        index = IndexFile::Open(*data, cdx, IndexOptions{16});
        return index != nullptr;
    }
    std::string Record(int32_t recno) {
        RecordImage image = data->NewImage();
        ScopedImage use(*data, image);
        if (data->Go(recno) != 0) return "";
        return std::string(reinterpret_cast<const char*>(image.bytes.data()), static_cast<size_t>(data->RecordWidth()));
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
        const int rc = data->Append();
        return rc == 0 ? image.recno : rc;
    }
    int Rename(int32_t recno, const std::string& name) {
        RecordImage image = data->NewImage();
        ScopedImage use(*data, image);
        int rc = data->Go(recno);
        if (rc != 0) return rc;
        data->AssignText(*data->FieldByName("NAME"), name);
        return data->Write();
    }
};

class JournalTest : public testkit::TempDirTest {
protected:
    std::string Dbf(const std::string& name) { return File(name + ".dbf"); }
    std::string Cdx(const std::string& name) { return File(name + ".cdx"); }
    bool JournalExists(const std::string& name) { return std::filesystem::exists(Dbf(name) + ".jnl"); }
    // A journal that may hold something to put back: its first batch marked.
    bool JournalMarked(const std::string& name) {
        std::FILE* f = std::fopen((Dbf(name) + ".jnl").c_str(), "rb");
        if (f == nullptr) return false;
        char magic[4] = {};
        const bool marked = std::fread(magic, 1, 4, f) == 4 &&
                            (std::memcmp(magic, "XBJR", 4) == 0 || std::memcmp(magic, "XBJB", 4) == 0);
        std::fclose(f);
        return marked;
    }

    // The table every trial starts from: `records` records, bulk-built tags
    // (full leaves, so that the first change of a leaf splits it).
    void Build(int records) {
        Engine engine;
        auto data = DataFile::Create(engine, Dbf("base"), kFields);
        ASSERT_TRUE(data);
        const char* cities[] = {"paris", "rome", "oslo", "bern", "riga", "lima"};
        for (int i = 1; i <= records; ++i) {
            RecordImage image = data->NewImage();
            ScopedImage use(*data, image);
            data->AppendStart();
            data->Blank();
            data->AssignText(*data->FieldByName("UNIQUE_ID"), Id(i));
            data->AssignLong(*data->FieldByName("PUB_STATUS"), 1 + i % 3);
            data->AssignText(*data->FieldByName("NAME"), "name " + std::to_string(i * 7919 % 1000));
            data->AssignText(*data->FieldByName("CITY"), cities[i % 6]);
            if (i % 11 == 0) data->Delete();
            ASSERT_EQ(data->Append(), 0);
        }
        auto index = IndexFile::Create(*data, Cdx("base"), kTags);
        ASSERT_TRUE(index) << engine.error();
    }
    void CopyBase(const std::string& name) {
        for (const char* ext : {".dbf", ".cdx"}) {
            std::filesystem::copy_file(File(std::string("base") + ext), File(name + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::remove(Dbf(name) + ".jnl");
    }
    std::unique_ptr<testkit::ChildProcess> Child(const std::string& name) {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("xbase_journal_child"));
        EXPECT_EQ(child->Send("open " + Dbf(name) + " " + Cdx(name)), "ok");
        return child;
    }

    // Every tag matches the records, by the check and by walking it, and a
    // full reindex of a copy gives the same tags; no journal with anything to
    // put back is left (an unmarked one stays while the table is open).
    void ExpectWhole(Table& t, const std::string& name) {
        EXPECT_FALSE(JournalMarked(name));
        std::string description;
        EXPECT_EQ(t.index->Check(&description), 0) << description;
        for (Tag* tag : t.index->Tags()) {
            if (tag->unique()) continue;  // the check looks at those
            EXPECT_TRUE(Walk(*tag) == FromData(*tag, *t.data)) << tag->name();
        }
        std::filesystem::copy_file(Cdx(name), File("reindexed.cdx"), std::filesystem::copy_options::overwrite_existing);
        auto copy = IndexFile::Open(*t.data, File("reindexed.cdx"));
        ASSERT_TRUE(copy);
        ASSERT_EQ(copy->Reindex(), 0);
        for (size_t i = 0; i < kTags.size(); ++i) {
            if (kTags[i].unique) continue;  // a rebuild gives each key to the lowest record
            EXPECT_TRUE(Walk(*t.index->Tags()[i]) == Walk(*copy->Tags()[i])) << kTags[i].name;
        }
    }
};

// ---- every write position of one operation ---------------------------------------

struct Operation {
    const char* name;
    const char* command;
    int32_t recno;  // the record it changes
};

const Operation kOperations[] = {
    {"append", "append ID99999999 2 newcomer lima", 301},
    {"replace", "replace 150 renamed 3", 150},
    {"delete", "delete 150", 150},
};

class JournalWriteTest : public JournalTest {
protected:
    void SetUp() override { Build(300); }

    // Runs the operation once whole; answers its writes and the record after it.
    uint64_t CountWrites(const Operation& op, std::string* after) {
        CopyBase("count");
        auto child = Child("count");
        EXPECT_EQ(child->Send("fault 0 count"), "ok");
        EXPECT_EQ(child->Send(op.command), "0");
        const uint64_t writes = std::stoull(child->Send("writes"));
        child->Send("close");
        Table t;
        EXPECT_TRUE(t.Open(Dbf("count"), Cdx("count")));
        *after = t.Record(op.recno);
        return writes;
    }
    std::string Before(const Operation& op) {
        Table t;
        EXPECT_TRUE(t.Open(Dbf("base"), Cdx("base")));
        return op.recno <= t.data->RecordCount() ? t.Record(op.recno) : "";
    }
};

TEST_F(JournalWriteTest, AKillAtAnyWriteLeavesTheOldStateWhole) {
    for (const Operation& op : kOperations) {
        std::string after;
        const uint64_t writes = CountWrites(op, &after);
        const std::string before = Before(op);
        ASSERT_GT(writes, 4u) << op.name;
        ASSERT_NE(before, after);
        for (const char* mode : {"kill", "torn"}) {
            for (uint64_t k = 1; k <= writes; ++k) {
                SCOPED_TRACE(std::string(op.name) + " " + mode + " at write " + std::to_string(k));
                CopyBase("t");
                auto child = Child("t");
                ASSERT_EQ(child->Send("fault " + std::to_string(k) + " " + mode), "ok");
                EXPECT_THROW(child->Send(op.command), std::runtime_error);
                child->Kill();
                EXPECT_TRUE(JournalExists("t"));  // made before the first write
                Table t;
                ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t"))) << t.engine.error();
                // Until the journal's mark is cleared (its last write) the
                // operation rolls back; torn, that write may clear enough of
                // the mark to count as done.
                const bool stored = t.Record(op.recno) == after;
                EXPECT_TRUE(!stored || (k == writes && std::string(mode) == "torn"));
                EXPECT_EQ(t.data->RecordCount(), stored && op.recno == 301 ? 301 : 300);
                if (!stored && !before.empty()) {
                    EXPECT_EQ(t.Record(op.recno), before);
                }
                if (!stored) {
                    // Cut back to their lengths, as a split or an append grew them.
                    EXPECT_EQ(std::filesystem::file_size(Cdx("t")), std::filesystem::file_size(Cdx("base")));
                    EXPECT_EQ(std::filesystem::file_size(Dbf("t")), std::filesystem::file_size(Dbf("base")));
                }
                ExpectWhole(t, "t");
                if (HasFailure()) return;
            }
        }
    }
}

TEST_F(JournalWriteTest, AFailedWriteAnswersAFailureAndStoresNothing) {
    for (const Operation& op : kOperations) {
        std::string after;
        const uint64_t writes = CountWrites(op, &after);
        const std::string before = Before(op);
        // "fail": only that write fails; "sticky": the disk stays full, so
        // the rollback cannot write either and the journal is rolled back
        // once there is room again.
        for (const char* mode : {"fail", "sticky"}) {
            for (uint64_t k = 1; k <= writes + 1; ++k) {
                SCOPED_TRACE(std::string(op.name) + " " + mode + " at write " + std::to_string(k));
                CopyBase("t");
                auto child = Child("t");
                ASSERT_EQ(child->Send("fault " + std::to_string(k) + " " + mode), "ok");
                const int rc = std::stoi(child->Send(op.command));
                ASSERT_EQ(child->Send("clearfault"), "ok");
                const bool stored = k > writes;
                EXPECT_EQ(rc == 0, stored) << rc;
                // The child sees the outcome too (its next lock rolls back
                // what its own rollback could not write).
                EXPECT_EQ(child->Send("lock " + std::to_string(op.recno == 301 ? 1 : op.recno)), "0");
                EXPECT_EQ(child->Send("check"), "0");
                EXPECT_EQ(child->Send("count"), stored && op.recno == 301 ? "301" : "300");
                child->Send("close");
                Table t;
                ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t"))) << t.engine.error();
                EXPECT_EQ(t.data->RecordCount(), stored && op.recno == 301 ? 301 : 300);
                if (stored) {
                    EXPECT_EQ(t.Record(op.recno), after);
                } else if (!before.empty()) {
                    EXPECT_EQ(t.Record(op.recno), before);
                }
                ExpectWhole(t, "t");
                if (HasFailure()) return;
            }
        }
    }
}

// A process that was already running rolls the dead one's journal back when
// it next takes a lock of the table, before it reads under it.
TEST_F(JournalWriteTest, AnotherProcessRollsBackWhenItTakesALock) {
    const std::string before = Before(kOperations[1]);
    for (const char* first : {"lock 150", "lockappend", "check"}) {
        SCOPED_TRACE(first);
        CopyBase("t");
        auto survivor = Child("t");
        auto victim = Child("t");
        ASSERT_EQ(victim->Send("fault 5 kill"), "ok");
        EXPECT_THROW(victim->Send("replace 150 renamed 3"), std::runtime_error);
        victim->Kill();
        EXPECT_TRUE(JournalExists("t"));
        EXPECT_EQ(survivor->Send(first), "0");
        EXPECT_FALSE(JournalExists("t"));
        EXPECT_EQ(survivor->Send("get 150"), before);
        EXPECT_EQ(survivor->Send("check"), "0");
        survivor->Send("close");
        Table t;
        ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t")));
        ExpectWhole(t, "t");
    }
}

// A rollback killed part way is done again whole by the next process.
TEST_F(JournalWriteTest, ARollbackCutShortIsDoneAgain) {
    const std::string before = Before(kOperations[0]);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE("rollback killed at its write " + std::to_string(k));
        CopyBase("t");
        auto victim = Child("t");
        ASSERT_EQ(victim->Send("fault 7 kill"), "ok");
        EXPECT_THROW(victim->Send(kOperations[0].command), std::runtime_error);
        victim->Kill();
        // The next process opens the table: the rollback is its first write.
        auto recoverer = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("xbase_journal_child"));
        ASSERT_EQ(recoverer->Send("fault " + std::to_string(k) + " torn"), "ok");
        EXPECT_THROW(recoverer->Send("open " + Dbf("t") + " " + Cdx("t")), std::runtime_error);
        recoverer->Kill();
        EXPECT_TRUE(JournalExists("t"));
        Table t;
        ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t")));
        EXPECT_EQ(t.data->RecordCount(), 300);
        ExpectWhole(t, "t");
    }
}

// ---- the journal kept between operations -------------------------------------------

// A committed operation leaves its journal unmarked for the next one, which
// writes its batch over the old bytes: a kill at any write of that next
// operation, also in a process other than the one that kept the journal or
// after a third process deleted and so replaced it, rolls back only the
// next operation.
TEST_F(JournalWriteTest, AKillInTheOperationAfterACommitRollsBackOnlyThatOne) {
    const Operation& first = kOperations[0];  // the append: the longest batch
    const Operation& next = kOperations[1];
    std::string after;
    CountWrites(next, &after);
    // The next operation's writes, counted over a kept journal.
    CopyBase("count");
    uint64_t writes = 0;
    {
        auto child = Child("count");
        EXPECT_EQ(child->Send(first.command), "0");
        EXPECT_EQ(child->Send("fault 0 count"), "ok");
        EXPECT_EQ(child->Send(next.command), "0");
        writes = std::stoull(child->Send("writes"));
        child->Send("close");
    }
    ASSERT_GT(writes, 4u);
    struct Case {
        const char* name;
        bool same_process;  // the next operation in the process that kept the journal
        bool removed;       // a third process closed the table in between (deleting the kept journal)
    };
    const Case cases[] = {{"same process", true, false}, {"other process", false, false}, {"replaced", true, true}};
    for (const Case& c : cases) {
        for (const char* mode : {"kill", "torn"}) {
            for (uint64_t k = 1; k <= writes; ++k) {
                SCOPED_TRACE(std::string(c.name) + " " + mode + " at write " + std::to_string(k));
                CopyBase("t");
                auto keeper = Child("t");
                ASSERT_EQ(keeper->Send(first.command), "0");
                const std::string appended = keeper->Send("get 301");
                ASSERT_TRUE(JournalExists("t"));
                ASSERT_FALSE(JournalMarked("t"));
                std::unique_ptr<testkit::ChildProcess> other;
                if (c.removed) {
                    auto closer = Child("t");
                    closer->Send("close");
                    ASSERT_FALSE(JournalExists("t"));
                }
                if (!c.same_process) other = Child("t");
                testkit::ChildProcess& writer = c.same_process ? *keeper : *other;
                ASSERT_EQ(writer.Send("fault " + std::to_string(k) + " " + mode), "ok");
                EXPECT_THROW(writer.Send(next.command), std::runtime_error);
                writer.Kill();
                if (!c.same_process) keeper->Kill();
                EXPECT_TRUE(JournalExists("t"));
                Table t;
                ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t"))) << t.engine.error();
                EXPECT_EQ(t.data->RecordCount(), 301);
                EXPECT_EQ(t.Record(301), appended);
                const bool stored = t.Record(next.recno) == after;
                EXPECT_TRUE(!stored || (k == writes && std::string(mode) == "torn"));
                if (!stored) {
                    EXPECT_EQ(t.Record(next.recno), Before(next));
                }
                ExpectWhole(t, "t");
                if (HasFailure()) return;
            }
        }
    }
}

// A folder copied while a killed writer's journal lay in it: the copy's
// journal names the copy's own files, so opening the copy rolls back the
// copy and leaves the original folder's files as they were.
TEST_F(JournalWriteTest, ACopiedFoldersJournalRollsBackOnlyTheCopy) {
    const Operation& op = kOperations[1];
    std::string after;
    const uint64_t writes = CountWrites(op, &after);
    const std::string before = Before(op);
    CopyBase("t");
    auto child = Child("t");
    // Killed at its last write, the commit: the record and every index page are written.
    ASSERT_EQ(child->Send("fault " + std::to_string(writes) + " kill"), "ok");
    EXPECT_THROW(child->Send(op.command), std::runtime_error);
    child->Kill();
    ASSERT_TRUE(JournalMarked("t"));
    std::filesystem::create_directories(File("copy"));
    for (const char* ext : {".dbf", ".cdx", ".dbf.jnl"})
        std::filesystem::copy_file(File(std::string("t") + ext), File(std::string("copy/t") + ext));
    const std::string leftDbf = testkit::ReadFileBytes(Dbf("t"));
    const std::string leftCdx = testkit::ReadFileBytes(Cdx("t"));
    ASSERT_NE(leftCdx, testkit::ReadFileBytes(Cdx("base")));  // the index changed too
    {
        Table copy;
        ASSERT_TRUE(copy.Open(File("copy/t.dbf"), File("copy/t.cdx")));
        EXPECT_EQ(copy.Record(op.recno), before);
        EXPECT_TRUE(copy.engine.journals_set_aside().empty());
    }
    EXPECT_EQ(testkit::ReadFileBytes(Dbf("t")), leftDbf);
    EXPECT_EQ(testkit::ReadFileBytes(Cdx("t")), leftCdx);
    EXPECT_TRUE(JournalMarked("t"));
    Table original;
    ASSERT_TRUE(original.Open(Dbf("t"), Cdx("t")));
    EXPECT_EQ(original.Record(op.recno), before);
    ExpectWhole(original, "t");
}

// A closing handle deletes the kept journal when nobody is in an operation
// (the others make it anew at their next one); one that a killed process
// kept holds nothing to put back and goes with the next process's close.
TEST_F(JournalWriteTest, TheKeptJournalGoesWithAClosingHandle) {
    CopyBase("t");
    const std::string before = Before(kOperations[1]);
    auto keeper = Child("t");
    auto other = Child("t");
    ASSERT_EQ(keeper->Send("replace 150 renamed 3"), "0");
    EXPECT_TRUE(JournalExists("t"));
    EXPECT_EQ(other->Send("replace 151 renamed 2"), "0");  // writes over the kept journal
    EXPECT_EQ(other->Send("lock 10"), "0");                // and looks at it unmarked
    EXPECT_TRUE(JournalExists("t"));
    other->Send("close");
    EXPECT_FALSE(JournalExists("t"));
    ASSERT_EQ(keeper->Send("replace 152 renamed 1"), "0");  // its kept file is gone: made anew
    EXPECT_TRUE(JournalExists("t"));
    keeper->Kill();
    EXPECT_TRUE(JournalExists("t"));
    EXPECT_FALSE(JournalMarked("t"));
    {
        Table t;
        ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t")));
        EXPECT_NE(t.Record(150), before);  // nothing was rolled back
        EXPECT_NE(t.Record(150).find("renamed"), std::string::npos);
        EXPECT_NE(t.Record(151).find("renamed"), std::string::npos);
        EXPECT_NE(t.Record(152).find("renamed"), std::string::npos);
        ExpectWhole(t, "t");
    }
    EXPECT_FALSE(JournalExists("t"));
}

// ---- journals of other processes: what their names may reach -------------------

// A journal that would put the table back as it was before an append (its
// whole original bytes and lengths), under each way of naming the index
// file: applied only when every name is one of the table's own files in the
// journal's folder, by bare name or (as earlier versions wrote) by full path
// there. Anything else is set aside, and no file changes.
TEST_F(JournalTest, AJournalIsAppliedOnlyWhenItNamesItsOwnTablesFiles) {
    Build(30);
    const std::string originalDbf = testkit::ReadFileBytes(Dbf("base"));
    std::filesystem::create_directories(File("other"));
    struct Row {
        const char* name;
        bool old_mark;
        std::string data_name;   // file 0's name (the new mark only)
        std::string index_name;  // file 1's
        bool applied;
    };
    const std::string otherCdx = File("other/t.cdx");
    const std::vector<Row> rows = {
        {"bare names", false, "t.dbf", "t.cdx", true},
        {"the earlier full path in its own folder", true, "", File("t.cdx"), true},
        {"the earlier full path of a folder it was copied from", true, "", otherCdx, false},
        {"a full path with ..", true, "", File("other/../t.cdx"), false},
        {"a path", false, "t.dbf", otherCdx, false},
        {"the data file under another number", false, "t.dbf", "t.dbf", false},
        {"another table's data file as its own", false, "other.dbf", "t.cdx", false},
        {"another base name", false, "t.dbf", "base.cdx", false},
        {"its own journal", false, "t.dbf", "t.dbf.jnl", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CopyBase("t");
        {
            Table t;
            ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t")));
            ASSERT_GT(t.Add("ID99999999", 1, "newcomer", "lima"), 0);
        }
        for (const char* ext : {".dbf", ".cdx"})
            std::filesystem::copy_file(File(std::string("t") + ext), File(std::string("other/t") + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        const std::string changedDbf = testkit::ReadFileBytes(Dbf("t"));
        const std::string changedCdx = testkit::ReadFileBytes(Cdx("t"));
        std::vector<uint8_t> batch(detail::kJournalBatchHeader, 0);
        if (!row.old_mark) detail::AppendJournalName(batch, 0, row.data_name);
        detail::AppendJournalName(batch, 1, row.index_name);
        detail::AppendJournalLength(batch, 0, originalDbf.size());
        const std::string originalCdx = testkit::ReadFileBytes(Cdx("base"));
        detail::AppendJournalLength(batch, 1, originalCdx.size());
        detail::AppendJournalBytes(batch, 0, 0, reinterpret_cast<const uint8_t*>(originalDbf.data()),
                                   static_cast<uint32_t>(originalDbf.size()));
        detail::AppendJournalBytes(batch, 1, 0, reinterpret_cast<const uint8_t*>(originalCdx.data()),
                                   static_cast<uint32_t>(originalCdx.size()));
        detail::SealJournalBatch(batch, 0, 77, row.old_mark);
        testkit::WriteFileBytes(Dbf("t") + ".jnl", std::string(batch.begin(), batch.end()));

        testkit::ChildProcess child(testkit::BinaryPath("xbase_journal_child"));
        ASSERT_EQ(child.Send("open " + Dbf("t") + " " + Cdx("t")), "ok");
        EXPECT_EQ(child.Send("setaside"), row.applied ? "0" : "1 refused");
        EXPECT_EQ(child.Send("count"), row.applied ? "30" : "31");
        EXPECT_EQ(child.Send("check"), "0");
        child.Send("close");
        EXPECT_EQ(testkit::ReadFileBytes(Dbf("t")) == originalDbf, row.applied);
        if (!row.applied) {
            EXPECT_EQ(testkit::ReadFileBytes(Dbf("t")), changedDbf);
            EXPECT_EQ(testkit::ReadFileBytes(Cdx("t")), changedCdx);
            EXPECT_TRUE(std::filesystem::exists(Dbf("t") + ".jnl.bad"));
            std::filesystem::remove(Dbf("t") + ".jnl.bad");
        }
        EXPECT_FALSE(JournalExists("t"));
        EXPECT_EQ(testkit::ReadFileBytes(File("other/t.dbf")), changedDbf);
        EXPECT_EQ(testkit::ReadFileBytes(otherCdx), changedCdx);
    }
}

// ---- brackets ----------------------------------------------------------------------

class JournalBracketTest : public JournalTest {
protected:
    void SetUp() override {
        Build(120);
        CopyBase("t");
        ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t")));
        before7 = t.Record(7);
    }
    void TearDown() override { win32::ClearWriteFault(); }
    Table t;
    std::string before7;
};

TEST_F(JournalBracketTest, ABracketCommitsWholeOrRollsBackWhole) {
    ASSERT_EQ(t.data->BeginAtomic(), 0);
    EXPECT_TRUE(t.data->InAtomic());
    EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 121);
    EXPECT_EQ(t.Rename(7, "renamed seven"), 0);
    EXPECT_EQ(t.Add("NEW2", 3, "second new", "rome"), 122);
    EXPECT_TRUE(JournalExists("t"));
    EXPECT_EQ(t.index->TagByName("45RECID")->Seek("NEW2"), kSeekFound);  // this handle sees its own changes
    ASSERT_EQ(t.data->RollbackAtomic(), 0);
    EXPECT_FALSE(t.data->InAtomic());
    EXPECT_EQ(t.data->RecordCount(), 120);
    EXPECT_EQ(t.Record(7), before7);
    EXPECT_EQ(t.index->TagByName("45RECID")->Seek("NEW1"), kSeekEnd);
    ExpectWhole(t, "t");

    ASSERT_EQ(t.data->BeginAtomic(), 0);
    EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 121);
    EXPECT_EQ(t.Rename(7, "renamed seven"), 0);
    ASSERT_EQ(t.data->BeginAtomic(), 0);  // nested: only the outer one commits
    EXPECT_EQ(t.Add("NEW2", 3, "second new", "rome"), 122);
    ASSERT_EQ(t.data->CommitAtomic(), 0);
    EXPECT_TRUE(JournalExists("t"));
    ASSERT_EQ(t.data->CommitAtomic(), 0);
    EXPECT_EQ(t.data->CommitAtomic(), kErrParameter);  // none open
    EXPECT_EQ(t.data->RecordCount(), 122);
    EXPECT_NE(t.Record(7), before7);
    ExpectWhole(t, "t");
    Table fresh;
    ASSERT_TRUE(fresh.Open(Dbf("t"), Cdx("t")));
    EXPECT_EQ(fresh.index->TagByName("45RECID")->Seek("NEW2"), kSeekFound);
}

TEST_F(JournalBracketTest, AScopeCommitsOrRollsBackAsItEnds) {
    {
        AtomicScope scope(*t.data);
        ASSERT_EQ(scope.status(), 0);
        EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 121);
        EXPECT_EQ(t.Rename(7, "renamed seven"), 0);
    }  // left without a commit
    EXPECT_FALSE(t.data->InAtomic());
    EXPECT_EQ(t.data->RecordCount(), 120);
    EXPECT_EQ(t.Record(7), before7);
    {
        AtomicScope scope(*t.data);
        EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 121);
        EXPECT_EQ(scope.Commit(), 0);
    }
    EXPECT_EQ(t.data->RecordCount(), 121);
    ExpectWhole(t, "t");
}

TEST_F(JournalBracketTest, AFailureInsideRollsBackTheWholeBracket) {
    ASSERT_EQ(t.data->BeginAtomic(), 0);
    EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 121);
    win32::WriteFault fault;
    fault.nth = 1;
    win32::InjectWriteFault(fault);
    EXPECT_EQ(t.Rename(7, "renamed seven"), kErrWrite);
    win32::ClearWriteFault();
    // The bracket is undone and answers its failure until it ends.
    EXPECT_EQ(t.data->RecordCount(), 120);
    EXPECT_EQ(t.Add("NEW2", 3, "second new", "rome"), kErrWrite);
    EXPECT_EQ(t.data->CommitAtomic(), kErrWrite);
    EXPECT_FALSE(t.data->InAtomic());
    EXPECT_EQ(t.Record(7), before7);
    ExpectWhole(t, "t");
    // An inner rollback undoes the whole bracket too.
    ASSERT_EQ(t.data->BeginAtomic(), 0);
    EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 121);
    ASSERT_EQ(t.data->BeginAtomic(), 0);
    ASSERT_EQ(t.data->RollbackAtomic(), 0);
    EXPECT_EQ(t.data->CommitAtomic(), kErrParameter);
    EXPECT_EQ(t.data->RecordCount(), 120);
    ExpectWhole(t, "t");
}

TEST_F(JournalBracketTest, LocksReleasedInsideAreReleasedAtTheEndAndOthersWait) {
    auto other = Child("t");
    ASSERT_EQ(t.data->LockRecord(7), 0);
    ASSERT_EQ(t.data->BeginAtomic(), 0);
    ASSERT_EQ(t.Rename(7, "renamed seven"), 0);
    ASSERT_EQ(t.data->UnlockRecord(7), 0);
    ASSERT_EQ(other->Send("attempts 1"), "ok");
    EXPECT_EQ(other->Send("lock 7"), std::to_string(kLocked));
    // Another writer waits for the bracket (it holds the journal lock).
    std::string appended;
    std::thread writer([&] { appended = other->Send("append LATE 1 late paris"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(appended.empty());
    ASSERT_EQ(t.data->CommitAtomic(), 0);
    writer.join();
    EXPECT_EQ(appended, "0");
    EXPECT_EQ(other->Send("lock 7"), "0");
    EXPECT_EQ(other->Send("check"), "0");
    other->Send("close");
    ASSERT_EQ(t.index->Refresh(), 0);
    ExpectWhole(t, "t");
}

TEST_F(JournalBracketTest, AProcessKilledInsideABracketLeavesNothingOfIt) {
    t.index.reset();
    t.data.reset();
    auto child = Child("t");
    ASSERT_EQ(child->Send("lock 7"), "0");
    ASSERT_EQ(child->Send("begin"), "0");
    ASSERT_EQ(child->Send("append NEW1 2 first oslo"), "0");
    ASSERT_EQ(child->Send("replace 7 renamed 3"), "0");
    ASSERT_EQ(child->Send("delete 9"), "0");
    child->Kill();
    Table fresh;
    ASSERT_TRUE(fresh.Open(Dbf("t"), Cdx("t")));
    EXPECT_EQ(fresh.data->RecordCount(), 120);
    EXPECT_EQ(fresh.Record(7), before7);
    ExpectWhole(fresh, "t");
}

TEST_F(JournalBracketTest, WithSyncsTheOperationsStoreTheSame) {
    t.engine.settings().journal_sync = true;
    EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 121);
    ASSERT_EQ(t.data->BeginAtomic(), 0);
    EXPECT_EQ(t.Rename(7, "renamed seven"), 0);
    EXPECT_EQ(t.Add("NEW2", 3, "second new", "rome"), 122);
    ASSERT_EQ(t.data->CommitAtomic(), 0);
    ExpectWhole(t, "t");
}

// ---- write runs ----------------------------------------------------------------------

// A run keeps the journal and its lock from one operation to the next; each
// operation still commits on its own.
class JournalRunTest : public JournalTest {
protected:
    void SetUp() override {
        Build(300);
        CopyBase("t");
        Table base;
        ASSERT_TRUE(base.Open(Dbf("base"), Cdx("base")));
        before150 = base.Record(150);
        before10 = base.Record(10);
    }
    // Starts a run in a child and makes the three operations every trial
    // expects to find afterwards.
    std::unique_ptr<testkit::ChildProcess> RunWithThreeDone() {
        CopyBase("t");
        auto child = Child("t");
        EXPECT_EQ(child->Send("runbegin"), "0");
        EXPECT_EQ(child->Send("append ID90000001 2 first newcomer"), "0");
        EXPECT_EQ(child->Send("replace 150 renamed 3"), "0");
        EXPECT_EQ(child->Send("delete 10"), "0");
        return child;
    }
    // The three answered operations are stored and the fourth (an append of
    // ID90000002) is whole or absent as `fourth` says; every tag matches.
    void ExpectThreeDone(bool fourth) {
        Table t;
        ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t"))) << t.engine.error();
        EXPECT_FALSE(JournalMarked("t"));
        ASSERT_EQ(t.data->RecordCount(), fourth ? 302 : 301);
        EXPECT_NE(t.Record(301).find("ID90000001"), std::string::npos);
        if (fourth) {
            EXPECT_NE(t.Record(302).find("ID90000002"), std::string::npos);
        }
        EXPECT_NE(t.Record(150), before150);
        EXPECT_NE(t.Record(150).find("renamed"), std::string::npos);
        EXPECT_EQ(t.Record(10)[0], '*');
        EXPECT_EQ(t.Record(10).substr(1), before10.substr(1));
        ExpectWhole(t, "t");
    }
    std::string before150, before10;
};

TEST_F(JournalRunTest, AKillBetweenOperationsKeepsEveryOneThatAnswered) {
    auto child = RunWithThreeDone();
    EXPECT_TRUE(JournalExists("t"));  // kept for the next operation, with nothing to put back
    child->Kill();
    ExpectThreeDone(false);
}

TEST_F(JournalRunTest, AKillAtAnyWriteOfTheNextOperationRollsBackOnlyThatOne) {
    auto counting = RunWithThreeDone();
    ASSERT_EQ(counting->Send("fault 0 count"), "ok");
    ASSERT_EQ(counting->Send("append ID90000002 1 second newcomer"), "0");
    const uint64_t writes = std::stoull(counting->Send("writes"));
    ASSERT_EQ(counting->Send("runend"), "0");
    counting->Send("close");
    ASSERT_GT(writes, 4u);
    for (const char* mode : {"kill", "torn"}) {
        for (uint64_t k = 1; k <= writes; ++k) {
            SCOPED_TRACE(std::string(mode) + " at write " + std::to_string(k));
            auto child = RunWithThreeDone();
            ASSERT_EQ(child->Send("fault " + std::to_string(k) + " " + mode), "ok");
            EXPECT_THROW(child->Send("append ID90000002 1 second newcomer"), std::runtime_error);
            child->Kill();
            // Only the write that clears the journal's mark commits the append;
            // torn, it may clear enough of the mark to count as done.
            Table probe;
            ASSERT_TRUE(probe.Open(Dbf("t"), Cdx("t"))) << probe.engine.error();
            const bool stored = probe.data->RecordCount() == 302;
            EXPECT_TRUE(!stored || (k == writes && std::string(mode) == "torn"));
            probe.index.reset();
            probe.data.reset();
            ExpectThreeDone(stored);
            if (HasFailure()) return;
        }
    }
}

TEST_F(JournalRunTest, AFailedOperationInARunStoresNothingAndTheRunGoesOn) {
    auto counting = RunWithThreeDone();
    ASSERT_EQ(counting->Send("fault 0 count"), "ok");
    ASSERT_EQ(counting->Send("append ID90000002 1 second newcomer"), "0");
    const uint64_t writes = std::stoull(counting->Send("writes"));
    counting->Send("close");
    for (uint64_t k = 1; k <= writes; ++k) {
        SCOPED_TRACE("failing write " + std::to_string(k));
        auto child = RunWithThreeDone();
        ASSERT_EQ(child->Send("fault " + std::to_string(k) + " fail"), "ok");
        EXPECT_NE(child->Send("append ID90000002 1 second newcomer"), "0");
        ASSERT_EQ(child->Send("clearfault"), "ok");
        EXPECT_EQ(child->Send("append ID90000002 1 second newcomer"), "0");
        EXPECT_EQ(child->Send("runend"), "0");
        EXPECT_FALSE(JournalMarked("t"));  // kept unmarked, as after any commit
        EXPECT_EQ(child->Send("check"), "0");
        child->Send("close");
        EXPECT_FALSE(JournalExists("t"));
        ExpectThreeDone(true);
        if (HasFailure()) return;
    }
}

TEST_F(JournalRunTest, OthersWaitForTheRunAndThenSeeEveryOperation) {
    Table other;
    ASSERT_TRUE(other.Open(Dbf("t"), Cdx("t")));
    other.engine.settings().lock_attempts = 1;
    auto child = Child("t");
    ASSERT_EQ(child->Send("runbegin"), "0");
    ASSERT_EQ(child->Send("append ID90000001 2 first newcomer"), "0");
    std::atomic<bool> ended{false};
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ended = true;
        EXPECT_EQ(child->Send("runend"), "0");
    });
    // The record lock waits for the run's journal lock (a journal is there).
    EXPECT_EQ(other.data->LockRecord(5), 0);
    EXPECT_TRUE(ended);
    ender.join();
    EXPECT_FALSE(JournalMarked("t"));
    EXPECT_EQ(other.data->RecordCount(), 301);
    EXPECT_EQ(other.data->UnlockRecord(5), 0);
    child->Send("close");
    EXPECT_FALSE(JournalExists("t"));
    ASSERT_EQ(other.index->Refresh(), 0);
    ExpectWhole(other, "t");
}

TEST_F(JournalRunTest, RunsDoNotNestAndNeedOneOpen) {
    Table t;
    ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t")));
    EXPECT_EQ(t.data->EndWriteRun(), kErrParameter);
    ASSERT_EQ(t.data->BeginWriteRun(), 0);
    EXPECT_EQ(t.data->BeginWriteRun(), kErrParameter);
    EXPECT_EQ(t.Add("NEW1", 2, "first new", "oslo"), 301);
    EXPECT_EQ(t.Add("NEW2", 3, "second new", "rome"), 302);
    // A bracket inside a run commits as one, and the run goes on after it.
    ASSERT_EQ(t.data->BeginAtomic(), 0);
    EXPECT_EQ(t.Rename(7, "renamed seven"), 0);
    EXPECT_EQ(t.Add("NEW3", 1, "third new", "bern"), 303);
    ASSERT_EQ(t.data->CommitAtomic(), 0);
    EXPECT_TRUE(JournalExists("t"));
    EXPECT_EQ(t.data->EndWriteRun(), 0);
    EXPECT_FALSE(JournalMarked("t"));
    // Another run after it uses the kept journal; the close deletes it.
    ASSERT_EQ(t.data->BeginWriteRun(), 0);
    EXPECT_EQ(t.Add("NEW4", 2, "fourth new", "nice"), 304);
    EXPECT_EQ(t.data->EndWriteRun(), 0);
    ExpectWhole(t, "t");
    t.index.reset();
    t.data.reset();
    EXPECT_FALSE(JournalExists("t"));
}

// ---- damaged index pages ----------------------------------------------------------

uint32_t Get32(const std::string& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
           (static_cast<uint8_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}
uint32_t GetBig32(const std::string& b, size_t at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24) | (static_cast<uint8_t>(b[at + 1]) << 16) |
           (static_cast<uint8_t>(b[at + 2]) << 8) | static_cast<uint8_t>(b[at + 3]);
}
void Put32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}
void PutBig32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * (3 - i)));
}

class JournalDamageTest : public JournalTest {
protected:
    void SetUp() override {
        Build(1500);
        good = testkit::ReadFileBytes(Cdx("base"));
        // The 45RECID tag (the third): its root, an inner page, and its leaves
        // along the chain from the leftmost.
        const size_t tag = 1024 * 3;
        root = Get32(good, tag);
        uint32_t page = root;
        while ((Get32(good, page) & 0xFFFF & 2) == 0) page = GetBig32(good, page + 12 + kKeyLength + 4);
        for (uint32_t p = page; p != 0xFFFFFFFFu; p = Get32(good, p + 8)) leaves.push_back(p);
        ASSERT_EQ(Get32(good, root) & 2, 0u) << "the root is an inner page";
        ASSERT_GE(leaves.size(), 4u);
    }
    // Opens the damaged copy and works on every tag; answers the check's code.
    // Every walk ends by itself, with the damage code or along the records.
    int Exercise(const std::string& bytes, std::string* description, bool* reported) {
        testkit::WriteFileBytes(Cdx("bad"), bytes);
        std::filesystem::copy_file(Dbf("base"), Dbf("bad"), std::filesystem::copy_options::overwrite_existing);
        Table t;
        *reported = false;
        t.data = DataFile::Open(t.engine, Dbf("bad"));
        EXPECT_TRUE(t.data);
        t.index = IndexFile::Open(*t.data, Cdx("bad"), IndexOptions{16});
        if (!t.index) {
            *reported = true;
            return t.engine.error();
        }
        for (Tag* tag : t.index->Tags()) {
            int rc = 0;
            bool looped = false;
            Walk(*tag, 4000, &rc, &looped);
            EXPECT_FALSE(looped) << tag->name();
            if (rc == kErrIndexDamage) *reported = true;
            int64_t moved = 0;
            for (int r : {tag->Seek("ID00000750"), tag->Bottom(), tag->Skip(-100000, &moved),
                          static_cast<int>(std::min<int64_t>(tag->Count(), 0)),
                          static_cast<int>(std::min<int64_t>(tag->CountRange("ID0000", "ID0002"), 0))})
                if (r == kErrIndexDamage) *reported = true;
        }
        return t.index->Check(description);
    }
    static constexpr size_t kKeyLength = 12;
    std::string good;
    uint32_t root = 0;
    std::vector<uint32_t> leaves;
};

TEST_F(JournalDamageTest, AFlippedByteInAPageAnswersTheDamageCode) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const uint32_t leaf = leaves[1];
    const std::vector<Case> cases = {
        {"leaf key count", [&](std::string& b) { b[leaf + 3] = '\x7F'; }},
        {"leaf sibling into the header", [&](std::string& b) { Put32(b, leaf + 8, 0x200); }},
        {"leaf record number beyond the table", [&](std::string& b) { b[leaf + 24] = b[leaf + 25] = '\xFF'; }},
        {"leaf bit widths", [&](std::string& b) { b[leaf + 23] = '\x0B'; }},
        {"inner key out of order", [&](std::string& b) { b[root + 12] = '\xFF'; }},
        {"inner child not on a page", [&](std::string& b) { b[root + 12 + kKeyLength + 7] ^= 0x01; }},
        {"inner child past the end", [&](std::string& b) { PutBig32(b, root + 12 + kKeyLength + 4, 0x7FFFFE00); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        c.damage(bad);
        std::string description;
        bool reported = false;
        EXPECT_EQ(Exercise(bad, &description, &reported), kErrIndexDamage);
        EXPECT_TRUE(reported);
        EXPECT_NE(description.find("tag 45RECID"), std::string::npos) << description;
    }
}

TEST_F(JournalDamageTest, CyclicPointersAreNotFollowedForever) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"last leaf back to the first", [&](std::string& b) { Put32(b, leaves.back() + 8, leaves.front()); }},
        {"leaf back to the one before", [&](std::string& b) { Put32(b, leaves[2] + 8, leaves[1]); }},
        {"leaf to itself", [&](std::string& b) { Put32(b, leaves[1] + 8, leaves[1]); }},
        {"first leaf back to itself from the left", [&](std::string& b) { Put32(b, leaves[1] + 4, leaves[2]); }},
        {"inner child to the root", [&](std::string& b) { PutBig32(b, root + 12 + kKeyLength + 4, root); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        c.damage(bad);
        std::string description;
        bool reported = false;
        EXPECT_EQ(Exercise(bad, &description, &reported), kErrIndexDamage) << description;
        EXPECT_NE(description.find("tag 45RECID"), std::string::npos) << description;
    }
}

// Any one byte of a page flipped: either nothing that matters changed (every
// tag still matches the records) or the damage is reported; no walk loops.
TEST_F(JournalDamageTest, RandomFlipsAreHarmlessOrReported) {
    std::mt19937 rng(17);
    const size_t pages_from = 1024 * (1 + kTags.size());
    for (int trial = 0; trial < 80; ++trial) {
        std::string bad = good;
        const size_t at = pages_from + rng() % (bad.size() - pages_from);
        bad[at] = static_cast<char>(bad[at] ^ (1 + rng() % 255));
        SCOPED_TRACE("byte " + std::to_string(at));
        std::string description;
        bool reported = false;
        const int rc = Exercise(bad, &description, &reported);
        EXPECT_TRUE(rc == 0 || rc == kErrIndexDamage || rc == kErrIndex) << rc;
        if (rc == 0) {
            Table t;
            ASSERT_TRUE(t.Open(Dbf("bad"), Cdx("bad")));
            for (Tag* tag : t.index->Tags()) {
                if (tag->unique()) continue;  // the check looks at those
                EXPECT_TRUE(Walk(*tag) == FromData(*tag, *t.data)) << tag->name();
            }
        }
        if (HasFailure()) return;
    }
}

// The check names the record whose keys do not match: records changed with
// the index file closed, and entries that lost their records.
TEST_F(JournalTest, TheCheckNamesTheRecordWhoseKeysAreWrong) {
    Build(120);
    struct Case {
        const char* change;
        const char* expected;
    };
    const Case cases[] = {
        {"rename", "a key for record 7 that the record does not give"},
        {"append", "no key for record 121"},
        {"cut", "a record number beyond the table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        CopyBase("t");
        {
            Engine engine;
            auto data = DataFile::Open(engine, Dbf("t"));
            ASSERT_TRUE(data);
            Table alone;
            alone.data = std::move(data);
            const std::string change = c.change;
            const int rc = change == "rename"   ? alone.Rename(7, "zzz renamed")
                           : change == "append" ? (alone.Add("LATE", 1, "late", "oslo") == 121 ? 0 : -1)
                                                : alone.data->Zap(120, 120);
            ASSERT_EQ(rc, 0);
        }
        Table t;
        ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t")));
        std::string description;
        EXPECT_EQ(t.index->Check(&description), kErrIndexDamage);
        EXPECT_NE(description.find(c.expected), std::string::npos) << description;
        // What the check found is told to every later open that compares
        // stamps, until the rebuild; an open that does not compare still opens.
        auto checked_open = [&](int* error) {
            Engine engine;
            auto data = DataFile::Open(engine, Dbf("t"));
            if (!data) return false;
            IndexOptions checked;
            checked.check_data = true;
            const bool opened = IndexFile::Open(*data, Cdx("t"), checked) != nullptr;
            *error = engine.error();
            engine.ClearError();
            EXPECT_TRUE(IndexFile::Open(*data, Cdx("t"))) << engine.error();
            return opened;
        };
        int error = 0;
        EXPECT_FALSE(checked_open(&error));
        EXPECT_EQ(error, kErrIndexDamage);
        ASSERT_EQ(t.index->Reindex(), 0);
        EXPECT_EQ(t.index->Check(&description), 0) << description;
        EXPECT_TRUE(checked_open(&error)) << error;
    }
}

// ---- many writers and a killer ----------------------------------------------------

TEST_F(JournalTest, WritersKilledAtRandomLeaveEveryTagWhole) {
    Build(200);
    CopyBase("t");
    // A command sent to a child the killer just ended fails, not this process.
    struct IgnorePipe {
        void (*before)(int) = signal(SIGPIPE, SIG_IGN);
        ~IgnorePipe() { signal(SIGPIPE, before); }
    } ignore_pipe;
    constexpr int kWriters = 3;
    constexpr int kRounds = 1500;  // steps per writer, killed ones included
    std::atomic<int> done{0};
    std::atomic<int> kills{0};
    std::atomic<int> active{kWriters};
    std::vector<std::string> failures(kWriters);
    std::vector<std::atomic<pid_t>> pids(kWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            int seed = 100 * w;
            while (done.load() < kWriters * kRounds && failures[w].empty()) {
                auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("xbase_journal_child"));
                try {
                    const std::string opened = child->Send("open " + Dbf("t") + " " + Cdx("t"), 60000);
                    if (opened != "ok") {
                        failures[w] = opened;
                        break;
                    }
                    pids[w] = child->pid();
                    while (done.load() < kWriters * kRounds) {
                        const std::string answer =
                            child->Send("work 20 " + std::to_string(++seed) + " W" + std::to_string(w), 60000);
                        if (answer != "ok") {
                            failures[w] = answer;
                            break;
                        }
                        done += 20;
                    }
                } catch (const std::runtime_error&) {
                    done += 10;  // killed part way
                }
                pids[w] = 0;
            }
            --active;
        });
    }
    std::mt19937 rng(5);
    while (active.load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 + rng() % 20));
        const pid_t victim = pids[rng() % kWriters].load();
        if (victim > 0 && kill(victim, SIGKILL) == 0) ++kills;
    }
    for (std::thread& t : threads) t.join();
    for (const std::string& f : failures) EXPECT_EQ(f, "");
    EXPECT_GT(kills.load(), 5);
    Table t;
    ASSERT_TRUE(t.Open(Dbf("t"), Cdx("t"))) << t.engine.error();
    EXPECT_GT(t.data->RecordCount(), 200);
    ExpectWhole(t, "t");
}

}  // namespace
}  // namespace xbase
