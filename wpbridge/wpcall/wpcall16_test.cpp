// wpcall16 beside wpcall32: the same exports under upper-case names found
// without regard to case, the temp folder from TMP or TEMP, the driver kind
// chosen from the loading task's windows, and a wait that does not sleep.
#include <functional>

#include "test_bridge_fixture.h"

namespace {

using namespace wpcall;
using namespace wpcall_test;

// Loads wpcall16, in places beside wpcall32, and calls the exports through typed pointers to show
// where the two variants agree and differ. Tests of the folder and the driver kind make bare
// windows of a driver class in this process, which is enough for the bridge to find one. Tests of
// requests start a driver in a child process and let the call wait for its answer. TMP, TEMP and
// the task's own windows must be in place before the library is loaded, because the module keeps
// what it took from them; a driver must start after TMP is set, or the two would use different
// folders.
const char* const kExportNames[] = {
    "zelAdd",
    "zelBuildMergeFile",
    "zelCutHistory",
    "zelDoAttachFile",
    "zelEmailAttachment",
    "zelEmailClipboard",
    "zelEmailOptionsDlg",
    "zelFaxQueue",
    "zelFillTemplate",
    "zelGetCmdFilename",
    "zelGetDocumentToOpen",
    "zelGetFieldInfo",
    "zelGetHistoryAndRecipInfo",
    "zelGetHistoryComment",
    "zelGetTemplateToOpen",
    "zelLookupString",
    "zelRestorePrintDriver",
    "zelSelectionDlg",
    "zelSetFaxDriver",
    "zelShowFieldNamesDialog",
};

std::string Upper(std::string text) {
    // The cast keeps a negative char away from std::toupper, whose behaviour is undefined for such
    // values.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using Bridge16Test = BridgeTest;

TEST_F(Bridge16Test, ExportsAreFoundByTheirNamesAndInWpcall16WithoutRegardToCase) {
    HMODULE b32 = Load(kLibrary32);
    HMODULE b16 = Load(kLibrary16);
    ASSERT_NE(b32, nullptr);
    ASSERT_NE(b16, nullptr);
    for (const char* name : kExportNames) {
        const std::string upper = Upper(name), lower = Lower(name);
        EXPECT_NE(GetProcAddress(b32, name), nullptr) << name;
        // The upper-case name must fail here: it shows that wpcall32 matches names exactly, so the
        // matches in wpcall16 below come from that library.
        EXPECT_EQ(GetProcAddress(b32, upper.c_str()), nullptr) << upper;
        FARPROC proc = GetProcAddress(b16, upper.c_str());
        EXPECT_NE(proc, nullptr) << upper;
        // Comparing addresses, not just non-null results, shows that each spelling leads to one
        // and the same function.
        EXPECT_EQ(GetProcAddress(b16, name), proc) << name;
        EXPECT_EQ(GetProcAddress(b16, lower.c_str()), proc) << lower;
    }
    // The enumeration callbacks are exported by wpcall16 alone; one is asked for in capitals and
    // one in mixed case.
    for (const char* callback : {"ENUMWINDOWSPROC", "EnumTaskWindowsProc"}) {
        EXPECT_NE(GetProcAddress(b16, callback), nullptr) << callback;
        EXPECT_EQ(GetProcAddress(b32, callback), nullptr) << callback;
    }
    EXPECT_EQ(GetProcAddress(b16, "zelNothing"), nullptr);
}

TEST_F(Bridge16Test, TheCommandFilesFolderComesFromTmpThenTempThenTheCurrentFolder) {
    // The title settles the file name: 0x41 for A plus 0x42 for B is 0x83, hence 83.ini. Without a
    // driver window the export would answer 0 and no path.
    MakeWindow(kWordDriverClass, "AB");
    const struct {
        const char* library;
        const char* tmp;  // nullptr: not set
        const char* temp;
        // Written without a closing backslash, since the expected path adds exactly one: "C:\T1\"
        // and "C:\T1" must both end up as "C:\T1\83.ini".
        std::string folder;
    } cases[] = {
        {kLibrary16, "C:\\T1\\", "C:\\T2", "C:\\T1"},
        {kLibrary16, "", "C:\\T2\\", "C:\\T2"},
        {kLibrary16, nullptr, "C:\\T2", "C:\\T2"},
        {kLibrary16, nullptr, nullptr, "."},
        {kLibrary16, "", "", "."},
        {kLibrary32, nullptr, nullptr, TempFolder()},  // the system's temp path
    };
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.library) + " TMP=" + (c.tmp ? c.tmp : "-") + " TEMP=" + (c.temp ? c.temp : "-");
        // Unset and empty are different states of the environment, but the rows expect both to be
        // passed over in favour of the next source.
        c.tmp ? setenv("TMP", c.tmp, 1) : unsetenv("TMP");
        c.temp ? setenv("TEMP", c.temp, 1) : unsetenv("TEMP");
        HMODULE m = Load(c.library);
        ASSERT_NE(m, nullptr);
        auto cmd = Proc<ZelGetCmdFilename>(m, "zelGetCmdFilename");
        char path[300] = "";
        EXPECT_GT(cmd(path, sizeof path), 0) << what;
        EXPECT_EQ(std::string(path), c.folder + "\\83.ini") << what;
        // Kept for the life of the module.
        setenv("TMP", "C:\\ELSEWHERE", 1);
        EXPECT_GT(cmd(path, sizeof path), 0) << what;
        EXPECT_EQ(std::string(path), c.folder + "\\83.ini") << what;
        // Ends the life of the kept folder; a module still loaded would carry this row's folder
        // into the next one.
        Unload(m);
    }
}

