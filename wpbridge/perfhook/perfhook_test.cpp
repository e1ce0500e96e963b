// The add-in inside the stand-in WordPerfect: the entry points in
// WordPerfect's order, the menu set-up, the two commands and Save As.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "standin_wordperfect/wordperfect.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/session.h"
#include "win32/ui_script.h"

namespace {

using standin_perfect::PacketSlot;
using standin_perfect::StandinWordPerfect;

// Each test gets its own wp_ and its own session folder below the test's temporary directory. The
// helpers build up the surroundings step by step (bridge, driver, add-in), so a test can leave one
// out and see how the add-in copes without it.
class PerfhookTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        unsetenv("PERFHOOK_TEST_COMMAND_FILE");
        win32::ClearUiLog();
        win32::ClearUiScript();
        // A fatal failure here makes gtest skip the test body, while TearDown still runs.
        ASSERT_TRUE(wp_.Start());
    }
    void TearDown() override {
        // The add-in goes first, while both variables are still set, so whatever it does on
        // unloading happens in the same session as the test.
        wp_.UnloadAddIns();
        unsetenv("PERFHOOK_TEST_COMMAND_FILE");
        unsetenv("COMPANION_SESSION");
    }
    // The bridge installed in the Windows folder, and a driver running whose
    // command file holds these [Settings].
    void InstallBridge() {
        // This overload of create_symlink throws when the link is already there, so a loop that
        // may come here twice has to test for the file first. The test library takes the 16-bit
        // bridge's name.
        std::filesystem::create_symlink(testkit::BinaryPath("perfhook_test_bridge.so"),
                                        win32::SessionWindowsFolder() + "/wpcall16.dll");
    }
    // No process is started: a running driver is just a command file and the variable that names
    // it. The test bridge reads the variable on every call, so a change counts from the next call
    // on.
    void RunDriver(const std::vector<std::pair<std::string, std::string>>& settings) {
        // Opening the file truncates it, so each call replaces all earlier settings instead of
        // adding to them. The same file is written by its native path here and named by its
        // Windows path below.
        std::ofstream ini(win32::SessionTempFolder() + "/498.ini", std::ios::binary);
        ini << "[Settings]\r\n";
        for (const auto& [key, value] : settings) ini << key << "=" << value << "\r\n";
        setenv("PERFHOOK_TEST_COMMAND_FILE", "C:\\TEMP\\498.ini", 1);
    }
    bool Load() { return wp_.LoadAddIn(testkit::BinaryPath("perfhook.dll")); }
    // Compares whole lines, unlike CountLogged, which matches the start of a line, and UiLogged,
    // which finds its text anywhere in one.
    bool Logged(const std::string& line) const {
        return std::find(wp_.log().begin(), wp_.log().end(), line) != wp_.log().end();
    }
    size_t CountLogged(const std::string& prefix) const {
        return std::count_if(wp_.log().begin(), wp_.log().end(),
                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    }
    static bool UiLogged(const std::string& part) {
        const auto log = win32::UiLog();
        return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(part) != l.npos; });
    }
    static PacketSlot Int(DWORD v) {
        PacketSlot s;
        s.type = 'I';
        s.number = v;
        return s;
    }

    StandinWordPerfect wp_;
};

// The name passes in any of three spellings of its case, but the version has to be exactly 2: both
// 1 and 3 are refused. "WPWin" with the right version shows that the version alone is not enough.
TEST_F(PerfhookTest, WordPerfectLoadsTheHandlerAndOnlyItsOwnNameAndVersionPass) {
    const struct {
        const char* application;
        WORD version;
        bool accepted;
    } cases[] = {
        {"WordPerfect", 2, true},  {"WORDPERFECT", 2, true},  {"wordperfect", 2, true},
        {"WordPerfect", 3, false}, {"WordPerfect", 1, false}, {"WPWin", 2, false},
    };
    for (const auto& c : cases) {
        wp_.ClearLog();
        EXPECT_EQ(wp_.LoadAddIn(testkit::BinaryPath("perfhook.dll"), c.application, c.version), c.accepted)
            << c.application << " " << c.version;
        // Fatal, because the next checks index the log. Version and compatibility are asked for in
        // every case, in this order.
        ASSERT_GE(wp_.log().size(), 2u);
        EXPECT_EQ(wp_.log()[0].rfind("TPHVERSION 0x1 ", 0), 0u) << wp_.log()[0];
        EXPECT_EQ(wp_.log()[1], std::string("COMPATIBILITY ") + c.application + " " + std::to_string(c.version) +
                                    " -> " + (c.accepted ? "1" : "0"));
        // The entry point follows only an accepted compatibility answer, and then nothing else may
        // be logged.
        if (c.accepted) {
            ASSERT_EQ(wp_.log().size(), 3u);
            EXPECT_EQ(wp_.log()[2], "ENTRY -> 1");
        }
    }
}

