// Paragraph and character attributes over a range: runs split where the
// change starts and ends, take shared records, and join equal neighbours.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// The partner a style bit excludes, or 0.
int16_t PartnerOf(int16_t bit) {
    // The whole value is matched, so a mask of two or more bits has no partner. Adding superscript
    // with bold to subscript text therefore leaves subscript set as well.
    switch (bit) {
        case STYLE_UNDERLINE: return STYLE_WORDUNDERLINE;
        case STYLE_WORDUNDERLINE: return STYLE_UNDERLINE;
        case STYLE_SUPERSCRIPT: return STYLE_SUBSCRIPT;
        case STYLE_SUBSCRIPT: return STYLE_SUPERSCRIPT;
        case STYLE_UPPERCASE: return STYLE_LOWERCASE;
        case STYLE_LOWERCASE: return STYLE_UPPERCASE;
        default: return 0;
    }
}

// Every slot is compared, those past tabCount too, so a difference in an unused slot also counts.
bool SameTabs(const ParagraphFormat& a, const ParagraphFormat& b) {
    if (a.tabCount != b.tabCount) return false;
    for (int i = 0; i < PENMARK_TAB_COUNT; ++i) {
        const TabStop &x = a.tabs[i], &y = b.tabs[i];
        if (x.position != y.position || x.alignment != y.alignment || x.alignChar != y.alignChar ||
            x.leader != y.leader) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Copies the part of source that kind names into target and tells whether anything differed.
// ReformattedRecord relies on that answer: FALSE means the run can keep its record. An unknown
// kind changes nothing.
BOOL CPenmarkEngine::SetParagraphAttribute(ParagraphFormat* target, int kind, const ParagraphFormat* source) {
    // The comparison has to come before the assignment, after which the two would be equal. The
    // other cases keep the same order.
    auto set = [](int32_t& field, int32_t value) {
        bool changed = field != value;
        field = value;
        return changed;
    };
    switch (kind) {
        case PARA_LEFT: return set(target->leftIndent, source->leftIndent);
        case PARA_RIGHT: return set(target->rightIndent, source->rightIndent);
        case PARA_FIRST: return set(target->firstIndent, source->firstIndent);
        case PARA_ALIGN: return set(target->alignment, source->alignment);
        case PARA_SPACING: return set(target->spacing, source->spacing);
        case PARA_TABS: {
            bool changed = !SameTabs(*target, *source);
            target->tabCount = source->tabCount;
            std::memcpy(target->tabs, source->tabs, sizeof target->tabs);
            return changed;
        }
        case PARA_FLAGS: {
            bool changed = target->flags != source->flags;
            target->flags = source->flags;
            return changed;
        }
        case PARA_ALL: {
            bool changed = !SameParagraphFormat(target, source) || !SameTabs(*target, *source);
            *target = *source;
            return changed;
        }
        default: return FALSE;
    }
}

// Works like SetParagraphAttribute for character formats. Only CHAR_STYLE looks at mode; the other
// kinds return from the first switch.
BOOL CPenmarkEngine::SetCharAttribute(CharFormat* target, int kind, const CharFormat* source, int mode) {
    switch (kind) {
        case CHAR_FONT: {
            // Case counts here, so "Arial" to "ARIAL" is a change, although the record look-up may
            // then find the two equal.
            bool changed = std::strncmp(target->name, source->name, PENMARK_FONT_NAME_SIZE) != 0;
            std::memcpy(target->name, source->name, PENMARK_FONT_NAME_SIZE);
            // The copy takes the full array, so a source name that fills it would have no
            // terminator without this.
            target->name[PENMARK_FONT_NAME_SIZE - 1] = '\0';
            return changed;
        }
        case CHAR_SIZE: {
            bool changed = target->size != source->size;
            target->size = source->size;
            return changed;
        }
        case CHAR_COLOR: {
            bool changed = target->color != source->color;
            target->color = source->color;
            return changed;
        }
        case CHAR_ALL: {
            bool changed = target->size != source->size || target->style != source->style ||
                           target->color != source->color ||
                           std::strncmp(target->name, source->name, PENMARK_FONT_NAME_SIZE) != 0;
            *target = *source;
            target->name[PENMARK_FONT_NAME_SIZE - 1] = '\0';
            return changed;
        }
        case CHAR_STYLE: break;
        default: return FALSE;
    }
    const int16_t bits = source->style, old = target->style;
    bool added = false, changed = false;
    switch (mode) {
        case STYLEMODE_TOGGLE:
            // One set bit is enough to clear them all: bold toggled with bold and italic gives
            // neither. ApplyCharAttribute replaces this mode before it changes runs, so it acts
            // here on the typing format.
            if (old & bits) {
                target->style = static_cast<int16_t>(old & ~bits);
            } else {
                target->style = static_cast<int16_t>(old | bits);
                added = true;
            }
            changed = true;
            break;
        case STYLEMODE_SET:
            target->style = bits;
            changed = old != bits;
            added = changed;
            break;
        case STYLEMODE_ADD:
            // A change when any bit was missing: with one bit, when it was not set.
            target->style = static_cast<int16_t>(old | bits);
            changed = target->style != old;
            added = changed;
            break;
        case STYLEMODE_REMOVE:
            target->style = static_cast<int16_t>(old & ~bits);
            changed = (old & bits) != 0;
            break;
        default: return FALSE;
    }
    // Partners are cleared only when bits were put in. Removing superscript leaves subscript
    // alone, and so does adding a bit that was already there.
    if (added) {
        if (int16_t partner = PartnerOf(bits)) target->style = static_cast<int16_t>(target->style & ~partner);
    }
    return changed;
}

// Works on a copy of the record, since other runs may share it. When the format changed, the
// result is a record on which a use has been taken, or a negative index if none could be had. When
// it did not, the old index comes back with no use added, so callers must release only what is
// marked changed.
int16_t CPenmarkEngine::ReformattedRecord(const AttributeChange& change, int16_t index, bool* changed) {
    if (change.paragraphs) {
        ParagraphFormat format;
        GetParagraphFormat(index, &format);
        *changed = SetParagraphAttribute(&format, change.kind, change.paragraph);
        return *changed ? ObtainParagraphRecord(&format) : index;
    }
    CharFormat format;
    GetCharFormat(index, &format);
    *changed = SetCharAttribute(&format, change.kind, change.character, change.mode);
    return *changed ? ObtainCharRecord(&format) : index;
}

// Runs with different indexes still join if their formats compare equal.
BOOL CPenmarkEngine::SameRecordFormat(BOOL paragraphs, int16_t a, int16_t b) const {
    if (a == b) return TRUE;
    if (paragraphs) {
        ParagraphFormat x, y;
        GetParagraphFormat(a, &x);
        GetParagraphFormat(b, &y);
        return SameParagraphFormat(&x, &y);
    }
    CharFormat x, y;
    GetCharFormat(a, &x);
    GetCharFormat(b, &y);
    return SameCharFormat(&x, &y);
}

// Changes the runs from one position up to, not including, another, for either kind of format. It
// finds the runs touched, gets memory and new records, builds the replacement list, joins it with
// its neighbours and writes it back. Everything that can fail comes before the first change to the
// block, so FALSE leaves the runs and use counts as they were. The callers have already ordered
// and clamped the range. The block must have at least one run.
BOOL CPenmarkEngine::ApplyOverRuns(TextBlock* block, const AttributeChange& change, int32_t from, int32_t to) {
    const BOOL paragraphs = change.paragraphs;
    // A reference, so the update at the end reaches the block's own count.
    int32_t& n = paragraphs ? block->paragraphRunCount : block->charRunCount;
    HGLOBAL handle = paragraphs ? block->paragraphRuns : block->charRuns;
    PenmarkLookupHint& hint = paragraphs ? block->paragraphHint : block->charHint;
    int32_t i, j, startI;
    PenmarkLookupHint after{0, 0};  // true once the change is made: the runs before the span stay
    {
        CHandleLock<FormatRun> runs(handle);
        int32_t offset;
        // Start from whichever is nearest: the last look-up, the start or the end.
        const int32_t lastStart = block->length - runs[n - 1].length;
        // The hint is dropped if it points at the first run or past the last, or if an end of the
        // block is nearer. With length 100, from 90 and a hint at 50, the hint is 40 away and the
        // end 10, so the search starts at the last run.
        if (hint.index <= 0 || hint.index >= n || std::abs(from - hint.start) > std::min(from, block->length - from)) {
            hint = from < block->length - from ? PenmarkLookupHint{0, 0} : PenmarkLookupHint{n - 1, lastStart};
        }
        i = FindRun(runs.Get(), from, n, &offset, &hint);
        startI = from - offset;
        if (from == to) {
            i = j = n - 1;  // an empty range is the empty paragraph at the end
        } else {
            PenmarkLookupHint near{i, startI};
            // The search is for the last character covered, to - 1. Looking for to would draw in
            // the next run whenever the range ends on a run boundary.
            j = FindRun(runs.Get(), to - 1, n, &offset, &near);
            if (i > 0) after = {i - 1, startI - runs[i - 1].length};
        }
    }
    // Memory first: a record for every run spanned and the two split pieces,
    // and room for two more runs.
    if (!ReserveRecords(paragraphs, j - i + 3)) return FALSE;
    // A change inside one run turns it into three, hence at most two more. The lock above has
    // ended by now because resizing may move the memory; the runs are locked again afterwards and
    // the old pointer must not be kept.
    if (!GrowHandleSize(handle, static_cast<long>(n + 2) * static_cast<long>(sizeof(FormatRun)))) return FALSE;
    CHandleLock<FormatRun> runs(handle);
    std::vector<int16_t> fresh;
    std::vector<char> changed;
    for (int32_t k = i; k <= j; ++k) {
        bool c;
        int16_t index = ReformattedRecord(change, runs[k].index, &c);
        // Gives back the uses taken so far. Entries that did not change took none and are skipped.
        if (index < 0) {
            for (size_t m = 0; m < fresh.size(); ++m) {
                if (changed[m]) ReleaseRecord(paragraphs, fresh[m]);
            }
            return FALSE;
        }
        fresh.push_back(index);
        changed.push_back(c);
    }
    std::vector<FormatRun> span;
    // For the empty paragraph or empty block at the end: an unchanged run stays, a zero-length run
    // has its record swapped, and a run with text is kept and followed by a new zero-length run.
    if (from == to) {
        FormatRun last = runs[j];
        if (!changed[0]) {
            span.push_back(last);
        } else if (last.length == 0) {
            ReleaseRecord(paragraphs, last.index);
            span.push_back({fresh[0], 0});
        } else {
            span.push_back(last);
            span.push_back({fresh[0], 0});
        }
    } else {
        int32_t start = startI;
        for (int32_t k = i; k <= j; ++k) {
            const FormatRun run = runs[k];
            const size_t m = static_cast<size_t>(k - i);
            // Both bounds are relative to the run. A run of 10 starting at 20, changed from 23 to
            // 27, has lo 3 and hi 7 and becomes pieces of 3, 4 and 3.
            const int32_t lo = std::max(from, start) - start;
            const int32_t hi = std::min(to, start + run.length) - start;
            if (!changed[m]) {
                span.push_back(run);
            } else {
                if (lo > 0) {
                    span.push_back({run.index, lo});
                    AddUse(paragraphs, run.index);
                }
                span.push_back({fresh[m], hi - lo});
                if (hi < run.length) {
                    span.push_back({run.index, run.length - hi});
                    AddUse(paragraphs, run.index);
                }
                // Each piece that keeps the old format has taken a use of its own, so the use held
                // by the run itself is given up. Two such pieces make one use more than before,
                // none make one less.
                ReleaseRecord(paragraphs, run.index);
            }
            start += run.length;
        }
    }
    // Join equal neighbours, the runs on either side of the span included.
    const int32_t first = i > 0 ? i - 1 : i;
    const int32_t last = j + 1 < n ? j + 1 : j;
    std::vector<FormatRun> merged;
    if (i > 0) merged.push_back(runs[i - 1]);
    for (const FormatRun& run : span) {
        // The run that is swallowed gives up its use; the one that grows keeps its own. The left
        // neighbour went in first, so the span can join onto it.
        if (!merged.empty() && SameRecordFormat(paragraphs, merged.back().index, run.index)) {
            merged.back().length += run.length;
            ReleaseRecord(paragraphs, run.index);
        } else {
            merged.push_back(run);
        }
    }
    if (j + 1 < n) {
        const FormatRun next = runs[j + 1];
        // The span is never empty, so merged has a last entry here even when the change starts at
        // the first run.
        if (SameRecordFormat(paragraphs, merged.back().index, next.index)) {
            merged.back().length += next.length;
            ReleaseRecord(paragraphs, next.index);
        } else {
            merged.push_back(next);
        }
    }
    const int32_t replaced = last - first + 1;
    const int32_t size = static_cast<int32_t>(merged.size());
    // The tail moves before the new runs are copied, as they may cover its old place. With five
    // runs and the third split in three without joining, first is 1, last is 3 and size is 5: the
    // run at 4 moves to 6, and the count goes from 5 to 7.
    std::memmove(&runs[first + size], &runs[last + 1], static_cast<size_t>(n - last - 1) * sizeof(FormatRun));
    std::copy(merged.begin(), merged.end(), &runs[first]);
    n += size - replaced;
    hint = after;
    return TRUE;
}

// Widens the range to whole paragraphs, then changes the paragraph runs. The ends may come in
// either order and may lie outside the block. FALSE means a null argument or no memory.
BOOL CPenmarkEngine::ApplyParagraphAttribute(TextBlock* block, int32_t from, int32_t to, int kind,
                                             const ParagraphFormat* format, BOOL redraw) {
    if (!block || !format) return FALSE;
    if (from > to) std::swap(from, to);
    from = std::clamp(from, 0, block->length);
    to = std::clamp(to, 0, block->length);
    // Whole paragraphs: back to the start of the first, on through the end of the last.
    while (from > 0 && !IsParagraphEnd(CharAt(block, from - 1))) --from;
    // A range that already ends just after a paragraph end is not extended, or it would take in
    // the next paragraph. An empty range is extended to cover the paragraph it stands in, unless
    // it is at the end of the block after a paragraph end, where it stays empty.
    if (to == from || !IsParagraphEnd(CharAt(block, to - 1))) {
        while (to < block->length) {
            unsigned char c = CharAt(block, to++);
            if (IsParagraphEnd(c)) break;
        }
    }
    AttributeChange change{TRUE, kind, format, nullptr, 0};
    if (!ApplyOverRuns(block, change, from, to)) return FALSE;
    OnContentModified();
    if (redraw) {
        HideSelection();
        (void)Reflow(block, from, to, TRUE, FALSE);
        ShowSelection();
    }
    return TRUE;
}

// Changes characters in a range, or just the typing format when the range is empty. The ends are
// ordered and clamped as for paragraphs.
BOOL CPenmarkEngine::ApplyCharAttribute(TextBlock* block, int32_t from, int32_t to, int kind, const CharFormat* format,
                                        int mode, BOOL redraw) {
    if (!block || !format) return FALSE;
    if (from > to) std::swap(from, to);
    from = std::clamp(from, 0, block->length);
    to = std::clamp(to, 0, block->length);
    // In a block with text a caret touches no run: the format waits in typingFormat, marked
    // pending, for what is typed next. An empty block goes on to change its zero-length run, and
    // the typing format is then read back from it.
    if (from == to) {
        (void)SetCharAttribute(&typingFormat, kind, format, mode);
        if (block->length > 0) {
            typingFormatPending = 1;
            OnTypingFormatChanged();
            return TRUE;
        }
    }
    // Toggling each run by itself would turn a mixed selection inside out. The first character
    // decides for the whole range: with bold at 6 to 10, a toggle over 8 to 14 removes bold
    // throughout. A mask of several bits counts as set only if all are.
    if (kind == CHAR_STYLE && mode == STYLEMODE_TOGGLE) {
        CHandleLock<FormatRun> runs(block->charRuns);
        int32_t offset;
        int32_t i = FindRun(runs.Get(), from, block->charRunCount, &offset, &block->charHint);
        CharFormat first;
        GetCharFormat(runs[i].index, &first);
        mode = (first.style & format->style) == format->style && format->style != 0 ? STYLEMODE_REMOVE : STYLEMODE_ADD;
    }
    AttributeChange change{FALSE, kind, nullptr, format, mode};
    if (!ApplyOverRuns(block, change, from, to)) return FALSE;
    RefreshTypingFormat(block);
    OnContentModified();
    if (redraw) {
        HideSelection();
        (void)Reflow(block, from, to, TRUE, FALSE);
        ShowSelection();
    }
    return TRUE;
}

// Takes the format at selStart, so a selection uses its first end. With bold from 6 to 10 and the
// caret at 10, the search finds the plain run at offset 0 and steps back to the bold one.
void CPenmarkEngine::RefreshTypingFormat(TextBlock* block) {
    if (!block) return;
    int16_t index;
    {
        CHandleLock<FormatRun> runs(block->charRuns);
        int32_t offset;
        int32_t position = std::clamp(block->selStart, 0, block->length);
        int32_t i = FindRun(runs.Get(), position, block->charRunCount, &offset, &block->charHint);
        // The caret takes the format typing there would continue.
        if (offset == 0 && i > 0) --i;
        index = runs[i].index;
    }
    GetCharFormat(index, &typingFormat);
    OnTypingFormatChanged();
}

// Falls back to the body when no block is active, and does nothing when there is neither.
void CPenmarkEngine::UpdateTypingFormat() {
    HGLOBAL handle = active ? active : body;
    if (!handle) return;
    CHandleLock<TextBlock> block(handle);
    RefreshTypingFormat(block.Get());
}

// A refused undo record ends the command silently; a failed change is reported as lack of memory.
// The block is unlocked before the message is shown.
void CPenmarkEngine::SetSelectionParagraphAttribute(int kind, const ParagraphFormat* format) {
    if (!active || !BeginUndoable(UNDO_PARAGRAPH)) return;
    BOOL done;
    {
        CHandleLock<TextBlock> block(active);
        done = ApplyParagraphAttribute(block.Get(), block->selStart, block->selEnd, kind, format, TRUE);
    }
    if (!done) ShowMessage(PENMARK_MSG_NOMEMORY);
}

// Follows the same steps as the paragraph command, with the undo record taken before the runs
// change.
void CPenmarkEngine::SetSelectionCharAttribute(int kind, const CharFormat* format, int mode) {
    if (!active || !BeginUndoable(UNDO_STYLE)) return;
    BOOL done;
    {
        CHandleLock<TextBlock> block(active);
        done = ApplyCharAttribute(block.Get(), block->selStart, block->selEnd, kind, format, mode, TRUE);
    }
    if (!done) ShowMessage(PENMARK_MSG_NOMEMORY);
}
