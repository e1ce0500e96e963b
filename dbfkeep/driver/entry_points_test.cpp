#include "driver/entry_points.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "outside/vault/vault_host.h"
#include "outside/vault/vault_interfaces.h"
#include "store/file_set.h"
#include "store/strings.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"
#include "win32/plugin_exports.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"

namespace {

namespace fs = std::filesystem;

// Every file that rename and copy carry, and the lock registry they leave.
const std::vector<std::string> kCarried = {".ddf", ".blb", ".tdb", ".tdx", ".dbf", ".mdx", ".adb", ".adx",
                                           ".hdb", ".hdx", ".edb", ".edx", ".gdb", ".gdx", ".rel", ".rex"};

std::string DefinitionBytes() {
    std::string text = "CodeBase Drive Version for Zel 3.0";
    return std::string(1, static_cast<char>(text.size())) + text + std::string("\x2d\x01\x00\x00", 4) + "rest";
}

// A contact data file with the given field names, made by the engine.
void WriteContactFile(const std::string& path, const std::vector<std::string>& names) {
    xbase::Engine engine;
    std::vector<xbase::FieldSpec> fields;
    for (const std::string& n : names) fields.push_back({n, 'C', 12, 0});
    auto file = xbase::DataFile::Create(engine, path, fields);
    ASSERT_NE(file, nullptr) << engine.error();
    file->Close();
}

// Rewrites the first occurrence of a field name in a data file's header (the
// engine itself stores names upper-cased, as other tools may not).
void RenameFieldInHeader(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = testkit::ReadFileBytes(path);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, from.size(), to);
    testkit::WriteFileBytes(path, bytes);
}

class EntryPoints : public testkit::TempDirTest {
protected:
    std::string Base(const std::string& name = "zel") { return File(name); }
    std::string At(const std::string& base, const std::string& ext) { return base + ext; }

    // A complete file set: the definition file, a contact file with the three
    // system fields, and a marked file for every other member.
    void MakeDatabase(const std::string& base) {
        for (const std::string& ext : kCarried) {
            if (ext == ".ddf") {
                testkit::WriteFileBytes(base + ext, DefinitionBytes());
            } else if (ext == ".dbf") {
                WriteContactFile(base + ext, {"UNIQUE_ID", "CTIME", "ETIME", "NAME"});
            } else {
                testkit::WriteFileBytes(base + ext, "content of " + ext);
            }
        }
        testkit::WriteFileBytes(base + ".lck", "locks");
    }
    bool Exists(const std::string& path) { return fs::exists(path); }
    std::string Read(const std::string& path) { return testkit::ReadFileBytes(path); }
};

TEST_F(EntryPoints, ConstantAnswers) {
    EXPECT_EQ(GetVaultVersion(), 59);
    int a = 0, b = 0;
    EXPECT_EQ(GetCapacity(&a, &b), 0);
    EXPECT_EQ(a, 50000);
    EXPECT_EQ(b, 1000);
}