TEST_F(PerfhookTest, TwoMenuSetUpsAddTheSeparatorAndBothCommandsOnce) {
    ASSERT_TRUE(Load());
    EXPECT_EQ(wp_.RouteMenuInit(), 0) << "WordPerfect completes its own menu";
    EXPECT_EQ(wp_.RouteMenuInit(), 0);
    const auto& menu = wp_.send_menu();
    // Three items in all after two set-ups, so the second one added nothing. Counted from 0, the
    // separator is at 13, the e-mail command at 14 and the fax command at 15; later tests pick the
    // commands by these positions.
    ASSERT_EQ(menu.size(), standin_perfect::kSendMenuItems + 3);
    EXPECT_EQ(menu[13].kind, 0x0C00);
    EXPECT_EQ(menu[14].kind, 0x0400);
    EXPECT_EQ(menu[15].kind, 0x0400);
    EXPECT_NE(menu[14].token, menu[15].token);
    const auto& tokens = wp_.shwin().tokens;
    // The token table's keys are in upper case, though the call that creates the token is logged
    // as "perfhookEmail".
    const auto email = tokens.find("WORDPERFECT/PERFHOOKEMAIL");
    const auto fax = tokens.find("WORDPERFECT/PERFHOOKFAX");
    ASSERT_NE(email, tokens.end());
    ASSERT_NE(fax, tokens.end());
    EXPECT_EQ(email->second.id, menu[14].token);
    EXPECT_EQ(fax->second.id, menu[15].token);
    EXPECT_EQ(email->second.menu_text, "Send E-&mail using Zel");
    EXPECT_EQ(email->second.help_text, "Send electronic mail through Zel");
    EXPECT_EQ(fax->second.menu_text, "Send Fa&x using Zel");
    EXPECT_EQ(fax->second.help_text, "Send a FAX through Zel");
    const auto& calls = wp_.shwin().calls;
    // Exactly one creation and one insertion over both set-ups: the second neither makes the token
    // again nor inserts the item again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "create perfhookEmail"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "insert 14"), 1);
    EXPECT_TRUE(wp_.shwin().definitions.empty()) << "every definition is destroyed";
}

// The marks sit in the upper 16 bits: 0x1B40 sets bits 6, 8, 9, 11 and 12. 0xFFFF sets more than
// these and the token is still reused, so extra bits do no harm; 0x1A00 and 0x0B40 each lack some,
// and the token is created again.
TEST_F(PerfhookTest, AKnownTokenIsReusedOnlyWithItsModificationDateMarks) {
    const struct {
        DWORD date;
        bool created_again;
    } cases[] = {
        {0x1B400000, false}, {0xFFFF0000, false}, {0x1A000000, true},  // bits 6 and 8 missing
        {0x0B400000, true},                                            // bit 12 missing
        {0x00001B40, true},                                            // the marks in the wrong half
    };
    // This first session only makes the tokens exist, so that the loop has something to stamp with
    // each date.
    ASSERT_TRUE(Load());
    (void)wp_.RouteMenuInit();
    for (const auto& c : cases) {
        // A new session of the add-in on a fresh menu bar, with tokens left from before.
        wp_.UnloadAddIns();
        for (auto& [key, token] : wp_.shwin().tokens) token.modification_date = c.date;
        wp_.shwin().menus[standin_perfect::kMenuBar][0xA601].assign(standin_perfect::kSendMenuItems, {});
        // Creations of earlier rounds must not count; the check below looks for exactly one in
        // this round.
        wp_.shwin().calls.clear();
        ASSERT_TRUE(Load());
        (void)wp_.RouteMenuInit();
        const auto& calls = wp_.shwin().calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "create perfhookEmail") == 1, c.created_again)
            << std::hex << c.date;
        // The menu gains its three items either way; the date decides only whether the token is
        // made anew.
        EXPECT_EQ(wp_.send_menu().size(), standin_perfect::kSendMenuItems + 3) << std::hex << c.date;
    }
}

