// The spelling source: words of the active block as the checker gets them,
// and a check with Hunspell's dictionary over the body, the header and the
// footer that finds the misspelt word, selects it and puts in a real suggestion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "penmark_engine/spell_dialog.h"
#include "test_engine_fixture.h"
#include "win32/user.h"

namespace {

using penmark_testing::EngineTest;

// The dictionary and the scripted dialog answers are reset around each test, so that no test sees
// an answer left by another.
class SpellSource : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        VeneerSetDictionary(nullptr);
        VeneerClearSpellScript();
    }
    void TearDown() override {
        VeneerClearSpellScript();
        EngineTest::TearDown();
    }
    // The words FindNextWord hands over from `position` to `end`.
    std::vector<std::string> Words(int32_t position, int32_t end) {
        std::vector<std::string> words;
        char buffer[256];
        // The limit of 20 words ends the loop even if the walk should go round without stopping.
        while (words.size() < 20 && doc.FindNextWord(&position, end, buffer)) {
            words.emplace_back(buffer);
            // FindNextWord leaves the position at the start of the word, so the caller steps over
            // it by its length; without this the same word would come again.
            position += static_cast<int32_t>(words.back().size());
        }
        return words;
    }
    std::string BlockText(HGLOBAL handle) {
        CHandleLock<TextBlock> block(handle);
        return penmark_testing::BlockText(doc, block.Get());
    }
};

TEST_F(SpellSource, WordsAreHandedOverBetweenSeparators) {
    char buffer[256];
    int32_t position = 0;
    EXPECT_FALSE(doc.FindNextWord(&position, 0, buffer)) << "an empty block";

    // The w's start at 30, after the paragraph end at 29. The 70 of them exceed the longest word,
    // so they arrive as 64 and then 6.
    Append(std::string("Dear Sir, (please)\tread\x01this.\r") + std::string(70, 'w'));
    EXPECT_EQ(Words(0, 0), (std::vector<std::string>{"Dear", "Sir,", "please", "read", "this.", std::string(64, 'w'),
                                                     std::string(6, 'w')}))
        << "a comma stays with its word, parentheses and fields separate, 64 characters at most";

    // From the middle with an end: on to the end of the text, then from the start up to the end.
    EXPECT_EQ(Words(30, 8), (std::vector<std::string>{std::string(64, 'w'), std::string(6, 'w'), "Dear", "Sir"}));
    // The walk starts on the parenthesis at 10, which is skipped; "read" starts at 19, so an end
    // of 21 leaves two letters of it.
    EXPECT_EQ(Words(10, 21), (std::vector<std::string>{"please", "re"})) << "a word ends at the end";
    position = 12;
    ASSERT_TRUE(doc.FindNextWord(&position, 0, buffer));
    EXPECT_EQ(position, 12);
    EXPECT_STREQ(buffer, "lease") << "a word starts where the walk does";
}

