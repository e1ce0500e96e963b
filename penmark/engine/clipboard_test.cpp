// Copy and paste through the Clipboard Document and the system clipboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editing_test_fixture.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"

namespace penmark_testing {
namespace {

class ClipboardTest : public EditingTest {
protected:
    // SetClipboardDocument also zeroes the copied length and marks the system clipboard as
    // changed, so an own copy left by an earlier test cannot be pasted here.
    void SetUp() override {
        EditingTest::SetUp();
        UseUndoDocument();
        CPenmarkEngine::SetClipboardDocument(&clipDoc);
    }
    // The caller owns the handle that WeftGetClipText returns, so it is unlocked and disposed once
    // the text is copied out. A clipboard without text reads as "none", which keeps it apart from
    // an empty text.
    static std::string SystemText() {
        HGLOBAL h = WeftGetClipText();
        if (!h) return "none";
        std::string text(static_cast<const char*>(WeftLockHandle(h)));
        GlobalUnlock(h);
        WeftDisposeHandle(h);
        return text;
    }
    WeftGraphic NewGraphic(int32_t width, int32_t height) {
        const uint32_t pixels[] = {0xFF000000u, 0xFFFFFFFFu};
        return WeftNewGraphic(width, height, pixels, 2, 1, "p");
    }
    // Puts raw bytes on the system clipboard as another program would.
    void PutForeignText(const std::string& bytes) {
        ASSERT_TRUE(WeftPutClipText(nullptr, bytes.data(), static_cast<long>(bytes.size())));
        // Marks the own copy as stale, so that Paste reads the system text; it also ends a pending
        // cut or paste action.
        CPenmarkEngine::OnClipboardTaken();
    }
};

// Codes 1 to 4 are fields and each becomes one space, 11, 12 and 13 each become CR LF, the tab
// stays, and the picture's zero byte at index 11 vanishes. That is why "fg" closes up and the last
// three fields leave three spaces.
TEST_F(ClipboardTest, CopyPutsTheSystemTextFormWithFieldsAsSpacesAndLineEndsAsCrLf) {
    const char text[] = {'a', 1, 'b', 9, 'c', 11, 'd', 12, 'e', 13, 'f', 0, 'g', 3, 4, 2};
    SetText(std::string(text, sizeof text));
    // The text already holds the picture character at 11; this call only attaches a graphic to it.
    ASSERT_TRUE(doc.InsertPicture(Body(), 11, NewGraphic(40, 20)));
    Select(0, sizeof text);
    doc.CopyToClipboard(Body());
    EXPECT_EQ(SystemText(), "a b\tc\r\nd\r\ne\r\nfg   ") << "the picture dropped";
    EXPECT_FALSE(WeftIsClipTypeAvail(WEFT_CLIP_PICTURE));
    EXPECT_EQ(Text(clipDoc), std::string(text, sizeof text)) << "the own copy is the text itself";
    EXPECT_EQ(BodyOf(clipDoc)->pictureCount, 1);
    EXPECT_EQ(CheckEngineInvariants(clipDoc), "");
}

TEST_F(ClipboardTest, ALonePictureGoesToTheSystemClipboardAsAPicture) {
    SetText(std::string("a\0b", 3));
    ASSERT_TRUE(doc.InsertPicture(Body(), 1, NewGraphic(40, 20)));
    // A range of exactly one picture character takes the picture branch of CopyToClipboard. The
    // selection 0 to 2 further down is two characters long and so goes out as text.
    Select(1, 2);
    doc.CopyToClipboard(Body());
    ASSERT_TRUE(WeftIsClipTypeAvail(WEFT_CLIP_PICTURE));
    EXPECT_FALSE(WeftIsClipTypeAvail(WEFT_CLIP_TEXT));
    WeftGraphic back = WeftGetClipPicture();
    ASSERT_NE(back, nullptr);
    int32_t w = 0, h = 0;
    WeftGetGraphicDimensions(back, &w, &h);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(40, 20));
    WeftDisposeGraphic(back);

