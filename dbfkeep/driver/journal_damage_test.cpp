// Rollback journals that another process planted beside a table: one that
// names a file outside the database's folder, a path with "..", the files of
// the folder it was copied from, or a file that is not the table's, and one
// that fails its checks. A normal open and list afterwards leaves every such
// file as it was, sets the journal aside and tells of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/database.h"
#include "driver/driver_test_support.h"
#include "driver/factories_test_support.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace factoriestest;

struct Planted {
    const char* name;
    const char* mark;    // "new" or "old" (full paths, as earlier versions wrote)
    const char* damage;  // "whole", "badsum" or "short"
    bool refused;        // refused (the repair is offered) rather than cut short
};

class JournalDamageTest : public driver_test::DriverModuleTest {
protected:
    static std::string Base(const std::string& folder) { return (fs::path(folder) / "zel.ddf").string(); }
    static std::string Sibling(const std::string& folder, const char* extension) {
        return (fs::path(folder) / (std::string("zel") + extension)).string();
    }
    // A database with one contact in a folder of its own.
    void MakeFolder(const std::string& folder) {
        fs::create_directories(folder);
        driver_test::MakeDatabaseAt(Base(folder));
        standin::StandinHost host;
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(Base(folder).c_str())), DAL_OK);
        ASSERT_EQ(AddContact(db, "Ada Lovelace", "Engines", nullptr), DAL_OK);
        ASSERT_EQ(db.Close(), DAL_OK);
    }
};

TEST_F(JournalDamageTest, APlantedJournalIsSetAsideAndReportedAndNothingOutsideChanges) {
    const std::string outside = File("outside/victim.txt");
    fs::create_directories(File("outside"));
    const std::string original = File("original");
    MakeFolder(original);
    const std::string originalIndex = Sibling(original, ".mdx");

    struct Row {
        Planted planted;
        std::string target;  // the name the journal gives its file 1
    };
    const std::vector<Row> rows = {
        {{"a path outside the folder", "new", "whole", true}, outside},
        {{"a path that climbs out with ..", "new", "whole", true}, "../outside/victim.txt"},
        {{"the folder it was copied from, by full path", "old", "whole", true}, originalIndex},
        {{"a file of the folder that is not the table's", "new", "whole", true}, "notes.txt"},
        {{"the table's own index with a bad checksum", "new", "badsum", false}, "zel.mdx"},
        {{"the table's own index, cut short", "new", "short", false}, "zel.mdx"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.planted.name);
        const std::string folder = File("copy");
        fs::remove_all(folder);
        fs::copy(original, folder, fs::copy_options::recursive);
        testkit::WriteFileBytes(outside, "untouched contents");
        testkit::WriteFileBytes((fs::path(folder) / "notes.txt").string(), "notes of the user");
        const std::vector<std::string> watched = {outside, (fs::path(folder) / "notes.txt").string(), originalIndex,
                                                  Sibling(original, ".dbf"), Sibling(folder, ".mdx")};
        std::vector<std::string> before;
        for (const std::string& path : watched) before.push_back(testkit::ReadFileBytes(path));

        const std::string journal = Sibling(folder, ".dbf") + ".jnl";
        {
            testkit::ChildProcess planter(testkit::BinaryPath("xbase_journal_child"));
            ASSERT_EQ(
                planter.Send("plant " + journal + " " + row.planted.mark + " " + row.planted.damage + " " + row.target),
                "ok");
        }

        standin::StandinHost host;
        host.SetDefaultAnswer(true);
        CDbfDatabase db(&host);
        ASSERT_EQ(db.Open(CBedrockPath(Base(folder).c_str())), DAL_OK);
        // Refused, the table may hold a dead process's half-made change: the
        // repair is offered (and taken). Cut short, nothing of it began.
        if (row.planted.refused) {
            ASSERT_EQ(host.Messages().size(), 1u);
            EXPECT_EQ(host.Messages()[0].text, FindDbfString(IDS_DBF_RESTORE_QUESTION));
        } else {
            EXPECT_TRUE(host.Messages().empty());
        }
        const std::vector<xbase::JournalSetAside>& notes = db.GetEngine().journals_set_aside();
        ASSERT_FALSE(notes.empty());
        EXPECT_EQ(notes[0].cut_short, !row.planted.refused) << notes[0].why;
        EXPECT_EQ(notes[0].moved_to, journal + ".bad");
        EXPECT_FALSE(fs::exists(journal));
        EXPECT_TRUE(fs::exists(journal + ".bad"));

        CVaultContactCursor* c = nullptr;
        ASSERT_EQ(db.OpenContactCursorAt(&c, 1, nullptr, nullptr), DAL_OK);
        EXPECT_EQ(ReadText(*c, kFieldName), "Ada Lovelace");
        db.ReleaseContactCursor(c);
        EXPECT_EQ(db.Close(), DAL_OK);

        for (size_t i = 0; i < watched.size(); ++i) {
            // The copy's own index is rebuilt by the repair; it is never the planted bytes.
            if (watched[i] == Sibling(folder, ".mdx")) {
                EXPECT_NE(testkit::ReadFileBytes(watched[i]).substr(0, 8), "PLANTED!");
                continue;
            }
            EXPECT_EQ(testkit::ReadFileBytes(watched[i]), before[i]) << watched[i];
        }
    }
}

}  // namespace
