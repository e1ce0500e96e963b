#pragma once
// The word processor's spelling dialog: veneer's dialog with the document's
// active block as its text source.
#include "outside/veneer/veneer.h"
#include "penmark_engine/engine.h"

class CPenmarkSpellDialog : public CVeneerSpellDialog {
public:
    explicit CPenmarkSpellDialog(CPenmarkEngine* doc);
    ~CPenmarkSpellDialog() override;
    // The next word of the active block (at most 64 characters) from *position to `end`.
    BOOL GetNextWord(int32_t* position, int32_t end, char* word) override;
    // The questioned word, which is the selection, replaced as one undoable insertion.
    BOOL ReplaceWord(const char* text) override;
    // Selects position .. position + length in the active block.
    void SelectWord(int32_t position, int32_t length) override;

private:
    CPenmarkEngine* m_pDoc;
};