TEST_F(Bridge16Test, TheDriverKindIsChosenFromTheLoadingTasksWindows) {
    // Driver windows nobody serves; without a kind the newest is found first.
    MakeWindow(kWordDriverClass, "AB");          // 83.ini
    // Made second and so the newer of the two. A row that expects 83.ini therefore passes only if
    // the kind chosen at load steers the search past this window.
    MakeWindow(kWordPerfectDriverClass, "ABC");  // c6.ini
    testkit::ChildProcess other(testkit::BinaryPath("win32_window_child"));
    const struct {
        const char* library;
        std::vector<const char*> ownWindows;  // made in this thread, in this order, before the load
        bool wordInOtherProcess;
        const char* file;
    } cases[] = {
        {kLibrary16, {"OpusApp"}, false, "83.ini"},
        {kLibrary16, {"MXWIN20_WndClass"}, false, "c6.ini"},
        {kLibrary16, {}, false, "c6.ini"},
        {kLibrary16, {"OpusApp", "MXWIN20_WndClass"}, false, "c6.ini"},  // the newest decides
        {kLibrary16, {}, true, "c6.ini"},                                // another process's Word is not the loader
        {kLibrary32, {"MXWIN20_WndClass"}, false, "83.ini"},             // always Word's
    };
    bool otherWord = false;
    for (const auto& c : cases) {
        std::string what = c.library;
        for (const char* w : c.ownWindows) what += std::string(" ") + w;
        // The other process gets its Word window once, and it stays open for the rows that follow.
        // Rows meant to run without it have to stand before this one.
        if (c.wordInOtherProcess && !otherWord) {
            ASSERT_NE(other.Send("window OpusApp Word").rfind("error", 0), 0u);
            otherWord = true;
        }
        std::vector<HWND> own;
        // These windows must exist before Load, which is when wpcall16 takes its host mode from
        // them.
        for (const char* cls : c.ownWindows) own.push_back(MakeWindow(cls, "word processor"));
        HMODULE m = Load(c.library);
        ASSERT_NE(m, nullptr);
        char path[300] = "";
        EXPECT_GT(Proc<ZelGetCmdFilename>(m, "zelGetCmdFilename")(path, sizeof path), 0) << what;
        const std::string folder = c.library == kLibrary16 ? "." : TempFolder();  // neither TMP nor TEMP is set
        EXPECT_EQ(std::string(path), folder + "\\" + c.file) << what;
        Unload(m);
        // The next row must see its own windows only, or a leftover OpusApp would change the kind
        // chosen. The destroyed handle leaves the fixture's list as well.
        for (HWND w : own) {
            EXPECT_TRUE(DestroyWindow(w));
            std::erase(windows_, w);
        }
    }
}

TEST_F(Bridge16Test, RequestsReachARealDriverAndTheWaitDoesNotSleep) {
    std::filesystem::create_directories(File("session/TMP16"));
    setenv("TMP", "C:\\TMP16", 1);  // the driver's temp path follows TMP too
    Driver& d = StartDriver(kWordDriverClass, {"field 35 \"Phone\" 1", "record 7 \"ID0000000001\" 35=\"555 0100\"",
                                               "record 7 \"ID0000000002\" 35=\"555 0200\""});
    // Gives the driver record set 7 through a template fill, so that the requests below have
    // records behind them.
    ASSERT_EQ(d.process->Send("fill 7 1"), "0");
    HMODULE m = Load(kLibrary16);
    ASSERT_NE(m, nullptr);
    auto field = Proc<ZelGetFieldInfo>(m, "ZELGETFIELDINFO");
    const auto start = std::chrono::steady_clock::now();
    // If each call slept 100 ms first, five of them would use up the 500 ms limit by themselves.
    for (int i = 0; i < 5; ++i) {
        char buffer[64] = "";
        ASSERT_EQ(field(d.title.c_str(), "Phone", 0, buffer, sizeof buffer), 1);
        EXPECT_STREQ(buffer, "C35");
    }
    // wpcall32 sleeps 100 ms before it first looks; five requests here take less.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // Only the bare name is taken from CommandFile, by cutting after the last backslash; the
    // folder checked is the one TMP named.
    EXPECT_TRUE(std::filesystem::exists(
        File("session/TMP16/" + CommandFile(d.title).substr(CommandFile(d.title).rfind('\\') + 1))));

    char merge[260] = "";
    EXPECT_EQ(Proc<ZelBuildMergeFile>(m, "ZELBUILDMERGEFILE")(d.title.c_str(), merge, sizeof merge), 1);
    const std::string name = CommandFile(d.title).substr(CommandFile(d.title).rfind('\\') + 1);
    // The merge file shares the command file's base name: the last four characters, ".ini", give
    // way to ".mrg". Only the end of the path is compared.
    EXPECT_TRUE(std::string(merge).ends_with("TMP16\\" + name.substr(0, name.size() - 4) + ".mrg")) << merge;

    // F21 in this variant too: the driver killed while the wait spins.
    ASSERT_EQ(d.process->Send("deaf"), "ok");
    std::thread killer([&d] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        d.process->Kill();
    });
    char buffer[64] = "";
    EXPECT_EQ(field(d.title.c_str(), "Phone", 1, buffer, sizeof buffer), 0);
    // Joined before the test returns: the thread holds d by reference, and destroying a joinable
    // std::thread ends the program.
    killer.join();
}

