// Two real processes on one database at once, each through the client's
// database interface alone: open, select, page, edit and delete, and each sees
// the other's changes after its poll, with nothing lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "driver/factories_test_support.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/manual_clock.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"

namespace {

using namespace factoriestest;

// Fixture for one side of a shared database: this process creates the file and works on it
// directly, while a test starts factories_child as the other side and talks to it by text
// commands. The two share only the path, so each has its own clock and must poll for itself before
// it is expected to show the other's changes.
class TwoSessionsTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        // Static, so the table outlives the fixture object whose SetUp registers it.
        static const Win32PluginExports exports = {
            WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
        module_ = win32::RegisterStaticModule(&exports);
        ASSERT_NE(module_, nullptr);
        host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES | VAULT_HOST_NO_PROGRESS;
        db.reset(DbfNewDatabaseObject(&host));
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(db->Create(CBedrockPath(Path().c_str())), DAL_OK);
        ASSERT_EQ(db->NewContactTable(&table, 3), DAL_OK);
        table->SetOwner(&owner);
    }
    // Runs even after a failed assertion in SetUp, hence the null tests. The table goes back to
    // the database before Close, and the module is freed last, once the database object is gone.
    void TearDown() override {
        if (table) db->ReleaseContactTable(table);
        if (db) db->Close();
        db.reset();
        FreeLibrary(module_);
    }
    std::string Path() const { return File("shared.ddf"); }

    std::string Add(const std::string& name, const std::string& company = "Both") {
        std::string id;
        EXPECT_EQ(AddContact(*db, name, company, &id), DAL_OK) << name;
        return id;
    }
    // The child answers "0 <id>" on success, so the id starts at offset 2. EXPECT does not stop
    // the test, and an answer too short to hold an id yields an empty string.
    std::string ChildAdd(testkit::ChildProcess& child, const std::string& name) {
        const std::string answer = child.Send("add " + name + " Both");
        EXPECT_EQ(answer.substr(0, 2), "0 ") << answer;
        return answer.size() > 2 ? answer.substr(2) : std::string();
    }
    std::vector<Contact> List(const std::string& company = "Both") {
        std::vector<Contact> out;
        EXPECT_EQ(SelectAndPage(*table, 3, company, out), DAL_OK);
        return out;
    }
    static std::vector<Contact> ChildList(testkit::ChildProcess& child) {
        const std::string answer = child.Send("list Both");
        EXPECT_EQ(answer.substr(0, 2), "0 ") << answer;
        // An empty selection answers just "0 ", two characters, and becomes an empty list.
        return answer.size() > 2 ? Decode(answer.substr(2)) : std::vector<Contact>();
    }
    void Poll() {
        // Moves only this process's clock past the poll interval; the child's clock moves with its
        // own "poll" command.
        clock.Advance(1001);
        EXPECT_EQ(db->PollChanges(0), DAL_OK);
    }
    // Works on a copy, so the caller's list keeps its insertion order and can still be indexed by
    // position.
    static std::vector<Contact> Sorted(std::vector<Contact> contacts) {
        std::sort(contacts.begin(), contacts.end());
        return contacts;
    }

    testkit::ManualClock clock;
    // Must follow clock, which it refers to: members are built in this order and destroyed in
    // reverse.
    testkit::ScopedManualClock installed{clock};
    HMODULE module_ = nullptr;
    standin::StandinHost host;
    std::unique_ptr<CVaultDatabase> db;
    CVaultContactTable* table = nullptr;
    CountingOwner owner;
};

// The expected list mirrors the database by hand and stays in insertion order; it is sorted only
// for comparison.
TEST_F(TwoSessionsTest, EachSeesTheOthersAddsEditsAndDeletesAfterItsPoll) {
    std::vector<Contact> expected;
    for (const char* name : {"Anna", "Boris", "Carla", "Dora", "Emil", "Fritz", "Greta"})
        expected.push_back({Add(name), name});
    // Another company that neither side's selection may show.
    Add("Outsider", "Other");
    ASSERT_EQ(List(), Sorted(expected));

    testkit::ChildProcess child(testkit::BinaryPath("factories_child"));
    ASSERT_EQ(child.Send("open " + Path()), "0");
    // Paged by three: seven rows in three pages, sorted by name.
    EXPECT_EQ(ChildList(child), Sorted(expected));

    // The other process adds, edits and deletes.
    for (const char* name : {"Hugo", "Ilse", "Jonas"}) expected.push_back({ChildAdd(child, name), name});
    ASSERT_EQ(child.Send("rename " + expected[1].id + " Bert"), "0");
    expected[1].name = "Bert";
    ASSERT_EQ(child.Send("delete " + expected[2].id), "0");
    // Later entries move down one: Hugo is now at 6, Ilse at 7 and Jonas at 8, leaving nine rows.
    // The child lists its own changes without a poll.
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(ChildList(child), Sorted(expected));

    // This process sees it all after its poll.
    Poll();
    EXPECT_EQ(List(), Sorted(expected));

    // And the other way round, on records the other process made.
    ASSERT_EQ(RenameContact(*db, expected[7].id, "Aaron"), DAL_OK);  // was Hugo
    expected[7].name = "Aaron";
    ASSERT_EQ(DeleteContact(*db, expected[8].id), DAL_OK);  // Ilse
    expected.erase(expected.begin() + 8);
    expected.push_back({Add("Zoe"), "Zoe"});
    ASSERT_EQ(child.Send("poll"), "0");
    EXPECT_EQ(ChildList(child), Sorted(expected));
    EXPECT_EQ(List(), Sorted(expected));
    EXPECT_EQ(child.Send("close"), "0");
}

