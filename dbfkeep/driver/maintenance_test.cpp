// The maintenance run: purges by cut-off, recurring activities, relation
// records, compress, blob store compaction, and the refusals.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "maintenance_test_support.h"
#include "outside/vault/vault_recurrence.h"
#include "store/encoding.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"

namespace {

using namespace maintenance_test;

// Each test starts from a newly made database, fills it through WithOpenDatabase, runs Maintain on
// the closed files and reads the result back with ReadTable, LiveValues, IndexHasKey or a
// CBlobStore. The database has to be closed in between, because a run refuses one that is open.
class MaintenanceTest : public MaintenanceFixture {
protected:
    void SetUp() override {
        MaintenanceFixture::SetUp();
        MakeDatabase();
    }
    // Gives the rule as the activity's recurrence field holds it: the first 12 bytes of its data
    // as three 32-bit words, each encoded in six characters, 18 in all. The memcpy reads each word
    // without needing the byte array to be aligned.
    static std::string Recurrence(const CVaultRecurrence& rule) {
        uint8_t bytes[CVaultRecurrence::DATA_SIZE];
        rule.GetData(bytes);
        std::string text;
        for (int word = 0; word < 3; ++word) {
            uint32_t value = 0;
            std::memcpy(&value, bytes + word * 4, 4);
            text += EncodeInt6(static_cast<int>(value));
        }
        return text;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> values) {
        std::sort(values.begin(), values.end());
        return values;
    }
};

// Entries on both sides of each cut-off, one minute apart where it matters, show that the
// comparison is strict. The test then checks the records, the index, the progress report and the
// blobs in turn.
TEST_F(MaintenanceTest, PurgesNotesHistoryAndAttachmentsStrictlyBeforeTheirCutOffs) {
    struct Entry {
        int id;
        const char* type;
        const char* when;
        bool withBlob;
        bool stays;
    };
    // Notes before 2024-06-01 12:00, history before 2024-01-01 00:00;
    // attachments are not purged.
    const Entry entries[] = {
        {1, "100", "202406011200", true, true},   // a note exactly at the cut-off
        {2, "100", "202406011159", true, false},  // a minute earlier
        {3, "100", "202406011201", false, true},
        {4, "100", "202301010000", false, false},  // without a text: nothing to free
        {5, "1", "202312312359", false, false},    // history
        {6, "7", "202401010000", false, true},     // history at its cut-off
        {7, "101", "200001010000", true, true},    // an old attachment
    };
    // Holds only the entries made with a text: 1, 2 and 7.
    std::map<int, LONG> blobs;
    WithOpenDatabase([&](CDbfDatabase& db) {
        const std::string type = EngineName(db, DBF_TABLE_HISTORY, 25);
        const std::string text = EngineName(db, DBF_TABLE_HISTORY, 26);
        const std::string when = EngineName(db, DBF_TABLE_HISTORY, 27);
        for (const Entry& e : entries) {
            // Six spaces, the width of an encoded blob id, stand for an entry without a text.
            std::string reference(6, ' ');
            if (e.withBlob) {
                const std::string value = "note " + std::to_string(e.id);
                blobs[e.id] = db.GetBlobStore().Append(value.data(), static_cast<LONG>(value.size()));
                ASSERT_GT(blobs[e.id], 0);
                reference = EncodeInt6(blobs[e.id]);
            }
            Append(db, DBF_TABLE_HISTORY, {{"UNIQUE_ID", Id(e.id)}, {type, e.type}, {when, e.when}, {text, reference}});
        }
    });

    // Dates are numbers in the form YYYYMMDD and times are seconds after midnight, so 12 * 3600 is
    // 12:00. Entry 2 at 11:59 lies before that and goes; entry 1 at 12:00 stays.
    MaintenanceRequest request = Request();
    request.purgeNotes = 1;
    request.notesBeforeDate = 20240601;
    request.notesBeforeTime = 12 * 3600;
    request.purgeHistory = 1;
    request.historyBeforeDate = 20240101;
    request.historyBeforeTime = 0;
    // This cut-off lies long after entry 7 of the year 2000, so its survival shows that
    // attachments are kept even with a date set.
    request.attachmentsBeforeDate = 20300101;
    request.attachmentsBeforeTime = 0;
    standin::StandinHost host;
    ASSERT_EQ(Maintain(request, &host), DAL_OK);

    // Built in the order of the appends, which is the record order LiveValues returns: 1, 3, 6, 7.
    // No compress is asked for, so no record changes its place.
    std::vector<std::string> expected;
    for (const Entry& e : entries)
        if (e.stays) expected.push_back(Id(e.id));
    EXPECT_EQ(LiveValues(DBF_TABLE_HISTORY, "UNIQUE_ID"), expected);
    // The index was rebuilt: purged entries are no longer found.
    for (const Entry& e : entries)
        EXPECT_EQ(IndexHasKey(DBF_TABLE_HISTORY, DBF_TAG_RECORD_ID, Id(e.id)), e.stays) << e.id;
    // The report: range 0 to 2 (phase 1 and the end), the text of notes and history.
    const auto starts = host.CallsOf("StartProgress");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].numbers[0], 0);
    EXPECT_EQ(starts[0].numbers[1], 2);
    bool sawText = false;
    // The text may come with any of the steps, so the calls are searched rather than one position
    // compared.
    for (const auto& step : host.CallsOf("StepProgress")) sawText |= step.text == "Purging notes and history";
    EXPECT_TRUE(sawText);

    // Blobs of purged entries are freed; the others still read.
    CBlobStore store;
    ASSERT_TRUE(store.Open(Sibling(DBF_EXT_BLOB).c_str()));
    for (const auto& [id, blob] : blobs) {
        CBedrockBuffer value;
        // Of the entries with a blob only 2 is purged; 4 and 5 go as well but never had one.
        const bool stays = id != 2;
        EXPECT_EQ(store.Read(blob, value) != FALSE, stays) << id;
        if (stays) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.GetData()), value.GetLength()),
                      "note " + std::to_string(id));
        }
    }
    store.Close();
}

