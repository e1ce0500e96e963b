// The undo record: chaining, parking, snapshots and discarding.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "editing_test_fixture.h"

namespace penmark_testing {
namespace {

// The record is static in the engine and not a member of a document, so Record() shows the latest
// action whichever document made it. Text that an action takes out is read back from undoDoc. That
// document has to be in use before a test acts, because with no undo document nothing is recorded.
class UndoRecordTest : public EditingTest {
protected:
    void SetUp() override {
        EditingTest::SetUp();
        UseUndoDocument();
    }
    static const PenmarkUndoRecord& Record() { return CPenmarkEngine::UndoRecord(); }
    std::string Parked() { return Text(undoDoc); }
    // The character runs as "length:style" items.
    std::string Styles() {
        // Run lengths go in beside the styles, so two results match only when the run boundaries
        // match too. A run that was left split shows up even if every character has its old style.
        std::string out;
        for (const FormatRun& run : Runs(Body(), false)) {
            CharFormat f;
            doc.GetCharFormat(run.index, &f);
            out += std::to_string(run.length) + ":" + std::to_string(f.style) + " ";
        }
        return out;
    }
};

// Typing "abc" and two Backspaces leave a count of 1, and "bc" brings it to 3. After the break
// "de" counts 2 from position 3. Two Backspaces use that up, and the third takes "c", which the
// earlier action typed, so it becomes a deletion and parks it.
TEST_F(UndoRecordTest, TypingAndDeletingChainIntoOneActionUntilSomethingBreaksTheChain) {
    Type("abc");
    Backspace();
    Backspace();
    EXPECT_EQ(Text(), "a");
    EXPECT_EQ(Record().kind, UNDO_TYPING) << "Backspace takes back typed characters";
    EXPECT_EQ(Record().typedCount, 1);
    EXPECT_EQ(Record().document, &doc);
    EXPECT_EQ(Record().block, doc.active);

    Type("bc");
    EXPECT_EQ(Record().typedCount, 3) << "still the same action";
    CPenmarkEngine::BreakUndoChain();  // a mouse click
    Type("de");
    EXPECT_EQ(Record().kind, UNDO_TYPING);
    EXPECT_EQ(Record().typedCount, 2) << "a new action after the click";
    // The caret stood behind "abc" when the new action began, so its start is 3 and not the 0 of
    // the action before.
    EXPECT_EQ(Record().selStart, 3);
    EXPECT_EQ(Record().chained, 0);

    Backspace();
    Backspace();
    EXPECT_EQ(Record().typedCount, 0);
    Backspace();  // past what this action typed: a deletion of its own
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(Record().kind, UNDO_DELETE);
    EXPECT_EQ(Parked(), "c");
    EXPECT_EQ(Check(), "");
}

TEST_F(UndoRecordTest, OnlyTheEndOfWhatWasTypedChainsIntoTheTypingAction) {
    SetText("xyz");
    Type("abc");  // "abcxyz", caret at 3
    Select(4, 5);
    // In "abcxyz" the character from 4 to 5 is "y", while the typing ended at 3. Chaining it would
    // lower the typed count for a character the action never typed.
    Backspace();  // not the last typed character
    EXPECT_EQ(Record().kind, UNDO_DELETE);
    EXPECT_EQ(Parked(), "y");
    Select(1, 2);
    // The text is now "abcxz" and the last deletion was at 4, so "b" at 1 to 2 does not touch it.
    // Were the two joined, the parked text would hold characters that never stood side by side.
    Backspace();  // not next to the first deletion
    EXPECT_EQ(Parked(), "b") << "a deletion of its own";
    EXPECT_EQ(Record().deletedCount, 1);
    Type("q");
    Select(0, 0);
    // The "q" went in at 1, so only typing at 2 could continue that action. At 0 a new one starts,
    // with a count of 1 and not 2.
    Type("r");  // elsewhere
    EXPECT_EQ(Record().typedCount, 1);
    EXPECT_EQ(Record().selStart, 0);
}

// Each Backspace removes the character in front of the one before, so it has to go to the head of
// the parked text: "f", "ef", "def". Adding at the end would give "fed". Meanwhile selEnd stays at
// 6, where the first deletion ended.
TEST_F(UndoRecordTest, DeletionsInARowParkTheirTextInTextOrder) {
    SetText("abcdef");
    Select(6, 6);
    Backspace();
    Backspace();
    Backspace();
    EXPECT_EQ(Text(), "abc");
    EXPECT_EQ(Record().kind, UNDO_DELETE);
    EXPECT_EQ(Parked(), "def");
    EXPECT_EQ(Record().deletedCount, 3);
    EXPECT_EQ(Record().selEnd, 6) << "an undo puts them back at 6 - 3";

    // Without this break the next Backspace would join the three before it, giving "cdef" and a
    // count of 4.
    CPenmarkEngine::BreakUndoChain();
    Backspace();
    EXPECT_EQ(Parked(), "c") << "a new deletion parks afresh";
    EXPECT_EQ(Record().deletedCount, 1);
    EXPECT_EQ(Check(), "");
}

// The bold word at 6 to 10 gives way to the five characters of "heavy" under four kinds of action.
// The record must keep the old word with its style, and the old selection. Only the paste leaves
// the typed count at 0.
TEST_F(UndoRecordTest, ReplacedTextIsParkedWithItsFormats) {
    SetText("plain bold plain");
    const CharFormat bold = WithStyle(STYLE_BOLD);
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 10, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
    struct Case {
        const char* what;
        int kind;
        int32_t typedCount;
    };
    const Case cases[] = {
        {"typing", UNDO_TYPING, 5},
        {"an insertion", UNDO_INSERT, 5},
        {"a replacement", UNDO_REPLACE, 5},
        {"a paste", UNDO_PASTE, 0},
    };
    for (const Case& c : cases) {
        // The round before has turned "bold" into "heavy", so both text and format are set up
        // again.
        SetText("plain bold plain");
        ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 10, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
        Select(6, 10);
        ASSERT_TRUE(doc.ReplaceSelection(5, "heavy", c.kind, TRUE)) << c.what;
        EXPECT_EQ(Record().kind, c.kind) << c.what;
        EXPECT_EQ(Parked(), "bold") << c.what;
        EXPECT_EQ(CharFormatAt(undoDoc, 0).style, STYLE_BOLD) << c.what;
        EXPECT_EQ(Record().typedCount, c.typedCount) << c.what;
        EXPECT_EQ(Record().selStart, 6) << c.what;
        // This is the end of the replaced text; the new text reaches to 11.
        EXPECT_EQ(Record().selEnd, 10) << c.what;
        EXPECT_EQ(Check(), "") << c.what;
    }
}

// The paragraphs start at 0, 4 and 8, and only the third is indented. The first two share a
// format, so the selection from 1 to 10 needs two entries: 1 to 8 and 8 to 10. The entries are cut
// to the selection and not widened to whole paragraphs.
TEST_F(UndoRecordTest, AParagraphChangeIsCapturedPerRunAndPutBack) {
    SetText("one\rtwo\rthree\r");
    ParagraphFormat indented{};
    indented.leftIndent = 300;
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 8, 8, PARA_LEFT, &indented, FALSE));
    const std::vector<FormatRun> before = Runs(Body(), true);
    Select(1, 10);  // three paragraphs, two formats
    ParagraphFormat centred{};
    centred.alignment = ALIGN_CENTER;
    doc.SetSelectionParagraphAttribute(PARA_ALIGN, &centred);
    ASSERT_EQ(Record().kind, UNDO_PARAGRAPH);
    ASSERT_EQ(Record().paragraphSnapshotCount, 2);
    {
        // The inner block ends this lock before the snapshot is restored from the same record.
        CHandleLock<PenmarkParagraphSnapshotEntry> entries(Record().paragraphSnapshot);
        EXPECT_EQ(entries[0].start, 1);
        EXPECT_EQ(entries[0].end, 8);
        EXPECT_EQ(entries[0].format.leftIndent, 0);
        EXPECT_EQ(entries[1].start, 8);
        EXPECT_EQ(entries[1].end, 10);
        EXPECT_EQ(entries[1].format.leftIndent, 300);
    }
    // Position 12 is outside the selection but inside the third paragraph, and alignment belongs
    // to the whole paragraph.
    EXPECT_EQ(ParagraphFormatAt(12).alignment, ALIGN_CENTER);

