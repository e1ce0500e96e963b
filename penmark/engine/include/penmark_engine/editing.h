#pragma once
// What the editing verbs share with their callers: the undo kinds, the
// answers of the merge-field look-up and where a merge finds a field's value.
#include <string>

#include "penmark_engine/content.h"

// Undo kinds (UNDO_PARAGRAPH and UNDO_STYLE are in content.h).
inline constexpr int UNDO_NONE = 0;  // ends any action without starting one
inline constexpr int UNDO_TYPING = 1;
inline constexpr int UNDO_DELETE = 2;
inline constexpr int UNDO_CUT = 5;
inline constexpr int UNDO_PASTE = 6;
inline constexpr int UNDO_INSERT = 7;
inline constexpr int UNDO_PAGESETUP = 8;
inline constexpr int UNDO_REPLACE = 9;

inline constexpr int PENMARK_MSG_NOTFOUND = 1075;  // the search text for &1
inline constexpr int PENMARK_MSG_REPLACED = 1076;  // the count for &1

// Merge fields: "<name>" in the text, "<<" a literal "<".
inline constexpr int PENMARK_FIELD_UNTERMINATED = 0;
inline constexpr int PENMARK_FIELD_NONE = 1;
inline constexpr int PENMARK_FIELD_FOUND = 2;
inline constexpr size_t PENMARK_FIELD_NAME_MAX = 127;  // a longer reference is plain text

// The record a merge takes field values from (the document's driver).
class CPenmarkFieldSource {
public:
    virtual ~CPenmarkFieldSource() = default;
    // FALSE when the value cannot be had; the value is outside text.
    virtual BOOL GetFieldValue(const std::string& name, std::string* value) = 0;
};
