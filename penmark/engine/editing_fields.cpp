// Merge fields: a field name between "<" and ">" in the text is replaced by
// the record's value; "<<" stands for a literal "<".
#include <algorithm>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// Positions after `at` move by `delta`; inside [at, at - delta) they end up at `at`.
void MoveSelection(TextBlock* block, int32_t at, int32_t removed, int32_t delta) {
    for (int32_t* end : {&block->selStart, &block->selEnd}) {
        if (*end >= at + removed) {
            *end += delta;
        } else if (*end > at) {
            *end = at;
        }
    }
}

}  // namespace

int CPenmarkEngine::FindFieldReference(TextBlock* block, int32_t* referenceStart, int32_t* position,
                                       std::string* name) {
    if (!block || !referenceStart || !position || !name) return PENMARK_FIELD_UNTERMINATED;
    name->clear();
    int32_t at = std::max(*position, 0);
    while (at < block->length) {
        if (CharAt(block, at) != '<') {
            ++at;
            continue;
        }
        if (at + 1 < block->length && CharAt(block, at + 1) == '<') {
            // "<<" is one literal "<": the second goes, and the search goes on after the first.
            DeleteText(block, at + 1, at + 2);
            MoveSelection(block, at + 1, 1, -1);
            ++at;
            continue;
        }
        int32_t end = at + 1;
        while (end < block->length && CharAt(block, end) != '>') ++end;
        if (end >= block->length) {
            *position = at;
            return PENMARK_FIELD_UNTERMINATED;
        }
        const int32_t length = end - at - 1;
        if (length > static_cast<int32_t>(PENMARK_FIELD_NAME_MAX)) {
            ++at;  // too long for a field name: plain text
            continue;
        }
        name->resize(static_cast<size_t>(length));
        ReadChars(block, at + 1, length, name->data());
        *referenceStart = at;
        *position = end + 1;
        return PENMARK_FIELD_FOUND;
    }
    *position = block->length;
    return PENMARK_FIELD_NONE;
}

int CPenmarkEngine::SubstituteField(CPenmarkFieldSource* source, TextBlock* block, int32_t referenceStart,
                                    int32_t* position, const std::string& name) {
    if (!source || !block || !position) return 0;
    const int32_t referenceLength = static_cast<int32_t>(name.size()) + 2;
    if (referenceStart < 0 || referenceLength > block->length - referenceStart) return 0;
    std::string value;
    if (!source->GetFieldValue(name, &value)) return 0;

    // The value keeps the format of the reference when the reference starts a run.
    bool keepFormat = false;
    CharFormat format{};
    {
        CHandleLock<FormatRun> runs(block->charRuns);
        int32_t offset;
        const int32_t i = FindRun(runs.Get(), referenceStart, block->charRunCount, &offset, &block->charHint);
        if (offset == 0) {
            GetCharFormat(runs[i].index, &format);
            keepFormat = true;
        }
    }

    int32_t inserted = 0;
    if (!value.empty()) {
        // The value goes in before the reference is taken out, so that a
        // failure leaves the text as it was. It is outside text: line ends
        // become paragraph ends and no control byte lands.
        const int32_t before = block->length;
        if (!InsertOutsideText(block, referenceStart, static_cast<int32_t>(value.size()), value.data())) return 0;
        inserted = block->length - before;
        if (inserted > 0 && keepFormat &&
            !ApplyCharAttribute(block, referenceStart, referenceStart + inserted, CHAR_ALL, &format, STYLEMODE_SET,
                                FALSE)) {
            DeleteText(block, referenceStart, referenceStart + inserted);
            return 0;
        }
    }
    const int32_t referenceAt = referenceStart + inserted;
    DeleteText(block, referenceAt, referenceAt + referenceLength);
    int32_t removed = referenceLength;
    // An empty value alone on its line takes the line with it.
    if (inserted == 0 && referenceStart < block->length && IsLineEnd(CharAt(block, referenceStart)) &&
        (referenceStart == 0 || IsLineEnd(CharAt(block, referenceStart - 1)))) {
        DeleteText(block, referenceStart, referenceStart + 1);
        ++removed;
    }
    MoveSelection(block, referenceStart, removed, inserted - removed);
    *position = referenceStart + inserted;
    return PENMARK_FIELD_FOUND;
}
