// The common file dialogs answered from the UI script.
#include "win32/common_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include <string>
#include <vector>

#include "test_util.h"
#include "testkit/temp_folder.h"
#include "win32/ui_script.h"

namespace {

class Win32FileDialogs : public win32_test::SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        win32::ClearUiScript();
        win32::ClearUiLog();
        ASSERT_TRUE(CreateDirectory("C:\\templates", nullptr));
        testkit::WriteFileBytes(session + "/templates/old.awt", "x");
    }
    void TearDown() override {
        win32::ClearUiScript();
        SessionTest::TearDown();
    }

    // The save dialog of a merge template, as the word processor's add-in makes it.
    OPENFILENAME SaveTemplate(char* file, DWORD size, DWORD flags = 0x8804) {
        OPENFILENAME ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFilter = "Zel Template (*.awt)\0*.awt\0All Files (*.*)\0*.*\0";
        ofn.nFilterIndex = 1;
        file[0] = '\0';
        ofn.lpstrFile = file;
        ofn.nMaxFile = size;
        ofn.lpstrFileTitle = title;
        ofn.nMaxFileTitle = sizeof title;
        ofn.lpstrInitialDir = "C:\\templates";
        ofn.lpstrTitle = "Save Zel Template As";
        ofn.Flags = flags;
        ofn.lpstrDefExt = "awt";
        return ofn;
    }
    char title[64] = "";
    const std::string head =
        "filedialog save \"Save Zel Template As\" flags=0x8804 filter=\"Zel Template (*.awt)|*.awt|All Files "
        "(*.*)|*.*\" folder=\"C:\\\\templates\" defext=\"awt\"";
};

TEST_F(Win32FileDialogs, ASaveDialogTakesTheScriptedPathAsTheDialogWould) {
    char file[260];
    // A name without extension gets the default one, in the initial folder.
    win32::AddUiScript("file \"Letter\"\n");
    OPENFILENAME ofn = SaveTemplate(file, sizeof file);
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_STREQ(file, "C:\\templates\\Letter.awt");
    EXPECT_EQ(ofn.nFileOffset, 13);
    EXPECT_EQ(ofn.nFileExtension, 20);
    EXPECT_STREQ(title, "Letter.awt");
    EXPECT_EQ(ofn.nFilterIndex, 1u);

    // A full path with an extension and a file type; an existing file is taken
    // without a question (no OFN_OVERWRITEPROMPT in 0x8804).
    win32::AddUiScript("file \"C:\\templates\\old.awt\" type 2\n");
    ofn = SaveTemplate(file, sizeof file);
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_STREQ(file, "C:\\templates\\old.awt");
    EXPECT_EQ(ofn.nFilterIndex, 2u);

    // OFN_PATHMUSTEXIST: a missing folder is refused with a box; the next answer counts.
    win32::AddUiScript("file \"C:\\nowhere\\a.awt\"\nfile \"b.awt\"\n");
    ofn = SaveTemplate(file, sizeof file);
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_STREQ(file, "C:\\templates\\b.awt");

    EXPECT_EQ(win32::UiLog(),
              (std::vector<std::string>{
                  head + " answer=\"C:\\\\templates\\\\Letter.awt\" type=1 scripted",
                  head + " answer=\"C:\\\\templates\\\\old.awt\" type=2 scripted",
                  "filedialog refused \"C:\\\\nowhere\\\\a.awt\" (no such folder)",
                  "messagebox \"Save Zel Template As\" \"C:\\\\nowhere\\\\a.awt\\nThe folder does not exist.\\nCheck "
                  "the path and try again.\" type=0x30 answer=1 default",
                  head + " answer=\"C:\\\\templates\\\\b.awt\" type=1 scripted",
              }));
}

TEST_F(Win32FileDialogs, CancelledByTheScriptOrForWantOfAnAnswer) {
    char file[260];
    OPENFILENAME ofn = SaveTemplate(file, sizeof file);
    win32::AddUiScript("file cancel\n");
    EXPECT_FALSE(GetSaveFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_STREQ(file, "");

    // No answer left, or a line for something else (left where it is).
    EXPECT_FALSE(GetSaveFileName(&ofn));
    win32::AddUiScript("IDOK\n");
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(MessageBox(nullptr, "still here", "Zel", MB_OKCANCEL), IDOK);
    std::vector<std::string> log = win32::UiLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0], head + " cancel scripted");
    EXPECT_EQ(log[1], head + " cancel default");
    EXPECT_EQ(log[2].substr(0, 16), "filedialog open ");
    EXPECT_EQ(log[3], "messagebox \"Zel\" \"still here\" type=0x1 answer=1 scripted");
}

TEST_F(Win32FileDialogs, RefusalsAndSmallBuffers) {
    char file[260];
    // OFN_OVERWRITEPROMPT asks through a message box; "No" keeps the dialog open.
    win32::AddUiScript("file \"old\"\nIDNO\nfile \"old\"\nIDYES\n");
    OPENFILENAME ofn = SaveTemplate(file, sizeof file, 0x8804 | OFN_OVERWRITEPROMPT);
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_STREQ(file, "C:\\templates\\old.awt");
    std::vector<std::string> log = win32::UiLog();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[1], "filedialog refused \"C:\\\\templates\\\\old.awt\" (not replaced)");

    // OFN_FILEMUSTEXIST on an open dialog; OFN_NOREADONLYRETURN on a read-only file.
    win32::ClearUiLog();
    testkit::WriteFileBytes(session + "/templates/locked.awt", "x");
    ASSERT_EQ(chmod((session + "/templates/locked.awt").c_str(), 0444), 0);
    win32::AddUiScript("file \"missing.awt\"\nfile \"locked.awt\"\nfile \"old.awt\"\n");
    ofn = SaveTemplate(file, sizeof file, OFN_FILEMUSTEXIST | OFN_NOREADONLYRETURN);
    ASSERT_TRUE(GetOpenFileName(&ofn));
    EXPECT_STREQ(file, "C:\\templates\\old.awt");
    log = win32::UiLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0], "filedialog refused \"C:\\\\templates\\\\missing.awt\" (no such file)");
    EXPECT_EQ(log[2], "filedialog refused \"C:\\\\templates\\\\locked.awt\" (read-only)");

    // A buffer too small for the answer: its first two bytes say what it needs.
    char small[10];
    win32::AddUiScript("file \"Letter\"\n");
    ofn = SaveTemplate(small, sizeof small);
    EXPECT_FALSE(GetSaveFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
    WORD needed = 0;
    std::memcpy(&needed, small, sizeof needed);
    EXPECT_EQ(needed, 24);

    ofn.lStructSize = 12;
    EXPECT_FALSE(GetSaveFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

}  // namespace
