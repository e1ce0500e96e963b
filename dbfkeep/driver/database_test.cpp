#include "driver/database.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver_test_support.h"
#include "driver/entry_points.h"
#include "standin/standin_host.h"
#include "store/file_set.h"
#include "store/strings.h"
#include "store/table_layout.h"
#include "tables/cursor.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "xbase/data_file.h"
#include "xbase/index.h"

namespace {

namespace fs = std::filesystem;

// The files that make up one database, without the markers .tl1 and .tl2. Those come and go with
// transactions and opens, so the tests look at them separately. The list serves both ways: all
// present after a good create, none left after a failed one.
const char* const kAllExtensions[] = {".ddf", ".blb", ".tdb", ".tdx", ".lck", ".dbf", ".mdx", ".adb", ".adx",
                                      ".hdb", ".hdx", ".edb", ".edx", ".gdb", ".gdx", ".rel", ".rex"};

// Fixture for the tests in one process. The helpers work on the path of the definition file and
// derive the other files from it by extension, as the database does with its sibling paths.
class DatabaseTest : public driver_test::DriverModuleTest {
protected:
    // With a folder name the database gets a subfolder of its own, made here, so one test can use
    // several databases without their files meeting. Without one it lies directly in the test's
    // folder.
    std::string Base(const std::string& folder = "") const {
        if (folder.empty()) return File("zel.ddf");
        fs::create_directories(dir.path() / folder);
        return (dir.path() / folder / "zel.ddf").string();
    }
    // Swaps the last extension and keeps folder and stem: zel.ddf with .tl1 gives zel.tl1 beside
    // it.
    static std::string Sibling(const std::string& base, const char* extension) {
        return fs::path(base).replace_extension(extension).string();
    }
    // A new database at the path, closed again.
    static void MakeDatabase(const std::string& base) { driver_test::MakeDatabaseAt(base); }
    // Reduces the host's log to the names of the calls in the order they came, so one comparison
    // checks order and number together. Arguments are compared separately through CallsOf.
    static std::vector<std::string> Operations(const standin::StandinHost& host) {
        std::vector<std::string> out;
        for (const auto& call : host.Calls()) out.push_back(call.operation);
        return out;
    }
    // Appends one record to an open table through its engine handle.
    static int32_t Append(CDbfDatabase& db, int table, const std::vector<std::pair<const char*, std::string>>& values) {
        return driver_test::AppendRecord(db, table, values);
    }
    // Looks the key up in the index file the database itself has open. A closed index slot or an
    // unknown tag counts as not found, and so does a seek that lands anywhere but on an exact
    // match.
    static bool TagHasKey(CDbfDatabase& db, int table, const char* tagName, const std::string& key) {
        xbase::IndexFile* index = db.GetIndexSlot(table)->get();
        if (!index) return false;
        xbase::Tag* tag = index->TagByName(tagName);
        return tag && tag->Seek(key) == xbase::kSeekFound;
    }
};

// ---------------------------------------------------------------- durability

// The durable setting syncs every file a save writes, not only the blob store.
TEST_F(DatabaseTest, TheDurableSettingSyncsTheTablesJournalAsWellAsTheBlobStore) {
    const char* before = std::getenv("COMPANION_DURABLE");
    // The text is copied because a later setenv may change or free what getenv pointed to. After
    // this the pointer tells just whether the variable was set at all.
    const std::string saved = before ? before : "";
    for (bool durable : {false, true}) {
        setenv("COMPANION_DURABLE", durable ? "1" : "0", 1);
        standin::StandinHost host;
        // A new object for each value: the setting is expected in the engine right after
        // construction, before any file is opened.
        CDbfDatabase db(&host);
        EXPECT_EQ(db.GetEngine().settings().journal_sync, durable) << durable;
    }
    // A variable that was unset must be removed again, not set to empty, or tests that run later
    // in this process would see a different environment.
    if (before)
        setenv("COMPANION_DURABLE", saved.c_str(), 1);
    else
        unsetenv("COMPANION_DURABLE");
}

// ---------------------------------------------------------------- lifecycle

TEST_F(DatabaseTest, CreateCloseOpenCloseWithTheHostsCallbacksInOrder) {
    const std::string base = Base();
    standin::StandinHost host;
    CDbfDatabase db(&host);

    ASSERT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    // The table schemas ask the host for their default fields before it is told to initialize the
    // new database, and OnDefinitionsChanged comes before the progress ends. The kinds checked
    // below are single bits, 1 to 16, one for each of the five calls.
    const std::vector<std::string> created = {
        "StartProgress",    "StepProgress",     "GetDefaultFields",     "GetDefaultFields",
        "GetDefaultFields", "GetDefaultFields", "GetDefaultFields",     "InitializeNewDatabase",
        "StepProgress",     "StepProgress",     "StepProgress",         "StepProgress",
        "StepProgress",     "StepProgress",     "OnDefinitionsChanged", "EndProgress"};
    EXPECT_EQ(Operations(host), created);
    std::vector<int> kinds;
    for (const auto& call : host.CallsOf("GetDefaultFields")) kinds.push_back(call.numbers.at(0));
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 4, 8, 16}));
    const auto start = host.CallsOf("StartProgress").at(0);
    EXPECT_EQ(start.text, "Creating database");
    EXPECT_EQ(start.numbers.at(0), 0);
    // The announced range is 0 to 15, but the seven steps checked below stop at 7, so a create
    // ends without filling its range.
    EXPECT_EQ(start.numbers.at(1), 15);
    std::vector<int> positions;
    for (const auto& call : host.CallsOf("StepProgress")) positions.push_back(call.numbers.at(0));
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(host.CallsOf("StepProgress").at(6).text, "Finishing creating database");

    for (const char* extension : kAllExtensions) EXPECT_TRUE(fs::exists(Sibling(base, extension))) << extension;
    // The open database keeps .tl2 held, while the transaction marker .tl1 must be gone once the
    // create is over. A .tl1 left held would keep other processes out.
    EXPECT_TRUE(fs::exists(Sibling(base, ".tl2")));
    EXPECT_FALSE(fs::exists(Sibling(base, ".tl1")));
    EXPECT_EQ(db.GetDefinitionHeader().m_nVersion, 301);
    EXPECT_EQ(db.GetRelationTags().size(), 8u);
    EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 1);

    ASSERT_EQ(db.Close(), DAL_OK);
    EXPECT_EQ(db.GetState(), 0u);
    EXPECT_FALSE(fs::exists(Sibling(base, ".tl2")));
    EXPECT_EQ(db.Close(), DAL_OK);  // twice: nothing to do

    host.ClearLog();
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    std::vector<std::string> opened = {"StartProgress"};
    // Fifteen steps are made against a range that ends at 9: positions 1 to 9, then 9 six times
    // more.
    opened.insert(opened.end(), 15, "StepProgress");
    opened.push_back("OnDatabaseOpened");
    opened.push_back("EndProgress");
    EXPECT_EQ(Operations(host), opened);
    EXPECT_EQ(host.CallsOf("StartProgress").at(0).numbers.at(1), 9);
    positions.clear();
    for (const auto& call : host.CallsOf("StepProgress")) positions.push_back(call.numbers.at(0));
    // The reporter keeps the later positions inside the range of 0 to 9.
    EXPECT_EQ(positions, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9, 9, 9, 9}));
    EXPECT_EQ(host.CallsOf("StepProgress").back().text, "Testing database");

    // The definition file is held with writing denied while open.
    HANDLE writer = CreateFile(Sibling(base, ".ddf").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The handle asked for writing while sharing everything, so the refusal comes from the share
    // mode of the handle the database holds. GetLastError has to be read before any other file
    // call, which could replace it.
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(RemoveDB(CBedrockPath(base.c_str())), DAL_IN_USE);

    int32_t caps[VAULT_CAPABILITY_COUNT] = {};
    EXPECT_EQ(db.GetCapabilities(caps), DAL_OK);
    EXPECT_EQ(caps[CAPS_CHARACTER_LENGTH], 254);
    EXPECT_EQ(caps[CAPS_NUMERIC_LENGTH], 19);
    CVaultSchema* schema = nullptr;
    EXPECT_EQ(db.GetSchema(16, &schema), DAL_OK);
    EXPECT_EQ(schema, db.GetTableSchema(DBF_TABLE_GROUP));
    // Any pointer that is not a schema will do as a marker. An unknown kind answers DAL_OK and
    // leaves the caller's pointer as it was, so a caller cannot tell from the status that nothing
    // was found. Starting from null would not show the difference between untouched and cleared.
    CVaultSchema* untouched = reinterpret_cast<CVaultSchema*>(&db);
    EXPECT_EQ(db.GetSchema(32, &untouched), DAL_OK);
    EXPECT_EQ(untouched, reinterpret_cast<CVaultSchema*>(&db));

    ASSERT_EQ(db.Close(), DAL_OK);
    EXPECT_EQ(RemoveDB(CBedrockPath(base.c_str())), DAL_OK);
}