TEST_F(EntryPoints, OpenInfoLoadsTheDriversText) {
    static const Win32PluginExports table = {
        WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
    const HMODULE module = win32::RegisterStaticModule(&table);
    ASSERT_NE(module, nullptr);
    CString extension, description;
    EXPECT_EQ(GetOpenInfo(&extension, &description), 0);
    EXPECT_STREQ(extension, "dbf");
    EXPECT_STREQ(description, "Zel 3.0 Database");
    FreeLibrary(module);
    EXPECT_EQ(GetOpenInfo(&extension, &description), 0);  // unloaded: no module to read from
    EXPECT_STREQ(description, "");
}

TEST_F(EntryPoints, NewAndDeleteDatabaseObject) {
    struct Host : CVaultHost {
        int InitializeNewDatabase() override { return 1; }
        int OnDatabaseOpened() override { return 1; }
    } host;
    CVaultDatabase* db = reinterpret_cast<CVaultDatabase*>(1);
    ASSERT_EQ(NewVaultContactDB(&db, &host), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->GetHost(), &host);
    EXPECT_EQ(db->Close(), 0);
    CVaultContactCursor* cursor = reinterpret_cast<CVaultContactCursor*>(1);
    EXPECT_NE(db->OpenContactCursorAt(&cursor, 1, nullptr, nullptr), 0);  // no table files open
    EXPECT_EQ(cursor, nullptr);                                           // a factory that makes nothing leaves null
    EXPECT_EQ(DeleteVaultContactDB(db), 0);
    EXPECT_EQ(DeleteVaultContactDB(nullptr), 0);
}

// The answers of CanOpenDB for the shapes a path can have.
TEST_F(EntryPoints, CanOpenDBCases) {
    struct Case {
        const char* name;
        bool definition;                  // a definition file with the version text
        std::string otherDefinition;      // else these bytes, when not empty
        std::vector<std::string> fields;  // contact file fields; none: no file
        int answer;
    } cases[] = {
        {"no files", false, "", {}, 0},
        {"definition only", true, "", {}, 0},
        {"no definition, contact file with the three fields", false, "", {"UNIQUE_ID", "CTIME", "ETIME"}, 1},
        {"whole database", true, "", {"NAME", "UNIQUE_ID", "CTIME", "ETIME", "USER"}, 1},
        {"short definition file is ignored",
         false,
         "\x22"
         "CodeBase",
         {"UNIQUE_ID", "CTIME", "ETIME"},
         1},
        {"definition of another program",
         false,
         std::string(1, '\x22') + std::string(34, 'x'),
         {"UNIQUE_ID", "CTIME", "ETIME"},
         0},
        {"definition with another version text",
         false,
         "\x22"
         "CodeBase Drive Version for Zel 2.0",
         {"UNIQUE_ID", "CTIME", "ETIME"},
         0},
        {"etime missing", true, "", {"UNIQUE_ID", "CTIME"}, 0},
        {"unique id missing", true, "", {"CTIME", "ETIME"}, 0},
        {"contact file that is not a data file", true, "", {}, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string base = Base("case" + std::to_string(n++));
        if (c.definition) testkit::WriteFileBytes(base + ".ddf", DefinitionBytes());
        if (!c.otherDefinition.empty()) testkit::WriteFileBytes(base + ".ddf", c.otherDefinition);
        if (!c.fields.empty()) WriteContactFile(base + ".dbf", c.fields);
        if (std::string(c.name) == "contact file that is not a data file") {
            testkit::WriteFileBytes(base + ".dbf", "this is not a data file at all");
        }
        EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), c.answer) << c.name;
        // A path with another extension names the same database.
        EXPECT_EQ(CanOpenDB(CBedrockPath((base + ".ddf").c_str())), c.answer) << c.name;
    }
}

// Field names are compared exactly: a file another tool wrote with "ctime" in
// lower case is not one of this driver's.
TEST_F(EntryPoints, CanOpenDBComparesFieldNamesExactly) {
    const std::string base = Base();
    WriteContactFile(base + ".dbf", {"UNIQUE_ID", "CTIME", "ETIME"});
    RenameFieldInHeader(base + ".dbf", "CTIME", "ctime");
    {
        xbase::Engine engine;
        auto file = xbase::DataFile::Open(engine, base + ".dbf");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(file->FieldByNumber(2)->name(), "ctime");  // the engine keeps the stored case
    }
    EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 0);
}

TEST_F(EntryPoints, WholeSetOperationsOnAPathWithoutFiles) {
    const CBedrockPath none(Base("none").c_str());
    const CBedrockPath other(Base("other").c_str());
    EXPECT_EQ(RemoveDB(none), -50);
    EXPECT_EQ(RenameDB(none, other), -50);
    EXPECT_EQ(CopyDB(none, other), -50);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Runs `step` as a user whom file permissions bind: in a child process that
// gives up root first, when the test runs as root.
int AsPlainUser(const std::function<int()>& step) {
    if (geteuid() != 0) return step();
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return 1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        int answer = 1;
        if (setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0) answer = step();
        const ssize_t written = write(pipeEnds[1], &answer, sizeof answer);
        _exit(written == sizeof answer ? 0 : 1);
    }
    close(pipeEnds[1]);
    int answer = 1;
    if (read(pipeEnds[0], &answer, sizeof answer) != sizeof answer) answer = 1;
    close(pipeEnds[0]);
    int waited = 0;
    waitpid(child, &waited, 0);
    return answer;
}

