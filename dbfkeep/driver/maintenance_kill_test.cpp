// A maintenance run in a real second process killed part way: the database
// still opens (with a repair when the user accepts it) and keeps every record
// and value that was committed before the run.
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>

#include "maintenance_test_support.h"
#include "store/encoding.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"

namespace {

using namespace maintenance_test;

// SetUp fills a database and notes what it holds in committed_ and blobs_. A test then starts a
// child process on it, kills the child and calls ExpectIntact, which compares the files with those
// two snapshots. One database serves all rounds of a test, so each run starts from what the
// previous kill and reopening left.
class MaintenanceKillTest : public MaintenanceFixture {
protected:
    static constexpr int kTables[] = {DBF_TABLE_CONTACT, DBF_TABLE_ACTIVITY, DBF_TABLE_HISTORY, DBF_TABLE_EMAIL,
                                      DBF_TABLE_GROUP};

    void SetUp() override {
        MaintenanceFixture::SetUp();
        MakeDatabase();
        WithOpenDatabase([&](CDbfDatabase& db) {
            const std::string text = EngineName(db, DBF_TABLE_HISTORY, 26);
            int id = 0;
            for (int table : kTables) {
                for (int n = 0; n < 120; ++n) {
                    // The ids run on across the tables: contacts get 1 to 120, activities 121 to
                    // 240, history 241 to 360. A record that turned up in the wrong table would
                    // therefore show.
                    FieldValues values = {{"UNIQUE_ID", Id(++id)}};
                    if (table == DBF_TABLE_HISTORY) {
                        const std::string note = "note of " + Id(id);
                        const LONG blob = db.GetBlobStore().Append(note.data(), static_cast<LONG>(note.size()));
                        ASSERT_GT(blob, 0);
                        blobs_[blob] = note;
                        values.emplace_back(text, EncodeInt6(blob));
                    }
                    // n = 1, 4, ... 118 deletes 40 of the 120 records and leaves 80 live. Deleting
                    // marks only the record, so the note of a deleted history entry stays in
                    // blobs_ and must remain readable.
                    const int32_t recno = Append(db, table, values);
                    // Holes for the compress to fill.
                    if (n % 3 == 1) DeleteRecord(db, table, recno);
                }
            }
            // Freed values for the compaction to drop.
            for (int n = 0; n < 60; ++n) {
                const std::string value(700, 'x');
                const LONG blob = db.GetBlobStore().Append(value.data(), static_cast<LONG>(value.size()));
                // Freed and kept values alternate, so 30 gaps of 700 bytes lie among the 30 values
                // that must survive.
                if (n % 2 == 0) {
                    db.GetBlobStore().Delete(blob);
                } else {
                    blobs_[blob] = value;
                }
            }
        });
        // Taken only now that the database is closed, since LiveIds reads the files through an
        // engine of its own.
        for (int table : kTables) committed_[table] = LiveIds(table);
    }

    std::set<std::string> LiveIds(int table) const {
        // The compress moves records, so their order may change; a set compares only which ids are
        // there.
        const std::vector<std::string> ids = LiveValues(table, "UNIQUE_ID");
        return std::set<std::string>(ids.begin(), ids.end());
    }

    // Opens as the client would after the crash, accepting a repair.
    void ExpectIntact(const std::string& when) {
        standin::StandinHost host;
        host.SetDefaultAnswer(true);
        {
            CDbfDatabase db(&host);
            ASSERT_EQ(db.Open(CBedrockPath(base_.c_str())), DAL_OK) << when;
            for (const auto& [blob, value] : blobs_) {
                CBedrockBuffer read;
                ASSERT_TRUE(db.GetBlobStore().Read(blob, read)) << when << " blob " << blob;
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.GetData()), read.GetLength()), value) << when;
            }
            db.Close();
        }
        for (int table : kTables) {
            // Equality fails for a lost record and also for a deleted one that came back to life.
            EXPECT_EQ(LiveIds(table), committed_[table]) << when << " table " << table;
            for (const std::string& id : committed_[table])
                ASSERT_TRUE(IndexHasKey(table, DBF_TAG_RECORD_ID, id)) << when << " table " << table << " " << id;
        }
    }

    std::map<int, std::set<std::string>> committed_;
    std::map<LONG, std::string> blobs_;
};

TEST_F(MaintenanceKillTest, KilledAtEachStepOfACompressingRun) {
    // Steps 1 to 6 come before each table, 7 after the blob store phase.
    for (int step = 1; step <= 7; ++step) {
        // Each step has its own name, so that a marker from an earlier round cannot end the wait.
        const std::string marker = File("paused." + std::to_string(step));
        {
            testkit::ChildProcess child(testkit::BinaryPath("maintenance_child"));
            try {
                child.Send("maintain " + base_ + " 1 1 " + std::to_string(step) + " " + marker, 50);
            } catch (const std::runtime_error&) {}
            // At most 1000 waits of 10 ms, about ten seconds. Without the marker the child might
            // be killed before it reached the step.
            for (int wait = 0; wait < 1000 && !fs::exists(marker); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(fs::exists(marker)) << "step " << step;
            child.Kill();
        }
        ExpectIntact("step " + std::to_string(step));
    }
}

TEST_F(MaintenanceKillTest, KilledAtArbitraryMoments) {
    // A whole run here takes some 40 ms; the kills fall all through it.
    for (int delay = 2; delay <= 40; delay += 2) {
        {
            testkit::ChildProcess child(testkit::BinaryPath("maintenance_child"));
            try {
                child.Send("maintain " + base_ + " 1 1 0 none", delay);
            } catch (const std::runtime_error&) {}
            // Killed whether Send returned or threw, and before ExpectIntact opens the same
            // database here.
            child.Kill();
        }
        ExpectIntact("after " + std::to_string(delay) + " ms");
    }
}

}  // namespace