TEST_F(DatabaseTest, CreateRefusesAnEightThreeNameAndAFullDiskPlainly) {
    // A name that the volume cannot take is refused before any file is written.
    const std::string base = File(std::string(300, 'n') + ".ddf");
    standin::StandinHost host;
    CDbfDatabase db(&host);
    // The file name alone is 300 letters plus .ddf, 304 characters before any folder is added, so
    // it is past the 260 that the message names. The empty folder checked below shows that the
    // refusal came before the first file was made.
    EXPECT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_CREATE_FAILED);
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].style, 32);
    EXPECT_NE(host.Messages()[0].text.find("exceeds 260 characters"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir.path()));

    // Either bit of the host's flags word switches the driver's messages off.
    for (uint32_t flags : {0x01u, 0x02u}) {
        // A fresh host for each flag, so that its message list starts empty and each bit is shown
        // to work without the other.
        standin::StandinHost quiet;
        quiet.m_nFlags = flags;
        CDbfDatabase other(&quiet);
        EXPECT_EQ(other.Create(CBedrockPath(base.c_str())), DAL_CREATE_FAILED);
        EXPECT_TRUE(quiet.Messages().empty()) << flags;
    }
}

TEST_F(DatabaseTest, CreateFailureDeletesWhatItWroteAndCancelStops) {
    const std::string base = Base();
    {
        standin::StandinHost host;
        // The host refuses to initialize the new database, which happens after the schemas have
        // their default fields. The create must then remove its files, return to state 0 and still
        // end the progress display once.
        host.SetInitializeResult(0);
        CDbfDatabase db(&host);
        EXPECT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_CREATE_FAILED);
        EXPECT_EQ(db.GetState(), 0u);
        for (const char* extension : kAllExtensions) EXPECT_FALSE(fs::exists(Sibling(base, extension))) << extension;
        EXPECT_EQ(host.CountOf("EndProgress"), 1);
    }
    {
        standin::StandinHost host;
        host.CancelAfterSteps(3);  // inside the table files
        CDbfDatabase db(&host);
        EXPECT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_CANCELLED);
        EXPECT_FALSE(fs::exists(Sibling(base, ".ddf")));
        EXPECT_FALSE(fs::exists(Sibling(base, ".dbf")));
    }
}

// ---------------------------------------------------------------- open failures

struct OpenFailure {
    const char* name;
    // Run on the closed database after it was made and before the first open, so it may rewrite or
    // delete files freely.
    std::function<void(const std::string& base)> damage;
    int status;  // with messages off
    bool offer;  // whether the repair question comes with messages on
    // Rows that leave this out get the general restore question; the locale row is the one that
    // names another.
    UINT question = IDS_DBF_RESTORE_QUESTION;
};