    Select(0, 2);  // the picture among text
    doc.CopyToClipboard(Body());
    EXPECT_EQ(SystemText(), "a");
    EXPECT_FALSE(WeftIsClipTypeAvail(WEFT_CLIP_PICTURE));
}

TEST_F(ClipboardTest, OwnCopyAndPasteKeepFormatsAndPictures) {
    // The picture character is at 11, at the start of the second paragraph, and the copied range 6
    // to 16 is ten characters long.
    SetText(std::string("plain bold\r\0end\r", 16));
    ASSERT_TRUE(doc.InsertPicture(Body(), 11, NewGraphic(40, 20)));
    const CharFormat bold = WithStyle(STYLE_BOLD);
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 10, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
    ParagraphFormat centred{};
    centred.alignment = ALIGN_CENTER;
    ASSERT_TRUE(doc.ApplyParagraphAttribute(Body(), 11, 11, PARA_ALIGN, &centred, FALSE));
    Select(6, 16);
    doc.CopyToClipboard(Body());
    Select(0, 0);
    ASSERT_TRUE(doc.Paste(Body(), FALSE));
    EXPECT_EQ(Text(), std::string("bold\r\0end\rplain bold\r\0end\r", 26));
    EXPECT_EQ(Selection(), std::make_pair(10, 10));
    EXPECT_EQ(Body()->caretAtNextLine, 1u);
    EXPECT_EQ(CPenmarkEngine::UndoRecord().lastInsertCount, 10);
    EXPECT_EQ(CharFormatAt(doc, 0).style, STYLE_BOLD);
    // The pasted "bold" fills 0 to 3, so index 4 is its paragraph end, which was outside the bold
    // range 6 to 10. Index 5 begins the centred paragraph that was copied from index 11.
    EXPECT_EQ(CharFormatAt(doc, 4).style, 0);
    EXPECT_EQ(ParagraphFormatAt(0).alignment, ALIGN_LEFT);
    EXPECT_EQ(ParagraphFormatAt(5).alignment, ALIGN_CENTER);
    EXPECT_EQ(Body()->pictureCount, 2);
    EXPECT_EQ(Check(), "");
}

TEST_F(ClipboardTest, PastedTextOfAnotherProgramTakesTheFormatAtTheCaretAndNoControlBytes) {
    SetText("[]");
    const CharFormat bold = WithStyle(STYLE_BOLD);
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 0, 2, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
    // The literal is split after \x0c because the "f" of "four" is a hex digit and would otherwise
    // be read as part of the escape.
    const std::string foreign = std::string("one\r\ntwo\r\n\x01\x02\x03\x04three\x0b\x0c") + "four\nfive\rsix\t!";
    PutForeignText(foreign);
    Select(1, 1);
    ASSERT_TRUE(doc.Paste(Body(), FALSE));
    // CR LF, a lone LF and a lone CR each become one paragraph end, as do 11 and 12, hence the two
    // ends after "three". Bytes 1 to 4 are dropped, so they cannot turn into fields.
    const std::string expected = "[one\rtwo\rthree\r\rfour\rfive\rsix\t!]";
    EXPECT_EQ(Text(), expected);
    for (int32_t i = 0; i < static_cast<int32_t>(expected.size()); ++i) {
        EXPECT_EQ(CharFormatAt(doc, i).style, STYLE_BOLD) << i;
    }
    // Thirty characters land at position 1, which puts the caret at 31, before the closing
    // bracket.
    EXPECT_EQ(Selection(), std::make_pair(31, 31));
    EXPECT_EQ(Check(), "");
}

TEST_F(ClipboardTest, ASystemPictureIsPastedAsAPictureCharacter) {
    SetText("ab");
    WeftGraphic g = NewGraphic(30, 10);
    ASSERT_TRUE(WeftPutClipPicture(nullptr, g));
    // The test still owns its graphic after the put, and the paste below must work without it.
    WeftDisposeGraphic(g);
    CPenmarkEngine::OnClipboardTaken();
    Select(1, 1);
    // With keepSelected the start stays at the paste position and only the end moves, giving 1 to
    // 2 instead of a caret at 2.
    ASSERT_TRUE(doc.Paste(Body(), TRUE));
    EXPECT_EQ(Text(), std::string("a\0b", 3));
    EXPECT_EQ(Selection(), std::make_pair(1, 2)) << "kept selected";
    PictureEntry picture;
    doc.GetPicture(Body(), 1, &picture);
    ASSERT_NE(picture.graphic, nullptr);
    EXPECT_EQ(picture.width, 30);
    EXPECT_EQ(Check(), "");
}

// A real second process takes the clipboard here, and the test does not call OnClipboardTaken
// itself, so the change of owner has to reach Paste without that help.
TEST_F(ClipboardTest, AnotherProgramsCopyIsPastedInsteadOfOurs) {
    testkit::ChildProcess child(testkit::BinaryPath("weft_child"));
    SetText("Dear Sir");
    Select(0, 4);
    doc.CopyToClipboard(Body());
    EXPECT_EQ(child.Send("clip-get"), "Dear");
    EXPECT_EQ(child.Send("clip-text Madam"), "ok");
    Select(8, 8);
    ASSERT_TRUE(doc.Paste(Body(), FALSE));
    EXPECT_EQ(Text(), "Dear SirMadam") << "the system clipboard, not the own copy";
}

TEST_F(ClipboardTest, CopyingNothingEmptiesTheOwnCopyAndLeavesTheSystemClipboard) {
    SetText("Dear Sir");
    Select(0, 4);
    doc.CopyToClipboard(Body());
    Select(2, 2);
    // An empty selection clears the Clipboard Document and returns before the system clipboard is
    // touched. The first copy still counts as ours, so the paste below takes the own form with
    // length 0 and inserts nothing, although the system clipboard still offers "Dear".
    doc.CopyToClipboard(Body());
    EXPECT_EQ(Text(clipDoc), "");
    EXPECT_EQ(SystemText(), "Dear");
    Select(8, 8);
    ASSERT_TRUE(doc.Paste(Body(), FALSE));
    EXPECT_EQ(Text(), "Dear Sir") << "the own copy is empty";
}

TEST_F(ClipboardTest, AFailedPasteChangesNothingAndTellsWhy) {
    SetText("Dear Sir");
    PutForeignText(std::string(5000, 'x'));
    // With an empty selection Paste has nothing to delete before it inserts, so the image taken
    // here must match after the failure.
    Select(4, 4);
    const std::string image = ContentImage(doc);
    WeftFailAllocation(2, true);  // the clipboard's block comes first
    EXPECT_FALSE(doc.Paste(Body(), FALSE));
    // Failing is switched off before the checks, whose own work may need memory.
    WeftFailAllocation(0, false);
    EXPECT_EQ(ContentImage(doc), image);
    EXPECT_EQ(doc.messages, std::vector<int>{PENMARK_MSG_NOMEMORY});
    EXPECT_EQ(Check(), "");
}

TEST_F(ClipboardTest, AnotherProgramTakingTheClipboardEndsACutOrPasteAction) {
    SetText("Dear Sir");
    for (int kind : {UNDO_CUT, UNDO_PASTE, UNDO_TYPING}) {
        Select(0, 4);
        // Ends the action of the previous round, so that each kind starts a fresh one.
        CPenmarkEngine::BreakUndoChain();
        ASSERT_TRUE(doc.ReplaceSelection(0, nullptr, kind, FALSE));
        // Puts the deleted word back, so the next round again finds "Dear" at 0 to 4; the
        // assertion after it shows that this insertion leaves the kind of the action alone.
        ASSERT_TRUE(doc.InsertString("Dear", FALSE));
        ASSERT_EQ(CPenmarkEngine::UndoRecord().kind, kind);
        CPenmarkEngine::OnClipboardTaken();
        EXPECT_EQ(CPenmarkEngine::UndoRecord().kind, kind == UNDO_TYPING ? UNDO_TYPING : UNDO_NONE) << kind;
        // A pending typing action still needs the text it parked.
        EXPECT_EQ(Text(undoDoc), kind == UNDO_TYPING ? "Dear" : "") << kind;
    }
}

}  // namespace
}  // namespace penmark_testing
