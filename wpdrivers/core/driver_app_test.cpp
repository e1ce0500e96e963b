// The driver application base: its folders, checked file operations, the
// bridge install by time and size, its string table, and its life as a local
// server in a program of its own (wpcore_test_driver).
#include "wpcore/driver_app.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "standin_wphost/wp_host.h"
#include "test_driver_app.h"
#include "testkit/binary_path.h"
#include "testkit/process_watch.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"
#include "win32/ui_script.h"
#include "win32/win32.h"

namespace {

using namespace wpcore;
using wpcore_test::kTestRegistration;

namespace fs = std::filesystem;

// The base with its program folder where the test puts it, counting how
// often each folder is looked for.
class TestApp : public CDriverApp {
public:
    // An empty programDir leaves the search for the program folder to the base, and the default
    // temp folder is the current one.
    explicit TestApp(std::string programDir = "", std::string tempDir = ".")
        : CDriverApp(kTestRegistration), m_program(std::move(programDir)), m_temp(std::move(tempDir)) {}
    // Counts the lookups of both folders together, so a test can tell a cached answer from a new
    // search.
    int finds = 0;

protected:
    std::string FindTempDir() override {
        ++finds;
        return m_temp;
    }
    // The lookup is counted even when it falls through to the base.
    std::string FindProgramDir() override {
        ++finds;
        return m_program.empty() ? CDriverApp::FindProgramDir() : m_program;
    }
    // No test in this process asks the application for a driver object; the server tests get
    // theirs from wpcore_test_driver.
    std::unique_ptr<CWPDriverImpl> CreateDriverImpl() override { return nullptr; }

private:
    std::string m_program;
    std::string m_temp;
};

// The base's own folder rules, nothing replaced.
class PlainApp : public CDriverApp {
public:
    PlainApp() : CDriverApp(kTestRegistration) {}

protected:
    std::unique_ptr<CWPDriverImpl> CreateDriverImpl() override { return nullptr; }
};

// Binary mode keeps the size exact, which the install rule compares. The stream closes on return,
// so a time set afterwards is not overwritten by a late flush.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing with "" holds for a missing
// file as well as an empty one.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void SetTime(const std::string& path, fs::file_time_type time) { fs::last_write_time(path, time); }

// Takes the message boxes out of the UI log in the order they were shown. rfind with position 0
// matches only at the start of a line, so a log line that merely mentions a box is left out.
std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const std::string& line : win32::UiLog())
        if (line.rfind("messagebox ", 0) == 0) boxes.push_back(line);
    return boxes;
}

// Builds the log line of one box. The text goes in as the log spells it, so callers write the
// quotes inside it with their backslashes.
std::string Box(const std::string& text) {
    return "messagebox \"Zel Word Driver\" \"" + text + "\" type=0x30 answer=1 default";
}

// Gives each test a session folder of its own and an empty UI log, so that boxes and installed
// files of one test are not seen by the next.
class DriverAppTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        win32::ClearUiLog();
        win32::ClearUiScript();
    }
    void TearDown() override {
        // A test left early by a failed ASSERT never reaches its own clearing, and the fault would
        // then hit the next test's writes.
        win32::ClearWriteFault();
        win32::ClearUiLog();
        unsetenv("COMPANION_SESSION");
    }
};

