// Scripted key sessions: every navigation key with and without Shift and
// Ctrl on a laid-out document of several pages, and typing ahead of a slow
// redraw (characters queued in the window, then one pass).
#include <string>
#include <vector>

#include "caret_test_fixture.h"

namespace penmark_testing {
namespace {

// Feeds scripted keys and characters to a document and checks the selection, the caret's side at a
// wrap, the beeps, the undo kinds and the text that result. KeysTest hands keys straight to
// NavigateKey on text already laid out. TypingTest opens a window, posts messages into its queue
// and then calls TypeChars, so it can check both what a call took and what it left waiting. Within
// a test, doc keeps its selection and text from step to step unless a step sets them.
constexpr int16_t S = WEFT_MOD_SHIFT, C = WEFT_MOD_CTRL;

class KeysTest : public CaretFixture {};

TEST_F(KeysTest, EveryNavigationKeyWithAndWithoutShiftAndCtrl) {
    // 50 wrapped lines: page 0 holds 0..2700 (45 lines), page 1 2700..3000.
    struct Case {
        const char* name;
        int32_t key;
        int16_t modifiers;
        int32_t start, end;  // the selection before (and its anchor)
        int32_t wantStart, wantEnd;
        // An offset at a wrap names two places: 120 is the end of the second line and the start of
        // the third. End from 65 expects 0, the caret staying behind its line, and Home from 65
        // expects 1 at offset 60.
        int wantAtNext;  // -1: either
        bool beep;
    } cases[] = {
        {"right", 39, 0, 5, 5, 6, 6, 0, false},
        {"shift right", 39, S, 5, 5, 5, 6, -1, false},
        {"right collapses a selection", 39, 0, 5, 8, 8, 8, 0, false},
        {"left collapses a selection", 37, 0, 5, 8, 5, 5, 1, false},
        {"shift left", 37, S, 5, 5, 4, 5, -1, false},
        {"shift right grows a selection", 39, S, 5, 8, 5, 9, -1, false},
        {"shift left grows a whole selection at its start", 37, S, 5, 8, 4, 8, -1, false},
        {"left at the start", 37, 0, 0, 0, 0, 0, -1, true},
        {"right at the end", 39, 0, 3000, 3000, 3000, 3000, -1, true},
        {"ctrl right", 39, C, 2, 2, 10, 10, 1, false},
        {"ctrl left", 37, C, 12, 12, 10, 10, 1, false},
        {"ctrl left at a word start", 37, C, 10, 10, 0, 0, 1, false},
        {"ctrl shift right", 39, C | S, 2, 2, 2, 10, -1, false},
        {"down", 40, 0, 5, 5, 65, 65, 0, false},
        {"up", 38, 0, 65, 65, 5, 5, 0, false},
        {"up on the first line", 38, 0, 5, 5, 5, 5, -1, true},
        {"down to the next page", 40, 0, 2643, 2643, 2703, 2703, 0, false},
        {"up to the page before", 38, 0, 2703, 2703, 2643, 2643, 0, false},
        {"shift down", 40, S, 5, 5, 5, 65, -1, false},
        {"shift down on the last line", 40, S, 2900, 2943, 2900, 2943, -1, true},
        {"down on the last line", 40, 0, 2943, 2943, 2943, 2943, -1, true},
        {"home", 36, 0, 65, 65, 60, 60, 1, false},
        {"end", 35, 0, 65, 65, 120, 120, 0, false},
        {"shift end", 35, S, 65, 65, 65, 120, -1, false},
        {"shift home", 36, S, 65, 65, 60, 65, -1, false},
        {"ctrl home", 36, C, 2643, 2643, 0, 0, 1, false},
        {"ctrl end", 35, C, 5, 5, 3000, 3000, 0, false},
        {"ctrl shift home", 36, C | S, 2643, 2643, 0, 2643, -1, false},
        {"ctrl shift end", 35, C | S, 2643, 2643, 2643, 3000, -1, false},
        // The window shows 1200 units from the page's top.
        {"page down: the same column in the window's middle", 34, 0, 5, 5, 24 * 60 + 5, 24 * 60 + 5, 0, false},
        {"shift page down", 34, S, 5, 5, 5, 24 * 60 + 5, -1, false},
        {"page up at the top", 33, 0, 5, 5, 5, 5, -1, true},
        {"ctrl page down: the window's bottom right", 34, C, 5, 5, 840, 840, 0, false},
        {"ctrl page up: the window's top left", 33, C, 5, 5, 0, 0, 1, false},
        {"ctrl shift page down", 34, C | S, 5, 5, 5, 840, -1, false},
    };
    Load(Wrapped(50));
    ASSERT_EQ(doc.pageCount, 2);
    for (const Case& c : cases) {
        Select(c.start, c.end);
        // Each case starts at the top of page 0, since keys such as Page Down work from what the
        // window shows and an earlier case may have scrolled it.
        doc.viewPage = 0;
        doc.viewTop = 0;
        win32::ClearUiLog();
        doc.NavigateKey(Key(c.key, c.modifiers));
        EXPECT_EQ(Body()->selStart, c.wantStart) << c.name;
        EXPECT_EQ(Body()->selEnd, c.wantEnd) << c.name;
        if (c.wantAtNext >= 0) {
            EXPECT_EQ(Body()->caretAtNextLine, static_cast<uint32_t>(c.wantAtNext)) << c.name;
        }
        EXPECT_EQ(Beeps(), c.beep ? 1 : 0) << c.name;
    }
}

// The paragraphs start at 0, 11 and 14 and the text ends at 24. From column 8 the short line can
// only offer its end, 13, yet the next step down reaches 14 + 8 = 22, because the wanted column is
// kept apart from the selection.
TEST_F(KeysTest, UpAndDownKeepTheColumnAndParagraphStepsStopAtParagraphEnds) {
    Load("abcdefghij\rab\rabcdefghij");
    Select(8, 8);
    std::vector<int32_t> seen;
    for (int32_t key : {40, 40, 38, 38}) {
        doc.NavigateKey(Key(key));
        seen.push_back(Body()->selStart);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{13, 22, 13, 8})) << "the short line does not shorten the column";
    // Characters here are 30 units wide, so column 8 lies 240 units right of the text's left edge.
    EXPECT_EQ(Body()->preferredX, Left() + 8 * 30);
    doc.NavigateKey(Key(39));
    EXPECT_EQ(Body()->preferredX, -1) << "a sideways move forgets the column";