    // The selection is moved away first, so finding 1 to 10 again later shows that the restore put
    // it there.
    Select(0, 0);
    ASSERT_TRUE(doc.RestoreParagraphSnapshot());
    EXPECT_EQ(ParagraphFormatAt(0).alignment, ALIGN_LEFT);
    EXPECT_EQ(ParagraphFormatAt(12).alignment, ALIGN_LEFT);
    EXPECT_EQ(ParagraphFormatAt(12).leftIndent, 300);
    EXPECT_EQ(Runs(Body(), true).size(), before.size());
    EXPECT_EQ(Selection(), std::make_pair(1, 10)) << "the recorded selection comes back";
    EXPECT_EQ(Check(), "");
}

// The selection from 2 to 13 crosses plain, bold and plain text, hence three entries. Adding
// italic cuts the text at 2, 6, 10 and 13; after the restore the cuts at 2 and 13 must be gone
// again, which Styles() would reveal.
TEST_F(UndoRecordTest, AStyleChangeIsCapturedPerRunAndPutBack) {
    SetText("plain bold plain");
    const CharFormat bold = WithStyle(STYLE_BOLD);
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 10, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
    const std::string styles = Styles();
    // Copied before the style change, so the record can be held to the earlier typing format.
    const CharFormat typingBefore = doc.typingFormat;
    Select(2, 13);
    const CharFormat italic = WithStyle(STYLE_ITALIC);
    doc.SetSelectionCharAttribute(CHAR_STYLE, &italic, STYLEMODE_ADD);
    ASSERT_EQ(Record().kind, UNDO_STYLE);
    EXPECT_EQ(Record().charSnapshotCount, 3);
    EXPECT_TRUE(CPenmarkEngine::SameCharFormat(&Record().savedTypingFormat, &typingBefore));
    EXPECT_EQ(CharFormatAt(doc, 7).style, STYLE_BOLD | STYLE_ITALIC);
    ASSERT_TRUE(doc.RestoreCharSnapshot());
    EXPECT_EQ(Styles(), styles) << "the runs as they were";
    EXPECT_EQ(Check(), "");
}