TEST_F(SpellSource, ACheckFindsReplacesAndSelectsInEveryBlock) {
    ASSERT_TRUE(g_veneerSpellAvailable) << "hunspell-en-us is installed by scripts/install-deps";
    Append("Our meeting is tomorow, at noon.");
    CharFormat bold = Bold();
    // The bold range is exactly "tomorow", from 15 up to 22, so the comma at 22 stays plain.
    ASSERT_TRUE(doc.ApplyCharAttribute(Body(), 15, 22, CHAR_STYLE, &bold, STYLEMODE_ADD, FALSE));
    doc.header = doc.NewTextBlock();
    doc.footer = doc.NewTextBlock();
    ASSERT_NE(doc.header, nullptr);
    ASSERT_NE(doc.footer, nullptr);
    {
        CHandleLock<TextBlock> header(doc.header);
        ASSERT_TRUE(doc.InsertText(header.Get(), 0, 13, "Quartely news"));
        CHandleLock<TextBlock> footer(doc.footer);
        ASSERT_TRUE(doc.InsertText(footer.Get(), 0, 11, "Page (fotr)"));
    }
    struct Case {
        HGLOBAL block;
        const char* misspelt;
        const char* suggestion;
        const char* after;
    } cases[] = {
        {doc.body, "tomorow", "tomorrow", "Our meeting is tomorrow, at noon."},
        {doc.header, "Quartely", "Quarterly", "Quarterly news"},
        {doc.footer, "fotr", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // FindNextWord reads the active block, so switching it sends the same dialog code through
        // the body, the header and the footer.
        doc.active = c.block;
        int32_t length;
        {
            CHandleLock<TextBlock> block(c.block);
            length = block->length;
        }
        doc.undoKinds.clear();
        CPenmarkSpellDialog dialog(&doc);
        // The range covers the whole block, with its length read beforehand under a lock that has
        // ended by now.
        dialog.SetRange(0, length);
        ASSERT_TRUE(dialog.Init());
        if (c.suggestion) VeneerScriptSpellDialog(VENEER_SPELL_CHANGE, c.suggestion);
        // No answer for the footer's word: the dialog closes with it selected.
        EXPECT_EQ(dialog.DoModal(), c.suggestion ? IDOK : IDCANCEL) << c.misspelt;
        ASSERT_EQ(dialog.Questions().size(), 1u) << c.misspelt;
        // The body's word is handed over with its comma, yet the question must hold the bare word,
        // or the replacement would swallow the comma.
        EXPECT_EQ(dialog.Questions()[0].word, c.misspelt);
        const std::vector<std::string>& suggestions = dialog.Questions()[0].suggestions;
        EXPECT_FALSE(suggestions.empty()) << c.misspelt;
        if (c.suggestion) {
            EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), c.suggestion), suggestions.end())
                << c.misspelt << ": the dictionary's own suggestion";
            EXPECT_EQ(BlockText(c.block), c.after);
            EXPECT_EQ(doc.undoKinds, std::vector<int>{7}) << "one undoable insertion";
            if (c.block == doc.body) {
                EXPECT_EQ(CharFormatAt(15).style, STYLE_BOLD) << "the replacement keeps the word's format";
                // The replacement is one letter longer, so it fills 15 to 22 and the comma moves
                // from 22 to 23.
                EXPECT_EQ(CharFormatAt(22).style, STYLE_BOLD);
                EXPECT_EQ(CharFormatAt(23).style, 0) << "the comma keeps its own";
            }
        } else {
            CHandleLock<TextBlock> block(c.block);
            // In "Page (fotr)" the opening parenthesis is at 5, so the word runs from 6 up to 10.
            EXPECT_EQ(block->selStart, 6);
            EXPECT_EQ(block->selEnd, 10) << "the word without its parentheses";
            EXPECT_TRUE(doc.undoKinds.empty());
        }
        dialog.Terminate();
        EXPECT_EQ(Check(), "");
    }
}

TEST_F(SpellSource, AReplacementWithoutMemoryLeavesTheWord) {
    Append("one wrod two");
    CPenmarkSpellDialog dialog(&doc);
    dialog.SelectWord(4, 4);
    EXPECT_EQ(Body()->selStart, 4);
    EXPECT_EQ(Body()->selEnd, 8);
    WeftFailAllocation(1, true);
    // 3000 characters can't fit in one 2048-byte chunk, so the insertion has to ask for memory and
    // meets the forced failure.
    EXPECT_FALSE(dialog.ReplaceWord(std::string(3000, 'x').c_str()));
    WeftFailAllocation(0, false);
    EXPECT_EQ(Text(), "one wrod two");
    EXPECT_EQ(doc.messages, std::vector<int>{PENMARK_MSG_NOMEMORY});
    // The selection must have survived the failure, because this second replacement relies on it
    // to hit the same word.
    EXPECT_TRUE(dialog.ReplaceWord("word"));
    EXPECT_EQ(Text(), "one word two");
    EXPECT_EQ(Body()->selStart, 8) << "the caret after the replacement";
    EXPECT_EQ(Check(), "");
}

}  // namespace
