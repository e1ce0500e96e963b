// Attributes over ranges: splitting, sharing and joining runs, style modes
// and their exclusive pairs, paragraph widening, the selection commands.
#include <cstring>
#include <string>
#include <vector>

#include "test_engine_fixture.h"
#include "win32/ui_script.h"

namespace penmark_testing {
namespace {

const std::string kPara(1, static_cast<char>(CH_PARAGRAPH));

// The text has 34 characters. The first paragraph is 0 to 16 with its end mark, the second 17 to
// 28, and "third" takes 29 to 33. BOLD stands at 6 to 9, so the range 6, 10 covers it.
class Attributes : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        Type(0, "plain BOLD plain" + kPara + "second line" + kPara + "third");
    }
    CharFormat Style(int16_t bits) {
        CharFormat f{};
        f.style = bits;
        return f;
    }
    // Redraw is off, so the tests see the run changes without a reflow.
    BOOL ApplyStyle(int32_t from, int32_t to, int16_t bits, int mode) {
        CharFormat f = Style(bits);
        return doc.ApplyCharAttribute(Body(), from, to, CHAR_STYLE, &f, mode, FALSE);
    }
};

TEST_F(Attributes, SettingOneCharacterAttributeFollowsItsMode) {
    struct Case {
        const char* what;
        int16_t before;
        int kind;
        int16_t bits;
        int mode;
        int16_t after;
        bool changed;
    };
    // Each row applies one mask to a starting style and checks both the resulting bits and the
    // reported change. The two can differ in interest: adding a bit that is there leaves the style
    // right, but must also report no change, or a record would be obtained for nothing. The
    // exclusive pairs are tried in both directions.
    const Case cases[] = {
        {"toggle on", 0, CHAR_STYLE, STYLE_BOLD, STYLEMODE_TOGGLE, STYLE_BOLD, true},
        {"toggle off when any is set", STYLE_BOLD, CHAR_STYLE, STYLE_BOLD | STYLE_ITALIC, STYLEMODE_TOGGLE, 0, true},
        {"set replaces", STYLE_BOLD, CHAR_STYLE, STYLE_ITALIC, STYLEMODE_SET, STYLE_ITALIC, true},
        {"set to the same", STYLE_ITALIC, CHAR_STYLE, STYLE_ITALIC, STYLEMODE_SET, STYLE_ITALIC, false},
        {"add", STYLE_BOLD, CHAR_STYLE, STYLE_ITALIC, STYLEMODE_ADD, STYLE_BOLD | STYLE_ITALIC, true},
        {"add what is there", STYLE_BOLD, CHAR_STYLE, STYLE_BOLD, STYLEMODE_ADD, STYLE_BOLD, false},
        {"add two, one there", STYLE_BOLD, CHAR_STYLE, STYLE_BOLD | STYLE_ITALIC, STYLEMODE_ADD,
         STYLE_BOLD | STYLE_ITALIC, true},
        {"remove", STYLE_BOLD | STYLE_ITALIC, CHAR_STYLE, STYLE_BOLD, STYLEMODE_REMOVE, STYLE_ITALIC, true},
        {"remove what is not there", STYLE_ITALIC, CHAR_STYLE, STYLE_BOLD, STYLEMODE_REMOVE, STYLE_ITALIC, false},
        {"superscript clears subscript", STYLE_SUBSCRIPT, CHAR_STYLE, STYLE_SUPERSCRIPT, STYLEMODE_ADD,
         STYLE_SUPERSCRIPT, true},
        {"subscript clears superscript", STYLE_SUPERSCRIPT | STYLE_BOLD, CHAR_STYLE, STYLE_SUBSCRIPT, STYLEMODE_TOGGLE,
         STYLE_SUBSCRIPT | STYLE_BOLD, true},
        {"underline clears word underline", STYLE_WORDUNDERLINE, CHAR_STYLE, STYLE_UNDERLINE, STYLEMODE_ADD,
         STYLE_UNDERLINE, true},
        {"word underline clears underline", STYLE_UNDERLINE, CHAR_STYLE, STYLE_WORDUNDERLINE, STYLEMODE_ADD,
         STYLE_WORDUNDERLINE, true},
        {"upper case clears lower case", STYLE_LOWERCASE, CHAR_STYLE, STYLE_UPPERCASE, STYLEMODE_ADD, STYLE_UPPERCASE,
         true},
        {"lower case clears upper case", STYLE_UPPERCASE, CHAR_STYLE, STYLE_LOWERCASE, STYLEMODE_ADD, STYLE_LOWERCASE,
         true},
        {"two bits added keep partners", STYLE_SUBSCRIPT, CHAR_STYLE, STYLE_SUPERSCRIPT | STYLE_BOLD, STYLEMODE_ADD,
         STYLE_SUBSCRIPT | STYLE_SUPERSCRIPT | STYLE_BOLD, true},
        {"removing keeps the partner", STYLE_SUBSCRIPT, CHAR_STYLE, STYLE_SUPERSCRIPT, STYLEMODE_REMOVE,
         STYLE_SUBSCRIPT, false},
    };
    for (const Case& c : cases) {
        CharFormat target = Style(c.before), source = Style(c.bits);
        EXPECT_EQ(CPenmarkEngine::SetCharAttribute(&target, c.kind, &source, c.mode) != FALSE, c.changed) << c.what;
        EXPECT_EQ(target.style, c.after) << c.what;
    }
    CharFormat a{}, b{};
    std::strcpy(b.name, "Courier");
    b.size = 99;
    b.color = COLOR_RED;
    // The mode is 0 here because kinds other than CHAR_STYLE ignore it.
    EXPECT_TRUE(CPenmarkEngine::SetCharAttribute(&a, CHAR_FONT, &b, 0));
    EXPECT_STREQ(a.name, "Courier");
    EXPECT_EQ(a.size, 0) << "the font alone";
    EXPECT_FALSE(CPenmarkEngine::SetCharAttribute(&a, CHAR_FONT, &b, 0));
    EXPECT_TRUE(CPenmarkEngine::SetCharAttribute(&a, CHAR_SIZE, &b, 0));
    EXPECT_TRUE(CPenmarkEngine::SetCharAttribute(&a, CHAR_COLOR, &b, 0));
    // Font, size and color now match and the style is 0 in both, so copying everything finds no
    // difference.
    EXPECT_FALSE(CPenmarkEngine::SetCharAttribute(&a, CHAR_ALL, &b, 0));
}