// A refused separator (13) costs only itself, so two items still arrive. A refused e-mail command
// (14) leaves the separator alone, as the fax command does not arrive either; a refused fax
// command (15) leaves the two before it. One message is shown in each case.
TEST_F(PerfhookTest, AFailedMenuItemShowsMessageFourteenAndSkipsWhatFollows) {
    const struct {
        int failing;
        size_t items_added;
        size_t messages;
    } cases[] = {{13, 2, 1}, {14, 1, 1}, {15, 2, 1}};
    for (const auto& c : cases) {
        wp_.UnloadAddIns();
        wp_.shwin().menus[standin_perfect::kMenuBar][0xA601].assign(standin_perfect::kSendMenuItems, {});
        wp_.shwin().fail_insert_at = c.failing;
        win32::ClearUiLog();
        ASSERT_TRUE(Load());
        // The answer stays 0 even when an item was refused, as after a complete set-up.
        EXPECT_EQ(wp_.RouteMenuInit(), 0);
        EXPECT_EQ(wp_.send_menu().size(), standin_perfect::kSendMenuItems + c.items_added) << c.failing;
        const auto log = win32::UiLog();
        EXPECT_EQ(static_cast<size_t>(std::count_if(
                      log.begin(), log.end(),
                      [](const std::string& l) { return l.find("Unable to add one or more menu items") != l.npos; })),
                  c.messages)
            << c.failing;
    }
    wp_.shwin().fail_insert_at = -1;
}

// A folder with or without its closing backslash gives the same path, with a single backslash
// before the macro's name. The position picked decides which macro is played.
TEST_F(PerfhookTest, TheCommandsPlayTheirMacroFromTheDriversMacroFolder) {
    const struct {
        const char* folder;
        size_t position;
        const char* played;
    } cases[] = {
        {"C:\\wp\\macros", 14, "MACROPLAY C:\\wp\\macros\\ME_MAIL.WCM from Zel"},
        {"C:\\wp\\macros\\", 14, "MACROPLAY C:\\wp\\macros\\ME_MAIL.WCM from Zel"},
        {"C:\\wp\\macros", 15, "MACROPLAY C:\\wp\\macros\\MSENDFAX.WCM from Zel"},
    };
    InstallBridge();
    ASSERT_TRUE(Load());
    (void)wp_.RouteMenuInit();
    for (const auto& c : cases) {
        // The first driver appears only after the add-in is loaded and its menu set up, so the
        // macro folder has to be found when the command is picked.
        RunDriver({{"DefaultMacroDir", c.folder}});
        wp_.ClearLog();
        EXPECT_EQ(wp_.PickSendMenuItem(c.position), 1) << c.folder;
        EXPECT_TRUE(Logged(c.played)) << c.folder;
    }
    EXPECT_TRUE(win32::UiLog().empty());
}

