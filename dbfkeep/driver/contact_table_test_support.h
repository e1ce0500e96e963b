/*
 * Builds a database on disk for each test and fills it through the driver's own cursors, so the
 * records under test are stored and indexed as real ones. A fixture registers the string module
 * first, then creates the database; TablesTest goes on to log in a user, while CreatedDatabaseTest
 * stops there. Record builders share one template that edits, sets fields, commits and returns the
 * record number, which tests then pass to the tables. Relation records are written directly to the
 * table files. Tear-down runs the other way: the database goes before the module.
 */
#pragma once
// Test scaffolding of the table tests: a real database object in a fresh
// folder with the user "Ann" logged in, and builders of records and
// relation records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "tables/activity_criteria.h"
#include "tables/activity_cursor.h"
#include "tables/contact_cursor.h"
#include "tables/email_cursor.h"
#include "tables/group_cursor.h"
#include "tables/history_cursor.h"
#include "tables/relation.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"

namespace tabletest {

using FieldValues = std::vector<std::pair<int32_t, CVaultValue>>;

inline CVaultValue Text(const char* text, uint32_t type = VAL_CHARACTER) {
    CVaultValue v;
    v.SetString(text, type);
    return v;
}
// Numbers travel as decimal text with a numeric type: Number(15) holds "15".
inline CVaultValue Number(int n) { return Text(std::to_string(n).c_str(), VAL_NUMERIC); }
inline CVaultValue IdValue(const CVaultId& id) {
    CVaultValue v;
    v.SetId(id);
    return v;
}
inline CVaultValue Time(const CBedrockDateTime& t) {
    CVaultValue v;
    v.SetDateTime(t);
    return v;
}
// The length is passed along, so zero bytes inside the data are kept, as binary fields such as a
// recurrence pattern need.
inline CVaultValue Bytes(const std::string& bytes, uint32_t type) {
    CVaultValue v;
    v.SetBuffer(bytes.data(), static_cast<int>(bytes.size()), type);
    return v;
}
// The tests write their ids with 12 characters.
inline CVaultId Id(const char* text) {
    CVaultId id;
    id.SetKey(text);
    return id;
}

// Contact and group fields the tests fill.
inline constexpr int32_t FLD_CONTACT_COMPANY = 25;
inline constexpr int32_t FLD_CONTACT_NAME = 26;
// Field numbers mean something only together with their table: 25 is the company of a contact, the
// name of a group and the address of an e-mail.
inline constexpr int32_t FLD_GROUP_NAME = 25;
inline constexpr int32_t FLD_HIST_TEXT = 26;
inline constexpr int32_t FLD_EMAIL_ADDRESS = 25;
inline constexpr int32_t FLD_ACTIVITY_REGARDING = 27;
inline constexpr int32_t FLD_ACTIVITY_TIME_STATUS = 46;
inline constexpr int32_t FLD_ACTIVITY_TOTAL_DURATION = 47;

// A database object in a folder of its own.
class TestDb {
public:
    // A constructor cannot return a status or use ASSERT, so the outcome is left in ok, which the
    // fixture checks before it logs in.
    TestDb(const std::string& folder, standin::StandinHost* host) : db(std::make_unique<CDbfDatabase>(host)) {
        ok = db->Create(CBedrockPath((folder + "/people").c_str())) == DAL_OK;
    }
    ~TestDb() {
        if (db) db->Close();
    }

    // Adds the user with a public contact record of its own and logs in.
    bool LogIn(const char* name, const CVaultId& own) {
        // The contact is stored first, so the user's record id already points to an existing
        // record when the user is added.
        AddContact(own, ACCESS_PUBLIC, name);
        CDbfUserList& users = db->GetUsers();
        if (users.BeginEdit() != DAL_OK) return false;
        CVaultUserInfo info;
        info.m_strName = name;
        info.m_recordId = own;
        CVaultUser* added = nullptr;
        if (users.AddUser(info, nullptr, 0, &added) != DAL_OK) return false;
        // The status is held back so that the user object handed out by AddUser is deleted whether
        // or not the commit worked.
        const int ended = users.EndEdit(1);
        delete added;
        if (ended != DAL_OK) return false;
        return db->Login(name) == DAL_OK;
    }