// Six activities cover the outcomes of the purge (removed, moved on, kept), and the relation
// records are judged partly by their activity and partly by their own time. Both tables are
// compared as a whole, so a wrongly purged record shows as well as a wrongly kept one.
TEST_F(MaintenanceTest, PurgesClearedActivitiesMovesRecurringOnesAndPurgesTheirRelations) {
    CVaultRecurrence daily;
    daily.SetDaily(1);
    // As wide as the text of Recurrence, three words of six characters, but blank: no recurrence.
    const std::string none(18, ' ');
    struct Activity {
        int id;
        const char* cleared;
        const char* start;
        const char* end;
        std::string recurrence;
    };
    // The cut-off is 2024-06-01 12:00. For a recurring activity the end is that of the series: 4
    // ends at 11:00 that day and is purged, while 2 runs to December. Its occurrence of June 1 at
    // 09:00 is already past, so it moves to June 2 at 09:00.
    const Activity activities[] = {
        {1, "1", "202401010900", "202401011000", none},               // cleared and over: purged
        {2, "1", "202401010900", "202412311000", Recurrence(daily)},  // recurring: moved on
        {3, "0", "202301010900", "202301011000", none},               // not cleared: stays
        {4, "1", "202405010900", "202406011100", Recurrence(daily)},  // series over before the cut-off
        {5, "1", "202407010900", "202407011000", none},               // after the cut-off
        {6, " ", "202301010900", "202301011000", none},               // no cleared mark
    };
    struct Relation {
        const char* type;
        int activity;
        const char* time;
        bool stays;
    };
    // Activity 5 stays, yet its alarm of January goes and the one of October stays: an alarm is
    // judged by its own time. The membership of type 0 stays although activity 1, which it names,
    // is purged.
    const Relation relations[] = {
        {"1", 1, "202401010900", false},                                   // contact link of a purged activity
        {"0", 1, "202401010900", true},                                    // group membership: never purged
        {"3", 5, "202401010000", false},                                   // an old alarm of a kept activity
        {"3", 5, "202410010000", true},                                    // a later alarm
        {"2", 2, "202401010900", true},                                    // group link of the moved activity
        {"1", 4, "202405010900", false}, {"4", 3, "202001010000", false},  // kind 4 goes like an alarm
    };
    WithOpenDatabase([&](CDbfDatabase& db) {
        for (const Activity& a : activities)
            Append(db, DBF_TABLE_ACTIVITY,
                   {{"UNIQUE_ID", Id(a.id)},
                    {EngineName(db, DBF_TABLE_ACTIVITY, 41), a.cleared},
                    {EngineName(db, DBF_TABLE_ACTIVITY, 28), a.start},
                    {EngineName(db, DBF_TABLE_ACTIVITY, 29), a.end},
                    {EngineName(db, DBF_TABLE_ACTIVITY, 36), a.recurrence}});
        // FIELD1 gets the ids 101 to 107, clear of the activity ids 1 to 6, so only FIELD2 can tie
        // a relation to an activity.
        int n = 100;
        for (const Relation& r : relations)
            Append(db, DBF_TABLE_RELATION,
                   {{"TYPE", r.type}, {"FIELD1", Id(++n)}, {"FIELD2", Id(r.activity)}, {"TIME", r.time}});
    });

    // Only the activity purge is asked for; the relation records must be purged along with it.
    MaintenanceRequest request = Request();
    request.purgeActivities = 1;
    request.activitiesBeforeDate = 20240601;
    request.activitiesBeforeTime = 12 * 3600;
    ASSERT_EQ(Maintain(request), DAL_OK);

    // Keyed by id, so that one comparison checks both which activities are left and where each now
    // starts. Activities 1 and 4 must be missing.
    std::map<std::string, std::string> starts;
    for (const Row& row : ReadTable(DBF_TABLE_ACTIVITY))
        if (!row.deleted) starts[row.fields.at("UNIQUE_ID")] = row.fields.at("START_TIME");
    const std::map<std::string, std::string> expected = {
        {Id(2), "202406020900"}, {Id(3), "202301010900"}, {Id(5), "202407010900"}, {Id(6), "202301010900"}};
    EXPECT_EQ(starts, expected);
    EXPECT_FALSE(IndexHasKey(DBF_TABLE_ACTIVITY, DBF_TAG_RECORD_ID, Id(1)));

    std::vector<std::string> kept;
    for (const Row& row : ReadTable(DBF_TABLE_RELATION))
        if (!row.deleted) kept.push_back(row.fields.at("TYPE") + ":" + row.fields.at("FIELD2"));
    std::vector<std::string> wanted;
    for (const Relation& r : relations)
        if (r.stays) wanted.push_back(std::string(r.type) + ":" + Id(r.activity));
    EXPECT_EQ(kept, wanted);
}