std::vector<UINT> g_seen;
LRESULT CALLBACK SeeingProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Messages below WM_USER, such as those sent while the window is created, are left out so that
    // the list can be compared exactly.
    if (message >= WM_USER) g_seen.push_back(message);
    return DefWindowProc(window, message, wparam, lparam);
}

// A macro calls the bridge on the thread that owns the word processor's windows, so a wait that
// did not dispatch messages would freeze them. Nothing else in this test pumps the queue: the two
// posted messages can reach SeeingProc only while the export is waiting.
TEST_F(Bridge16Test, TheWaitServesTheWordProcessorsOwnMessages) {
    std::filesystem::create_directories(File("session/TMP16"));
    setenv("TMP", "C:\\TMP16", 1);  // both variants and the driver agree on the folder
    Driver& d = StartDriver(kWordDriverClass, {"field 35 \"Phone\" 1", "record 7 \"ID0000000001\" 35=\"555 0100\""});
    ASSERT_EQ(d.process->Send("fill 7 1"), "0");
    WNDCLASS c{};
    c.lpfnWndProc = SeeingProc;
    c.lpszClassName = "SeeingWord";
    ASSERT_NE(RegisterClass(&c), 0);
    HWND own =
        CreateWindow("SeeingWord", "document", WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(own, nullptr);
    windows_.push_back(own);
    for (const char* library : {kLibrary32, kLibrary16}) {
        HMODULE m = Load(library);
        ASSERT_NE(m, nullptr);
        g_seen.clear();
        ASSERT_TRUE(PostMessage(own, WM_USER + 1, 0, 0));
        ASSERT_TRUE(PostMessage(own, WM_USER + 2, 0, 0));
        char buffer[64] = "";
        // This spelling suits both libraries: it is the exact name for wpcall32, and wpcall16
        // ignores case.
        EXPECT_EQ(Proc<ZelGetFieldInfo>(m, "zelGetFieldInfo")(d.title.c_str(), "Phone", 1, buffer, sizeof buffer), 0)
            << library;
        EXPECT_STREQ(buffer, "555 0100") << library;
        EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2})) << library;  // served during the wait
        Unload(m);
    }
}

TEST_F(Bridge16Test, DialogsTakeA16BitOwnerAndBoxesCarryTheVariantsName) {
    HMODULE m = Load(kLibrary16);
    ASSERT_NE(m, nullptr);
    HWND parent = MakeWindow("OpusApp", "Microsoft Word");
    const auto handle16 = static_cast<Window16>(reinterpret_cast<uintptr_t>(parent));
    // The 16-bit export takes a WORD and widens it back to a handle, so a handle with higher bits
    // set would name another window.
    ASSERT_EQ(reinterpret_cast<uintptr_t>(parent), handle16);  // window handles fit in 16 bits
    // Scripted beforehand because the modal dialog holds this thread until it closes. Control 1006
    // picks the whole document, choice 1, which the export answers as "2"; control 1 is OK.
    win32::AddUiScript("dialog 104 click 1006\ndialog 104 click 1");
    char answer[2] = "x";
    EXPECT_EQ(Proc<ZelSelectionDlg<Window16>>(m, "zelSelectionDlg")(handle16, answer), IDOK);
    EXPECT_STREQ(answer, "2");
    EXPECT_EQ(Proc<ZelFillTemplate>(m, "ZELFILLTEMPLATE")(0, 0, 0), 0);
    EXPECT_TRUE(LogHas("messagebox \"wpcall16.dll\" \"Obsolete call to zelFillTemplate()\""));
    char text[64] = "";
    EXPECT_NE(Proc<ZelLookupString>(m, "ZELLOOKUPSTRING")(5021, text, sizeof text), 0);
    EXPECT_STREQ(text, "This is a 16-bit library called by other procedures.");
}

}  // namespace