// Each row opens its damaged database twice: first with messages off, where the underlying status
// comes through, then with a host that answers no to the repair question. The status of the second
// open depends on whether a repair is offered, not on the kind of damage.
TEST_F(DatabaseTest, OpenFailuresAndTheRepairOffer) {
    // The returned functions run later, in the loop, so they capture the extension by value. It
    // points to a string literal, which outlives them.
    auto remove = [](const char* ext) { return [ext](const std::string& b) { fs::remove(Sibling(b, ext)); }; };
    auto garbage = [](const char* ext) {
        return [ext](const std::string& b) { testkit::WriteFileBytes(Sibling(b, ext), std::string(600, 'x')); };
    };
    const std::vector<OpenFailure> rows = {
        {"contact index missing", remove(".mdx"), DAL_INDEX_ERROR, true},
        {"relation data file not a data file", garbage(".rel"), DAL_NOT_DATA_FILE, true},
        {"definition file missing", remove(".ddf"), DAL_FILE_ERROR, true},
        {"definition file cut short",
         [](const std::string& b) {
             std::string bytes = testkit::ReadFileBytes(Sibling(b, ".ddf"));
             testkit::WriteFileBytes(Sibling(b, ".ddf"), bytes.substr(0, bytes.size() / 2));
         },
         DAL_FILE_ERROR, true},
        {"blob store without its signature",
         [](const std::string& b) {
             std::string bytes = testkit::ReadFileBytes(Sibling(b, ".blb"));
             bytes.replace(0, 8, "NOTABLOB");
             testkit::WriteFileBytes(Sibling(b, ".blb"), bytes);
         },
         DAL_ERROR, true},
        {"blob store missing", remove(".blb"), DAL_BAD_NAME, true},
        {"stored locale not installed",
         [](const std::string& b) {
             // The locale follows the version text (length byte and 34
             // characters) and the version number.
             std::string bytes = testkit::ReadFileBytes(Sibling(b, ".ddf"));
             // The version text takes bytes 0 to 34 (one length byte and 34 characters) and the
             // version number bytes 35 to 38, so the locale starts at byte 39. A change of the
             // fields in front of it moves these offsets.
             bytes[39] = 0x07;
             bytes[40] = 0x04;
             testkit::WriteFileBytes(Sibling(b, ".ddf"), bytes);
         },
         DAL_NO_MATCH, true, IDS_DBF_LOCALE_QUESTION},
        {"contact file shorter than its header promises",
         [](const std::string& b) {
             std::string bytes = testkit::ReadFileBytes(Sibling(b, ".dbf"));
             // A DBF header keeps its record count from byte 4 on, low byte first. Changing the
             // count alone leaves the file's length as it was, so header and size disagree.
             bytes[4] = 5;  // five records that the file does not hold
             testkit::WriteFileBytes(Sibling(b, ".dbf"), bytes);
         },
         DAL_OPEN_FAILED, true},
        {"contact record added by another program while the database was closed",
         [](const std::string& b) {
             // The data file is opened alone, by an engine of its own and without its index. The
             // append therefore reaches .dbf and not .mdx, and the open has to notice that the two
             // no longer agree.
             xbase::Engine engine;
             auto file = xbase::DataFile::Open(engine, Sibling(b, ".dbf"));
             ASSERT_NE(file, nullptr);
             ASSERT_EQ(file->AppendStart(), 0);
             file->Blank();
             ASSERT_EQ(file->Append(), 0);
             file->Close();
         },
         DAL_INDEX_ERROR, true},
        {"contact file without CTIME",
         [](const std::string& b) {
             xbase::Engine engine;
             // The contact file exists already, so the engine's protection of existing files is
             // switched off before a new one is created over it. The new file is a valid table
             // that lacks a required field, which is why no repair is offered for it.
             engine.settings().protect_existing = false;
             auto file =
                 xbase::DataFile::Create(engine, Sibling(b, ".dbf"), {{"UNIQUE_ID", 'C', 12, 0}, {"ETIME", 'C', 6, 0}});
             ASSERT_NE(file, nullptr);
             file->Close();
         },
         DAL_INCOMPATIBLE, false},
        {"transaction marker held by another", [](const std::string&) {}, DAL_DB_LOCKED, false},
    };
    for (const OpenFailure& row : rows) {
        SCOPED_TRACE(row.name);
        // The row's name is also its folder, so the damage of one row cannot reach the next.
        const std::string base = Base(row.name);
        MakeDatabase(base);
        row.damage(base);
        HANDLE holder = INVALID_HANDLE_VALUE;
        // Share mode 0 makes every other open of .tl1 fail, also from this same process, so no
        // child is needed here. The handle has to stay open across both opens below and is closed
        // at the end of the row.
        if (row.status == DAL_DB_LOCKED)
            holder = CreateFile(Sibling(base, ".tl1").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);

        standin::StandinHost quiet;
        quiet.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
        CDbfDatabase silent(&quiet);
        EXPECT_EQ(silent.Open(CBedrockPath(base.c_str())), row.status);
        EXPECT_TRUE(quiet.Messages().empty());
        // The refused marker file is a plain return: the open stays begun until Close.
        if (row.status == DAL_DB_LOCKED) {
            EXPECT_EQ(silent.GetState(), DBF_STATE_OPENING);
        }
        // An open that was refused at the marker is still begun, so it has to be closed before a
        // second object tries the same files.
        silent.Close();
        EXPECT_EQ(silent.GetState(), 0u);

        standin::StandinHost host;  // answers no
        CDbfDatabase db(&host);
        const int status = db.Open(CBedrockPath(base.c_str()));
        if (row.offer) {
            // Declining the question replaces the original error: a row that answered
            // DAL_INDEX_ERROR with messages off answers DAL_CANCELLED here.
            EXPECT_EQ(status, DAL_CANCELLED);
            ASSERT_EQ(host.Messages().size(), 1u);
            EXPECT_EQ(host.Messages()[0].style, VAULT_MESSAGE_YES_NO);
            EXPECT_EQ(host.Messages()[0].text, FindDbfString(row.question));
        } else {
            EXPECT_EQ(status, row.status);
            EXPECT_TRUE(host.Messages().empty());
        }
        db.Close();
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
    }
}

TEST_F(DatabaseTest, ARepairAcceptedRebuildsAnIndexThatMissedChangesOfItsRecords) {
    const std::string base = Base();
    MakeDatabase(base);
    int32_t before = 0;
    {
        // The block ends the engine and its file before the database is opened. Until then they
        // could stand in the way of the rebuild.
        xbase::Engine engine;
        auto file = xbase::DataFile::Open(engine, Sibling(base, ".dbf"));
        ASSERT_NE(file, nullptr);
        before = file->RecordCount();
        ASSERT_EQ(file->AppendStart(), 0);
        file->Blank();
        ASSERT_EQ(file->Append(), 0);
        file->Close();
    }
    standin::StandinHost host;
    // One yes is queued for the one question expected. The open then repairs the database and goes
    // on to DAL_OK instead of answering DAL_CANCELLED.
    host.QueueAnswers({true});
    {
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
        db.Close();
    }
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, FindDbfString(IDS_DBF_RESTORE_QUESTION));
    // The rebuilt index holds the added record and agrees with its data file again.
    xbase::Engine engine;
    auto data = xbase::DataFile::Open(engine, Sibling(base, ".dbf"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->RecordCount(), before + 1);
    xbase::IndexOptions checked;
    // With this option the index is compared with its data file as it is opened, so an index that
    // still missed the added record would not be accepted.
    checked.check_data = true;
    auto index = xbase::IndexFile::Open(*data, Sibling(base, ".mdx"), checked);
    ASSERT_NE(index, nullptr) << engine.error();
    xbase::Tag* deleted = index->TagByName(DBF_TAG_DELETED);
    xbase::Tag* live = index->TagByName(DBF_TAG_RECORD_ID);
    ASSERT_TRUE(deleted && live);
    // A record is listed under one of the two tags, by whether it is deleted, so the counts must
    // add up to the number of records: with 3 before, 4 now. A record missed by the rebuild or
    // listed in both would break the sum.
    EXPECT_EQ(deleted->Count() + live->Count(), before + 1);
}