// Bold at 6 to 10 makes runs of 6, 4 and 24. The toggle over 8 to 14 starts on bold, so it removes
// it and leaves 6, 2 and 26. The toggle over 0 to 8 starts on plain text, so it adds bold, and the
// first two runs join into 8 and 26.
TEST_F(Attributes, BoldOverASelectionThatStartsBoldRemovesItEverywhere) {
    ASSERT_TRUE(ApplyStyle(6, 10, STYLE_BOLD, STYLEMODE_ADD));
    ASSERT_EQ(Runs(Body(), false).size(), 3u);
    ASSERT_TRUE(ApplyStyle(8, 14, STYLE_BOLD, STYLEMODE_TOGGLE));
    EXPECT_TRUE(CharFormatAt(7).style & STYLE_BOLD);
    for (int32_t at = 8; at < 14; ++at) EXPECT_FALSE(CharFormatAt(at).style & STYLE_BOLD) << at;
    ASSERT_TRUE(ApplyStyle(0, 8, STYLE_BOLD, STYLEMODE_TOGGLE));
    for (int32_t at = 0; at < 8; ++at)
        EXPECT_TRUE(CharFormatAt(at).style & STYLE_BOLD) << "started plain: added " << at;
    EXPECT_EQ(Runs(Body(), false).size(), 2u) << "the bold runs joined";
    EXPECT_EQ(Check(), "");
}

// The second change must clear the partner bit in the stored run as well, not just in the
// single-format function.
TEST_F(Attributes, SuperscriptOverSubscriptLeavesOnlySuperscript) {
    ASSERT_TRUE(ApplyStyle(0, 5, STYLE_SUBSCRIPT, STYLEMODE_ADD));
    ASSERT_TRUE(ApplyStyle(0, 5, STYLE_SUPERSCRIPT, STYLEMODE_ADD));
    EXPECT_EQ(CharFormatAt(2).style, STYLE_SUPERSCRIPT);
    EXPECT_EQ(Check(), "");
}

// The calls return TRUE though nothing changes, since the result tells of success and not of a
// difference. The paragraph range 3 to 20 widens to the first two paragraphs, whose alignment is
// already the one asked for.
TEST_F(Attributes, AChangeThatChangesNothingLeavesRunsAndCounts) {
    ASSERT_TRUE(ApplyStyle(6, 10, STYLE_BOLD, STYLEMODE_ADD));
    std::string before = ContentImage(doc);
    ASSERT_TRUE(ApplyStyle(6, 10, STYLE_BOLD, STYLEMODE_ADD));
    ASSERT_TRUE(ApplyStyle(0, 5, STYLE_ITALIC, STYLEMODE_REMOVE));
    ParagraphFormat none{};
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 3, 20, PARA_ALIGN, &none, FALSE));
    EXPECT_EQ(ContentImage(doc), before);
}

