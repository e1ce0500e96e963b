// Character classes and the text of fields.
#include "penmark_engine/engine.h"
#include "weft_adapter.h"

BOOL CPenmarkEngine::IsWordSeparator(unsigned char c) {
    return c <= CH_FIELD_LONGDATE || c == CH_TAB || c == ' ' || (c >= CH_LINEBREAK && c <= CH_PARAGRAPH) || c == '(' ||
           c == ')';
}

BOOL CPenmarkEngine::IsWordChar(unsigned char c) { return penmark_engine::IsAlphanumeric1252(c) || c == '\''; }

void CPenmarkEngine::FormatField(unsigned char code, int32_t pageIndex, std::string* out) {
    out->clear();
    WeftDateTime now;
    switch (code) {
        case CH_FIELD_DATE:
            penmark_engine::CurrentDateTime(&now);
            *out = penmark_engine::ShortDateText(now);
            break;
        case CH_FIELD_LONGDATE:
            penmark_engine::CurrentDateTime(&now);
            *out = penmark_engine::LongDateText(now);
            break;
        case CH_FIELD_TIME:
            penmark_engine::CurrentDateTime(&now);
            *out = penmark_engine::TimeText(now);
            break;
        case CH_FIELD_PAGE: *out = std::to_string(static_cast<int64_t>(pageIndex) + 1); break;
        default: break;
    }
}
