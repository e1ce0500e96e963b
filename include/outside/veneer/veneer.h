#pragma once
// veneer, the maker's interface library, as far as the word processor uses
// it: the shared spelling dialog, which checks words with Hunspell and asks
// its derived class, the text source, for the words and their replacement.
#include <cstdint>
#include <string>
#include <vector>

#include "win32/win32.h"

// Nonzero when the dictionary of the current folder is there, so spelling can run.
extern BOOL g_veneerSpellAvailable;

// The folder of the dictionaries ("en_US.aff" and "en_US.dic"); null: the
// system's, /usr/share/hunspell. Answers g_veneerSpellAvailable, which it sets.
BOOL VeneerSetDictionary(const char* folder);

// The dialog is headless: each questioned word takes the next answer given to
// VeneerScriptSpellDialog; with none left the dialog closes, as Cancel does.
inline constexpr int VENEER_SPELL_IGNORE = 1;      // leave this one
inline constexpr int VENEER_SPELL_IGNORE_ALL = 2;  // leave it wherever it comes again in this check
inline constexpr int VENEER_SPELL_CHANGE = 3;      // replace by the text given, or the first suggestion
inline constexpr int VENEER_SPELL_CANCEL = 4;
void VeneerScriptSpellDialog(int answer, const char* text = nullptr);
void VeneerClearSpellScript();

// A word the dialog questioned: as the text source handed it, the part it
// checked (without the punctuation around it), and the checker's suggestions.
struct VeneerQuestion {
    std::string handed;
    std::string word;
    std::vector<std::string> suggestions;
};

class CVeneerSpellDialog {
public:
    CVeneerSpellDialog(HWND parent, UINT flags);
    virtual ~CVeneerSpellDialog();
    CVeneerSpellDialog(const CVeneerSpellDialog&) = delete;
    CVeneerSpellDialog& operator=(const CVeneerSpellDialog&) = delete;

    // The text the check covers: from `start` to `end` (0: to the end of the text).
    void SetRange(int32_t start, int32_t end);
    // Opens the dictionary; nonzero when the check can start.
    BOOL Init();
    // Checks the range: each misspelt word is selected (SelectWord) and the
    // answer taken; a change goes into the text through ReplaceWord. IDOK when
    // the range was checked through, IDCANCEL when it was closed early.
    virtual INT_PTR DoModal();
    // Closes the dictionary.
    void Terminate();
    // Where the check ended: after the last word it looked at.
    int32_t Position() const { return m_position; }
    const std::vector<VeneerQuestion>& Questions() const { return m_questions; }

    // The text source: the next word from *position to `end` (at most 64
    // characters and a NUL into `word`, 256 bytes) with *position set to its
    // start; the questioned word's replacement; a word selected in the text.
    virtual BOOL GetNextWord(int32_t* position, int32_t end, char* word) = 0;
    virtual BOOL ReplaceWord(const char* text) = 0;
    virtual void SelectWord(int32_t position, int32_t length) = 0;

private:
    struct Checker;
    Checker* m_checker = nullptr;
    int32_t m_start = 0;
    int32_t m_end = 0;
    int32_t m_position = 0;
    std::vector<VeneerQuestion> m_questions;
};