TEST_F(Attributes, EqualFormatsShareOneRecordAndFreedSlotsAreTakenAgain) {
    ASSERT_TRUE(ApplyStyle(0, 2, STYLE_ITALIC, STYLEMODE_ADD));
    ASSERT_TRUE(ApplyStyle(20, 22, STYLE_ITALIC, STYLEMODE_ADD));
    std::vector<FormatRun> runs = Runs(Body(), false);
    // Italic at 0 to 2, plain, italic at 20 to 22, plain: four runs on two records. Both italic
    // runs hold a use of the same one.
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].index, runs[2].index);
    EXPECT_EQ(doc.fontCount, 2);
    EXPECT_EQ(UseCounts(doc, false)[static_cast<size_t>(runs[0].index)], 2);
    // Plain again everywhere: record 1 falls to no use and stays as a free slot.
    ASSERT_TRUE(ApplyStyle(0, Body()->length, STYLE_ITALIC, STYLEMODE_REMOVE));
    // The count covers free slots too, so it does not fall when the italic record loses its last
    // use.
    EXPECT_EQ(doc.fontCount, 2);
    EXPECT_EQ(UseCounts(doc, false), (std::vector<int32_t>{1, 0}));
    ASSERT_TRUE(ApplyStyle(3, 4, STYLE_UNDERLINE, STYLEMODE_ADD));
    EXPECT_EQ(doc.fontCount, 2) << "the free slot is taken";
    EXPECT_EQ(Runs(Body(), false)[1].index, 1);
    // Index 0 is never a free slot, even with no use.
    ASSERT_TRUE(ApplyStyle(0, Body()->length, STYLE_UNDERLINE, STYLEMODE_ADD));
    EXPECT_EQ(UseCounts(doc, false)[0], 0);
    // Bold with underline is a new format. Record 0 has no use but may not be taken, so a third
    // record has to be added.
    ASSERT_TRUE(ApplyStyle(0, 1, STYLE_BOLD, STYLEMODE_ADD));
    EXPECT_EQ(doc.fontCount, 3);
    EXPECT_EQ(Check(), "");
}

// The second name differs only in case, so its run must find the record made for the first instead
// of adding one. The text between keeps its own format, which is why there are four runs.
TEST_F(Attributes, FontNamesCompareWithoutCase) {
    CharFormat arial{};
    std::strcpy(arial.name, "Arial");
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 0, 3, CHAR_FONT, &arial, 0, FALSE));
    std::strcpy(arial.name, "ARIAL");
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 10, 12, CHAR_FONT, &arial, 0, FALSE));
    std::vector<FormatRun> runs = Runs(Body(), false);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[0].index, runs[2].index);
}

TEST_F(Attributes, ParagraphAttributesCoverWholeParagraphs) {
    ParagraphFormat f{};
    f.leftIndent = 150;
    // A range inside the second paragraph: all of it and nothing else.
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 20, 22, PARA_LEFT, &f, FALSE));
    std::vector<FormatRun> runs = Runs(Body(), true);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].length, 17);
    EXPECT_EQ(runs[1].length, 12);
    EXPECT_EQ(ParagraphFormatAt(17).leftIndent, 150);
    // Ending right after a paragraph end leaves the next paragraph alone.
    f.leftIndent = 75;
    // Position 17 is just past the first end mark, so the range is taken as it stands.
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 0, 17, PARA_LEFT, &f, FALSE));
    EXPECT_EQ(ParagraphFormatAt(0).leftIndent, 75);
    EXPECT_EQ(ParagraphFormatAt(17).leftIndent, 150);
    // The empty paragraph after a final paragraph end gets a run of its own.
    Append(kPara);
    f.alignment = ALIGN_RIGHT;
    const int32_t end = Body()->length;
    // Both ends are at the end of the text, and the last run has length. The change therefore adds
    // a zero-length run for the empty paragraph and leaves the text before it alone. Only the
    // alignment is copied, although f also holds an indent.
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), end, end, PARA_ALIGN, &f, FALSE));
    runs = Runs(Body(), true);
    EXPECT_EQ(runs.back().length, 0);
    EXPECT_EQ(ParagraphFormatAt(end).alignment, ALIGN_RIGHT);
    // The typed text goes into that zero-length run, so it takes its alignment.
    Append("new");
    EXPECT_EQ(ParagraphFormatAt(end).alignment, ALIGN_RIGHT) << "typing there takes it";
    EXPECT_EQ(Check(), "");
}

