// The Undo command: undo, redo, the menu texts, and where it does nothing.
#include <string>

#include "editing_test_fixture.h"

namespace penmark_testing {
namespace {

// Runs the command on actions recorded by the engine's own editing calls, then reads the text,
// selection and menu text; a second UndoCommand in a row is the redo.
class UndoCommand : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        // Without an Undo Document RecordUndoable returns before it records anything, and there
        // would be no action to undo.
        UseUndoDocument();
        CPenmarkEngine::SetClipboardDocument(&clipDoc);
    }
    static std::string MenuText() { return CPenmarkEngine::UndoMenuText(CPenmarkEngine::UndoMenuTextId()); }
};

TEST_F(UndoCommand, TypingOverASelectionComesBackWithItsFormatAndGoesAgain) {
    SetText("Hello world");
    CharFormat bold = WithStyle(STYLE_BOLD);
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 11, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    Select(6, 11);
    // Leaves a record of 6 to 11 with typedCount 5, and the bold "world" parked.
    Type("there");
    EXPECT_EQ(Text(), "Hello there");
    EXPECT_EQ(MenuText(), "&Undo Typing\tCtrl+Z");
    ASSERT_TRUE(doc.CanUndo());

    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "Hello world");
    EXPECT_EQ(Selection(), std::make_pair(6, 11));
    EXPECT_EQ(CharFormatAt(doc, 6).style, STYLE_BOLD) << "the replaced text returns with its format";
    EXPECT_EQ(MenuText(), "&Redo Typing\tCtrl+Z");
    EXPECT_EQ(Check(), "");

    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "Hello there");
    EXPECT_EQ(MenuText(), "&Undo Typing\tCtrl+Z");
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "Hello world");

    // Typing after an undo is an action of its own, even at the same place.
    Select(11, 11);
    Type("!");
    // The caret at 11 is also where the recorded typing ended, 6 + 5, so only the chain broken by
    // the undo makes this a new action; otherwise the count would be 6.
    EXPECT_EQ(CPenmarkEngine::UndoRecord().typedCount, 1);
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "Hello world");
    EXPECT_EQ(Check(), "");
}

TEST_F(UndoCommand, DeletionsFormatsAndPageSetupSwapBackAndForth) {
    SetText("abcdef");
    Select(6, 6);
    Backspace();
    Backspace();
    EXPECT_EQ(Text(), "abcd");
    EXPECT_EQ(MenuText(), "&Undo Deletion\tCtrl+Z");
    // Both backspaces form one action: the second deletes 4 to 5, just in front of what the first
    // parked, so one undo returns "ef".
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "abcdef");
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "abcd");
    EXPECT_EQ(Check(), "");

    SetText("One\rTwo");
    Select(0, 2);
    ParagraphFormat centred{};
    centred.alignment = ALIGN_CENTER;
    doc.SetSelectionParagraphAttribute(PARA_ALIGN, &centred);
    EXPECT_EQ(ParagraphFormatAt(0).alignment, ALIGN_CENTER);
    EXPECT_EQ(MenuText(), "&Undo Para Change\tCtrl+Z");
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(ParagraphFormatAt(0).alignment, ALIGN_LEFT);
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(ParagraphFormatAt(0).alignment, ALIGN_CENTER);
    EXPECT_EQ(ParagraphFormatAt(5).alignment, ALIGN_LEFT) << "the other paragraph is left alone";

    Select(0, 3);
    CharFormat italic = WithStyle(STYLE_ITALIC);
    doc.SetSelectionCharAttribute(CHAR_STYLE, &italic, STYLEMODE_ADD);
    EXPECT_EQ(CharFormatAt(doc, 1).style & STYLE_ITALIC, STYLE_ITALIC);
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(CharFormatAt(doc, 1).style & STYLE_ITALIC, 0);
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(CharFormatAt(doc, 1).style & STYLE_ITALIC, STYLE_ITALIC);
    EXPECT_EQ(Check(), "");

    const WeftRect before = doc.margins;
    Select(0, 0);
    // With an empty selection and no text nothing is replaced; the call is there to save the old
    // margins and title page flag before the lines below change them.
    ASSERT_TRUE(doc.ReplaceSelection(0, nullptr, UNDO_PAGESETUP, FALSE));  // starts the action
    doc.margins.left = 600;
    doc.flags |= DOCFLAG_TITLEPAGE;
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(doc.margins.left, before.left);
    EXPECT_EQ(doc.flags & DOCFLAG_TITLEPAGE, 0);
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(doc.margins.left, 600);
    EXPECT_EQ(doc.flags & DOCFLAG_TITLEPAGE, DOCFLAG_TITLEPAGE);
}

