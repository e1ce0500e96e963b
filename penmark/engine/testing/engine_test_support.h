#pragma once
// What every engine test shares: the invariant checker, the text of a block,
// and an engine that records what its hooks were told.
#include <string>
#include <vector>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace penmark_testing {

// Empty when the content holds together, else the first fault found: chunk
// sizes (at most 2048, none empty but the first), chunk, paragraph-run and
// character-run sums equal to the length, run indexes inside the tables,
// only the last run empty, neighbouring runs on different records, paragraph
// runs ending at paragraph ends, every record's use count equal to the runs
// naming it in body, header and footer, one picture entry per CH_PICTURE
// character, and the look-up hints.
std::string CheckEngineInvariants(CPenmarkEngine& doc);
std::string CheckBlock(CPenmarkEngine& doc, TextBlock* block);

std::string BlockText(CPenmarkEngine& doc, TextBlock* block);
std::vector<int32_t> ChunkSizes(TextBlock* block);
std::vector<FormatRun> Runs(TextBlock* block, bool paragraphs);
std::vector<int32_t> UseCounts(CPenmarkEngine& doc, bool paragraphs);
// The character or paragraph format of the run holding `position` of `block`.
CharFormat CharFormatOfRunAt(CPenmarkEngine& doc, TextBlock* block, int32_t position);
ParagraphFormat ParagraphFormatOfRunAt(CPenmarkEngine& doc, TextBlock* block, int32_t position);

// A byte-for-byte picture of the content (text, runs, pictures, tables), to
// show that a failed operation changed nothing.
std::string ContentImage(CPenmarkEngine& doc);

// For fuzz targets: a folder of the run's own in the temp folder, made at the
// first call and removed at exit, with the toolkit's session in its
// "session" folder (COMPANION_SESSION names it; "C:\\" is that folder).
const std::string& FuzzRunFolder();

class CRecordingEngine : public CPenmarkEngine {
public:
    int modified = 0;
    int typingFormatChanges = 0;
    std::vector<int> messages;
    std::vector<int> undoKinds;
    bool refuseUndo = false;
    struct Shift {
        int32_t position, count;
    };
    std::vector<Shift> shifts;
    std::vector<Shift> shrinks;  // from, to - from

protected:
    void OnContentModified() override { ++modified; }
    void OnTypingFormatChanged() override { ++typingFormatChanges; }
    void ShiftLayouts(TextBlock*, int32_t position, int32_t count) override { shifts.push_back({position, count}); }
    void ShrinkLayouts(TextBlock*, int32_t from, int32_t to) override { shrinks.push_back({from, to - from}); }
    BOOL BeginUndoable(int kind) override {
        undoKinds.push_back(kind);
        return refuseUndo ? FALSE : TRUE;
    }
    void ShowMessage(int id) override { messages.push_back(id); }
};

// The body, locked for one scope.
class CBody {
public:
    explicit CBody(CPenmarkEngine& doc) : m_lock(doc.body) {}
    TextBlock* Get() const { return m_lock.Get(); }
    TextBlock* operator->() const { return m_lock.Get(); }

private:
    CHandleLock<TextBlock> m_lock;
};

}  // namespace penmark_testing