    Select(3, 3);
    seen.clear();
    // Ctrl+Down goes to the next paragraph's start, and from the last paragraph to the end of the
    // text.
    for (int i = 0; i < 3; ++i) {
        doc.NavigateKey(Key(40, C));
        seen.push_back(Body()->selStart);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{11, 14, 24}));
    // From inside a paragraph the first Ctrl+Up goes to that paragraph's own start, so 16 gives 14
    // before 11.
    Select(16, 16);
    seen.clear();
    for (int i = 0; i < 3; ++i) {
        doc.NavigateKey(Key(38, C));
        seen.push_back(Body()->selStart);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{14, 11, 0}));
    win32::ClearUiLog();
    doc.NavigateKey(Key(38, C));
    EXPECT_EQ(Beeps(), 1) << "nothing before the start";
}

// Needs an open window because TypeChars looks ahead in that window's message queue.
class TypingTest : public CaretFixture {
protected:
    void SetUp() override {
        CaretFixture::SetUp();
        OpenWindow();
    }
    void Post(UINT message, int32_t code) {
        ASSERT_TRUE(PostMessage(doc.window, message, static_cast<WPARAM>(code), 0));
    }
    void PostChars(const std::string& text) {
        // Going through unsigned char keeps codes above 127 positive when they are widened to the
        // message parameter.
        for (unsigned char c : text) Post(WM_CHAR, c);
    }
    // What is left in the window's queue, as message:code.
    std::vector<std::string> Queue() {
        std::vector<std::string> left;
        MSG msg;
        // PM_REMOVE empties the queue while listing it, so the next step of a test starts with
        // nothing waiting.
        while (PeekMessage(&msg, doc.window, 0, 0, PM_REMOVE)) {
            left.push_back(std::to_string(msg.message) + ":" + std::to_string(msg.wParam));
        }
        return left;
    }
};

TEST_F(TypingTest, CharactersTypedAheadGoInAsOneTypingStepOfAtMostTen) {
    Load("");
    PostChars("bcdefghijkl");
    // The a arrives as the argument and nine more characters come from the queue, which makes ten;
    // k (107) and l (108) stay.
    doc.TypeChars(Char('a'));
    EXPECT_EQ(Text(), "abcdefghij");
    EXPECT_EQ(doc.undoKinds, (std::vector<int>{UNDO_TYPING}));
    EXPECT_EQ(Body()->selStart, 10);
    EXPECT_EQ(Queue(), (std::vector<std::string>{"258:107", "258:108"})) << "the rest waits for the next pass";
}

