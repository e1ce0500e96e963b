// Replacing the selection, finding, replacing all and the plain text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "editing_test_fixture.h"

namespace penmark_testing {
namespace {

using EditingOperations = EditingTest;

TEST_F(EditingOperations, ReplaceSelectionReplacesDeletesAndPlacesTheCaret) {
    struct Case {
        const char* what;
        const char* text;
        int32_t selStart, selEnd;
        std::string insert;
        const char* expected;
        int32_t caret;
        uint32_t caretAtNextLine;
    };
    // Deleting expects caretAtNextLine to be 1, as does text that ends in a line end; other
    // insertions expect 0. The backwards selection must give the same result as the forward one
    // above it.
    const Case cases[] = {
        {"typing at a caret", "Dear Sir", 5, 5, "X", "Dear XSir", 6, 0},
        {"replacing a word", "Dear Sir", 5, 8, "Madam", "Dear Madam", 10, 0},
        {"count 0 deletes", "Dear Sir", 4, 8, "", "Dear", 4, 1},
        {"a backwards selection", "Dear Sir", 8, 5, "Madam", "Dear Madam", 10, 0},
        {"ending in a line end", "ab", 2, 2, "\r", "ab\r", 3, 1},
        {"into an empty text", "", 0, 0, "Hello", "Hello", 5, 0},
    };
    for (const Case& c : cases) {
        SetText(c.text);
        Select(c.selStart, c.selEnd);
        // The size is passed separately, so the empty string of the deleting case arrives as count
        // 0.
        ASSERT_TRUE(doc.ReplaceSelection(static_cast<int32_t>(c.insert.size()), c.insert.data(), UNDO_TYPING, TRUE))
            << c.what;
        EXPECT_EQ(Text(), c.expected) << c.what;
        EXPECT_EQ(Selection(), std::make_pair(c.caret, c.caret)) << c.what;
        EXPECT_EQ(Body()->caretAtNextLine, c.caretAtNextLine) << c.what;
        EXPECT_EQ(Check(), "") << c.what;
    }
}

TEST_F(EditingOperations, TypingRightAfterDeletingABoldWordTypesBoldButNotAfterAClick) {
    // Both rounds are identical up to the flag cleared below, so a difference in style can come
    // only from that.
    for (bool click : {false, true}) {
        SetText("plain bold plain");
        const CharFormat bold = WithStyle(STYLE_BOLD);
        ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 10, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
        Select(6, 10);
        // The selection starts exactly on the bold run, which is the condition for remembering its
        // format after a deletion.
        ASSERT_TRUE(doc.ReplaceSelection(0, nullptr, UNDO_DELETE, TRUE));
        ASSERT_EQ(Text(), "plain  plain");
        if (click) doc.typingFormatPending = 0;  // what placing the caret with the mouse does
        Type("X");
        EXPECT_EQ(Text(), "plain X plain");
        EXPECT_EQ(CharFormatAt(doc, 6).style, click ? 0 : STYLE_BOLD) << (click ? "after a click" : "at once");
        // Typing at once has used up the pending format; after the click it was already cleared.
        EXPECT_EQ(doc.typingFormatPending, 0);
        EXPECT_EQ(Check(), "");
    }
}

TEST_F(EditingOperations, ReplacingAWordThatStartsARunKeepsItsFormat) {
    SetText("plain bold plain");
    const CharFormat bold = WithStyle(STYLE_BOLD);
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 6, 10, CHAR_ALL, &bold, STYLEMODE_SET, FALSE));
    Select(6, 10);
    ASSERT_TRUE(doc.InsertString("heavy", TRUE));
    EXPECT_EQ(Text(), "plain heavy plain");
    // "heavy" is one letter longer than the word it replaces, so bold must reach 10 and stop
    // before the space at 11.
    for (int32_t i = 6; i < 11; ++i) EXPECT_EQ(CharFormatAt(doc, i).style, STYLE_BOLD) << i;
    EXPECT_EQ(CharFormatAt(doc, 11).style, 0);
    EXPECT_EQ(doc.undoKinds.back(), UNDO_REPLACE);
    EXPECT_EQ(Check(), "");
}