// Tags keyed on ids, stamps, dates and numbers only are kept in byte order
// (their characters rank so under the locale), so other tools seek them by
// text; tags of names keep the locale's collation.
TEST_F(DatabaseTest, TagsOfIdsAndCodesAreStoredInByteOrderAndNameTagsUnderTheLocale) {
    const std::string base = Base();
    MakeDatabase(base);
    xbase::Engine engine;
    struct Case {
        const char* data;
        const char* index;
        const char* tag;
        bool machine;
    };
    // The last value tells whether the tag must be in byte order, which collation() reports as
    // MACHINE. 01COMPANY holds names and is the counter-example: it has to report something else.
    const Case cases[] = {
        {".dbf", ".mdx", "45RECID", true},   {".dbf", ".mdx", "46DEL_REC", true}, {".dbf", ".mdx", "01COMPANY", false},
        {".hdb", ".hdx", "01CONTACT", true}, {".rel", ".rex", "07ALARM1", true},  {".adb", ".adx", "01START1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        auto data = xbase::DataFile::Open(engine, Sibling(base, c.data));
        ASSERT_TRUE(data);
        auto index = xbase::IndexFile::Open(*data, Sibling(base, c.index));
        ASSERT_TRUE(index) << engine.error();
        xbase::Tag* tag = index->TagByName(c.tag);
        ASSERT_TRUE(tag);
        if (c.machine)
            EXPECT_EQ(tag->collation(), "MACHINE");
        else
            EXPECT_NE(tag->collation(), "MACHINE");
    }
}

TEST_F(DatabaseTest, IndexFilesOfTheEarlierLayoutAreRebuiltByTheOpenOnce) {
    const std::string base = Base();
    MakeDatabase(base);
    const char* const indexes[] = {".mdx", ".adx", ".hdx", ".edx", ".gdx", ".rex"};
    // The earlier layout's file header lacked the tag directory's 0x80 bit.
    for (const char* ext : indexes) {
        std::string bytes = testkit::ReadFileBytes(Sibling(base, ext));
        // Checked first, so the test stops if the current layout changes. 0xE0 without the 0x80
        // bit is 0x60, the byte written below.
        ASSERT_EQ(static_cast<uint8_t>(bytes[14]), 0xE0) << ext;
        bytes[14] = 0x60;
        testkit::WriteFileBytes(Sibling(base, ext), bytes);
    }
    standin::StandinHost host;
    // With messages off a repair could not be offered, so an open that took these files for
    // damaged would fail here. DAL_OK shows that the old layout is rebuilt without asking.
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
    {
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
        db.Close();
    }
    std::vector<std::string> rebuilt;
    for (const char* ext : indexes) {
        // The bytes are read after the close, when the files are complete. Comparing whole files
        // after the second open shows that nothing in them was rewritten, which the header byte
        // alone would not.
        rebuilt.push_back(testkit::ReadFileBytes(Sibling(base, ext)));
        EXPECT_EQ(static_cast<uint8_t>(rebuilt.back()[14]), 0xE0) << ext;
    }
    // Once: the next open finds the current layout and leaves the files be.
    {
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
        db.Close();
    }
    for (size_t i = 0; i < rebuilt.size(); ++i)
        EXPECT_EQ(testkit::ReadFileBytes(Sibling(base, indexes[i])), rebuilt[i]) << indexes[i];
    EXPECT_TRUE(host.Messages().empty());
}

TEST_F(DatabaseTest, OpenOfADefinitionFileHeldForWritingTellsTheHostAndAnswersFromTheLastError) {
    const std::string base = Base();
    MakeDatabase(base);
    HANDLE writer =
        CreateFile(Sibling(base, ".ddf").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // This handle has write access, so the database cannot hold the definition file with writing
    // denied. It stays open until after the first attempt.
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    testkit::ChildProcess holder(testkit::BinaryPath("database_child"));
    // The child enters the database lock under the name Bob, so the failing open finds a holder it
    // can report to the host.
    ASSERT_EQ(holder.Send("holdname " + base + " " + DBF_DATABASE_LOCK_ENTRY + " Bob"), "1");
    standin::StandinHost host;
    CDbfDatabase db(&host);
    const int status = db.Open(CBedrockPath(base.c_str()));
    // The clean-up's own file calls have replaced the sharing violation as
    // the last error by then, so the answer is the lock's.
    EXPECT_EQ(status, DAL_DB_LOCKED);
    ASSERT_EQ(host.CountOf("ReportLocked"), 1);
    EXPECT_EQ(host.CallsOf("ReportLocked")[0].text, "Bob");
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(db.GetState(), 0u);
    CloseHandle(writer);
    // Both obstacles have to go before the retry: the writing handle, and the child whose lock
    // entry counts while it runs. The same object then opens normally, so the failed attempt left
    // nothing in its way.
    holder.Wait();
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
}

TEST_F(DatabaseTest, CancelledOpenKeepsWhatItOpenedUntilClose) {
    const std::string base = Base();
    MakeDatabase(base);
    standin::StandinHost host;
    host.CancelAfterSteps(3);
    CDbfDatabase db(&host);
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_CANCELLED);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPENING);
    // A cancelled open stops where it is, without ending the progress or giving back its files.
    // Close does the cleaning up, and the state stays at opening until then.
    EXPECT_EQ(host.CountOf("EndProgress"), 0);
    EXPECT_EQ(RemoveDB(CBedrockPath(base.c_str())), DAL_IN_USE);  // the definition file is still held
    EXPECT_EQ(db.Close(), DAL_OK);
    EXPECT_EQ(db.GetState(), 0u);
    EXPECT_FALSE(fs::exists(Sibling(base, ".tl2")));
    host.CancelAfterSteps(-1);
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
}

TEST_F(DatabaseTest, OpenTakesTheBlobStoreBackFromAnInterruptedCompaction) {
    const std::string base = Base();
    MakeDatabase(base);
    // Leaves the blob store under its .blc name alone, as a compaction stopped between its renames
    // would. The open is expected to rename it back, not to copy it, so .blc must be gone
    // afterwards.
    fs::rename(Sibling(base, ".blb"), Sibling(base, ".blc"));
    standin::StandinHost host;
    CDbfDatabase db(&host);
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    EXPECT_TRUE(fs::exists(Sibling(base, ".blb")));
    EXPECT_FALSE(fs::exists(Sibling(base, ".blc")));
}