    // The cursor type must fit the table number; the builders below pair them. Failures are
    // reported with EXPECT because ASSERT needs a function that returns void, so a failed step
    // does not stop the test here.
    template <class Cursor>
    int32_t Add(int table, const CVaultId& id, const FieldValues& fields) {
        Cursor cursor(db->GetDataSlot(table), db->GetIndexSlot(table), db->GetTableSchema(table),
                      db->GetTableList(table));
        // With no record gone to after the Reset, Edit starts a new one.
        cursor.Reset();
        EXPECT_EQ(cursor.Edit(), DAL_OK);
        EXPECT_EQ(cursor.SetFieldValue(FLD_UNIQUE_ID, IdValue(id)), DAL_OK);
        // Values are set in list order, so a field named twice ends with its later value.
        // AddActivity relies on this.
        for (const auto& [field, value] : fields) EXPECT_EQ(cursor.SetFieldValue(field, value), DAL_OK) << field;
        EXPECT_EQ(cursor.EndEdit(1), DAL_OK);
        return cursor.GetRecordNumber();
    }
    // Without an owner the record stores an empty id as its owner, as for the contact made by
    // LogIn.
    int32_t AddContact(const CVaultId& id, int access, const char* name, const CVaultId& owner = CVaultId()) {
        return Add<CDbfContactCursor>(DBF_TABLE_CONTACT, id,
                                      {{FLD_ACCESS, Number(access)},
                                       {FLD_OWNER, IdValue(owner)},
                                       {FLD_CONTACT_NAME, Text(name)},
                                       {FLD_CONTACT_USER_RECORD, Number(1)}});
    }
    int32_t AddGroup(const CVaultId& id, int access, const char* name, const CVaultId& owner = CVaultId()) {
        return Add<CDbfGroupCursor>(DBF_TABLE_GROUP, id,
                                    {{FLD_ACCESS, Number(access)},
                                     {FLD_OWNER, IdValue(owner)},
                                     {FLD_GROUP_NAME, Text(name)},
                                     {FLD_GROUP_MEMBER_COUNT, Number(0)}});
    }
    // The text becomes a std::string on the way to Bytes, so it must not be null; the same goes
    // for the address in AddEmail.
    int32_t AddNote(const CVaultId& id, const CVaultId& contact, const char* text, const CVaultId& group = CVaultId()) {
        return Add<CDbfHistoryCursor>(DBF_TABLE_HISTORY, id,
                                      {{FLD_HIST_CONTACT, IdValue(contact)},
                                       {FLD_HIST_GROUP, IdValue(group)},
                                       {FLD_HIST_TEXT, Bytes(text, VAL_LARGE_BINARY)}});
    }
    int32_t AddEmail(const CVaultId& id, const CVaultId& contact, const char* address) {
        return Add<CDbfEmailCursor>(
            DBF_TABLE_EMAIL, id,
            {{FLD_EMAIL_CONTACT, IdValue(contact)}, {FLD_EMAIL_ADDRESS, Bytes(address, VAL_BINARY)}});
    }
    // An activity from start for `minutes`, of a type and priority, cleared or not.
    int32_t AddActivity(const CVaultId& id, const CBedrockDateTime& start, int minutes, int type = 1, int priority = 1,
                        int cleared = 0, const FieldValues& more = {}) {
        // The end is counted in seconds: 30 minutes from 9:00 adds 1800 and gives 9:30. The cast
        // makes the product 64 bits wide.
        FieldValues fields = {{FLD_ACTIVITY_ACCESS, Number(ACCESS_PUBLIC)},
                              {FLD_ACTIVITY_CONTACT_COUNT, Number(0)},
                              {FLD_ACTIVITY_TYPE, Number(type)},
                              {FLD_ACTIVITY_PRIORITY, Number(priority)},
                              {FLD_ACTIVITY_START, Time(start)},
                              {FLD_ACTIVITY_END, Time(start + int64_t{minutes} * 60)},
                              {FLD_ACTIVITY_CLEARED, Number(cleared)},
                              {FLD_ACTIVITY_TIME_STATUS, Number(0)},
                              {FLD_ACTIVITY_TOTAL_DURATION, Number(minutes)}};
        // Appended after the defaults, so a caller can replace one: an end time given in `more`
        // overrides the end computed from `minutes`.
        fields.insert(fields.end(), more.begin(), more.end());
        return Add<CDbfActivityCursor>(DBF_TABLE_ACTIVITY, id, fields);
    }
    // Passes just the table files and no table list, so tests write their links before they set a
    // filter. A failed ASSERT leaves this function only, and the test runs on.
    void Link(const CVaultId& contact, const CVaultId& other, char type) {
        ASSERT_EQ(DbfWriteRelation(db->GetTableFiles(), contact, other, type), DAL_OK);
    }
    // The contact comes first here, although keys of the group-contact tag begin with the group.
    void Member(const CVaultId& contact, const CVaultId& group) { Link(contact, group, REL_GROUP_CONTACT); }
    void LinkActivity(const CVaultId& contact, const CVaultId& activity) {
        Link(contact, activity, REL_CONTACT_ACTIVITY);
    }
    // Also the highest record number, which is how the filter tests use it.
    int32_t Count(int table) { return (*db->GetDataSlot(table))->RecordCount(); }
    // What the tables are built with.
    CDbfTableServices* Services() { return &db->GetServices(); }