TEST_F(UndoRecordTest, PageSetupKeepsTheMarginsAndTheTitlePageBit) {
    doc.flags |= DOCFLAG_TITLEPAGE;
    doc.margins = {100, 200, 300, 400};
    ASSERT_TRUE(doc.ReplaceSelection(0, nullptr, UNDO_PAGESETUP, FALSE));
    EXPECT_EQ(Record().kind, UNDO_PAGESETUP);
    EXPECT_EQ(Record().savedMargins.left, 100);
    EXPECT_EQ(Record().savedMargins.bottom, 400);
    // The saved value is the flag bit itself, not 0 or 1.
    EXPECT_EQ(Record().savedTitlePage, DOCFLAG_TITLEPAGE);
}

// Each case starts with a typing action on record and then fails to get memory for the next one.
// The document must stay as it was, but the older action is lost as well: the record ends up
// empty, not back at the typing.
TEST_F(UndoRecordTest, WithoutMemoryAnActionIsRefusedAndNothingChanges) {
    struct Case {
        const char* what;
        int kind;
    };
    const Case cases[] = {{"parking a deletion", UNDO_DELETE},
                          {"parking replaced text", UNDO_TYPING},
                          {"a paragraph snapshot", UNDO_PARAGRAPH},
                          {"a character snapshot", UNDO_STYLE}};
    const std::string text(5000, 't');
    for (const Case& c : cases) {
        SetText(text);
        Type("x");
        ASSERT_EQ(Record().kind, UNDO_TYPING);
        Select(10, 4900);
        // Cleared so that the check below sees exactly one message, the one from the failed
        // action.
        doc.messages.clear();
        const std::string image = ContentImage(doc);
        // Past the room check of a replacement; the snapshot is the first allocation.
        WeftFailAllocation(c.kind == UNDO_PARAGRAPH || c.kind == UNDO_STYLE ? 1 : 2, true);
        if (c.kind == UNDO_PARAGRAPH || c.kind == UNDO_STYLE) {
            ParagraphFormat p{};
            CharFormat f = WithStyle(STYLE_BOLD);
            if (c.kind == UNDO_PARAGRAPH) doc.SetSelectionParagraphAttribute(PARA_ALIGN, &p);
            if (c.kind == UNDO_STYLE) doc.SetSelectionCharAttribute(CHAR_STYLE, &f, STYLEMODE_SET);
        } else {
            // A typing replaces the selection with one character; a deletion passes a length of 0,
            // so "y" is not inserted.
            EXPECT_FALSE(doc.ReplaceSelection(c.kind == UNDO_TYPING ? 1 : 0, "y", c.kind, TRUE)) << c.what;
        }
        // Allocation works again before the checks, so that only the action itself meets the
        // failure.
        WeftFailAllocation(0, false);
        EXPECT_EQ(ContentImage(doc), image) << c.what;
        EXPECT_EQ(Record().kind, UNDO_NONE) << c.what << ": the record is discarded";
        EXPECT_EQ(Parked(), "") << c.what;
        EXPECT_EQ(doc.messages, std::vector<int>{PENMARK_MSG_NOMEMORY}) << c.what;
        EXPECT_EQ(Check(), "") << c.what;
    }
}

