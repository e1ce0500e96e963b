// Atoms, the clipboard, OEM text and scripted message boxes, within and
// between the processes of a session.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "test_util.h"
#include "win32/ui_script.h"
#include "win32/user.h"

namespace {

using win32_test::SessionTest;
using Win32User = SessionTest;

// Checks the layer's atoms, clipboard, text conversion, message boxes and global memory. Where
// sharing matters, a child process takes commands as text, such as "atom-find none", and answers
// with a value, "ok" or "error" and a number, so a test can act on both sides and compare. The
// order of steps counts: who holds the clipboard and how often an atom was added decide the next
// answer. The conversion and memory tests need neither child nor session.
TEST_F(Win32User, GlobalAtomsAreSharedByTheSession) {
    ATOM own = GlobalAddAtom("perfhook");
    ATOM wp = GlobalAddAtom("WORDPERFECT");
    // Named atoms start at 0xC000; the values below are left to integer atoms such as 123 further
    // down.
    ASSERT_GE(own, 0xC000);
    ASSERT_GE(wp, 0xC000);
    EXPECT_NE(own, wp);
    // This returns the existing atom and also raises its count to 2, which the counts and deletes
    // below rely on.
    EXPECT_EQ(GlobalAddAtom("PerfHook"), own) << "names without regard to case";
    win32_test::Child child;
    EXPECT_EQ(child.Send("atom-find WordPerfect"), std::to_string(wp));
    EXPECT_EQ(child.Send("atom-find none"), "error 2");
    ATOM from_child = static_cast<ATOM>(std::stoi(child.Send("atom-add ZelSender")));
    char name[40];
    // The length leaves out the NUL: 9 for "ZelSender". With room for 4, the next call stores
    // three letters and the NUL and returns 3.
    EXPECT_EQ(GlobalGetAtomName(from_child, name, sizeof name), 9u);
    EXPECT_STREQ(name, "ZelSender");
    EXPECT_EQ(GlobalGetAtomName(from_child, name, 4), 3u);
    EXPECT_STREQ(name, "Zel");
    // Counted: two adds need two deletes.
    EXPECT_EQ(win32::GlobalAtomCount("PERFHOOK"), 2u);
    EXPECT_EQ(win32::GlobalAtomCount("ZelSender"), 1u) << "the child's add counts too";
    // Zero means success here. The count falls from 2 to 1, so the atom is still found; the second
    // delete takes it to 0 and the name is gone.
    EXPECT_EQ(GlobalDeleteAtom(own), 0);
    EXPECT_EQ(GlobalFindAtom("perfhook"), own);
    EXPECT_EQ(win32::GlobalAtomCount("perfhook"), 1u);
    EXPECT_EQ(GlobalDeleteAtom(own), 0);
    EXPECT_EQ(GlobalFindAtom("perfhook"), 0);
    EXPECT_EQ(win32::GlobalAtomCount("perfhook"), 0u);
    // A failed delete returns the atom itself instead of zero.
    EXPECT_EQ(GlobalDeleteAtom(own), own);
    EXPECT_EQ(GlobalGetAtomName(own, name, sizeof name), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Integer atoms and bad names.
    EXPECT_EQ(GlobalAddAtom("#123"), 123);
    EXPECT_EQ(GlobalGetAtomName(123, name, sizeof name), 4u);
    EXPECT_STREQ(name, "#123");
    // An atom name may have at most 255 characters, so 256 is the first length refused.
    EXPECT_EQ(GlobalAddAtom(std::string(256, 'x').c_str()), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GlobalAddAtom(""), 0);
    // Clipboard formats have names of their own, shared too.
    UINT format = RegisterClipboardFormat("ZelRecord");
    EXPECT_GE(format, 0xC000u);
    EXPECT_EQ(child.Send("clip-format zelRECORD"), std::to_string(format));
}

TEST_F(Win32User, TheClipboardIsSharedAndOpenedByOneProcessAtATime) {
    win32_test::Child child;
    // The child now holds the clipboard, which makes the open in this process fail.
    EXPECT_EQ(child.Send("clip-open"), "ok");
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(child.Send("clip-set Dear,Sir"), "ok");
    EXPECT_EQ(child.Send("clip-close"), "ok");
    // Asking whether a format is there works without opening the clipboard; fetching the data does
    // not.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE h = GetClipboardData(CF_TEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(h)), "Dear,Sir");
    // FALSE is the good answer: GlobalUnlock returns zero when the lock count reaches zero.
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GetClipboardData(0xC123), nullptr);
    // The roles are now reversed: this process holds the clipboard, and error 5 is
    // ERROR_ACCESS_DENIED.
    EXPECT_EQ(child.Send("clip-open"), "error 5");

    HGLOBAL mine = GlobalAlloc(GHND, 16);
    std::strcpy(static_cast<char*>(GlobalLock(mine)), "Mine");
    EXPECT_FALSE(GlobalUnlock(mine));
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    // By the Win32 contract a successful call hands the block to the clipboard, so the test does
    // not free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, mine), mine);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_EQ(child.Send("clip-open"), "ok");
    EXPECT_EQ(child.Send("clip-get"), "Mine");
    EXPECT_EQ(child.Send("clip-close"), "ok");
}

TEST(Win32Oem, CodePage437MapsToWindows1252) {
    struct Case {
        unsigned char oem;
        unsigned char ansi;
    } cases[] = {
        {'A', 'A'},   {0x01, 0x01}, {0x80, 0xC7}, {0x81, 0xFC}, {0x84, 0xE4}, {0x8E, 0xC4}, {0x94, 0xF6},
        {0x99, 0xD6}, {0x9B, 0xA2}, {0x9F, 0x83}, {0xA5, 0xD1}, {0xE1, 0xDF}, {0xE6, 0xB5}, {0xF8, 0xB0},
        {0xFD, 0xB2}, {0xFF, 0xA0}, {0xC4, '-'},  {0xB3, '|'},  {0xDA, '+'},  {0xB1, '_'},  {0xE3, 'p'},
    };
    for (const Case& c : cases) {
        // Each case is a one-character string; the zeroed second byte of `in` ends it.
        char in[2] = {static_cast<char>(c.oem), 0}, out[2] = {};
        ASSERT_TRUE(OemToChar(in, out));
        // Compared as unsigned char, because where char is signed a byte such as 0xC7 would turn
        // negative and never equal the expected value.
        EXPECT_EQ(static_cast<unsigned char>(out[0]), c.ansi) << std::hex << int{c.oem};
    }
    // Source and target are the same buffer. The count of 2 leaves the closing NUL alone, which
    // the string comparison needs.
    char same[] = "\x8E\x94";  // in place
    ASSERT_TRUE(OemToCharBuff(same, same, 2));
    EXPECT_STREQ(same, "\xC4\xF6");
}

TEST_F(Win32User, MessageBoxesAnswerFromTheScriptAndAreLogged) {
    // Log and queue belong to the whole process, so entries left from earlier would upset the
    // exact comparison below.
    win32::ClearUiLog();
    win32::ClearUiScript();
    win32::AddUiScript("IDNO\nIDOK\n");
    EXPECT_EQ(MessageBox(nullptr, "Replace the file?", "Zel", MB_YESNO | MB_ICONQUESTION), IDNO);
    // IDOK is no button of a yes/no box: the default (the second) answers.
    EXPECT_EQ(MessageBox(nullptr, "Again?", "Zel", MB_YESNO | MB_DEFBUTTON2), IDNO);
    // The script is used up, so the first button answers; the null caption appears in the log as
    // "Error".
    EXPECT_EQ(MessageBox(nullptr, "Nothing left", nullptr, MB_OKCANCEL), IDOK);
    EXPECT_TRUE(MessageBeep(MB_ICONHAND));
    // The type is logged as passed, all bits included: MB_YESNO (4) with MB_ICONQUESTION (0x20)
    // gives 0x24, and with MB_DEFBUTTON2 (0x100) gives 0x104.
    EXPECT_EQ(win32::UiLog(), (std::vector<std::string>{
                                  "messagebox \"Zel\" \"Replace the file?\" type=0x24 answer=7 scripted",
                                  "messagebox \"Zel\" \"Again?\" type=0x104 answer=7 default",
                                  "messagebox \"Error\" \"Nothing left\" type=0x1 answer=1 default",
                                  "beep type=0x10",
                              }));

    // A started program reads its script from the file and logs to the file.
    testkit::WriteFileBytes(File("script.txt"), "IDRETRY\r\n");
    // The variables are set only around the child's start, so that it inherits them while later
    // boxes in this process do not write to the child's log.
    setenv("COMPANION_UI_SCRIPT", File("script.txt").c_str(), 1);
    setenv("COMPANION_UI_LOG", File("ui.log").c_str(), 1);
    win32_test::Child child;
    unsetenv("COMPANION_UI_SCRIPT");
    unsetenv("COMPANION_UI_LOG");
    // Type 0x5 is retry/cancel, and IDRETRY is 4. Both calls answer 4, so only the words
    // "scripted" and "default" in the log tell them apart.
    EXPECT_EQ(child.Send("box Zel Busy 0x5"), "4");
    EXPECT_EQ(child.Send("box Zel Busy 0x5"), "4") << "no answer left: the first button";
    EXPECT_EQ(testkit::ReadFileBytes(File("ui.log")),
              "messagebox \"Zel\" \"Busy\" type=0x5 answer=4 scripted\n"
              "messagebox \"Zel\" \"Busy\" type=0x5 answer=4 default\n");
}

}  // namespace