// The last live record fills the first hole: 10 goes to place 2, then 9 to place 4, and the file
// is cut to eight records. The order becomes 1, 10, 3, 9, 5, 6, 7, 8.
TEST_F(MaintenanceTest, CompressMovesRecordsFromTheEndIntoHolesAndCutsTheFile) {
    WithOpenDatabase([&](CDbfDatabase& db) {
        // The table is empty before this, so the ids equal the record numbers and deleting record
        // 2 removes id 2.
        for (int n = 1; n <= 10; ++n)
            Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", Id(n)}, {"GRP_NAME", "group " + std::to_string(n)}});
        DeleteRecord(db, DBF_TABLE_GROUP, 2);
        DeleteRecord(db, DBF_TABLE_GROUP, 4);
    });
    MaintenanceRequest request = Request();
    // Both flags are needed: compress without reindex leaves the tables as they are.
    request.reindex = 1;
    request.compress = 1;
    ASSERT_EQ(Maintain(request), DAL_OK);

    const std::vector<Row> rows = ReadTable(DBF_TABLE_GROUP);
    // ReadTable returns deleted records too, so a count of eight means the holes are gone from the
    // file and not merely marked.
    ASSERT_EQ(rows.size(), 8u);
    std::vector<std::string> ids;
    for (const Row& row : rows) {
        EXPECT_FALSE(row.deleted);
        ids.push_back(row.fields.at("UNIQUE_ID"));
    }
    EXPECT_EQ(ids, (std::vector<std::string>{Id(1), Id(10), Id(3), Id(9), Id(5), Id(6), Id(7), Id(8)}));
    for (int n = 1; n <= 10; ++n)
        EXPECT_EQ(IndexHasKey(DBF_TABLE_GROUP, DBF_TAG_RECORD_ID, Id(n)), n != 2 && n != 4) << n;
    // The database opens as it is.
    WithOpenDatabase([](CDbfDatabase&) {});
}