// A folder that holds no database is told for what it is, and the host is
// asked nothing (no offer to restore what was never there): not found where
// the folder or the database is missing, access denied where the user may not
// look into the folder.
TEST_F(EntryPoints, OpenAndCreateTellWhatIsWrongWithTheFolder) {
    struct Host : CVaultHost {
        int InitializeNewDatabase() override { return 1; }
        int OnDatabaseOpened() override { return 1; }
        int ShowMessage(const char*, int) override { return ++messages, VAULT_ANSWER_YES; }
        int messages = 0;
    };
    const auto open = [](const std::string& base, int* messages) {
        Host host;
        CVaultDatabase* db = nullptr;
        if (NewVaultContactDB(&db, &host) != 0) return 1;
        const int status = db->Open(CBedrockPath(base.c_str()));
        db->Close();
        (void)DeleteVaultContactDB(db);
        if (messages) *messages = host.messages;
        return status;
    };
    const auto create = [](const std::string& base) {
        Host host;
        CVaultDatabase* db = nullptr;
        if (NewVaultContactDB(&db, &host) != 0) return 1;
        const int status = db->Create(CBedrockPath(base.c_str()));
        db->Close();
        (void)DeleteVaultContactDB(db);
        return host.messages == 0 ? status : 1;
    };
    struct Case {
        const char* name;
        std::function<void(const std::string& folder)> make;
        int open;
        int create;
        bool plainUser = false;  // permissions must bind
    } cases[] = {
        {"missing folder", [](const std::string&) {}, DAL_NOT_FOUND, DAL_NOT_FOUND},
        {"a file in place of the folder", [](const std::string& f) { testkit::WriteFileBytes(f, "a file"); },
         DAL_NOT_FOUND, DAL_NOT_FOUND},
        {"empty folder", [](const std::string& f) { fs::create_directory(f); }, DAL_NOT_FOUND, DAL_OK},
        {"folder of other files",
         [](const std::string& f) {
             fs::create_directory(f);
             testkit::WriteFileBytes(f + "/letter.txt", "Dear Ann");
         },
         DAL_NOT_FOUND, DAL_OK},
        {"folder the user may not read",
         [](const std::string& f) {
             fs::create_directory(f);
             chmod(f.c_str(), 0);
         },
         DAL_ACCESS_DENIED, DAL_ACCESS_DENIED, true},
    };
    // A child that gives up root must still reach the cases' folders.
    chmod(dir.path().c_str(), 0755);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = File(c.name);
        const std::string base = folder + "/contacts";
        c.make(folder);
        const auto run = [&](const std::function<int()>& step) { return c.plainUser ? AsPlainUser(step) : step(); };
        int messages = -1;
        EXPECT_EQ(run([&] { return open(base, c.plainUser ? nullptr : &messages); }), c.open);
        if (!c.plainUser) {
            EXPECT_EQ(messages, 0);
        }
        EXPECT_EQ(run([&] { return CanOpenDB(CBedrockPath(base.c_str())); }), 0);
        // The open leaves nothing behind, not even its marker files.
        std::error_code ec;
        if (fs::is_directory(folder, ec) && !c.plainUser) {
            EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()),
                      std::string(c.name) == "folder of other files" ? 1 : 0);
        }
        EXPECT_EQ(run([&] { return create(base); }), c.create);
        if (c.create == DAL_OK) {
            EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 1);
        }
        chmod(folder.c_str(), 0755);  // so that the folder can go
    }
}

TEST_F(EntryPoints, RemoveDeletesTheSetAndLeavesMarkers) {
    const std::string base = Base();
    MakeDatabase(base);
    for (const char* ext : {".tl1", ".tl2", ".blc", ".mv"}) testkit::WriteFileBytes(base + ext, "marker");
    EXPECT_EQ(RemoveDB(CBedrockPath(base.c_str())), 0);
    for (const std::string& ext : kCarried) EXPECT_FALSE(Exists(base + ext)) << ext;
    EXPECT_FALSE(Exists(base + ".lck"));
    for (const char* ext : {".tl1", ".tl2", ".blc", ".mv"}) EXPECT_TRUE(Exists(base + ext)) << ext;
}

// Another process that has the database open holds its definition file.
TEST_F(EntryPoints, OpenDatabaseIsNeitherRemovedNorRenamed) {
    const std::string base = Base();
    MakeDatabase(base);
    testkit::ChildProcess child(testkit::BinaryPath("dbfkeep_shell_child"));
    ASSERT_EQ(child.Send("hold " + base + ".ddf"), "ok");

    EXPECT_EQ(RemoveDB(CBedrockPath(base.c_str())), -75);
    EXPECT_EQ(RenameDB(CBedrockPath(base.c_str()), CBedrockPath(Base("moved").c_str())), -75);
    for (const std::string& ext : kCarried) EXPECT_TRUE(Exists(base + ext)) << ext;
    EXPECT_TRUE(Exists(base + ".lck"));
    EXPECT_FALSE(Exists(Base("moved") + ".ddf"));

    // Copying an open database is allowed: the holder only denies writing.
    EXPECT_EQ(CopyDB(CBedrockPath(base.c_str()), CBedrockPath(Base("copy").c_str())), 0);
    EXPECT_EQ(Read(Base("copy") + ".ddf"), DefinitionBytes());

    ASSERT_EQ(child.Send("release"), "ok");
    EXPECT_EQ(RemoveDB(CBedrockPath(base.c_str())), 0);
    EXPECT_FALSE(Exists(base + ".ddf"));
}