TEST_F(Attributes, ParagraphKindsSetOneFieldOrAll) {
    ParagraphFormat f{};
    f.leftIndent = 1;
    f.rightIndent = 2;
    f.firstIndent = -3;
    f.alignment = ALIGN_JUSTIFY;
    f.spacing = -300;
    f.flags = PARAFLAG_KEEPWITHNEXT;
    f.tabCount = 2;
    f.tabs[0] = {300, TAB_LEFT, '.', 0};
    f.tabs[1] = {900, TAB_CHARACTER, ',', '-'};
    // The member pointer lets one loop check every plain integer field.
    struct Case {
        int kind;
        int32_t ParagraphFormat::*field;
        int32_t value;
    };
    const Case cases[] = {{PARA_LEFT, &ParagraphFormat::leftIndent, 1},
                          {PARA_RIGHT, &ParagraphFormat::rightIndent, 2},
                          {PARA_FIRST, &ParagraphFormat::firstIndent, -3},
                          {PARA_ALIGN, &ParagraphFormat::alignment, ALIGN_JUSTIFY},
                          {PARA_SPACING, &ParagraphFormat::spacing, -300}};
    for (const Case& c : cases) {
        ParagraphFormat t{};
        EXPECT_TRUE(CPenmarkEngine::SetParagraphAttribute(&t, c.kind, &f));
        EXPECT_EQ(t.*c.field, c.value);
        ParagraphFormat zero{};
        // With the one field put back to zero the format must equal an untouched one, which proves
        // that no other field was written. Setting zero over zero then has to report no change.
        t.*c.field = 0;
        EXPECT_TRUE(CPenmarkEngine::SameParagraphFormat(&t, &zero)) << "only that field, kind " << c.kind;
        EXPECT_FALSE(CPenmarkEngine::SetParagraphAttribute(&t, c.kind, &zero));
    }
    // The same target goes through tabs, flags and then everything. The last step still finds a
    // change because the indents, alignment and spacing were not copied before; repeating it finds
    // none.
    ParagraphFormat t{};
    EXPECT_TRUE(CPenmarkEngine::SetParagraphAttribute(&t, PARA_TABS, &f));
    EXPECT_EQ(t.tabCount, 2);
    EXPECT_EQ(t.tabs[1].alignChar, ',');
    EXPECT_EQ(t.leftIndent, 0);
    EXPECT_TRUE(CPenmarkEngine::SetParagraphAttribute(&t, PARA_FLAGS, &f));
    EXPECT_EQ(t.flags, PARAFLAG_KEEPWITHNEXT);
    EXPECT_TRUE(CPenmarkEngine::SetParagraphAttribute(&t, PARA_ALL, &f));
    EXPECT_TRUE(CPenmarkEngine::SameParagraphFormat(&t, &f));
    EXPECT_FALSE(CPenmarkEngine::SetParagraphAttribute(&t, PARA_ALL, &f));
}

// The text has length, so an empty range must leave the runs alone and mark the new format as
// pending for the next typing.
TEST_F(Attributes, ACaretChangesTheTypingFormatOnly) {
    std::string before = ContentImage(doc);
    Body()->selStart = Body()->selEnd = 3;
    ASSERT_TRUE(ApplyStyle(3, 3, STYLE_ITALIC, STYLEMODE_ADD));
    EXPECT_EQ(ContentImage(doc), before);
    EXPECT_EQ(doc.typingFormat.style, STYLE_ITALIC);
    EXPECT_EQ(doc.typingFormatPending, 1);
}

// Deleting all the text leaves one zero-length run, and the style goes into that run. Nothing is
// pending because typed text picks the format up from the run itself, as the "x" shows.
TEST_F(Attributes, AnEmptyBlockFormatsItsSingleRun) {
    doc.DeleteText(Body(), 0, Body()->length);
    ASSERT_TRUE(ApplyStyle(0, 0, STYLE_BOLD, STYLEMODE_ADD));
    EXPECT_EQ(Runs(Body(), false).size(), 1u);
    EXPECT_EQ(CharFormatAt(0).style, STYLE_BOLD);
    EXPECT_EQ(doc.typingFormatPending, 0);
    Type(0, "x");
    EXPECT_EQ(CharFormatAt(0).style, STYLE_BOLD);
    EXPECT_EQ(Check(), "");
}

