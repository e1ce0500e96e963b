#pragma once
// What the editing, undo and clipboard files share inside the engine.
#include <string>

#include "penmark_engine/engine.h"

// The clipboard's system text of a range: fields as a space, 11, 12 and 13
// as CR LF, pictures dropped. FALSE when memory runs out.
BOOL PenmarkClipboardText(CPenmarkEngine& doc, TextBlock* block, int32_t from, int32_t to, std::string* out);
// A closing document is no longer the Clipboard Document.
void PenmarkForgetClipboardDocument(CPenmarkEngine* doc);