TEST_F(EntryPoints, RenameAndCopyOntoThemselvesDoNothing) {
    const std::string base = Base();
    MakeDatabase(base);
    const std::string spellings[] = {base, base + ".ddf", base + ".dbf", File("./zel"), File("sub/../zel")};
    fs::create_directory(File("sub"));
    for (const std::string& other : spellings) {
        EXPECT_EQ(RenameDB(CBedrockPath(base.c_str()), CBedrockPath(other.c_str())), 0) << other;
    }
    EXPECT_EQ(CopyDB(CBedrockPath(base.c_str()), CBedrockPath(base.c_str())), 0);
    for (const std::string& ext : kCarried) EXPECT_TRUE(Exists(base + ext)) << ext;
    EXPECT_FALSE(Exists(base + ".mv#"));
    // Two spellings of one path for a copy: the destination is a database, refused.
    EXPECT_EQ(CopyDB(CBedrockPath(base.c_str()), CBedrockPath((base + ".ddf").c_str())), -80);
    for (const std::string& ext : kCarried) EXPECT_TRUE(Exists(base + ext)) << ext;
}

TEST_F(EntryPoints, RenameMovesEverythingButTheLockRegistry) {
    const std::string from = Base("from"), to = Base("to");
    MakeDatabase(from);
    EXPECT_EQ(RenameDB(CBedrockPath(from.c_str()), CBedrockPath(to.c_str())), 0);
    for (const std::string& ext : kCarried) {
        EXPECT_FALSE(Exists(from + ext)) << ext;
        ASSERT_TRUE(Exists(to + ext)) << ext;
    }
    EXPECT_EQ(Read(to + ".blb"), "content of .blb");
    EXPECT_EQ(CanOpenDB(CBedrockPath(to.c_str())), 1);
    EXPECT_TRUE(Exists(from + ".lck"));
    EXPECT_FALSE(Exists(to + ".lck"));
}

TEST_F(EntryPoints, CopyCopiesEverythingButTheLockRegistry) {
    const std::string from = Base("from"), to = Base("to");
    MakeDatabase(from);
    EXPECT_EQ(CopyDB(CBedrockPath(from.c_str()), CBedrockPath(to.c_str())), 0);
    for (const std::string& ext : kCarried) {
        ASSERT_TRUE(Exists(to + ext)) << ext;
        EXPECT_EQ(Read(to + ext), Read(from + ext)) << ext;
    }
    EXPECT_FALSE(Exists(to + ".lck"));
}

// Renaming or copying onto an existing database is refused before any file is
// touched; a failed copy would otherwise remove the database that was there.
TEST_F(EntryPoints, RenameAndCopyNeverOverwriteADatabase) {
    const std::string a = Base("a"), b = Base("b");
    MakeDatabase(a);
    MakeDatabase(b);
    testkit::WriteFileBytes(b + ".blb", "b's own blobs");
    fs::remove(a + ".tdx");  // a copy of a would fail on the way
    EXPECT_EQ(CopyDB(CBedrockPath(a.c_str()), CBedrockPath(b.c_str())), -80);
    EXPECT_EQ(RenameDB(CBedrockPath(a.c_str()), CBedrockPath(b.c_str())), -80);
    for (const std::string& ext : kCarried) {
        EXPECT_TRUE(Exists(b + ext)) << ext;
        if (ext != ".tdx") {
            EXPECT_TRUE(Exists(a + ext)) << ext;
        }
    }
    EXPECT_EQ(Read(b + ".blb"), "b's own blobs");
    EXPECT_EQ(Read(b + ".ddf"), DefinitionBytes());
}

// A move that fails for any reason but sharing falls back to a copy and a
// delete: here a leftover file at the new name blocks the move.
TEST_F(EntryPoints, RenameCopiesWhereAMoveFails) {
    const std::string from = Base("from"), to = Base("to");
    MakeDatabase(from);
    testkit::WriteFileBytes(to + ".blb", "leftover");
    EXPECT_EQ(RenameDB(CBedrockPath(from.c_str()), CBedrockPath(to.c_str())), 0);
    EXPECT_EQ(Read(to + ".blb"), "content of .blb");
    EXPECT_FALSE(Exists(from + ".blb"));
    for (const std::string& ext : kCarried) EXPECT_TRUE(Exists(to + ext)) << ext;
}