TEST_F(EditingOperations, AFailedReplacementLeavesTheTextAndTellsWhy) {
    SetText("Dear Sir");
    Select(5, 8);
    // The first allocation is the trial handle, made before the undo step opens. That is why no
    // undo kind may have been recorded.
    WeftFailAllocation(1, false);  // the room check
    EXPECT_FALSE(doc.ReplaceSelection(5, "Madam", UNDO_TYPING, TRUE));
    WeftFailAllocation(0, false);
    EXPECT_EQ(Text(), "Dear Sir");
    EXPECT_EQ(doc.messages, std::vector<int>{PENMARK_MSG_NOMEMORY});
    EXPECT_TRUE(doc.undoKinds.empty()) << "no action begins";

    // The refusal comes after the room check but before the deletion, so the selected word and the
    // selection itself must survive.
    doc.refuseUndo = true;
    EXPECT_FALSE(doc.ReplaceSelection(5, "Madam", UNDO_TYPING, TRUE));
    EXPECT_EQ(Text(), "Dear Sir") << "a refused action changes nothing";
    EXPECT_EQ(Selection(), std::make_pair(5, 8));

    doc.refuseUndo = false;
    doc.messages.clear();
    // With a caret nothing is deleted first, so a failed insertion must leave exactly the text
    // that was there.
    Select(5, 5);
    const std::string longText(3000, 'm');  // needs a chunk more
    // The room check makes the first allocation and passes; the failure is meant for the one after
    // it.
    WeftFailAllocation(2, true);            // the insertion itself
    EXPECT_FALSE(doc.InsertString(longText.c_str(), FALSE));
    WeftFailAllocation(0, false);
    EXPECT_EQ(Text(), "Dear Sir");
    // ReplaceSelectionOnce reports the shortage and InsertString must see that it did.
    EXPECT_EQ(doc.messages, std::vector<int>{PENMARK_MSG_NOMEMORY}) << "one message, not two";
    EXPECT_EQ(Check(), "");
}

TEST_F(EditingOperations, AnInsertedLineEndOrNewPageScrollsToTheCaret) {
    SetText("ab");
    // With the caret hidden, and no spelling check running, the replacement would neither scroll
    // nor mark a redraw as pending.
    doc.caretShown = 1;
    Select(2, 2);
    ASSERT_TRUE(doc.ReplaceSelection(1, "c", UNDO_TYPING, TRUE));
    EXPECT_EQ(doc.scrolls, 0);
    EXPECT_EQ(doc.redrawPending, 1) << "the caret timer scrolls later";
    EXPECT_EQ(doc.reflows, 1);
    ASSERT_TRUE(doc.ReplaceSelection(1, "\r", UNDO_TYPING, TRUE));
    EXPECT_EQ(doc.scrolls, 1);
    // Scrolling and layout both depend on the redraw argument, so the count stays at the two
    // layouts of the calls before.
    ASSERT_TRUE(doc.ReplaceSelection(1, "d", UNDO_TYPING, FALSE));
    EXPECT_EQ(doc.reflows, 2) << "no layout without redraw";
}

TEST_F(EditingOperations, FindSearchesFromTheSelectionAndWrapsOnce) {
    struct Case {
        const char* what;
        const char* text;
        int32_t selEnd;
        const char* find;
        BOOL wholeWord, matchCase;
        int32_t found;  // -1: none
    };
    // "wraps to the start" has the caret inside the only match, which must still be found. In
    // "whole word wrapping" the "cat" within "concat" is refused after the caret, so the search
    // goes back to 0.
    const Case cases[] = {
        {"from the caret", "cat cat cat", 1, "cat", FALSE, FALSE, 4},
        {"at the caret", "cat cat cat", 4, "cat", FALSE, FALSE, 4},
        {"wraps to the start", "cat dog", 2, "cat", FALSE, FALSE, 0},
        {"from the start at the end", "cat dog", 7, "cat", FALSE, FALSE, 0},
        {"case folded", "A Cat", 0, "cAT", FALSE, FALSE, 2},
        {"match case", "A Cat cat", 0, "cat", FALSE, TRUE, 6},
        {"match case misses", "A Cat", 0, "cat", FALSE, TRUE, -1},
        {"whole word skips a longer word", "concat cat", 0, "cat", TRUE, FALSE, 7},
        {"whole word inside only", "concatenate", 0, "cat", TRUE, FALSE, -1},
        {"whole word at the end of the text", "the cat", 0, "cat", TRUE, FALSE, 4},
        {"whole word wrapping", "cat concat", 5, "cat", TRUE, FALSE, 0},
        {"an apostrophe is a word character", "cat's cat", 0, "cat", TRUE, FALSE, 6},
        {"punctuation is a boundary", "(cat)", 0, "cat", TRUE, FALSE, 1},
        {"empty text", "", 0, "cat", FALSE, FALSE, -1},
        {"empty search", "cat", 0, "", FALSE, FALSE, -1},
        {"longer than the text", "ca", 0, "cat", FALSE, FALSE, -1},
    };
    for (const Case& c : cases) {
        SetText(c.text);
        Select(c.selEnd, c.selEnd);
        const BOOL found = doc.FindText(c.find, c.wholeWord, c.matchCase, FALSE);
        EXPECT_EQ(found != FALSE, c.found >= 0) << c.what;
        if (c.found >= 0) {
            EXPECT_EQ(Selection(), std::make_pair(c.found, c.found + static_cast<int32_t>(std::strlen(c.find))))
                << c.what;
        } else {
            // A failed search must not collapse or move what the user had selected.
            EXPECT_EQ(Selection(), std::make_pair(c.selEnd, c.selEnd)) << c.what << ": selection left alone";
        }
    }
    EXPECT_TRUE(doc.paramMessages.empty()) << "a quiet search tells nothing";
}

