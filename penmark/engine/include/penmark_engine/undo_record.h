#pragma once
// The application's one undoable action: what it was, where, and what it
// parked or captured so that it can be undone and redone.
#include <cstdint>

#include "penmark_engine/content.h"
#include "penmark_engine/editing.h"

class CPenmarkEngine;

struct PenmarkParagraphSnapshotEntry {
    ParagraphFormat format;
    int32_t start, end;
};

struct PenmarkCharSnapshotEntry {
    CharFormat format;
    int32_t start, end;
};

struct PenmarkUndoRecord {
    int16_t kind = UNDO_NONE;
    int32_t undone = 0;  // the action is undone: the command now redoes
    CPenmarkEngine* document = nullptr;
    HGLOBAL block = nullptr;  // the document's active block when the action began
    int32_t chained = 1;      // set: the next typing or deletion starts a new action
    int32_t selStart = 0, selEnd = 0;
    uint32_t caretAtNextLine = 0;
    int32_t typedCount = 0;
    int32_t lastInsertCount = 0;
    int32_t deletedCount = 0;  // characters parked at the start of the Undo Document's body
    HGLOBAL typedText = nullptr;
    HGLOBAL paragraphSnapshot = nullptr;  // PenmarkParagraphSnapshotEntry[]
    int32_t paragraphSnapshotCount = 0;
    HGLOBAL charSnapshot = nullptr;  // PenmarkCharSnapshotEntry[]
    int32_t charSnapshotCount = 0;
    CharFormat savedTypingFormat{};
    WeftRect savedMargins{};
    int32_t savedTitlePage = 0;  // DOCFLAG_TITLEPAGE or 0
};