TEST_F(TwoSessionsTest, AStampRememberedBeforeTheOthersEditIsRefusedWithThePositionedCursor) {
    const std::string id = Add("Karl");
    testkit::ChildProcess child(testkit::BinaryPath("factories_child"));
    ASSERT_EQ(child.Send("open " + Path()), "0");

    CVaultContactCursor* cursor = nullptr;
    // Null stamps leave nothing to compare, so this open only positions the cursor to read the
    // current values.
    ASSERT_EQ(db->OpenContactCursorById(&cursor, id.c_str(), nullptr, nullptr), DAL_OK);
    const int32_t recno = cursor->GetRecordNumber();
    CVaultValue v;
    int32_t created = 0, edited = 0;
    ASSERT_EQ(cursor->GetFieldValue(FLD_CTIME, v), DAL_OK);
    v.GetLong(created);
    ASSERT_EQ(cursor->GetFieldValue(FLD_ETIME, v), DAL_OK);
    v.GetLong(edited);
    ASSERT_EQ(db->ReleaseContactCursor(cursor), DAL_OK);
    const uint32_t createStamp = static_cast<uint32_t>(created), editStamp = static_cast<uint32_t>(edited);

    // The other process edits a second later.
    ASSERT_EQ(child.Send("sleep 1100"), "ok");
    // The rename is stamped by the child's clock, which this command advances by 1001; the check
    // below depends on ETIME having changed.
    ASSERT_EQ(child.Send("poll"), "0");
    ASSERT_EQ(child.Send("rename " + id + " Karla"), "0");
    Poll();
    EXPECT_EQ(db->OpenContactCursorAt(&cursor, recno, &createStamp, &editStamp), DAL_RECORD_CHANGED);
    // The cursor is set before the stamps are compared, so it comes back despite the status and
    // has to be released.
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(ReadText(*cursor, kFieldName), "Karla");
    EXPECT_EQ(db->ReleaseContactCursor(cursor), DAL_OK);

    // Deleted by the other process: the id no longer opens, the number is deleted.
    ASSERT_EQ(child.Send("delete " + id), "0");
    Poll();
    EXPECT_EQ(db->OpenContactCursorById(&cursor, id.c_str(), nullptr, nullptr), DAL_NO_RECORD);
    // The factory clears the pointer before searching and deletes the cursor when the id is not
    // found, so the old pointer value is gone and nothing needs releasing.
    EXPECT_EQ(cursor, nullptr);
    // Kind 1 selects the contact table; the answer comes from its record id tag alone.
    EXPECT_EQ(db->RecordExists(1, id.c_str()), DAL_NO_RECORD);
    EXPECT_EQ(db->OpenContactCursorAt(&cursor, recno, &createStamp, nullptr), DAL_RECORD_DELETED);
    EXPECT_EQ(db->ReleaseContactCursor(cursor), DAL_OK);
}

TEST_F(TwoSessionsTest, ContactsAddedByTwoProcessesAtTheSameTimeAreAllKept) {
    // Both appenders on the real clock: their append locks meet for real.
    companion::SetCurrentClock(nullptr);
    constexpr int kEach = 60;
    // Starts the child's 60 adds alongside the loop below; burst mode opens its own database
    // without installing a manual clock.
    testkit::ChildProcess burst(testkit::BinaryPath("factories_child"),
                                {"burst", Path(), "Both", "child", std::to_string(kEach)});
    std::set<std::string> names;
    for (int i = 0; i < kEach; ++i) {
        int status = DAL_ERROR;
        const std::string name = "parent" + std::to_string(i);
        // Only a lock refusal is tried again, up to 50 attempts; any other status ends the loop
        // and is judged below.
        for (int attempt = 0; attempt < 50; ++attempt) {
            status = AddContact(*db, name, "Both", nullptr);
            if (status != DAL_RECORD_LOCKED && status != DAL_LOCK_FAILED && status != DAL_DB_LOCKED) break;
        }
        EXPECT_EQ(status, DAL_OK) << name;
        names.insert(name);
    }
    // Waits for the child to finish before listing. Exit code 1 means an add failed, 2 that the
    // database did not open.
    EXPECT_EQ(burst.Wait(), 0);
    for (int i = 0; i < kEach; ++i) names.insert("child" + std::to_string(i));
    // Poll advances the manual clock, so that clock must be current again first.
    companion::SetCurrentClock(&clock);
    Poll();

    const std::vector<Contact> seen = List();
    std::set<std::string> seenNames;
    for (const Contact& c : seen) seenNames.insert(c.name);
    // The set of names would hide a contact stored twice: 121 rows could still give 120 names.
    // Comparing the row count catches that.
    EXPECT_EQ(seen.size(), names.size());
    EXPECT_EQ(seenNames, names);
    std::set<std::string> ids;
    for (const Contact& c : seen) ids.insert(c.id);
    // Equal counts mean that no two records share an id, though two processes were adding them at
    // once.
    EXPECT_EQ(ids.size(), seen.size());
}

}  // namespace