TEST_F(EditingOperations, FindFindsAMatchFarAwayAndAcrossChunks) {
    // The replacements below keep the length at 100000, so the offsets in this test stay exact.
    std::string text(100000, 'x');
    text.replace(70000, 6, "needle");
    text.replace(2045, 6, "Needle");  // across the first chunk boundary
    SetText(text);
    // From 3000 the first eight windows cover 65280 starts and end at 68280, so the match at 70000
    // comes up only in the ninth.
    Select(3000, 3000);
    // Both passes run and refuse it, because an "x" stands on each side. The caret stays at 3000
    // for the next search.
    ASSERT_TRUE(doc.FindText("needle", TRUE, TRUE, FALSE) == FALSE) << "inside a longer word";
    ASSERT_TRUE(doc.FindText("needle", FALSE, TRUE, FALSE));
    EXPECT_EQ(Selection(), std::make_pair(70000, 70006));
    // The selection now ends at 70006 and no match follows, so only the wrapped pass can reach the
    // capitalised word.
    ASSERT_TRUE(doc.FindText("needle", FALSE, FALSE, FALSE));
    EXPECT_EQ(Selection(), std::make_pair(2045, 2051)) << "wrapped, case folded";
}

TEST_F(EditingOperations, AnInteractiveSearchThatFindsNothingSaysSo) {
    SetText("Dear Sir");
    EXPECT_FALSE(doc.FindText("Madam", FALSE, FALSE, TRUE));
    ASSERT_EQ(doc.paramMessages.size(), 1u);
    // The message must carry the text as the caller gave it, not the lower-cased copy used for
    // searching.
    EXPECT_EQ(doc.paramMessages[0], std::make_pair(PENMARK_MSG_NOTFOUND, std::string("Madam")));
    EXPECT_TRUE(doc.FindText("sir", FALSE, FALSE, TRUE));
    EXPECT_EQ(doc.paramMessages.size(), 1u);
    EXPECT_EQ(WeftGetCursor(), WEFT_CURSOR_ARROW) << "the wait cursor goes again";
}

TEST_F(EditingOperations, ReplaceAllReplacesEachMatchOnceAndEnds) {
    struct Case {
        const char* what;
        const char* text;
        int32_t selEnd;
        const char* find;
        const char* replacement;
        BOOL wholeWord;
        const char* expected;
        int32_t count;
    };
    // Replacements that contain the search text would never end if searched again. "doubling a
    // letter" replaces at 0, goes on from 2, and finds its second match at 5 in the grown text. In
    // "to nothing" the last "one" has no space after it and stays.
    const Case cases[] = {
        {"doubling a letter", "a b a", 0, "a", "aa", TRUE, "aa b aa", 2},
        {"doubling, not whole word", "a b a", 0, "a", "aa", FALSE, "aa b aa", 2},
        {"the search text inside the replacement", "a a", 0, "a", "xa", FALSE, "xa xa", 2},
        {"the search text at the end of the replacement", "a a", 0, "a", "bab", FALSE, "bab bab", 2},
        {"from the middle, wrapping", "a b a b a", 4, "a", "cc", FALSE, "cc b cc b cc", 3},
        {"no match over where it began", "aaaa", 1, "aa", "b", FALSE, "aba", 1},
        {"shrinking", "one two one", 0, "one", "1", TRUE, "1 two 1", 2},
        {"to nothing", "one two one", 0, "one ", "", FALSE, "two one", 1},
        {"case folded", "Cat cat CAT", 0, "cat", "dog", FALSE, "dog dog dog", 3},
        {"none", "Dear Sir", 0, "Madam", "x", FALSE, "Dear Sir", 0},
    };
    for (const Case& c : cases) {
        SetText(c.text);
        Select(c.selEnd, c.selEnd);
        doc.paramMessages.clear();
        EXPECT_EQ(doc.ReplaceAll(c.find, c.wholeWord, FALSE, c.replacement), c.count) << c.what;
        EXPECT_EQ(Text(), c.expected) << c.what;
        // Exactly one message is expected with or without a match: the number replaced, or the
        // text not found.
        ASSERT_EQ(doc.paramMessages.size(), 1u) << c.what;
        if (c.count > 0) {
            EXPECT_EQ(doc.paramMessages[0], std::make_pair(PENMARK_MSG_REPLACED, std::to_string(c.count))) << c.what;
        } else {
            EXPECT_EQ(doc.paramMessages[0], std::make_pair(PENMARK_MSG_NOTFOUND, std::string(c.find))) << c.what;
        }
        // The caret has no width after a replacement, and it had none before the search either, so
        // this holds for the case without a match too.
        EXPECT_EQ(Body()->selStart, Body()->selEnd) << c.what << ": collapsed";
        EXPECT_EQ(Check(), "") << c.what;
    }
}