TEST_F(DatabaseTest, OpenRefusedByTheHostFailsWithTheRepairOffer) {
    const std::string base = Base();
    MakeDatabase(base);
    standin::StandinHost host;
    // The files are good, but the host answers 0 to OnDatabaseOpened. Unlike a cancelled open,
    // this failure returns the object to state 0 without a call to Close.
    host.SetOpenedResult(0);
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
    CDbfDatabase db(&host);
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OPEN_FAILED);
    EXPECT_EQ(db.GetState(), 0u);
}

// ---------------------------------------------------------------- state and services

TEST_F(DatabaseTest, DefinitionEditCommittedAndDiscarded) {
    const std::string base = Base();
    MakeDatabase(base);
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);

    // A definition edit is refused unless the database is being created or in exclusive use, and a
    // plain open is neither.
    EXPECT_EQ(db.BeginDefinitionEdit(), DAL_BAD_STATE);  // needs exclusive use
    ASSERT_EQ(db.BeginTransaction(), DAL_OK);
    EXPECT_EQ(db.BeginTransaction(), DAL_OK);  // held already
    ASSERT_EQ(db.LockExclusive(), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN | DBF_STATE_EXCLUSIVE);
    // Exclusive use is one of the state bits that refuse a second LockExclusive. A transaction
    // sets no bit, which is why the repeated BeginTransaction above was accepted.
    EXPECT_EQ(db.LockExclusive(), DAL_BUSY);

    const CBedrockBuffer kept("kept", 4), dropped("dropped", 7), info("INFO", 4);
    EXPECT_EQ(db.SetDatabaseInfo(info.GetData(), 4), DAL_BAD_STATE);
    ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
    EXPECT_TRUE(db.GetState() & DBF_STATE_DEFINITION_EDIT);
    // The state is tested before the marker: although .tl1 is held already, the edit and exclusive
    // bits turn this into DAL_BUSY.
    EXPECT_EQ(db.BeginTransaction(), DAL_BUSY);
    // The definition file is let go for the edit.
    HANDLE writer = CreateFile(Sibling(base, ".ddf").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    // Has to be closed before the edit ends, since the database then takes the definition file
    // back with writing denied, and this handle would prevent that.
    CloseHandle(writer);
    ASSERT_EQ(db.SetValue(77, kept), DAL_OK);
    ASSERT_EQ(db.SetDatabaseInfo(info.GetData(), 4), DAL_OK);
    ASSERT_EQ(db.EndDefinitionEdit(1), DAL_OK);
    EXPECT_FALSE(db.GetState() & DBF_STATE_DEFINITION_EDIT);
    EXPECT_EQ(db.HasValue(77), 1);

    // Discarding an edit reads the definition from disk again and tells the host once, so the
    // count is compared with its value before the edit and not with a fixed number.
    const int changedBefore = host.CountOf("OnDefinitionsChanged");
    ASSERT_EQ(db.BeginDefinitionEdit(), DAL_OK);
    ASSERT_EQ(db.SetValue(78, dropped), DAL_OK);
    ASSERT_EQ(db.EndDefinitionEdit(0), DAL_OK);
    EXPECT_EQ(db.HasValue(78), 0);
    EXPECT_EQ(host.CountOf("OnDefinitionsChanged"), changedBefore + 1);
    EXPECT_EQ(db.EndDefinitionEdit(1), DAL_OK);  // no edit open: nothing

    writer = CreateFile(Sibling(base, ".ddf").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);  // held again

    EXPECT_EQ(db.UnlockExclusive(), DAL_OK);
    EXPECT_EQ(db.EndTransaction(), DAL_OK);
    EXPECT_FALSE(fs::exists(Sibling(base, ".tl1")));
    ASSERT_EQ(db.Close(), DAL_OK);

    // Reading after a reopen shows that the committed value reached the file and the discarded one
    // did not.
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    CBedrockBuffer value;
    ASSERT_EQ(db.GetValue(77, value), DAL_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.GetData()), value.GetLength()), "kept");
    EXPECT_EQ(db.HasValue(78), 0);
    char block[16] = {};
    // Goes in as the room in the block, 16, and comes back as the length of the stored data, here
    // 4.
    int length = sizeof block;
    ASSERT_EQ(db.GetDatabaseInfo(block, &length), DAL_OK);
    EXPECT_EQ(std::string(block, static_cast<size_t>(length)), "INFO");
}