TEST_F(MaintenanceTest, CompressAloneCompactsTheBlobStoreAndLeavesTheTables) {
    std::vector<std::pair<LONG, std::string>> kept;
    std::vector<LONG> dropped;
    WithOpenDatabase([&](CDbfDatabase& db) {
        for (int n = 0; n < 200; ++n) {
            // Every twentieth value is kept, and the letters of those ten (a, u, o, i, c, w, q, k,
            // e, y) all differ. A value that ended up under another kept id would be noticed.
            const std::string value(1000, static_cast<char>('a' + n % 26));
            const LONG id = db.GetBlobStore().Append(value.data(), static_cast<LONG>(value.size()));
            ASSERT_GT(id, 0);
            if (n % 20 == 0)
                kept.emplace_back(id, value);
            else
                dropped.push_back(id);
        }
        // Freed only after all the appends, so that no later value can take up the space.
        for (LONG id : dropped) ASSERT_TRUE(db.GetBlobStore().Delete(id));
        for (int n = 1; n <= 3; ++n) Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", Id(n)}});
        DeleteRecord(db, DBF_TABLE_GROUP, 2);
    });
    struct stat before {};
    ASSERT_EQ(stat(Sibling(DBF_EXT_BLOB).c_str(), &before), 0);

    MaintenanceRequest request = Request();
    request.compress = 1;
    ASSERT_EQ(Maintain(request), DAL_OK);

    struct stat after {};
    ASSERT_EQ(stat(Sibling(DBF_EXT_BLOB).c_str(), &after), 0);
    // Ten of 200 values remain, about 10,000 of 200,000 bytes. The bound of one half leaves ample
    // room for what the store adds of its own.
    EXPECT_LT(after.st_size, before.st_size / 2);
    EXPECT_FALSE(fs::exists(Sibling(DBF_EXT_BLOB_COMPACT)));
    // Without reindex no table is compressed.
    EXPECT_EQ(ReadTable(DBF_TABLE_GROUP).size(), 3u);

    CBlobStore store;
    ASSERT_TRUE(store.Open(Sibling(DBF_EXT_BLOB).c_str()));
    // The values are read by their old ids: records refer to a blob by its id, so the compaction
    // must not renumber.
    for (const auto& [id, value] : kept) {
        CBedrockBuffer read;
        ASSERT_TRUE(store.Read(id, read)) << id;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.GetData()), read.GetLength()), value);
    }
    // A freed id holds nothing in the copy (the copy answers it as an empty value).
    for (LONG id : dropped) {
        CBedrockBuffer read;
        EXPECT_TRUE(!store.Read(id, read) || read.GetLength() == 0) << id;
    }
    store.Close();
    WithOpenDatabase([](CDbfDatabase&) {});
}

TEST_F(MaintenanceTest, AnEmptyRequestStillReadsTheDefinitionAndReports) {
    // Passed in explicitly, because the host that Maintain makes for itself is gone when it
    // returns.
    standin::StandinHost host;
    ASSERT_EQ(Maintain(Request(), &host), DAL_OK);
    const auto starts = host.CallsOf("StartProgress");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].text, "Starting maintenance");
    EXPECT_EQ(starts[0].numbers[0], 0);
    // One less than in the purge test, where a phase comes before the end; here only the end is
    // left to report.
    EXPECT_EQ(starts[0].numbers[1], 1);
    EXPECT_EQ(host.CountOf("EndProgress"), 1);
}