TEST(Win32GlobalMemory, ReAllocKeepsTheHandleAndTheBytesAndRefusesLockedBlocks) {
    HGLOBAL h = GlobalAlloc(GHND, 4);
    ASSERT_NE(h, nullptr);
    std::memcpy(GlobalLock(h), "abcd", 4);
    // The low byte of the flags is the lock count, 1 after the GlobalLock above.
    EXPECT_EQ(GlobalFlags(h), 1u);
    EXPECT_EQ(GlobalReAlloc(h, 4096, GMEM_ZEROINIT), nullptr) << "a locked block stays where it is";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(GlobalSize(h), 4u);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 4096, GMEM_ZEROINIT), h);
    EXPECT_EQ(GlobalSize(h), 4096u);
    const char* p = static_cast<const char*>(GlobalLock(h));
    EXPECT_EQ(std::string(p, 4), "abcd");
    // GMEM_ZEROINIT clears the added part only: 4096 - 4 = 4092 zero bytes after "abcd".
    EXPECT_EQ(std::count(p + 4, p + 4096, '\0'), 4092);
    GlobalUnlock(h);
    ASSERT_EQ(GlobalReAlloc(h, 2, 0), h);
    EXPECT_EQ(std::string(static_cast<const char*>(GlobalLock(h)), 2), "ab");
    GlobalUnlock(h);
    GlobalFree(h);
    EXPECT_EQ(GlobalFlags(h), GMEM_INVALID_HANDLE);
    // GPTR gives a fixed block whose handle is its pointer, so growing it by moving would make the
    // handle wrong.
    void* fixed = GlobalAlloc(GPTR, 8);
    EXPECT_EQ(GlobalReAlloc(fixed, 16, 0), nullptr) << "fixed blocks are their address";
    GlobalFree(fixed);
}