// Runs InstallFile over destinations that differ from the source in presence, time or size, and
// tells a copy from a skip by the bytes found afterwards.
TEST_F(DriverAppTest, InstallsTheBridgeByTimeAndSize) {
    // A day in the past, so a copy that carried the time of copying instead of the source's would
    // be noticed.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24);
    struct Case {
        const char* name;
        bool present;
        std::string bytes;  // of the destination; the source holds "bridge-v2"
        // Time of the destination relative to the source: -3600 makes it an hour older.
        std::chrono::seconds shift;
        bool copied;
    };
    // The rule is difference, not age: a newer destination is replaced as well. "bridge-v2" and
    // "bridge-xx" are both 9 bytes, so with equal times the file stays; "bridge-v10" has 10 and is
    // replaced although its time matches.
    const Case cases[] = {
        {"absent", false, "", std::chrono::seconds(0), true},
        {"older", true, "bridge-v1", std::chrono::seconds(-3600), true},
        // Same time and size count as current, whatever the bytes.
        {"same", true, "bridge-xx", std::chrono::seconds(0), false},
        {"newer", true, "bridge-v3", std::chrono::seconds(3600), true},
        {"other size", true, "bridge-v10", std::chrono::seconds(0), true},
        {"one second off", true, "bridge-xx", std::chrono::seconds(1), true},
    };
    TestApp app;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = File(std::string("case-") + c.name);
        fs::create_directories(folder + "/prog");
        fs::create_directories(folder + "/win");
        const std::string source = folder + "/prog/wpcall16.dll";
        const std::string destination = folder + "/win/wpcall16.dll";
        WriteBytes(source, "bridge-v2");
        // Has to follow the write, which stamps the file with the current time.
        SetTime(source, when);
        if (c.present) {
            WriteBytes(destination, c.bytes);
            SetTime(destination, when + c.shift);
        }
        // True means that the destination is now current, whether or not anything was copied.
        EXPECT_TRUE(app.InstallFile(source, destination));
        EXPECT_EQ(ReadBytes(destination), c.copied ? "bridge-v2" : c.bytes);
        // The copy keeps the source's time, so the next start finds it current.
        EXPECT_EQ(fs::last_write_time(destination), when + (c.copied ? std::chrono::seconds(0) : c.shift));
    }
    // Neither a copy nor a skip tells the user anything.
    EXPECT_TRUE(Boxes().empty());
}

// Lets the copy fail in three ways and expects the answer false and one box for each, with both
// paths in it.
TEST_F(DriverAppTest, AFailedCopyIsReportedAndAnswersFalse) {
    TestApp app;
    const std::string source = File("wpcall16.dll");
    // Far larger than the other test files, as the last case is meant to break off during the copy
    // and not before it.
    WriteBytes(source, std::string(100000, 'b'));
    fs::create_directories(File("win"));

    // No source, no destination folder, and a disk that fills during the copy.
    EXPECT_FALSE(app.InstallFile(File("missing.dll"), File("win/a.dll")));
    EXPECT_FALSE(app.InstallFile(source, File("nowhere/b.dll")));
    // Set only now, so the two calls above fail for reasons of their own.
    win32::InjectWriteFault({2, ERROR_DISK_FULL, true, "c.dll"});
    EXPECT_FALSE(app.InstallFile(source, File("win/c.dll")));
    win32::ClearWriteFault();
    EXPECT_FALSE(fs::exists(File("win/c.dll")));  // no half library left behind

    // Comparing the whole list checks the order and the number of boxes too: a failure reported
    // twice would show here.
    EXPECT_EQ(Boxes(),
              (std::vector<std::string>{
                  Box("Failed to copy file \\\"" + File("missing.dll") + "\\\" to \\\"" + File("win/a.dll") + "\\\"."),
                  Box("Failed to copy file \\\"" + source + "\\\" to \\\"" + File("nowhere/b.dll") + "\\\"."),
                  Box("Failed to copy file \\\"" + source + "\\\" to \\\"" + File("win/c.dll") + "\\\"."),
              }));
}

// Checks the base's own folder rules on PlainApp first, then the caching on TestApp, whose lookups
// are counted.
TEST_F(DriverAppTest, OffersItsFoldersFoundOnce) {
    PlainApp plain;
    char windows[MAX_PATH] = "";
    ASSERT_GT(GetWindowsDirectory(windows, sizeof windows), 0u);
    EXPECT_EQ(plain.GetWindowsDir(), windows);
    EXPECT_EQ(plain.GetTempDir(), ".");
    // The folder of the running program, however the layer spells it.
    EXPECT_EQ(fs::path(plain.GetProgramDir()), fs::read_symlink("/proc/self/exe").parent_path());
    // With nothing replaced, the macro folder is the program folder.
    EXPECT_EQ(plain.GetMacroDir(), plain.GetProgramDir());
    // Users of these folders add the separator themselves, as the driver core does for its TempDir
    // and DefaultMacroDir settings. A folder that already ended in one would get two.
    for (const std::string* folder :
         {&plain.GetWindowsDir(), &plain.GetTempDir(), &plain.GetProgramDir(), &plain.GetMacroDir()}) {
        ASSERT_FALSE(folder->empty());
        EXPECT_NE(folder->back(), '\\');
        EXPECT_NE(folder->back(), '/');
    }

    TestApp app(File("prog"), File("temp"));
    // Nine questions in all, three for each folder, must cost no more than the two lookups counted
    // below.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(app.GetTempDir(), File("temp"));
        EXPECT_EQ(app.GetProgramDir(), File("prog"));
        EXPECT_EQ(app.GetMacroDir(), File("prog"));
    }
    EXPECT_EQ(app.finds, 2);  // each once, the macro folder through the program folder's cache
}

