// The session the host makes for itself on first use and mends later.
#include <filesystem>
#include <fstream>

#include "test_desktop_fixture.h"
#include "testkit/temp_folder.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"

namespace {

namespace fs = std::filesystem;

std::string ClassesValue(const std::string& key) {
    char value[512] = "";
    LONG size = sizeof value;
    return RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), value, &size) == ERROR_SUCCESS ? value : "<none>";
}

class HostSessionTest : public host_test::DesktopTest {};

TEST_F(HostSessionTest, IsMadeOnFirstUseAndTellsWhereItIsAndWhatIsRegistered) {
    const host_test::Ran ran = Host({"session"});
    ASSERT_EQ(ran.status, 0) << ran.output;
    // The line end in the searched text pins the whole path; without it a folder such as
    // "session2" would match as well.
    EXPECT_NE(ran.output.find("session folder " + File("session") + "\n"), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("temp folder " + File("session/TEMP")), std::string::npos) << ran.output;
    EXPECT_NE(ran.output.find("drive C: " + File("session")), std::string::npos) << ran.output;
    // What it says is registered is there, for the driver programs and the stand-ins to be found.
    EXPECT_NE(ran.output.find("HKCR\\Zel.Word6Drv.1\\CLSID = {6D2F8B31"), std::string::npos) << ran.output;
    // The class id read here is part of the key read next: the two lookups go from the program's
    // name to its class id and on to its executable.
    EXPECT_EQ(ClassesValue("Zel.Word6Drv.1\\CLSID"), "{6D2F8B31-4E5A-11D0-8B72-0040C7D2E826}");
    EXPECT_EQ(ClassesValue("CLSID\\{6D2F8B31-4E5A-11D0-8B72-0040C7D2E826}\\LocalServer32"), "C:\\ZEL\\WORDSTEER.EXE");
    EXPECT_EQ(ClassesValue("Word.Document.6\\shell\\open\\command"), "C:\\WINWORD\\WINWORD.EXE /n");
    // WordPerfect plays the driver's macros from the driver's folder, where WPREG is for the driver's start.
    EXPECT_EQ(ClassesValue(".wcm"), "WPWin6.1Macro");
    EXPECT_EQ(ClassesValue("WPWin6.1Macro\\shell\\open\\command"), "C:\\WPWIN\\WPWIN.EXE /m %1");
    EXPECT_EQ(ClassesValue("WPConfig\\Apps\\WPWin61\\ExeLocation"), "C:\\WPWIN\\WPWIN.EXE");
    EXPECT_EQ(fs::read_symlink(File("session/WPWIN/WPWIN")), fs::path(testkit::BinaryPath("standin_wordperfect")));
    EXPECT_EQ(fs::read_symlink(File("session/ZEL/WPREG.DLL")), fs::path(testkit::BinaryPath("WPREG.DLL")));
    EXPECT_NE(testkit::ReadFileBytes(File("session/ZEL/mstrtfil.wcm")).find("fill \"C:\\WINDOWS\\wpcall16.dll\""),
              std::string::npos);
    for (const char* macro : {"mnewdoc.wcm", "mNewTemp.wcm", "mopendoc.wcm", "mopentmp.wcm", "minsert.wcm", "mFax.wcm"})
        EXPECT_TRUE(fs::is_regular_file(File("session/ZEL/") + macro)) << macro;
    // A driver program finds its folder by its own file: C:\ZEL, not the build's.
    EXPECT_TRUE(fs::equivalent(File("session/ZEL/wordsteer"), testkit::BinaryPath("wordsteer")));
    // fs::equivalent follows links, so the check above would hold for a symbolic link too. This
    // one shows that the file itself stands in C:\ZEL.
    EXPECT_FALSE(fs::is_symlink(File("session/ZEL/wordsteer")));
    EXPECT_EQ(fs::read_symlink(File("session/WINDOWS/MAPI32.DLL")),
              fs::path(testkit::BinaryPath("peers/mapi/standin_mapi_full.so")));
    char version[16] = "";
    (void)GetProfileString("WinFax", "Version", "", version, sizeof version);
    EXPECT_STREQ(version, "6.0");
    EXPECT_TRUE(fs::is_regular_file(File("session/winfax/Data/wfxcfg.dat")));
    EXPECT_TRUE(fs::is_directory(File("session/TEMP")));
}

TEST_F(HostSessionTest, ALaterUseMendsWhatWentAndKeepsWhatTheUserChanged) {
    ASSERT_EQ(Host({"session"}).status, 0);
    fs::remove(File("session/WINDOWS/MAPI32.DLL"));
    fs::remove(File("session/ZEL/wordsteer"));
    // The link leads nowhere, so a test that follows links would find nothing at this path. The
    // mending has to see the link itself and put a hard link in its place.
    fs::create_symlink("/nowhere", File("session/ZEL/wordsteer"));  // a build that moved
    testkit::WriteFileBytes(File("session/ZEL/zel_main.dot"), "macro old\nend\n");
    // Three characters replace three, so the length stays 714. The host's own data has "212" at
    // offset 680, so a rewritten file would differ from this one.
    const std::string location = std::string(714, '\0').replace(680, 3, "020");
    testkit::WriteFileBytes(File("session/winfax/Data/wfxcfg.dat"), location);

    const host_test::Ran ran = Host({"session"});
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_TRUE(fs::exists(File("session/WINDOWS/MAPI32.DLL")));
    EXPECT_TRUE(fs::equivalent(File("session/ZEL/wordsteer"), testkit::BinaryPath("wordsteer")));
    // The text written above has no StartFill, so finding it proves that the template was put
    // back. The location file below has to stay as changed.
    EXPECT_NE(testkit::ReadFileBytes(File("session/ZEL/zel_main.dot")).find("StartFill"), std::string::npos);
    EXPECT_EQ(testkit::ReadFileBytes(File("session/winfax/Data/wfxcfg.dat")), location);
}

TEST_F(HostSessionTest, ASessionFolderThatCannotBeMadeFailsTheCommand) {
    // A plain file takes the folder's name, so the folder cannot be made there and the command has
    // to end with 1 and the reason.
    testkit::WriteFileBytes(File("session"), "a file where the folder goes");
    const host_test::Ran ran = Host({"session"});
    EXPECT_EQ(ran.status, 1) << ran.output;
    EXPECT_NE(ran.output.find("cannot make the session folder"), std::string::npos) << ran.output;
}

}  // namespace
