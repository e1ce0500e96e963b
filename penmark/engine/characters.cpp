// Character classes and the text of fields.
#include "penmark_engine/engine.h"

// This is not the opposite of IsWordChar: a comma belongs to neither class, while an apostrophe
// counts as part of a word.
BOOL CPenmarkEngine::IsWordSeparator(unsigned char c) {
    return c <= CH_FIELD_LONGDATE || c == CH_TAB || c == ' ' || (c >= CH_LINEBREAK && c <= CH_PARAGRAPH) || c == '(' ||
           c == ')';
}

BOOL CPenmarkEngine::IsWordChar(unsigned char c) { return WeftIsAlphaNum(c) || c == '\''; }

// The output is cleared first, so a code that is no field yields an empty string.
void CPenmarkEngine::FormatField(unsigned char code, int32_t pageIndex, std::string* out) {
    out->clear();
    char text[WEFT_STRING_SIZE];
    switch (code) {
        case CH_FIELD_DATE:
            WeftGetCurrentLocalDateString(0, text, sizeof text);
            *out = text;
            break;
        case CH_FIELD_LONGDATE:
            WeftGetCurrentLocalDateString(1, text, sizeof text);
            *out = text;
            break;
        case CH_FIELD_TIME:
            WeftGetCurrentLocalTimeString(text, sizeof text);
            *out = text;
            break;
        // Page indexes start at 0, so index 0 prints "1"; widening before the addition keeps
        // INT32_MAX from overflowing.
        case CH_FIELD_PAGE: *out = std::to_string(static_cast<int64_t>(pageIndex) + 1); break;
        default: break;
    }
}