TEST_F(UndoCommand, CutAndPasteComeBack) {
    SetText("keep CUT this");
    Select(5, 9);
    // The copy has to come first: a cut parks no text, and its undo pastes what the clipboard
    // holds, here "CUT " with its space.
    doc.CopyToClipboard(Body());
    ASSERT_TRUE(doc.ReplaceSelection(0, nullptr, UNDO_CUT, TRUE));
    EXPECT_EQ(Text(), "keep this");
    EXPECT_EQ(MenuText(), "&Undo Cut\tCtrl+Z");
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "keep CUT this");
    EXPECT_EQ(Selection(), std::make_pair(5, 9)) << "the restored text is selected";
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "keep this");

    Select(0, 0);
    // The clipboard still holds "CUT ". The selection is a caret at 0, so nothing is parked and
    // the undo only deletes the pasted characters.
    ASSERT_TRUE(doc.ReplaceSelection(0, nullptr, UNDO_PASTE, FALSE));  // starts the action
    ASSERT_TRUE(doc.Paste(Body(), FALSE));
    EXPECT_EQ(Text(), "CUT keep this");
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "keep this");
    EXPECT_EQ(doc.UndoCommand(), 1);
    EXPECT_EQ(Text(), "CUT keep this");
    EXPECT_EQ(Check(), "");
}

TEST_F(UndoCommand, NothingHappensWhereTheActionDoesNotBelong) {
    EXPECT_EQ(MenuText(), "Can't &Undo\tCtrl+Z");
    EXPECT_EQ(doc.UndoCommand(), 0) << "no action";

    SetText("abc");
    Select(3, 3);
    Type("d");
    CEditingEngine other;
    ASSERT_TRUE(other.NewContent());
    // The record is shared by all engines and does hold an action, so what fails is the comparison
    // of its document with this one.
    EXPECT_FALSE(other.CanUndo());
    EXPECT_EQ(other.UndoCommand(), 0) << "an action of another document";

    ASSERT_NE(doc.CreateHeaderFooter(BLOCK_HEADER, 150, TRUE), nullptr);
    EXPECT_FALSE(doc.CanUndo()) << "the header is active, the action was in the body";
    EXPECT_EQ(doc.UndoCommand(), 0);
    // The refused command kept the record, so making the body active again is enough.
    doc.active = doc.body;
    EXPECT_TRUE(doc.CanUndo());
}

TEST_F(UndoCommand, RunningOutOfMemoryDropsTheAction) {
    SetText("abc");
    Select(3, 3);
    Type("def");
    // The undo of typing allocates room for the typed text before it deletes anything, so a
    // failure there leaves the text whole and drops only the action.
    WeftFailAllocation(1, false);
    EXPECT_EQ(doc.UndoCommand(), 0);
    WeftFailAllocation(0, false);
    EXPECT_EQ(Text(), "abcdef") << "nothing was changed yet";
    EXPECT_EQ(MenuText(), "Can't &Undo\tCtrl+Z");
    EXPECT_EQ(Check(), "");
}

}  // namespace
}  // namespace penmark_testing