TEST_F(Attributes, AStyleChangeRefreshesTheTypingFormatFromTheCaret) {
    Body()->selStart = Body()->selEnd = 8;
    // The caret at 8 lies inside the changed range, so the typing format has to follow without a
    // separate call.
    ASSERT_TRUE(ApplyStyle(6, 10, STYLE_BOLD, STYLEMODE_ADD));
    EXPECT_EQ(doc.typingFormat.style, STYLE_BOLD);
    EXPECT_GE(doc.typingFormatChanges, 1);
    // Position 10 is the start of the plain run, at offset 0, so the format is taken from the bold
    // run before it.
    Body()->selStart = Body()->selEnd = 10;
    doc.UpdateTypingFormat();
    EXPECT_EQ(doc.typingFormat.style, STYLE_BOLD) << "right after bold text, typing continues bold";
}

// Goes through refusal, failure and success in turn on the same text. The later success and the
// final check show that the failed attempts left the runs usable.
TEST_F(Attributes, TheSelectionCommandsAskTheUndoRecordAndReportNoMemory) {
    Body()->selStart = 0;
    Body()->selEnd = 5;
    CharFormat bold = Style(STYLE_BOLD);
    doc.refuseUndo = true;
    doc.SetSelectionCharAttribute(CHAR_STYLE, &bold, STYLEMODE_TOGGLE);
    EXPECT_FALSE(CharFormatAt(0).style & STYLE_BOLD) << "refused: nothing happens";
    doc.refuseUndo = false;
    // One call makes both of the following commands fail; it stays in force until it is switched
    // off below.
    WeftFailAllocation(1, true);
    doc.SetSelectionCharAttribute(CHAR_STYLE, &bold, STYLEMODE_TOGGLE);
    ParagraphFormat f{};
    f.alignment = ALIGN_CENTER;
    doc.SetSelectionParagraphAttribute(PARA_ALIGN, &f);
    WeftFailAllocation(0, false);
    EXPECT_EQ(doc.messages, (std::vector<int>{PENMARK_MSG_NOMEMORY, PENMARK_MSG_NOMEMORY}));
    // The refused request is in this list too, so there are three entries for two failures: the
    // first was turned down, the other two ran out of memory.
    EXPECT_EQ(doc.undoKinds, (std::vector<int>{UNDO_STYLE, UNDO_STYLE, UNDO_PARAGRAPH}));
    doc.SetSelectionCharAttribute(CHAR_STYLE, &bold, STYLEMODE_TOGGLE);
    doc.SetSelectionParagraphAttribute(PARA_ALIGN, &f);
    EXPECT_TRUE(CharFormatAt(0).style & STYLE_BOLD);
    EXPECT_EQ(ParagraphFormatAt(0).alignment, ALIGN_CENTER);
    // Still two messages, so the commands that succeeded added none.
    EXPECT_EQ(doc.messages.size(), 2u);
    EXPECT_EQ(Check(), "");
}

// Uses a bare engine in place of the fixture's document, so the message reaches the user interface
// log instead of the fixture's list.
TEST_F(Attributes, WithoutAStringTableTheMessageIsTheEnginesOwnWithTheStopIcon) {
    CPenmarkEngine plain;
    ASSERT_TRUE(plain.NewContent());
    {
        // The lock ends with this block, before the command takes its own.
        CHandleLock<TextBlock> block(plain.body);
        ASSERT_TRUE(plain.InsertText(block.Get(), 0, 5, "hello"));
        block->selEnd = 5;
    }
    // Drops whatever the set-up logged, so that the single entry expected below comes from the
    // failed command.
    win32::ClearUiLog();
    CharFormat bold = Style(STYLE_BOLD);
    WeftFailAllocation(1, true);
    plain.SetSelectionCharAttribute(CHAR_STYLE, &bold, STYLEMODE_TOGGLE);
    WeftFailAllocation(0, false);
    std::vector<std::string> log = win32::UiLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"Insufficient memory to perform this operation.\""), std::string::npos) << log[0];
    // 0x10 is the Win32 message box flag for the stop icon; no button bits are added, which means
    // a plain OK box.
    EXPECT_NE(log[0].find("type=0x10"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace penmark_testing