TEST_F(TypingTest, LookAheadTakesKeyMessagesOfCharactersAndStopsAtOtherKeys) {
    Load("");
    Post(WM_KEYUP, 'A');
    Post(WM_KEYDOWN, 'B');
    Post(WM_CHAR, 'b');
    Post(WM_KEYUP, 'B');
    Post(WM_CHAR, 8);  // takes the b back
    Post(WM_CHAR, 'c');
    Post(WM_KEYDOWN, 37);  // Left: the view's
    Post(WM_CHAR, 'd');
    // The pass swallows the key messages around characters, lets the queued Backspace cancel b,
    // adds c and stops at the Left key. The d behind it must wait too, or it would go in before
    // the caret moves.
    doc.TypeChars(Char('a'));
    EXPECT_EQ(Text(), "ac");
    EXPECT_EQ(Queue(), (std::vector<std::string>{"256:37", "258:100"}));

    PostChars(std::string("\x7", 1) + "\t\r");
    doc.TypeChars(Char(10));
    win32::ClearUiLog();
    EXPECT_EQ(Text(), "ac\x0b\t\r") << "a bell is dropped";
    doc.TypeChars(Char(13, S));
    EXPECT_EQ(Text(), "ac\x0b\t\r\x0c") << "Shift+Enter breaks the page in the body";
    doc.TypeChars(Char(1));
    EXPECT_EQ(Beeps(), 1);
    EXPECT_EQ(Text(), "ac\x0b\t\r\x0c");
}

// The steps build on each other: Backspace takes c, Delete takes d, then the two selections remove
// be and a, which leaves f. Each removal records its own UNDO_DELETE, four in all.
TEST_F(TypingTest, BackspaceAndDeleteRemoveOneCharacterOrTheSelection) {
    Load("abcdef");
    Select(3, 3);
    doc.TypeChars(Char(8));
    EXPECT_EQ(Text(), "abdef");
    EXPECT_EQ(Body()->selStart, 2);
    doc.TypeChars(Key(46));
    EXPECT_EQ(Text(), "abef");
    Select(1, 3);
    doc.TypeChars(Key(46));
    EXPECT_EQ(Text(), "af");
    Select(0, 1);
    doc.TypeChars(Char(8));
    EXPECT_EQ(Text(), "f");
    EXPECT_EQ(doc.undoKinds, (std::vector<int>(4, UNDO_DELETE)));
    win32::ClearUiLog();
    // Backspace at the start and Delete at the end find nothing to remove, so each beeps and
    // leaves the text alone.
    Select(0, 0);
    doc.TypeChars(Char(8));
    Select(1, 1);
    doc.TypeChars(Key(46));
    EXPECT_EQ(Beeps(), 2);
    EXPECT_EQ(Text(), "f");
    // A Backspace waiting behind typed text takes it back; one in front waits.
    PostChars(std::string("\x8", 1) + "g");
    doc.TypeChars(Char(8));
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Queue(), (std::vector<std::string>{"258:8", "258:103"}));
}

TEST_F(TypingTest, CtrlSpaceSwitchesBetweenTheBodyAndTheHeaderOrFooter) {
    Load("body");
    win32::ClearUiLog();
    doc.TypeChars(Char(' ', C));
    EXPECT_EQ(Beeps(), 1) << "no header, no footer";
    // Both are made with activate FALSE, so the body is still the active block when the switching
    // starts.
    ASSERT_NE(doc.CreateHeaderFooter(1, 300, FALSE), nullptr);
    ASSERT_NE(doc.CreateHeaderFooter(2, 300, FALSE), nullptr);
    doc.TypeChars(Char(' ', C));
    EXPECT_EQ(doc.active, doc.header);
    doc.TypeChars(Char(' ', C));
    EXPECT_EQ(doc.active, doc.body);
    doc.TypeChars(Char(' ', C | S));
    EXPECT_EQ(doc.active, doc.footer);
    doc.TypeChars(Char('x'));
    {
        CHandleLock<TextBlock> footer(doc.footer);
        EXPECT_EQ(BlockText(doc, footer.Get()), "x");
    }
    doc.TypeChars(Char(' ', C | S));
    EXPECT_EQ(doc.active, doc.body);
    EXPECT_EQ(Text(), "body");
}

}  // namespace
}  // namespace penmark_testing