// Covers new, existing and impossible folders; success means that the folder is there afterwards,
// not that this call made it.
TEST_F(DriverAppTest, CreatesFoldersAndReportsWhatIsNotAFolder) {
    TestApp app;
    fs::create_directories(File("there"));
    WriteBytes(File("file"), "x");
    struct Case {
        std::string path;
        bool ok;
        bool folderAfter;
    };
    // A folder that already exists counts as success, since a later start finds the temp folder of
    // an earlier one. Only the last level is created, so a missing parent is a failure.
    const Case cases[] = {
        {File("new"), true, true},           {File("there"), true, true}, {".", true, true},
        {File("file"), false, false},         // a file where the folder should be
        {File("no/such/new"), false, false},  // its parent missing
        {"/sys/wpcore-test", false, false},   // refused, and nothing is there to use
    };
    // Filled as the cases run, so the boxes must come in the order of the table, with none for a
    // success.
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app.CreateDirectoryChecked(c.path), c.ok);
        EXPECT_EQ(fs::is_directory(c.path), c.folderAfter);
        if (!c.ok) expected.push_back(Box("Unable to create directory \\\"" + c.path + "\\\"."));
    }
    EXPECT_EQ(Boxes(), expected);
}

// A file that is already gone counts as deleted; a file held open and a folder are failures that
// the user is told of.
TEST_F(DriverAppTest, DeletesFilesAndReportsOnlyRealFailures) {
    TestApp app;
    WriteBytes(File("gone.ini"), "x");
    WriteBytes(File("held.ini"), "x");
    fs::create_directories(File("folder"));
    // Share mode 0 refuses others any access, deletion included, while the handle is open. It
    // therefore has to stay open until the loop and the check below it are done.
    HANDLE held = CreateFile(File("held.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct Case {
        std::string path;
        bool ok;
    };
    // never.ini lacks only the file, nofolder/never.ini its folder too. These are two different
    // system errors, and both must pass without a box.
    const Case cases[] = {
        {File("gone.ini"), true},  {File("never.ini"), true}, {File("nofolder/never.ini"), true},
        {File("held.ini"), false}, {File("folder"), false},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(app.DeleteFileChecked(c.path), c.ok);
        if (!c.ok) expected.push_back(Box("Unable to delete file \\\"" + c.path + "\\\"."));
    }
    EXPECT_FALSE(fs::exists(File("gone.ini")));
    EXPECT_TRUE(fs::exists(File("held.ini")));
    (void)CloseHandle(held);
    EXPECT_EQ(Boxes(), expected);
}

// Reads the strings through LoadString as a resource user would, then checks that the factory and
// the registration strings agree with them.
TEST_F(DriverAppTest, TheStringTableHoldsTheMessagesAndTheRegistration) {
    TestApp app;
    // 50000 to 50003 are put together from kTestRegistration, with bars between the parts; the
    // others are fixed texts, some with %1 and %2 for paths.
    const struct {
        UINT id;
        const char* text;
    } texts[] = {
        {100, "OLE 2.0 initialization failed.  Make sure that the OLE libraries are the correct version."},
        {101, "RegisterAll() failed."},
        {50000, "901|Test Driver 1.0"},
        {50001, "Zel.TestDrv.1|{0C4E7A10-2B3D-4F5E-8A6B-7C8D9E0F1A2B}|LocalServer"},
        {50002, "Test Document|Test Document (*.tdc)|TDC"},
        {50003, "Test Template|Test Template (*.ttp)|TTP"},
        {52000, "Failed to copy file \"%1\" to \"%2\"."},
        {52001, "Unable to delete file \"%1\"."},
        {52002, "Unable to create directory \"%1\"."},
        {52003, "Error: No fax driver available from Zel"},
        {52004, "Unable to rename file \"%1\" to \"%2\"."},
        {57344, "Zel Word Driver"},
    };
    for (const auto& t : texts) {
        char buffer[256] = "";
        // LoadString answers the length without the terminating null, the same count as strlen.
        EXPECT_EQ(LoadString(app.GetInstanceHandle(), t.id, buffer, sizeof buffer),
                  static_cast<int>(std::strlen(t.text)))
            << t.id;
        EXPECT_STREQ(buffer, t.text) << t.id;
    }
    char buffer[8];
    // The first number after the four registration strings has no text, and LoadString answers 0
    // for it.
    EXPECT_EQ(LoadString(app.GetInstanceHandle(), 50004, buffer, sizeof buffer), 0);

    // The factory serves what 50001 names.
    EXPECT_EQ(app.GetFactory().ProgID(), "Zel.TestDrv.1");
    // A GUID in text form is 32 digits, 4 dashes and 2 braces, 38 characters; with the terminating
    // null that makes 39, which is also what StringFromGUID2 answers.
    OLECHAR clsid[39];
    ASSERT_EQ(StringFromGUID2(app.GetFactory().GetClassID(), clsid, 39), 39);
    std::string text;
    // The text holds only ASCII characters, so narrowing each one loses nothing.
    for (const OLECHAR* c = clsid; *c; ++c) text += static_cast<char>(*c);
    EXPECT_EQ(text, kTestRegistration.classId);

    // The Word driver's values give its four strings.
    const CDriverRegistration word = {
        302,
        "Microsoft Word 6.x - 7.0",
        "Zel.Word6Drv.1",
        "{6D2F8B31-4E5A-11D0-8B72-0040C7D2E826}",
        {"Microsoft Word 6.x - 7.0 Document", "Microsoft Word 6.x - 7.0 Document (*.doc)", "DOC"},
        {"Microsoft Word 6.x - 7.0 Template", "Microsoft Word 6.x - 7.0 Template (*.adt)", "ADT"}};
    EXPECT_EQ(RegistrationString(word, IDS_DRIVER_NAME), "302|Microsoft Word 6.x - 7.0");
    EXPECT_EQ(RegistrationString(word, IDS_DRIVER_SERVER),
              "Zel.Word6Drv.1|{6D2F8B31-4E5A-11D0-8B72-0040C7D2E826}|LocalServer");
    EXPECT_EQ(RegistrationString(word, IDS_DRIVER_DOCTYPE),
              "Microsoft Word 6.x - 7.0 Document|Microsoft Word 6.x - 7.0 Document (*.doc)|DOC");
    EXPECT_EQ(RegistrationString(word, IDS_DRIVER_TEMPLATETYPE),
              "Microsoft Word 6.x - 7.0 Template|Microsoft Word 6.x - 7.0 Template (*.adt)|ADT");

    // Two arguments are given, so %3 and the lone % at the end have nothing to stand for and stay
    // as they are.
    EXPECT_EQ(FormatMessageText("a \"%1\" to \"%2\" %3 %", "x", "y"), "a \"x\" to \"y\" %3 %");
}

// Starts the application in this process with one thing missing at a time, and checks what is left
// behind and which box is shown.
TEST_F(DriverAppTest, StartMakesTheTempFolderAndInstallsTheBridge) {
    struct Case {
        const char* name;
        bool bridge;
        bool tempParent;
        bool started;
        const char* message;  // the one box shown, by its start
    };
    // The cases show the order of the start. Without a bridge the temp folder is still made, so it
    // comes first; without the temp folder's parent the only box is about the folder, so the copy
    // is not tried.
    const Case cases[] = {
        {"all there", true, true, true, nullptr},
        {"no bridge", false, true, false, "Failed to copy file"},
        {"no temp folder", true, false, false, "Unable to create directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win32::ClearUiLog();
        const std::string root = File(std::string("start-") + c.name);
        fs::create_directories(root + "/prog");
        if (c.tempParent) fs::create_directories(root + "/tmp");
        if (c.bridge) WriteBytes(root + "/prog/wpcall16.dll", "bridge");
        // The Windows folder belongs to the session and is shared by the cases, so a bridge
        // installed by an earlier one must go before the next.
        const std::string installed = win32::SessionWindowsFolder() + "/wpcall16.dll";
        fs::remove(installed);
        {
            // The block ends the application's life before the results are checked and before the
            // next case makes another.
            TestApp app(root + "/prog", root + "/tmp/drv");
            EXPECT_EQ(app.InitInstance(), c.started);
            // ExitInstance is called after a failed start too, and must answer 0 and leave the
            // factory unregistered either way.
            EXPECT_EQ(app.ExitInstance(), 0);
            EXPECT_FALSE(app.GetFactory().IsRegistered());
        }
        // The folder depends on its parent alone, not on the success of the whole start.
        EXPECT_EQ(fs::is_directory(root + "/tmp/drv"), c.tempParent);
        EXPECT_EQ(fs::exists(installed), c.started);
        if (c.started) {
            EXPECT_EQ(ReadBytes(installed), "bridge");
        }
        const std::vector<std::string> boxes = Boxes();
        // An ASSERT, because boxes[0] is read below and must exist.
        ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
        if (c.message != nullptr) {
            EXPECT_NE(boxes[0].find(c.message), std::string::npos) << boxes[0];
        }
    }
}

// ---- the program as a local server -----------------------------------------

using testkit::ProcessEndsWithin;
using testkit::ProcessRuns;

// Sets up a registered copy of the test program, which COM starts as a process of its own when a
// client asks for its ProgID. The host object lives in the test process and is passed to the
// server.
class DriverServerTest : public DriverAppTest {
protected:
    void SetUp() override {
        DriverAppTest::SetUp();
        // The server is another process, so its boxes are read from this file and not from the log
        // in memory.
        setenv("COMPANION_UI_LOG", File("ui.log").c_str(), 1);
        // The program in a folder of its own, so that the bridge can lie beside it.
        fs::create_directories(File("session/SERVERS"));
        // The copy must lie where the LocalServer32 path registered below leads,
        // C:\SERVERS\DRVTEST.EXE within the session.
        fs::copy_file(testkit::BinaryPath("wpcore_test_driver"), File("session/SERVERS/drvtest"));
        // The host registers the program from its server string.
        const std::string server = RegistrationString(kTestRegistration, IDS_DRIVER_SERVER);
        // Splits "Zel.TestDrv.1|{...}|LocalServer" at its bars. The first is at 13, so the class
        // id starts at 14; the last is at 52, which leaves 52 - 13 - 1 = 38 characters, braces
        // included.
        const std::string progId = server.substr(0, server.find('|'));
        const std::string clsid = server.substr(progId.size() + 1, server.rfind('|') - progId.size() - 1);
        // A client goes from the ProgID to the class id and from there to the program, so both
        // keys are needed.
        Set(progId + "\\CLSID", clsid);
        Set("CLSID\\" + clsid + "\\LocalServer32", "C:\\SERVERS\\DRVTEST.EXE");
        classFile_ = win32::SessionFolder() + "/ole/classes/" + clsid;
        // Counted like other COM objects: TearDown gives up this reference with Release instead of
        // deleting the object.
        host_ = new standin_wp::WpHost;
    }
    void TearDown() override {
        (void)host_->Release();
        unsetenv("COMPANION_UI_LOG");
        DriverAppTest::TearDown();
    }
    // ASSERT_EQ needs a function that returns void, and on failure it leaves this function only.
    static void Set(const std::string& key, const std::string& value) {
        ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())),
                  ERROR_SUCCESS);
    }
    // Reads the process id from the class file. Without the file the extraction fails and the
    // answer stays 0, which is no server's id.
    pid_t ServerPid() const {
        std::ifstream in(classFile_);
        long pid = 0;
        in >> pid;
        return static_cast<pid_t>(pid);
    }

    std::string classFile_;
    standin_wp::WpHost* host_ = nullptr;
};