TEST_F(UndoRecordTest, AnActionInAnotherDocumentDiscardsTheFirst) {
    CEditingEngine other;
    ASSERT_TRUE(other.NewContent());
    SetText("abc");
    Select(0, 3);
    Type("x");
    ASSERT_EQ(Parked(), "abc");
    {
        CHandleLock<TextBlock> body(other.body);
        ASSERT_TRUE(other.InsertText(body.Get(), 0, 3, "def"));
    }
    ASSERT_TRUE(other.ReplaceSelection(1, "y", UNDO_TYPING, TRUE));
    EXPECT_EQ(Record().document, &other);
    EXPECT_EQ(Parked(), "") << "the first action's text went";
    // The record belongs to `other` by now, so this cannot chain to the "x" typed earlier here;
    // the count is 1 and not 2.
    Type("z");
    EXPECT_EQ(Record().document, &doc) << "typing back in the first starts anew";
    EXPECT_EQ(Record().typedCount, 1);
}

// The record points at a document and a block it does not own. Both pointers have to be cleared
// when their targets go, or the next action would compare itself with freed memory. The smart
// pointer lets the test pick the moment of closing.
TEST_F(UndoRecordTest, ClosingTheDocumentDiscardsItsAction) {
    auto other = std::make_unique<CEditingEngine>();
    ASSERT_TRUE(other->NewContent());
    {
        CHandleLock<TextBlock> body(other->body);
        ASSERT_TRUE(other->InsertText(body.Get(), 0, 3, "def"));
        body->selStart = 0;
        body->selEnd = 3;
    }
    ASSERT_TRUE(other->ReplaceSelection(0, nullptr, UNDO_DELETE, TRUE));
    ASSERT_EQ(Parked(), "def");
    other.reset();
    EXPECT_EQ(Record().kind, UNDO_NONE);
    EXPECT_EQ(Record().document, nullptr);
    EXPECT_EQ(Record().block, nullptr);
    EXPECT_EQ(Parked(), "");

    // New content in the same document frees its blocks too.
    SetText("abc");
    Select(0, 1);
    Type("x");
    ASSERT_EQ(Record().document, &doc);
    // The document object lives on here and only its blocks are replaced, yet the record must
    // still let go.
    ASSERT_TRUE(doc.NewContent());
    EXPECT_EQ(Record().document, nullptr);
}

TEST_F(UndoRecordTest, TheUndoDocumentClosingTakesTheActionAndKeepsNoneAfter) {
    auto hidden = std::make_unique<CEditingEngine>();
    ASSERT_TRUE(hidden->NewContent());
    // This takes the place of the fixture's undo document, so the test can destroy the one in use.
    CPenmarkEngine::SetUndoDocument(hidden.get());
    SetText("abc");
    Select(0, 3);
    Type("x");
    ASSERT_EQ(Record().kind, UNDO_TYPING);
    hidden.reset();
    EXPECT_EQ(CPenmarkEngine::UndoDocument(), nullptr);
    EXPECT_EQ(Record().kind, UNDO_NONE);
    Select(0, 1);
    // Having no undo document does not stop an edit, unlike running out of memory: the "x" is
    // replaced and just the recording is left out.
    Type("y");
    EXPECT_EQ(Record().kind, UNDO_NONE) << "no Undo Document, nothing recorded";
    EXPECT_EQ(Text(), "y");
}

// The record owns its snapshot handle. Discarding has to reset handle and count together, so that
// a later restore finds nothing and returns false.
TEST_F(UndoRecordTest, DiscardingFreesWhatTheRecordHolds) {
    SetText("one\rtwo\r");
    Select(0, 5);
    ParagraphFormat centred{};
    centred.alignment = ALIGN_CENTER;
    doc.SetSelectionParagraphAttribute(PARA_ALIGN, &centred);
    ASSERT_NE(Record().paragraphSnapshot, nullptr);
    CPenmarkEngine::DiscardUndo();
    EXPECT_EQ(Record().kind, UNDO_NONE);
    EXPECT_EQ(Record().paragraphSnapshot, nullptr);
    EXPECT_EQ(Record().paragraphSnapshotCount, 0);
    EXPECT_EQ(Record().chained, 1);
    EXPECT_FALSE(doc.RestoreParagraphSnapshot()) << "nothing to put back";
}

}  // namespace
}  // namespace penmark_testing