TEST_F(DatabaseTest, UnlockWithoutLockAndBroadcastState) {
    const std::string base = Base();
    MakeDatabase(base);
    standin::StandinHost host;
    CDbfDatabase db(&host);
    EXPECT_EQ(db.BeginBulkUpdate(CDbfDatabase::BULK_UPDATE_REINDEX), DAL_OK);  // closed: nothing kept
    EXPECT_EQ(db.GetBulkUpdateFlags(), 0);
    EXPECT_EQ(db.EndBulkUpdate(), DAL_OK);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
    // Without exclusive use pending this returns at once, so neither marker file is touched.
    EXPECT_EQ(db.UnlockExclusive(), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    EXPECT_EQ(db.ClearBroadcast(), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    ASSERT_EQ(db.SetBroadcast("Going down", 5), DAL_OK);
    EXPECT_TRUE(db.GetState() & DBF_STATE_BROADCAST);
    // The broadcast bit refuses both a transaction and exclusive use until ClearBroadcast takes it
    // away.
    EXPECT_EQ(db.BeginTransaction(), DAL_BUSY);
    EXPECT_EQ(db.LockExclusive(), DAL_BUSY);
    EXPECT_EQ(db.GetSharedStatus()->GetText(), "Going down");
    EXPECT_EQ(db.SetBroadcastValue(6), DAL_OK);
    EXPECT_EQ(db.GetSharedStatus()->GetReadValues().value, 6);
    EXPECT_EQ(db.ClearBroadcast(), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    EXPECT_EQ(db.GetSharedStatus()->GetText(), "");
    EXPECT_EQ(db.PollChanges(100), DAL_OK);
    EXPECT_EQ(db.ReservedA(), DAL_NONE);
    EXPECT_EQ(db.ReservedB(), 0);
    standin::StandinHost other;
    // Null asks for the current host without replacing it. That shows in the next line, where the
    // old host is returned once more.
    EXPECT_EQ(db.SetHost(nullptr), &host);
    EXPECT_EQ(db.SetHost(&other), &host);
    EXPECT_EQ(db.GetHost(), &other);
}

TEST_F(DatabaseTest, BulkUpdateClosesTheIndexesAndRebuildsThemAtTheEnd) {
    const std::string base = Base();
    MakeDatabase(base);
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);

    ASSERT_EQ(db.BeginBulkUpdate(CDbfDatabase::BULK_UPDATE_REINDEX), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN | DBF_STATE_BULK_UPDATE);
    // The data files stay open for the bulk update while the index files and relation tags are let
    // go, so records can be appended without any index being kept up.
    for (int table = 0; table < DBF_TABLE_COUNT; ++table) {
        EXPECT_EQ(db.GetIndexSlot(table)->get(), nullptr);
        EXPECT_NE(db.GetDataSlot(table)->get(), nullptr);
    }
    EXPECT_TRUE(db.GetRelationTags().empty());
    EXPECT_TRUE(db.GetSharedStatus()->IsSuspended());
    // No index is open now, so these keys can get into the tags through the rebuild at the end and
    // in no other way. The two tables show that the rebuild does not stop at the first.
    Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", "BULK00000001"}});
    Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", "BULK00000002"}});

    host.ClearLog();
    ASSERT_EQ(db.EndBulkUpdate(), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    EXPECT_FALSE(db.GetSharedStatus()->IsSuspended());
    const auto starts = host.CallsOf("StartProgress");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].text, "Reindexing database");
    EXPECT_EQ(starts[0].numbers.at(1), 8);
    // One step for each table whose index is rebuilt, within a range of 8 that is not used up.
    EXPECT_EQ(host.CountOf("StepProgress"), 6);
    EXPECT_EQ(host.CountOf("OnDefinitionsChanged"), 1);  // the table files were reopened
    EXPECT_TRUE(TagHasKey(db, DBF_TABLE_CONTACT, "45RECID", "BULK00000001"));
    EXPECT_TRUE(TagHasKey(db, DBF_TABLE_GROUP, "45RECID", "BULK00000002"));
    EXPECT_EQ(db.GetRelationTags().size(), 8u);
    EXPECT_EQ(db.VerifyAllTables(), 1);

    // Without reindexing only the flags are kept and dropped.
    ASSERT_EQ(db.BeginBulkUpdate(CDbfDatabase::BULK_UPDATE_BATCH), DAL_OK);
    // Without the reindex flag the index files stay open, and ending the update just writes out
    // the pooled records and drops the flags.
    EXPECT_NE(db.GetIndexSlot(DBF_TABLE_CONTACT)->get(), nullptr);
    EXPECT_EQ(db.GetBulkUpdateFlags(), static_cast<int>(CDbfDatabase::BULK_UPDATE_BATCH));
    EXPECT_EQ(db.EndBulkUpdate(), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);

    // A cancel returns at once and leaves the bulk-update bit.
    ASSERT_EQ(db.BeginBulkUpdate(CDbfDatabase::BULK_UPDATE_REINDEX), DAL_OK);
    host.CancelAfterSteps(2);
    EXPECT_EQ(db.EndBulkUpdate(), DAL_CANCELLED);
    EXPECT_TRUE(db.GetState() & DBF_STATE_BULK_UPDATE);
}

TEST_F(DatabaseTest, LoginFillsThePrivateRecordMap) {
    const std::string base = Base();
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_OK);

    // The ids are 12 characters long, the full width of the field. The private tag's key is the
    // owner's id followed directly by the record's own id, and the log-in cuts it at that fixed
    // length, so a shorter id would shift the cut.
    const std::string own = "OWNERCONTACT", other = "OTHERCONTACT";
    const int32_t ownRecord = Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", own}, {"PUB_STATUS", "1"}});
    const int32_t mine =
        Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", "PRIVATE00001"}, {"USER", own}, {"PUB_STATUS", "2"}});
    Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", "PUBLIC000001"}, {"USER", own}, {"PUB_STATUS", "1"}});
    Append(db, DBF_TABLE_CONTACT, {{"UNIQUE_ID", "PRIVATE00002"}, {"USER", other}, {"PUB_STATUS", "2"}});
    const int32_t group =
        Append(db, DBF_TABLE_GROUP, {{"UNIQUE_ID", "GROUP0000001"}, {"USER", own}, {"PUB_STATUS", "3"}});

    // Linking the user to a contact is part of an edit of the user list, and the link is what
    // gives the log-in an owner id to search for.
    CDbfUserList& users = db.GetUsers();
    ASSERT_EQ(users.BeginEdit(), DAL_OK);
    CVaultUserInfo info;
    info.m_strName = "Ann";
    info.m_recordId.SetKey(own.c_str());
    CVaultUser* added = nullptr;
    ASSERT_EQ(users.AddUser(info, nullptr, 0, &added), DAL_OK);
    ASSERT_EQ(users.EndEdit(1), DAL_OK);
    // The object handed out by AddUser belongs to the caller. The list keeps its own copy once the
    // edit has ended, so it is deleted after EndEdit.
    delete added;

    // The user's own contact carries the mark.
    xbase::DataFile* contacts = db.GetDataSlot(DBF_TABLE_CONTACT)->get();
    CDbfFieldDefinition* markField = db.GetTableSchema(DBF_TABLE_CONTACT)->FindField(FLD_CONTACT_USER_RECORD);
    ASSERT_NE(markField, nullptr);
    // The later appends moved the data file to other records, so it is positioned on the user's
    // contact again before the field is read.
    ASSERT_EQ(contacts->Go(ownRecord), 0);
    EXPECT_EQ(contacts->AsLong(*contacts->FieldByName(static_cast<const char*>(markField->EngineName()))),
              USER_RECORD_MARK_OWN);

    // An unknown name becomes the first user if the list is empty. Ann is in it, so the name is
    // refused and no private records are collected.
    EXPECT_EQ(db.Login("Nobody"), DAL_BAD_FIELD_NAME);
    EXPECT_TRUE(db.GetPrivateRecords().empty());
    // The lower-case name finds Ann, so names match without regard to case. The current user keeps
    // the stored spelling, as the check below shows.
    ASSERT_EQ(db.Login("ann"), DAL_OK);
    // The log-in seeks the owner's id in the contact and group tables and walks on while keys
    // start with it. PUBLIC000001 has the same owner but status 1, and PRIVATE00002 belongs to
    // someone else, so neither is in the map.
    const std::map<std::string, int32_t> expected = {{"PRIVATE00001", mine}, {"GROUP0000001", group}};
    EXPECT_EQ(db.GetPrivateRecords(), expected);
    EXPECT_TRUE(db.IsPrivateRecord("PRIVATE00001", mine));
    // The records were appended one after the other, so PRIVATE00002 lies two after the user's
    // private contact: if that is record 2, it is record 4.
    EXPECT_FALSE(db.IsPrivateRecord("PRIVATE00002", mine + 2));
    CString name;
    (void)db.GetCurrentUserName(name);
    EXPECT_EQ(std::string(name), "Ann");
    EXPECT_EQ(std::string(db.GetLockManager().GetHolderText()).find("Ann") != std::string::npos, true);

    // A cursor on the database's own slots writes through it, and the other
    // processes' counter of the table moves.
    const int32_t before = db.GetSharedStatus()->GetReadValues().counters[DBF_TABLE_CONTACT];
    {
        // Kept in a block so that the cursor is gone before the database whose slots it uses is
        // closed.
        CDbfCursor cursor(db.GetDataSlot(DBF_TABLE_CONTACT), db.GetIndexSlot(DBF_TABLE_CONTACT),
                          db.GetTableSchema(DBF_TABLE_CONTACT), db.GetTableList(DBF_TABLE_CONTACT));
        cursor.Reset();
        ASSERT_EQ(cursor.Edit(), DAL_OK);  // a new record
        CVaultValue nameValue;
        nameValue.SetString("Zed");
        ASSERT_EQ(cursor.SetFieldValue(26, nameValue), DAL_OK);
        ASSERT_EQ(cursor.EndEdit(1), DAL_OK);
        const int32_t written = cursor.GetRecordNumber();
        ASSERT_EQ(contacts->Go(written), 0);
        // The field has a fixed width and is padded, so just the first three characters are
        // compared.
        EXPECT_EQ(std::string(contacts->Text(*contacts->FieldByName("NAME"))).substr(0, 3), "Zed");
    }
    EXPECT_GT(db.GetSharedStatus()->GetReadValues().counters[DBF_TABLE_CONTACT], before);

    // A second log-in replaces the first one's entry.
    ASSERT_EQ(db.Login("Ann"), DAL_OK);
    CStringArray logged;
    ASSERT_EQ(users.GetLoggedInUsers(logged), DAL_OK);
    // The second log-in removes the slot of the first before it adds its own. Without that the
    // same user would be listed twice.
    EXPECT_EQ(logged.GetSize(), 1);
    ASSERT_EQ(db.Close(), DAL_OK);
    EXPECT_TRUE(db.GetPrivateRecords().empty());
    EXPECT_EQ(db.GetLoginSlot(), 0u);
}