TEST_F(PerfhookTest, CommandsThatCannotPlay) {
    // The order matters: a bridge once installed stays for the later cases, so kNoBridge comes
    // first. A missing bridge gives a message, while a bridge that answers 0 for want of a driver
    // fails silently.
    enum Setup { kNoBridge, kNoDriver, kNoMacroFolder, kCancelled };
    const struct {
        Setup setup;
        const char* message;  // null: none
    } cases[] = {
        {kNoBridge, "This command is only available when Zel is running."},
        {kNoDriver, nullptr},
        {kNoMacroFolder, nullptr},
        {kCancelled, "Unable to perform the requested action: Operation was cancelled."},
    };
    ASSERT_TRUE(Load());
    (void)wp_.RouteMenuInit();
    for (const auto& c : cases) {
        if (c.setup != kNoBridge && !std::filesystem::exists(win32::SessionWindowsFolder() + "/wpcall16.dll")) {
            InstallBridge();
        }
        // Takes away the driver of the case before; the two cases that need one set it up again
        // with their own settings.
        unsetenv("PERFHOOK_TEST_COMMAND_FILE");
        // The driver runs, but its command file has no DefaultMacroDir.
        if (c.setup == kNoMacroFolder) RunDriver({{"DefaultTemplateDir", "C:\\T"}});
        if (c.setup == kCancelled) {
            RunDriver({{"DefaultMacroDir", "C:\\wp"}});
            // The failure is not taken back within the loop, so this case stands last.
            wp_.FailToken(0x8133, -97);
        }
        wp_.ClearLog();
        win32::ClearUiLog();
        EXPECT_EQ(wp_.PickSendMenuItem(14), 0) << c.setup;
        EXPECT_EQ(CountLogged("MACROPLAY"), 0u) << c.setup;
        const auto log = win32::UiLog();
        if (c.message == nullptr) {
            EXPECT_TRUE(log.empty()) << c.setup;
        } else {
            ASSERT_EQ(log.size(), 1u) << c.setup;
            EXPECT_NE(log[0].find(std::string("\"Zel\" \"") + c.message + "\""), std::string::npos) << log[0];
        }
    }
}

// The result is 1 after a save, 3 when the dialog is cancelled and 0 when the document is left to
// WordPerfect. The information text matches whatever its case, and a name without an extension
// gets the dialog's default: "Letter" is saved as Letter.awt.
TEST_F(PerfhookTest, SaveAsOfTheSystemsTemplatesAndDocumentsGoesThroughItsOwnDialog) {
    std::filesystem::create_directories(File("session") + "/Templates");
    std::filesystem::create_directories(File("session") + "/Docs");
    const struct {
        const char* info;  // document information item 3
        WORD token;
        const char* answer;  // the file dialog's script line
        WORD result;
        const char* dialog;  // a part of the dialog's log line; null: no dialog
        const char* saved;   // null: nothing saved
    } cases[] = {
        {"zel template", 0x80E1, "file \"C:\\Templates\\Letter\"", 1,
         "filedialog save \"Save Zel Template As\" flags=0x8804 filter=\"Zel Template (*.awt)|*.awt|All Files "
         "(*.*)|*.*\" folder=\"C:\\\\Templates\" defext=\"awt\"",
         "FILESAVE C:\\Templates\\Letter.awt 0x40000 0x20000 from Zel"},
        {"Zel Document", 0x80E1, "file \"C:\\Docs\\Memo.wpd\"", 1,
         "filedialog save \"Save Zel Document As\" flags=0x8804 filter=\"Zel Document (*.wpd)|*.wpd|All Files "
         "(*.*)|*.*\" folder=\"C:\\\\Docs\" defext=\"wpd\"",
         "FILESAVE C:\\Docs\\Memo.wpd 0x40000 0x20000 from Zel"},
        {"Zel Template", 0x814E, "file \"C:\\Templates\\Unnamed\"", 1, "\"Save Zel Template As\"",
         "FILESAVE C:\\Templates\\Unnamed.awt 0x40000 0x20000 from Zel"},
        {"Zel Template", 0x80E1, "file cancel", 3, "\"Save Zel Template As\"", nullptr},
        {"Some Other Template", 0x80E1, "file cancel", 0, nullptr, nullptr},
    };
    InstallBridge();
    // Both folders are given at once, so the dialog's starting folder shows that the document's
    // kind chose between them.
    RunDriver({{"DefaultTemplateDir", "C:\\Templates"}, {"DefaultDocumentDir", "C:\\Docs"}});
    ASSERT_TRUE(Load());
    for (const auto& c : cases) {
        wp_.document() = {};
        wp_.document().info[3] = c.info;
        wp_.ClearLog();
        win32::ClearUiLog();
        // A case that opens no dialog leaves its answer unused; it must not reach a later dialog.
        win32::ClearUiScript();
        win32::AddUiScript(c.answer);
        EXPECT_EQ(wp_.RouteToken(c.token, {}), c.result) << c.info;
        EXPECT_EQ(UiLogged("filedialog"), c.dialog != nullptr) << c.info;
        if (c.dialog != nullptr) {
            EXPECT_TRUE(UiLogged(c.dialog)) << c.info;
        }
        EXPECT_EQ(CountLogged("FILESAVE"), c.saved != nullptr ? 1u : 0u) << c.info;
        if (c.saved != nullptr) {
            EXPECT_TRUE(Logged(c.saved)) << c.info;
        }
        // The items are read one by one until one matches: three packets reach item 3, and a
        // document without a match costs all 51.
        EXPECT_EQ(CountLogged("DOCINFOGET"), c.dialog != nullptr ? 3u : 51u) << c.info;
    }
}