    std::unique_ptr<CDbfDatabase> db;
    bool ok = false;
};

// Registers the driver's string module; the caller frees it.
inline HMODULE RegisterStringModule() {
    // Static because its address is handed to the registration and must stay valid after this
    // function returns.
    static const Win32PluginExports table = {
        WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
    return win32::RegisterStaticModule(&table);
}

// A database object created as "zel.ddf" in a fresh folder, with the string
// module registered for the length of a test; nobody logged in.
class CreatedDatabaseTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        module_ = RegisterStringModule();
        ASSERT_NE(module_, nullptr);
        db = std::make_unique<CDbfDatabase>(&host);
        ASSERT_EQ(db->Create(CBedrockPath(File("zel.ddf").c_str())), DAL_OK);
    }
    void TearDown() override {
        // Tear-down runs even when an ASSERT in SetUp stopped it early, so the database may not
        // exist yet. It is closed by hand here, since no TestDb does it.
        if (db) db->Close();
        db.reset();
        FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
    standin::StandinHost host;
    std::unique_ptr<CDbfDatabase> db;
};

// The string module, registered for the length of a test.
class TablesTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        module_ = RegisterStringModule();
        ASSERT_NE(module_, nullptr);
        // The constructor already creates the database; ok must hold before the login writes to
        // it.
        db = std::make_unique<TestDb>(dir.path().string(), &host);
        ASSERT_TRUE(db->ok);
        ASSERT_TRUE(db->LogIn("Ann", ann));
    }
    void TearDown() override {
        // Destroying the TestDb closes the database, and that has to happen while the string
        // module is still registered.
        db.reset();
        FreeLibrary(module_);
    }

    HMODULE module_ = nullptr;
    // The database is given this object's address, so db is reset in TearDown, before the members
    // are destroyed.
    standin::StandinHost host;
    // The id of the contact that LogIn creates, and the owner the private-record test uses for
    // records Ann may see.
    const CVaultId ann = Id("ANN000000001");
    std::unique_ptr<TestDb> db;
};

}  // namespace tabletest