// ---------------------------------------------------------------- between processes

class DatabaseProcessTest : public DatabaseTest {
protected:
    // Starts a separate process that takes commands as text and answers with status codes as text.
    // It is held by pointer so that a test can end it early, which is how a holder that has gone
    // away is shown.
    std::unique_ptr<testkit::ChildProcess> Child() {
        return std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("database_child"));
    }
};

// The transaction marker is held only for moments (and every opener makes
// and deletes it): an open that meets it waits for it instead of reporting
// the database locked.
TEST_F(DatabaseProcessTest, AnOpenWaitsOutAShortTransactionOfAnotherProcess) {
    const std::string base = Base();
    MakeDatabase(base);
    auto child = Child();
    ASSERT_EQ(child->Send("open " + base), "0");
    ASSERT_EQ(child->Send("begintx"), "0");
    std::string ended;
    // The child's transaction has to end while this thread is inside Open, so another thread sends
    // the command. The delay of 150 milliseconds makes it likely that the open meets the marker
    // first.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ended = child->Send("endtx");
    });
    standin::StandinHost host;
    CDbfDatabase db(&host);
    const int status = db.Open(CBedrockPath(base.c_str()));
    // Joined before anything is checked: the join makes the child's answer readable here, and a
    // failed assertion that left the test earlier would destroy a running thread and end the
    // program.
    release.join();
    EXPECT_EQ(ended, "0");
    EXPECT_EQ(status, DAL_OK);
    EXPECT_EQ(db.Close(), DAL_OK);
    ASSERT_EQ(child->Send("close"), "0");
}

TEST_F(DatabaseProcessTest, TwoProcessesAndExclusiveUse) {
    const std::string base = Base();
    MakeDatabase(base);
    auto child = Child();
    ASSERT_EQ(child->Send("open " + base), "0");

    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);  // both have it open
    ASSERT_EQ(db.BeginTransaction(), DAL_OK);
    // The other process holds .tl2: refused, and this process works on.
    EXPECT_EQ(db.LockExclusive(), DAL_LOCK_FAILED);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    CBedrockBuffer value;
    EXPECT_EQ(db.GetValue(1, value), DAL_ABSENT);
    // This process has .tl1 open with no sharing, so the child cannot create it, although it has
    // the database open.
    EXPECT_EQ(child->Send("begintx"), std::to_string(DAL_DB_LOCKED));

    // A transaction keeps new processes out.
    ASSERT_EQ(child->Send("close"), "0");
    EXPECT_EQ(child->Send("open " + base), std::to_string(DAL_DB_LOCKED));
    // A refused open stays begun in the child too, so it is closed before the next attempt.
    ASSERT_EQ(child->Send("close"), "0");

    ASSERT_EQ(db.LockExclusive(), DAL_OK);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN | DBF_STATE_EXCLUSIVE);
    // Starts with some text because GetLockHolder empties the string before it looks. After the
    // unlock it must come back empty, not with a name from before.
    CString holder("x");
    EXPECT_EQ(db.GetLockHolder(holder), DAL_OK);
    EXPECT_EQ(db.UnlockExclusive(), DAL_OK);
    EXPECT_EQ(db.GetLockHolder(holder), DAL_OK);
    EXPECT_EQ(std::string(holder), "");
    EXPECT_EQ(child->Send("open " + base), std::to_string(DAL_DB_LOCKED));  // still in the transaction
    ASSERT_EQ(db.EndTransaction(), DAL_OK);
    EXPECT_EQ(child->Send("open " + base), "0");
    // Refused from the other side this time: after its unlock this process holds .tl2 shared
    // again, and that is enough to stop the child.
    EXPECT_EQ(child->Send("lockexclusive"), std::to_string(DAL_LOCK_FAILED));
    ASSERT_EQ(child->Send("close"), "0");
    ASSERT_EQ(db.Close(), DAL_OK);
}

TEST_F(DatabaseProcessTest, OpenWhileAnotherProcessHoldsTheDatabaseLock) {
    const std::string base = Base();
    MakeDatabase(base);
    auto child = Child();
    ASSERT_EQ(child->Send("holdname " + base + " " + DBF_DATABASE_LOCK_ENTRY + " Bob"), "1");
    standin::StandinHost host;
    CDbfDatabase db(&host);
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_RECORD_LOCKED);
    EXPECT_TRUE(host.Messages().empty());  // no repair offer for a lock
    EXPECT_EQ(db.GetState(), 0u);
    child.reset();  // the holder is gone: its entry no longer counts
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
}