// Each case has one reason to stay out. A missing bridge and a name in the packet are settled
// before the document's name is asked for, and that name before any information item is read, as
// the packet counts show.
TEST_F(PerfhookTest, SavesThatAreLeftToWordPerfect) {
    enum Setup { kNamedSave, kNamedDocument, kNoBridge };
    const struct {
        Setup setup;
        const char* name;
    } cases[] = {{kNoBridge, ""}, {kNamedSave, ""}, {kNamedDocument, "C:\\Docs\\Old.wpd"}};
    RunDriver({{"DefaultTemplateDir", "C:\\"}});
    ASSERT_TRUE(Load());
    for (const auto& c : cases) {
        if (c.setup != kNoBridge && !std::filesystem::exists(win32::SessionWindowsFolder() + "/wpcall16.dll")) {
            InstallBridge();
        }
        wp_.document() = {};
        wp_.document().name = c.name;
        // This text would bring up the add-in's dialog, so only the case's own reason keeps it
        // away.
        wp_.document().info[3] = "Zel Template";
        wp_.ClearLog();
        win32::ClearUiLog();
        std::vector<PacketSlot> slots;
        if (c.setup == kNamedSave) {
            PacketSlot name;
            name.type = 'N';
            name.pointer = 0x12340000;
            slots = {name, Int(0x40000), Int(0x20000)};
        }
        EXPECT_EQ(wp_.RouteToken(0x814E, slots), 0) << c.setup;
        EXPECT_EQ(CountLogged("DOCINFOGET"), 0u) << c.setup;
        EXPECT_EQ(CountLogged("FILESAVE"), 0u) << c.setup;
        EXPECT_FALSE(UiLogged("filedialog")) << c.setup;
        EXPECT_EQ(CountLogged("DOCUMENTNAME"), c.setup == kNamedDocument ? 1u : 0u) << c.setup;
    }
}

TEST_F(PerfhookTest, ADocumentInformationTextPastItsBufferIsCutAndNotTakenForTheSystems) {
    InstallBridge();
    ASSERT_TRUE(Load());
    // The text is 612 characters long and still begins with the template's name after the cut, so
    // a comparison of the beginning alone, or one that drops trailing blanks, would wrongly match.
    wp_.document().info[1] = "Zel Template" + std::string(600, ' ');
    wp_.document().info[2] = std::string(510, 'x');
    EXPECT_EQ(wp_.RouteToken(0x80E1, {}), 0);
    // All 51 items were read, so neither long text ended the search as a match would.
    EXPECT_EQ(CountLogged("DOCINFOGET"), 51u);
    EXPECT_FALSE(UiLogged("filedialog"));
}

TEST_F(PerfhookTest, OtherTokensAreLeftAlone) {
    // Bridge and driver are both in place, so the add-in's silence comes from the token and not
    // from something it lacks.
    InstallBridge();
    RunDriver({{"DefaultMacroDir", "C:\\wp"}});
    ASSERT_TRUE(Load());
    for (WORD token : {WORD{0x8000}, WORD{0x8133}, WORD{0x9101}}) {
        wp_.ClearLog();
        EXPECT_EQ(wp_.RouteToken(token, {}), 0) << token;
        // The routing itself accounts for the one line; a packet sent by the add-in would add
        // another.
        EXPECT_EQ(wp_.log().size(), 1u) << "no packet sent for " << token;
    }
}

}  // namespace