// Follows one server from the first client's request to its end: two objects share the process,
// the first does a driver's work through the command file, and the process outlives the first
// release but not the second.
TEST_F(DriverServerTest, StartedByAClientEndsAtTheLastRelease) {
    WriteBytes(File("session/SERVERS/wpcall16.dll"), "the bridge");
    COleDispatchDriver first, second;
    COleException error(S_OK);
    ASSERT_TRUE(first.CreateDispatch(kTestRegistration.progId, &error)) << std::hex << error.m_sc;
    const pid_t pid = ServerPid();
    // Ends the test unless a real id was read. The kill at the end relies on this and on the next
    // line: an id of 0 would signal the test's own process group.
    ASSERT_GT(pid, 0);
    ASSERT_NE(pid, getpid());
    ASSERT_TRUE(second.CreateDispatch(kTestRegistration.progId, &error)) << std::hex << error.m_sc;
    EXPECT_EQ(ServerPid(), pid);  // one program serves every object

    // Started: its temp folder made and the bridge installed.
    char temp[MAX_PATH] = "";
    ASSERT_GT(GetTempPath(sizeof temp, temp), 0u);
    std::string tempFolder(temp);
    // GetTempPath ends its answer with a separator. It is taken off and one backslash added, so
    // that the text can be compared with the TempDir setting further down.
    tempFolder.pop_back();
    tempFolder += "\\";
    tempFolder += wpcore_test::kTestTempFolder;
    EXPECT_TRUE(fs::is_directory(win32::NativeFileName(tempFolder.c_str())));
    const std::string installed = win32::SessionWindowsFolder() + "/wpcall16.dll";
    EXPECT_EQ(ReadBytes(installed), "the bridge");
    EXPECT_EQ(fs::last_write_time(installed), fs::last_write_time(File("session/SERVERS/wpcall16.dll")));

    // The core of a driver object works in the folders the program offers.
    LONG r = -9;
    BSTR name = ole::AllocAnsi("Zel");
    // Passes the host object to the driver, which calls back into this process through it. r
    // starts at -9, so a call that stores no result is not taken for success.
    first.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                       static_cast<IDispatch*>(host_), 0, &name);
    SysFreeString(name);
    ASSERT_EQ(r, 0);
    std::vector<std::string> commandFiles;
    // The name of the command file is not known here, so it is found as the one file in the temp
    // folder.
    for (const auto& entry : fs::directory_iterator(win32::NativeFileName(tempFolder.c_str())))
        commandFiles.push_back(entry.path().string());
    ASSERT_EQ(commandFiles.size(), 1u);
    char value[MAX_PATH] = "";
    (void)GetPrivateProfileString("Settings", "TempDir", "", value, sizeof value, commandFiles[0].c_str());
    EXPECT_EQ(std::string(value), tempFolder + "\\");
    (void)GetPrivateProfileString("Settings", "DefaultMacroDir", "", value, sizeof value, commandFiles[0].c_str());
    // The server takes its folder from the path of its running program, in which links are
    // resolved, hence canonical.
    EXPECT_EQ(std::string(value), fs::canonical(File("session/SERVERS")).string() + "\\");
    first.InvokeHelper(WPDDISP_CLOSEDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_NONE);
    EXPECT_EQ(r, 0);

    first.ReleaseDispatch();
    // A short wait is enough to show that the process goes on; the wait after the last release is
    // long, as a slow exit is no failure.
    EXPECT_FALSE(ProcessEndsWithin(pid, 200));  // the second object still holds it
    second.ReleaseDispatch();
    EXPECT_TRUE(ProcessEndsWithin(pid, 10000));
    // If the server did not end by itself, the failed check must not leave it running after the
    // test.
    if (ProcessRuns(pid)) kill(pid, SIGKILL);
    EXPECT_FALSE(fs::exists(classFile_));  // withdrawn: the next client starts a new one
    // The whole run showed no message box.
    EXPECT_EQ(ReadBytes(File("ui.log")), "");
}

// With the bridge missing, the server has to end without serving a class, and the client must get
// an error instead of an object.
TEST_F(DriverServerTest, AStartThatFailsServesNothing) {
    // No bridge beside the program: the start shows why and ends.
    COleDispatchDriver driver;
    COleException error(S_OK);
    EXPECT_FALSE(driver.CreateDispatch(kTestRegistration.progId, &error));
    EXPECT_NE(error.m_sc, S_OK);
    const std::string log = ReadBytes(File("ui.log"));
    // Only the start of the box is compared, as the paths that follow differ from run to run.
    EXPECT_NE(log.find("messagebox \"Zel Word Driver\" \"Failed to copy file"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(win32::SessionWindowsFolder() + "/wpcall16.dll"));
}

}  // namespace