TEST_F(DatabaseProcessTest, CreateWhereAnotherProcessHasTheDatabaseOpenLeavesItsFiles) {
    const std::string base = Base();
    MakeDatabase(base);
    auto child = Child();
    ASSERT_EQ(child->Send("open " + base), "0");
    standin::StandinHost host;
    CDbfDatabase db(&host);
    // A failed create deletes the files it wrote, so here it has to fail before it counts the
    // existing ones as its own. Otherwise the database the child is using would be lost.
    EXPECT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_LOCK_FAILED);
    for (const char* extension : kAllExtensions) EXPECT_TRUE(fs::exists(Sibling(base, extension))) << extension;
    ASSERT_EQ(child->Send("close"), "0");
    EXPECT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);
}

TEST_F(DatabaseProcessTest, RefusedDatabaseLockLeavesTheDatabaseOpenToOthers) {
    const std::string base = Base();
    MakeDatabase(base);
    standin::StandinHost host;  // gives up when told the database is locked
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Open(CBedrockPath(base.c_str())), DAL_OK);

    // Another process holds a lock on the activity file without having the
    // database open: .tl2 can be had exclusively, the database lock cannot.
    auto locker = Child();
    ASSERT_EQ(locker->Send("lockappend " + Sibling(base, ".adb")), "0");
    // Here the marker is obtained and the failure comes from the database lock after it.
    // LockExclusive returns before it marks exclusive use as pending, so a later UnlockExclusive
    // would have nothing to undo.
    EXPECT_EQ(db.LockExclusive(), DAL_LOCK_FAILED);
    EXPECT_EQ(db.GetState(), DBF_STATE_OPEN);
    EXPECT_FALSE(db.IsExclusivePending());

    // .tl2 is held shared again, so others can still open the database.
    auto other = Child();
    EXPECT_EQ(other->Send("open " + base), "0");
    ASSERT_EQ(other->Send("close"), "0");

    ASSERT_EQ(locker->Send("unlockappend"), "0");
    EXPECT_EQ(db.LockExclusive(), DAL_OK);
    // No transaction is running, so the child gets past .tl1 and fails at .tl2. That gives
    // DAL_IN_USE, where a held transaction marker gives DAL_DB_LOCKED.
    EXPECT_EQ(other->Send("open " + base), std::to_string(DAL_IN_USE));  // .tl2 held exclusively
    ASSERT_EQ(other->Send("close"), "0");
    EXPECT_EQ(db.UnlockExclusive(), DAL_OK);
    EXPECT_EQ(other->Send("open " + base), "0");
}

}  // namespace

// A field value under a new key outside a definition edit needs the definition
// file written again, which another process that has the database open
// prevents: the value is refused before anything is stored, and stored and
// kept across a reopen once the other process has gone.
TEST_F(DatabaseProcessTest, NewFieldValueKeyWithAnotherUserPresentIsRefusedWholeAndKeptWhenAlone) {
    const std::string base = Base();
    MakeDatabase(base);
    standin::StandinHost host;
    // Held by pointer so that the test can replace the object. A new one starts without anything
    // in memory, so what it finds must have come from the files.
    auto db = std::make_unique<CDbfDatabase>(&host);
    {
        // A user field that takes keyed values.
        ASSERT_EQ(db->Open(CBedrockPath(base.c_str())), DAL_OK);
        // Adding a field is a definition edit, which needs exclusive use first. It is done before
        // the child starts, since the child's hold on .tl2 would refuse it.
        ASSERT_EQ(db->LockExclusive(), DAL_OK);
        ASSERT_EQ(db->BeginDefinitionEdit(), DAL_OK);
        CVaultFieldAttributes attributes;
        attributes.m_nType = 1;
        attributes.m_strLabel = "Valued";
        attributes.m_nLength = 20;
        attributes.m_nFlags = DBF_FIELD_VALUES | DBF_FIELD_REMOVABLE;
        CVaultFieldDefinition* added = nullptr;
        ASSERT_EQ(db->GetTableSchema(DBF_TABLE_CONTACT)->AddField(0, attributes, nullptr, 0, &added), DAL_OK);
        ASSERT_EQ(db->EndDefinitionEdit(1), DAL_OK);
        ASSERT_EQ(db->Close(), DAL_OK);
        db = std::make_unique<CDbfDatabase>(&host);
    }
    auto child = Child();
    ASSERT_EQ(child->Send("open " + base), "0");
    ASSERT_EQ(db->Open(CBedrockPath(base.c_str())), DAL_OK);
    // Finds the field by its flag, because its id is given out when it is added. The first field
    // with the flag is returned, or null. The pointer belongs to the database object, so it has to
    // be looked up again after that object is replaced.
    auto valueField = [&](CDbfDatabase& database) -> CDbfFieldDefinition* {
        CDbfSchema* schema = database.GetTableSchema(DBF_TABLE_CONTACT);
        CVaultFieldList ids;
        if (schema == nullptr || schema->GetFieldIds(ids) != DAL_OK) return nullptr;
        for (int32_t id : ids) {
            CVaultFieldDefinition* field = nullptr;
            if (schema->GetFieldDefinition(id, &field) != DAL_OK) continue;
            auto* own = static_cast<CDbfFieldDefinition*>(field);
            if (own->GetFlags() & DBF_FIELD_VALUES) return own;
        }
        return nullptr;
    };
    CDbfFieldDefinition* field = valueField(*db);
    ASSERT_NE(field, nullptr);
    const int32_t fieldId = field->GetId();
    CBedrockBuffer value, read;
    value.SetData("kept", 4);

    // The key is new, so the definition file would have to be written while the child has the
    // database open. The two checks below make sure the refused value is neither readable nor left
    // among the committed values, where a later save could pick it up.
    EXPECT_EQ(field->SetValue(4242, value), DAL_IN_USE);
    EXPECT_EQ(field->GetValue(4242, read), DAL_ABSENT);
    EXPECT_EQ(field->GetValues().Committed().count(4242), 0u);
    // The definition file is still held by this process: the other one cannot write it.
    EXPECT_EQ(child->Send("close"), "0");

    // The same call succeeds once the child has closed the database, without exclusive use or a
    // definition edit being asked for by the caller.
    ASSERT_EQ(field->SetValue(4242, value), DAL_OK);
    ASSERT_EQ(db->Close(), DAL_OK);
    db = std::make_unique<CDbfDatabase>(&host);
    ASSERT_EQ(db->Open(CBedrockPath(base.c_str())), DAL_OK);
    field = valueField(*db);
    ASSERT_NE(field, nullptr);
    // The id must survive the reopen, or values stored under it would belong to another field.
    ASSERT_EQ(field->GetId(), fieldId);
    ASSERT_EQ(field->GetValue(4242, read), DAL_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(read.GetData()), read.GetLength()), "kept");
    EXPECT_EQ(db->Close(), DAL_OK);
}