TEST_F(EntryPoints, CopyOntoAFullDiskRemovesThePartialCopy) {
    const std::string from = Base("from"), to = Base("to");
    MakeDatabase(from);
    testkit::WriteFileBytes(from + ".blb", std::string(10000, 'b'));  // more than one block
    win32::WriteFault fault;
    fault.nth = 2;
    fault.path_suffix = "to.blb";
    win32::InjectWriteFault(fault);
    const int status = CopyDB(CBedrockPath(from.c_str()), CBedrockPath(to.c_str()));
    win32::ClearWriteFault();
    EXPECT_EQ(status, -5);
    for (const std::string& ext : kCarried) EXPECT_FALSE(Exists(to + ext)) << ext;
    for (const std::string& ext : kCarried) EXPECT_TRUE(Exists(from + ext)) << ext;
}

TEST_F(EntryPoints, FailedCopyRemovesWhatItCopied) {
    const std::string from = Base("from"), to = Base("to");
    MakeDatabase(from);
    fs::remove(from + ".tdb");
    EXPECT_EQ(CopyDB(CBedrockPath(from.c_str()), CBedrockPath(to.c_str())), -50);
    for (const std::string& ext : kCarried) EXPECT_FALSE(Exists(to + ext)) << ext;
    EXPECT_TRUE(Exists(from + ".ddf"));
}

TEST_F(EntryPoints, FailedRenameStopsAtTheFirstFileAndKeepsWhatMoved) {
    const std::string from = Base("from"), to = Base("to");
    MakeDatabase(from);
    fs::remove(from + ".tdb");
    EXPECT_EQ(RenameDB(CBedrockPath(from.c_str()), CBedrockPath(to.c_str())), -50);
    EXPECT_TRUE(Exists(to + ".ddf"));
    EXPECT_TRUE(Exists(to + ".blb"));
    EXPECT_FALSE(Exists(to + ".tdx"));
    EXPECT_TRUE(Exists(from + ".tdx"));
}

class PendingMove : public EntryPoints {
protected:
    // A database and a rebuild set in "temp" beside it whose definition, contact
    // and group files differ from the live ones, with the marker naming the set.
    void SetUp() override {
        base = Base();
        MakeDatabase(base);
        // The live contact file is not one of ours; the rebuilt one is.
        fs::remove(base + ".dbf");
        WriteContactFile(base + ".dbf", {"NAME"});
        fs::create_directory(File("temp"));
        set = File("temp/tmp1A2B");
        testkit::WriteFileBytes(set + ".tmp", "");
        testkit::WriteFileBytes(set + ".ddf", DefinitionBytes() + "rebuilt");
        WriteContactFile(set + ".dbf", {"UNIQUE_ID", "CTIME", "ETIME", "NEWFIELD"});
        testkit::WriteFileBytes(set + ".gdb", "rebuilt groups");
        testkit::WriteFileBytes(set + ".mdx", "rebuilt contact index");
        testkit::WriteFileBytes(set + ".gdx", "rebuilt group index");
        WriteMarker(set + ".tmp");
    }
    void WriteMarker(const std::string& text) { testkit::WriteFileBytes(base + ".mv", text + std::string(1, '\0')); }

    std::string base, set;
};

TEST_F(PendingMove, CanOpenDBFinishesTheSwapFirst) {
    const std::string newContact = Read(set + ".dbf");
    EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 1);  // answered on the swapped-in file
    EXPECT_EQ(Read(base + ".ddf"), DefinitionBytes() + "rebuilt");
    EXPECT_EQ(Read(base + ".dbf"), newContact);
    EXPECT_EQ(Read(base + ".gdb"), "rebuilt groups");
    // The rebuilt index files come with their data files.
    EXPECT_EQ(Read(base + ".mdx"), "rebuilt contact index");
    EXPECT_EQ(Read(base + ".gdx"), "rebuilt group index");
    for (const std::string& gone : {set + ".mdx", set + ".gdx", base + ".mv", set + ".ddf", set + ".dbf", set + ".gdb",
                                    set + ".tmp", base + ".mv#", base + ".mv0", base + ".mv4"}) {
        EXPECT_FALSE(Exists(gone)) << gone;
    }
    EXPECT_EQ(Read(base + ".adx"), "content of .adx");  // other index files stay
}

