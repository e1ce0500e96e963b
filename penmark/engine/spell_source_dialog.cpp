// The spelling dialog's text source: the document's active block.
#include <cstring>

#include "penmark_engine/spell_dialog.h"

namespace {

constexpr int kWordBuffer = 256;  // what FindNextWord fills
constexpr int kLongestWord = 64;

}  // namespace

CPenmarkSpellDialog::CPenmarkSpellDialog(CPenmarkEngine* doc) : CVeneerSpellDialog(nullptr, 0), m_pDoc(doc) {}

CPenmarkSpellDialog::~CPenmarkSpellDialog() = default;

BOOL CPenmarkSpellDialog::GetNextWord(int32_t* position, int32_t end, char* word) {
    char buffer[kWordBuffer];
    if (!m_pDoc->FindNextWord(position, end, buffer)) return FALSE;
    // The word is cut to 64 characters, so the copy writes at most 65 bytes with its terminator,
    // and the caller's buffer must hold that many.
    buffer[kLongestWord] = '\0';
    std::strcpy(word, buffer);
    return TRUE;
}

BOOL CPenmarkSpellDialog::ReplaceWord(const char* text) {
    return m_pDoc->ReplaceSpelledWord(text, static_cast<int32_t>(std::strlen(text)));
}

// The checker gives a start and a length, the engine takes a start and an end: 4 and 4 select from
// 4 to 8.
void CPenmarkSpellDialog::SelectWord(int32_t position, int32_t length) {
    m_pDoc->SelectSpelledWord(position, position + length);
}