TEST_F(MaintenanceTest, AnOlderDefinitionIsUpgradedAndEveryIndexMadeAgain) {
    // Gives the rebuilt contact index a key to be looked up after the run.
    WithOpenDatabase([&](CDbfDatabase& db) { Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", Id(1)}}); });
    // The version number follows the version text.
    const size_t at = 1 + std::strlen(DBF_VERSION_TEXT);
    // Reads the two bytes from the file at each call, so it shows the value before and after the
    // run.
    auto version = [&]() { return static_cast<int>(ReadDefinitionWord(at, 2)); };
    WriteDefinitionWord(at, DDF_VERSION_300, 2);
    // Makes sure the offset was right and the older version is really in the file; otherwise the
    // check after the run would prove nothing.
    ASSERT_EQ(version(), DDF_VERSION_300);
    // An index file that would be reused as it is unless it is made again.
    std::ofstream(IndexPath(DBF_TABLE_EMAIL), std::ios::binary | std::ios::trunc) << "damaged";

    // Only the log is asked for; the upgrade forces the reindex.
    MaintenanceRequest request = Request();
    request.purgeLog = 1;
    ASSERT_EQ(Maintain(request), DAL_OK);
    // The run must also write the current version back, not only rebuild the indexes.
    EXPECT_EQ(version(), DDF_VERSION);
    EXPECT_TRUE(IndexHasKey(DBF_TABLE_CONTACT, DBF_TAG_RECORD_ID, Id(1)));
    WithOpenDatabase([](CDbfDatabase&) {});
}

TEST_F(MaintenanceTest, ACancelEndsTheRunAndLeavesTheObjectClosed) {
    standin::StandinHost host;
    host.CancelAfterSteps(1);
    // The test's own object instead of the Maintain helper, since its state is examined after the
    // cancelled run.
    CDbfDatabase db(&host);
    MaintenanceRequest request = Request();
    request.reindex = 1;
    EXPECT_EQ(db.Maintain(CBedrockPath(base_.c_str()), &request), DAL_CANCELLED);
    // The object is still alive when the database is opened again below, so a lock the cancelled
    // run had kept would not yet have been released by its destructor.
    EXPECT_EQ(db.GetState(), 0u);
    // Nothing of the run is held: the database opens.
    WithOpenDatabase([](CDbfDatabase&) {});
}

// Two refusals with different answers: the object itself holds the database open, or another
// process does.
TEST_F(MaintenanceTest, RefusesAnOpenObjectAndADatabaseOpenElsewhere) {
    {
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(base_.c_str())), DAL_OK);
        MaintenanceRequest request = Request();
        EXPECT_EQ(db.Maintain(CBedrockPath(base_.c_str()), &request), DAL_NOT_CLOSED);
        db.Close();
    }
    // A real second process holds the database, so the refusal comes from locks between processes
    // and not from the state of an object here.
    testkit::ChildProcess child(testkit::BinaryPath("maintenance_child"));
    ASSERT_EQ(child.Send("open " + base_), "0");
    standin::StandinHost host;
    MaintenanceRequest request = Request();
    request.reindex = 1;
    EXPECT_EQ(Maintain(request, &host), DAL_IN_USE);
    EXPECT_EQ(host.CountOf("ReportLocked"), 1);
    ASSERT_EQ(child.Send("close"), "0");
    // The request refused before now goes through, so the refusal left nothing behind that blocks
    // a later run.
    EXPECT_EQ(Maintain(request), DAL_OK);
}

TEST_F(MaintenanceTest, ShortDataFilesLoseOnlyTheirIncompleteRecord) {
    WithOpenDatabase([&](CDbfDatabase& db) {
        for (int n = 1; n <= 4; ++n) {
            Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", Id(n)}});
            Append(db, DBF_TABLE_EMAIL, {{"UNIQUE_ID", Id(n)}});
        }
    });
    // The group file lacks only its end-of-file byte; the e-mail file half
    // of its last record.
    const std::string group = DataPath(DBF_TABLE_GROUP), email = DataPath(DBF_TABLE_EMAIL);
    fs::resize_file(group, fs::file_size(group) - 1);
    xbase::Engine engine;
    int width = 0;
    {
        // The record width is read from the file itself and the file closed again before it is
        // cut.
        auto file = xbase::DataFile::Open(engine, email);
        width = file->RecordWidth();
        file->Close();
    }
    // Takes off the end-of-file byte and half a record. With a width of 100 that is 51 bytes,
    // which leaves 50 bytes of record 4.
    fs::resize_file(email, fs::file_size(email) - 1 - width / 2);

    MaintenanceRequest request = Request();
    request.reindex = 1;
    ASSERT_EQ(Maintain(request), DAL_OK);
    EXPECT_EQ(LiveValues(DBF_TABLE_GROUP, "UNIQUE_ID"), (std::vector<std::string>{Id(1), Id(2), Id(3), Id(4)}));
    // The half record is dropped and the three whole ones stay, while the group file above loses
    // nothing.
    EXPECT_EQ(LiveValues(DBF_TABLE_EMAIL, "UNIQUE_ID"), (std::vector<std::string>{Id(1), Id(2), Id(3)}));
    EXPECT_FALSE(IndexHasKey(DBF_TABLE_EMAIL, DBF_TAG_RECORD_ID, Id(4)));
    WithOpenDatabase([](CDbfDatabase&) {});

    // A file shorter than its header ends the run.
    fs::resize_file(email, 20);
    // The same request succeeded above, so the cut alone makes the difference: an xBase header
    // takes at least 32 bytes, and 20 are left.
    EXPECT_EQ(Maintain(request), DAL_ERROR);
}

}  // namespace