TEST_F(PendingMove, ASetWithoutAContactFileSwapsTheRest) {
    fs::remove(set + ".dbf");                             // the rebuild changed no contact layout
    EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 0);  // the live contact file stays
    EXPECT_EQ(Read(base + ".gdb"), "rebuilt groups");
    EXPECT_FALSE(Exists(base + ".mv"));
}

// A swap that fails stops the run; the marker stays so the next try finishes.
TEST_F(PendingMove, AFailedSwapKeepsTheMarkerForTheNextAttempt) {
    testkit::ChildProcess child(testkit::BinaryPath("dbfkeep_shell_child"));
    ASSERT_EQ(child.Send("hold " + base + ".gdb"), "ok");
    (void)CanOpenDB(CBedrockPath(base.c_str()));
    EXPECT_EQ(Read(base + ".ddf"), DefinitionBytes() + "rebuilt");
    EXPECT_EQ(Read(base + ".gdb"), "content of .gdb");
    EXPECT_EQ(Read(set + ".gdb"), "rebuilt groups");
    EXPECT_TRUE(Exists(base + ".mv"));
    EXPECT_TRUE(Exists(base + ".mdx"));

    ASSERT_EQ(child.Send("release"), "ok");
    EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 1);
    EXPECT_EQ(Read(base + ".ddf"), DefinitionBytes() + "rebuilt");
    EXPECT_EQ(Read(base + ".gdb"), "rebuilt groups");
    EXPECT_FALSE(Exists(base + ".mv"));
    EXPECT_EQ(Read(base + ".mdx"), "rebuilt contact index");
}

// An interruption between moving the live file aside and moving the new one in
// leaves the live file under its backup name only.
TEST_F(PendingMove, ALiveFileLeftUnderItsBackupNameIsNotLost) {
    fs::rename(base + ".gdb", base + ".mv4");
    EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 1);
    EXPECT_EQ(Read(base + ".gdb"), "rebuilt groups");
    EXPECT_FALSE(Exists(base + ".mv4"));
    EXPECT_FALSE(Exists(base + ".mv"));
}

TEST_F(PendingMove, AMarkerNamingAnythingButTheOwnRebuildSetIsIgnored) {
    fs::create_directory(File("elsewhere"));
    const std::string foreign[] = {
        File("elsewhere/tmp1A2B.tmp"),  // not the temp folder beside the database
        File("temp/data.tmp"),          // not a unique temporary name
        File("temp/tmp12345.tmp"),      // five digits
        File("temp/tmp1A2B.tmpx"),      // not an extension a rebuild gives
        File("temp/tmp1A2B.tmp/x"),    "tmp1A2B.tmp", "",
    };
    for (const std::string& text : foreign) {
        WriteMarker(text);
        EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 0) << text;
        EXPECT_TRUE(Exists(base + ".mv")) << text;
        EXPECT_EQ(Read(base + ".gdb"), "content of .gdb") << text;
        EXPECT_TRUE(Exists(base + ".mdx")) << text;
    }
    // A marker without its terminating zero within 261 bytes names no set.
    testkit::WriteFileBytes(base + ".mv", set + ".tmp" + std::string(300, 'x'));
    EXPECT_EQ(CanOpenDB(CBedrockPath(base.c_str())), 0);
    EXPECT_TRUE(Exists(base + ".mv"));
}

TEST(RebuildSetName, OwnSetsOnly) {
    const CBedrockPath db("/data/zel/contacts");
    struct Case {
        const char* replacement;
        bool own;
    } cases[] = {
        {"/data/zel/temp/tmp1A2B.tmp", true},
        {"/data/zel/temp/TMP00FF.tmp", true},
        {"/data/zel/temp/tmpA", true},
        {"/data/zel/temp/tmp1A2B.ddf", true},
        {"/data/zel/temp/tmp.tmp", false},
        {"/data/zel/temp/tmp1A2BC.tmp", false},
        {"/data/zel/temp/tmpXYZ.tmp", false},
        {"/data/zel/temp/tmp1.a.b", false},
        {"/data/zel/tmp1A2B.tmp", false},
        {"/data/other/temp/tmp1A2B.tmp", false},
        {"/data/zel/temp/../temp/tmp1A2B.tmp", true},
        {"/data/zel/temp2/tmp1A2B.tmp", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsOwnRebuildSet(db, c.replacement), c.own) << c.replacement;
}

}  // namespace
