// The session folder, drive letters, the Windows and temp folders, lookups
// without regard to case, and programs started by name or by file type.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "test_util.h"
#include "win32/registry.h"
#include "win32/shell.h"

namespace {

using win32_test::SessionTest;
using Win32Session = SessionTest;

// On failure the text "error N" takes the place of the path, so a failed comparison prints the
// error code along with the path expected.
std::string TempPath() {
    char buf[MAX_PATH];
    DWORD n = GetTempPath(MAX_PATH, buf);
    return n > 0 && n < MAX_PATH ? std::string(buf, n) : "error " + std::to_string(GetLastError());
}

TEST_F(Win32Session, FoldersLiveInTheSession) {
    // Nothing has made the session folder yet, so the GetWindowsDirectory call below has to make
    // both it and WINDOWS.
    EXPECT_FALSE(std::filesystem::exists(session));
    char buf[MAX_PATH];
    UINT n = GetWindowsDirectory(buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::string(buf, n), session + "/WINDOWS");
    struct stat st;
    ASSERT_EQ(stat(session.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // n leaves out the terminator, while the size needed counts it, hence n + 1.
    EXPECT_EQ(GetWindowsDirectory(buf, 3), n + 1) << "too small: the size needed";

    EXPECT_EQ(TempPath(), session + "/TEMP/");
    EXPECT_TRUE(std::filesystem::is_directory(session + "/TEMP"));
    // The value is a Windows path, so it has to pass through drive C, which stands for the session
    // folder while it has no folder of its own.
    setenv("TEMP", "C:\\Scratch", 1);
    EXPECT_EQ(TempPath(), session + "/Scratch/");
    // This value already ends in a slash, which must not be doubled.
    setenv("TMP", (dir.path().string() + "/tmp/").c_str(), 1);
    EXPECT_EQ(TempPath(), dir.path().string() + "/tmp/") << "TMP before TEMP, one trailing separator";

    // An existing session opened by others is made private.
    ASSERT_EQ(chmod(session.c_str(), 0755), 0);
    // The new name differs from the one SessionFolder remembers, so the full check runs and takes
    // the group and other bits away from the 0755 folder.
    setenv("COMPANION_SESSION", (session + "2").c_str(), 1);
    ASSERT_EQ(mkdir((session + "2").c_str(), 0755), 0);
    EXPECT_EQ(win32::SessionFolder(), session + "2");
    ASSERT_EQ(stat((session + "2").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Win32Session, DriveLettersMapToFolders) {
    // A small drive letter and a forward slash must reach the same folder as "C:\\" does below.
    HANDLE h = CreateFile("c:/notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(std::filesystem::exists(session + "/notes.txt"));
    // Without a separator after the colon, the name still lands directly in the drive's folder.
    EXPECT_TRUE(CopyFile("C:\\notes.txt", "C:notes2.txt", TRUE));
    EXPECT_TRUE(std::filesystem::exists(session + "/notes2.txt"));
    // D has no folder yet, so the drive itself is what is missing: a path error, not a file error.
    EXPECT_FALSE(DeleteFile("D:\\notes.txt"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    win32::SetDriveFolder('d', dir.path().string());
    ASSERT_TRUE(CopyFile("C:\\notes.txt", "D:\\copy.txt", TRUE));
    EXPECT_TRUE(std::filesystem::exists(File("copy.txt")));
    char full[MAX_PATH];
    // Nothing here makes a folder "sub", so "sub\\.." has to cancel out in the text of the path.
    // The result is the native path, without a drive letter.
    DWORD n = GetFullPathName("d:\\sub\\..\\copy.txt", MAX_PATH, full, nullptr);
    EXPECT_EQ(std::string(full, n), File("copy.txt"));
}

TEST_F(Win32Session, FindsPathsWithoutRegardToCase) {
    std::filesystem::create_directories(File("Macros/StartUp"));
    testkit::WriteFileBytes(File("Macros/StartUp/ZEL_MAIN.DOT"), "x");
    testkit::WriteFileBytes(File("Macros/Memo.FPT"), "x");
    testkit::WriteFileBytes(File("Macros/\xC3\x84rende.txt"), "x");  // UTF-8 on disk, Windows-1252 in calls
    struct Case {
        std::string asked;
        std::string found;  // empty: not found
        DWORD error;
    } cases[] = {
        {"macros\\startup\\zel_main.dot", "Macros/StartUp/ZEL_MAIN.DOT", 0},
        {"MACROS/memo.fpt", "Macros/Memo.FPT", 0},
        {"Macros/\xE4RENDE.TXT", "Macros/\xC4rende.txt", 0},  // accented letters fold too
        {"Macros/StartUp/none.dot", "", ERROR_FILE_NOT_FOUND},
        {"Nowhere/StartUp/zel_main.dot", "", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        char buf[MAX_PATH];
        // The test folder's own path is given in its exact case; only the part below it needs
        // folding.
        std::string asked = dir.path().string() + "/" + c.asked;
        DWORD n = win32::FindPathNoCase(asked.c_str(), MAX_PATH, buf);
        if (c.found.empty()) {
            EXPECT_EQ(n, 0u) << c.asked;
            EXPECT_EQ(GetLastError(), c.error) << c.asked;
        } else {
            std::string want = dir.path().string() + "/" + c.found;
            // On success n is the length without the terminator, so buf and n together give the
            // whole path.
            EXPECT_EQ(std::string(buf, n), want) << c.asked;
        }
    }
}

TEST_F(Win32Session, ModuleFileNameAndShortPaths) {
    char buf[MAX_PATH];
    DWORD n = GetModuleFileName(nullptr, buf, MAX_PATH);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::filesystem::path(std::string(buf, n)).filename(), "win32_test");
    // Unlike GetTempPath, a buffer that is too small is filled here: 4 characters and a terminator
    // fit in 5 bytes, and the result is the buffer size, not the size needed.
    char small[5];
    EXPECT_EQ(GetModuleFileName(nullptr, small, sizeof small), 5u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::strlen(small), 4u);
    std::string file = File("Long File Name.txt");
    testkit::WriteFileBytes(file, "x");
    n = GetShortPathName(file.c_str(), buf, MAX_PATH);
    EXPECT_EQ(std::string(buf, n), file);
    EXPECT_EQ(GetShortPathName(File("none").c_str(), buf, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// Programs: a stand-in (the child program under another name) at the Windows
// path a caller names, and a file type in the classes root.
class Win32Programs : public SessionTest {
protected:
    void SetUp() override {
        // The base class goes first, because the lines below build on `session`. The names made
        // here differ in case from the ones many callers below use, so starting a program also
        // exercises the lookup without regard to case.
        SessionTest::SetUp();
        std::filesystem::create_directories(session + "/WPWIN60");
        std::filesystem::create_symlink(testkit::BinaryPath("win32_child"), session + "/WPWIN60/WPWIN.EXE");
        std::filesystem::create_directories(session + "/Docs");
        testkit::WriteFileBytes(session + "/Docs/Letter.WCM", "macro");
    }
    // The stand-in's record of its start, once it is there.
    std::string Started() {
        std::string log = session + "/started.log";
        // The program runs on its own after the call that starts it, so its record may come late.
        // The wait ends after 1000 rounds of 10 ms, about 10 seconds.
        for (int i = 0; i < 1000 && !std::filesystem::exists(log); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!std::filesystem::exists(log)) return "not started";
        std::string text = testkit::ReadFileBytes(log);
        // Removing the record makes the next call wait for the next program instead of reading
        // this one again.
        std::filesystem::remove(log);
        return text;
    }
};

TEST_F(Win32Programs, ShellExecuteStartsTheProgramOfTheFileType) {
    // Two steps lead to the command: the extension names a type, and the type's key holds the
    // command line for the verb "open".
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, ".wcm", REG_SZ, "WPWin6.1Macro", 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "WPWin6.1Macro\\shell\\open\\command", REG_SZ,
                          "C:\\wpwin60\\wpwin.exe /m-%1 /nb", 0),
              ERROR_SUCCESS);
    HINSTANCE r = ShellExecute(nullptr, "open", "C:\\DOCS\\letter.wcm", nullptr, nullptr, SW_SHOWNA);
    // By Windows convention a result above 32 means success, and smaller values are error codes.
    // The record must show %1 replaced by the path as spelled on disk, show=8 for SW_SHOWNA, and
    // the test's own current folder, since no folder was passed.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r), 42u);
    EXPECT_EQ(Started(), "arg=/m-" + session + "/Docs/Letter.WCM\narg=/nb\nshow=8\ncwd=" +
                             std::filesystem::current_path().string() + "\n");

    struct Case {
        const char* verb;
        const char* file;
        uintptr_t want;
    } cases[] = {
        {"print", "C:\\Docs\\Letter.wcm", SE_ERR_NOASSOC},  // no such verb
        {"open", "C:\\Docs\\none.wcm", ERROR_FILE_NOT_FOUND},
        {"open", "C:\\Nowhere\\none.wcm", ERROR_PATH_NOT_FOUND},
    };
    // This file exists but its extension has no type in the registry, so the missing association
    // is the only reason left to fail.
    testkit::WriteFileBytes(session + "/Docs/plain.xyz", "x");
    for (const Case& c : cases) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecute(nullptr, c.verb, c.file, nullptr, nullptr, SW_SHOW)), c.want)
            << c.verb << " " << c.file;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ShellExecute(nullptr, nullptr, "C:\\Docs\\plain.xyz", nullptr, nullptr, 1)),
              SE_ERR_NOASSOC);
}

TEST_F(Win32Programs, WinExecAndCreateProcessAnswerWindowsCodes) {
    // 33 is the smallest value that means success. The quotes keep "a b" one argument and are not
    // passed on.
    EXPECT_EQ(WinExec("C:\\WPWIN60\\WPWIN.EXE \"a b\" -q", SW_SHOWMINIMIZED), 33u);
    // 24 characters reach just into "cwd": 8 for the first argument line, 7 for the second, 7 for
    // show=2 and 2 for "cw". The folder itself is not compared.
    EXPECT_EQ(Started().substr(0, 24), "arg=a b\narg=-q\nshow=2\ncw");
    // The file is there but cannot be run, which must give a code other than the two for a missing
    // file or path.
    testkit::WriteFileBytes(session + "/WPWIN60/notes.exe", "not a program");
    struct Case {
        const char* line;
        UINT want;
    } cases[] = {
        {"C:\\WPWIN60\\none.exe", ERROR_FILE_NOT_FOUND},
        {"C:\\NOWHERE\\wpwin.exe", ERROR_PATH_NOT_FOUND},
        {"C:\\WPWIN60\\notes.exe", 11},
        {"", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(WinExec(c.line, SW_SHOW), c.want) << c.line;

    STARTUPINFO si{};
    si.cb = sizeof si;
    // wShowWindow counts only with this flag. SW_SHOWMINIMIZED then arrives as show=2.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWMINIMIZED;
    PROCESS_INFORMATION pi{};
    // A bare name is looked for beside the program, in the current folder, the
    // Windows folder and PATH.
    char line[] = "wpwin.exe -q";
    // The only WPWIN.EXE so far is in WPWIN60, which is not one of the places searched.
    EXPECT_FALSE(CreateProcess(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The link has neither the asked case nor the ".exe" ending, and must be found all the same.
    // create_symlink makes no parent folders, so WINDOWS has to exist by now.
    std::filesystem::create_symlink(testkit::BinaryPath("win32_child"), session + "/WINDOWS/WPWin");
    ASSERT_TRUE(
        CreateProcess(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, "C:\\Docs", &si, &pi))
        << GetLastError();
    EXPECT_GT(pi.dwProcessId, 0u);
    EXPECT_EQ(Started(), "arg=-q\nshow=2\ncwd=" + session + "/Docs\n");
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    // The handle was closed just above, so a second close must be refused.
    EXPECT_FALSE(CloseHandle(pi.hProcess));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    char line2[] = "C:\\WPWIN60\\wpwin.exe -q";
    // wShowWindow still holds SW_SHOWMINIMIZED, but without the flag it is ignored and the program
    // sees show=1.
    si.dwFlags = 0;
    ASSERT_TRUE(CreateProcess(nullptr, line2, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(Started().substr(0, 14), "arg=-q\nshow=1\n");
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    // The program exists, so the missing start folder alone must make this fail, with an error of
    // its own.
    EXPECT_FALSE(CreateProcess(nullptr, line2, nullptr, nullptr, FALSE, 0, nullptr, "C:\\Missing", &si, &pi));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

}  // namespace
