// The spelling dialog over a text source of its own: Hunspell's real
// dictionary finds the misspelt words and suggests real words; the script's
// answers ignore, change or close.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/veneer/veneer.h"
#include "testkit/temp_dir.h"
#include "win32/user.h"

namespace {

// Words are what lies between blanks; a change replaces the selection.
class StringSource : public CVeneerSpellDialog {
public:
    explicit StringSource(std::string text) : CVeneerSpellDialog(nullptr, 0), text(std::move(text)) {}
    // An end of 0 means no limit. A word that begins before the end is handed over whole even if
    // it runs past it, and the cap of 64 characters keeps it well inside the dialog's buffer.
    BOOL GetNextWord(int32_t* position, int32_t end, char* word) override {
        int32_t at = *position;
        auto length = static_cast<int32_t>(text.size());
        while (at < length && at != end && text[static_cast<size_t>(at)] == ' ') ++at;
        if (at >= length || (end != 0 && at == end)) return FALSE;
        *position = at;
        int32_t n = 0;
        while (at < length && text[static_cast<size_t>(at)] != ' ' && n < 64)
            word[n++] = text[static_cast<size_t>(at++)];
        word[n] = '\0';
        return TRUE;
    }
    // Relies on SelectWord having been called for the same word just before.
    BOOL ReplaceWord(const char* replacement) override {
        text.replace(static_cast<size_t>(selStart), static_cast<size_t>(selLength), replacement);
        return TRUE;
    }
    void SelectWord(int32_t position, int32_t length) override {
        selStart = position;
        selLength = length;
        // Copied at the moment of selection, so it shows the word before a change.
        selections.push_back(text.substr(static_cast<size_t>(position), static_cast<size_t>(length)));
    }
    std::string text;
    int32_t selStart = 0, selLength = 0;
    std::vector<std::string> selections;
};

// Dictionary folder and script are shared by the whole process, so they are reset before and after
// each test; a leftover answer would otherwise reach the next dialog.
class SpellDialog : public ::testing::Test {
protected:
    void SetUp() override {
        VeneerSetDictionary(nullptr);
        VeneerClearSpellScript();
        ASSERT_TRUE(g_veneerSpellAvailable) << "hunspell-en-us is installed by scripts/install-deps";
    }
    void TearDown() override {
        VeneerClearSpellScript();
        VeneerSetDictionary(nullptr);
    }
};

TEST_F(SpellDialog, AMisspeltWordIsQuestionedWithRealSuggestionsAndChanged) {
    StringSource source("The quick brwon fox, recieved.");
    source.SetRange(0, 0);
    ASSERT_TRUE(source.Init());
    VeneerScriptSpellDialog(VENEER_SPELL_CHANGE);  // the first suggestion
    VeneerScriptSpellDialog(VENEER_SPELL_CHANGE, "received");
    EXPECT_EQ(source.DoModal(), IDOK);
    ASSERT_EQ(source.Questions().size(), 2u);
    const VeneerQuestion& first = source.Questions()[0];
    EXPECT_EQ(first.word, "brwon");
    const std::vector<std::string>& s = first.suggestions;
    EXPECT_NE(std::find(s.begin(), s.end(), "brown"), s.end()) << "a real suggestion";
    EXPECT_EQ(source.Questions()[1].handed, "recieved.") << "handed with its full stop";
    EXPECT_EQ(source.Questions()[1].word, "recieved") << "checked without it";
    EXPECT_EQ(source.selections, (std::vector<std::string>{"brwon", "recieved"}));
    // The first suggestion is taken from the recorded question, so the test does not depend on how
    // the dictionary ranks its words.
    EXPECT_EQ(source.text, "The quick " + s.front() + " fox, received.");
    // Holds only if the position follows a change in length; the last word was handed over with
    // its full stop, so the check ends at the text's end.
    EXPECT_EQ(source.Position(), static_cast<int32_t>(source.text.size()));
    source.Terminate();
}

TEST_F(SpellDialog, AnswersIgnoreIgnoreAllAndCancel) {
    StringSource source("zqxw fine zqxw blorft zqxw mispeled");
    source.SetRange(0, 0);
    ASSERT_TRUE(source.Init());
    // Covers the later "zqxw" words as well, so the second answer goes to "blorft".
    VeneerScriptSpellDialog(VENEER_SPELL_IGNORE_ALL);
    VeneerScriptSpellDialog(VENEER_SPELL_IGNORE);
    // No answer left for "mispeled": the dialog closes there.
    EXPECT_EQ(source.DoModal(), IDCANCEL);
    EXPECT_EQ(source.selections, (std::vector<std::string>{"zqxw", "blorft", "mispeled"}));
    // The words before it take 5 + 5 + 5 + 7 + 5 = 27 characters with their blanks.
    EXPECT_EQ(source.Position(), 27) << "where it was closed";
    EXPECT_EQ(source.text, "zqxw fine zqxw blorft zqxw mispeled");
}

TEST_F(SpellDialog, ARangeEndsTheCheckAndNumbersAreNoWords) {
    StringSource source("wrnog 1234 (fine) wrnog");
    // Position 6 is the "1" of the number and 18 the start of the second "wrnog", so both misspelt
    // words lie outside.
    source.SetRange(6, 18);
    ASSERT_TRUE(source.Init());
    // No answers are scripted, so a question would have closed the dialog with IDCANCEL.
    EXPECT_EQ(source.DoModal(), IDOK);
    EXPECT_TRUE(source.Questions().empty()) << "only the range, with a number and a word in parentheses";
}

TEST_F(SpellDialog, WithoutADictionaryNothingStarts) {
    testkit::TempDir empty;
    EXPECT_FALSE(VeneerSetDictionary(empty.path().string().c_str()));
    EXPECT_FALSE(g_veneerSpellAvailable);
    StringSource source("anything");
    EXPECT_FALSE(source.Init());
    // Init left no checker behind, so the dialog closes before asking for a word.
    EXPECT_EQ(source.DoModal(), IDCANCEL);
    EXPECT_TRUE(VeneerSetDictionary(nullptr));
}

}  // namespace