TEST_F(EditingOperations, ReplaceAllOfManyMatchesAgreesWithAStringReplaceAll) {
    std::string text;
    // Every seventh item is capitalised and must be passed over, since the search matches case.
    // That leaves 17142 of 20000 to replace, and the text grows from 62858 to 80000 characters.
    for (int i = 0; i < 20000; ++i) text += (i % 7 == 0) ? "Ab, " : "ab ";
    SetText(text);
    const int32_t count = doc.ReplaceAll("ab", FALSE, TRUE, "xyz");
    std::string expected = text;
    int32_t hits = 0;
    // Steps over each replacement as ReplaceAll does, which makes the plain string loop a fair
    // reference for both the text and the count.
    for (size_t at = 0; (at = expected.find("ab", at)) != std::string::npos; at += 3, ++hits) {
        expected.replace(at, 2, "xyz");
    }
    EXPECT_EQ(count, hits);
    EXPECT_EQ(Text(), expected);
    EXPECT_EQ(Check(), "");
}

TEST_F(EditingOperations, ReplaceAllLeavesNoUndoableActionBehind) {
    UseUndoDocument();
    SetText("one two one");
    Select(4, 7);
    Type("X");  // replaces "two" and parks it
    // Confirms that there is an action to lose; without it the checks after ReplaceAll would prove
    // nothing.
    ASSERT_EQ(CPenmarkEngine::UndoRecord().kind, UNDO_TYPING);
    ASSERT_EQ(Text(undoDoc), "two");
    Select(0, 0);
    // The typed "X" moves from 4 to 6 when the first "one" becomes "three", so an undo with the
    // old offset would hit the wrong character.
    ASSERT_EQ(doc.ReplaceAll("one", TRUE, FALSE, "three"), 2);
    EXPECT_EQ(Text(), "three X three");
    const PenmarkUndoRecord& r = CPenmarkEngine::UndoRecord();
    EXPECT_EQ(r.kind, UNDO_NONE) << "the typing action's offsets no longer fit";
    EXPECT_EQ(r.typedCount, 0);
    EXPECT_EQ(Text(undoDoc), "") << "nothing left to put back";

    // With nothing replaced the earlier action stays.
    Type("Y");
    ASSERT_EQ(CPenmarkEngine::UndoRecord().kind, UNDO_TYPING);
    // A run without a match leaves the text alone, so the recorded offsets still fit and the
    // action must remain.
    EXPECT_EQ(doc.ReplaceAll("four", TRUE, FALSE, "five"), 0);
    EXPECT_EQ(CPenmarkEngine::UndoRecord().kind, UNDO_TYPING);
    EXPECT_EQ(Check(), "");
}

TEST_F(EditingOperations, PlainTextIsHeaderBodyAndFooterWithLineEndsAsCrLf) {
    // Holds each of the three line end codes once, so the result must show three separate CR LF
    // pairs.
    const char body[] = {'a', 9, 'b', 11, 'c', 12, 'd', 13, 0, 'e', 3, 'f'};
    SetText(std::string(body, sizeof body));
    const uint32_t pixel = 0xFF000000u;
    ASSERT_TRUE(doc.InsertPicture(Body(), 8, WeftNewGraphic(10, 10, &pixel, 1, 1, "p")));
    doc.header = doc.NewTextBlock();
    ASSERT_NE(doc.header, nullptr);
    {
        CHandleLock<TextBlock> header(doc.header);
        ASSERT_TRUE(doc.InsertText(header.Get(), 0, 4, "Head"));
    }
    // This block stays empty and must add nothing, not even a line end, after the body.
    doc.footer = doc.NewTextBlock();
    ASSERT_NE(doc.footer, nullptr);
    std::string plain;
    ASSERT_TRUE(doc.GetPlainText(&plain, FALSE));
    EXPECT_EQ(plain, "Heada\tb\r\nc\r\nd\r\n e1f") << "a picture as a space, the page number of page 1";

    Select(2, 5);
    ASSERT_TRUE(doc.GetPlainText(&plain, TRUE));
    // One stored character between "b" and "c" becomes two in the result. The header is absent
    // because only the active block is read for a selection.
    EXPECT_EQ(plain, "b\r\nc");
    EXPECT_EQ(Check(), "");
}

}  // namespace
}  // namespace penmark_testing
