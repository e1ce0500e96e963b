// Text in 2048-byte chunks, and the runs and pictures that follow every
// insertion and deletion.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

constexpr int32_t kChunk = PENMARK_CHUNK_SIZE;

// Finds the chunk with start < position <= start + used, so a position on a boundary belongs to
// the end of the earlier chunk. With chunks of 2048 and 100 characters, 2048 gives chunk 0 with
// offset 2048, and 2049 gives chunk 1 with offset 1. Offset 0 comes out only for position 0. The
// search starts from the hint and moves either way.
int32_t LocateIn(TextBlock* block, const TextChunk* chunks, int32_t position, int32_t* offset) {
    PenmarkLookupHint& hint = block->chunkHint;
    int32_t i = hint.index, start = hint.start;
    // This checks the hint's range but not that index and start belong together. Code that moves
    // or resizes chunks before the hinted one must set the hint anew.
    if (i < 0 || i >= block->chunkCount || start < 0 || start > block->length) i = start = 0;
    while (i > 0 && position <= start) {
        --i;
        start -= chunks[i].used;
    }
    while (i < block->chunkCount - 1 && start + chunks[i].used < position) {
        start += chunks[i].used;
        ++i;
    }
    hint = {i, start};
    *offset = position - start;
    return i;
}

// Absolute character positions of the pictures.
std::vector<int32_t> PicturePositions(const PictureEntry* pictures, int32_t count) {
    std::vector<int32_t> positions(static_cast<size_t>(count));
    int32_t at = 0;
    // Each offset counts from the picture before, so the running sum gives the place: offsets 5, 7
    // and 8 stand for positions 5, 12 and 20.
    for (int32_t i = 0; i < count; ++i) positions[i] = at += pictures[i].offset;
    return positions;
}

}  // namespace

// Entry 0 starts at position 0 in all three tables, so these hints hold whatever the tables
// contain.
void CPenmarkEngine::ResetLookupHints(TextBlock* block) {
    block->chunkHint = {0, 0};
    block->paragraphHint = {0, 0};
    block->charHint = {0, 0};
}

int32_t CPenmarkEngine::LocateChunk(TextBlock* block, int32_t position, int32_t* offset) {
    CHandleLock<TextChunk> chunks(block->chunks);
    return LocateIn(block, chunks.Get(), position, offset);
}

// Finds the run with start <= position < start + length. A position on a boundary thus belongs to
// the later run with offset 0, the opposite of LocateIn, and the end of the text belongs to the
// last run. A hint that is given must pair an index with that run's true start, and is updated for
// the next search.
int32_t CPenmarkEngine::FindRun(const FormatRun* runs, int32_t position, int32_t runCount, int32_t* offset,
                                PenmarkLookupHint* hint) {
    int32_t i = 0, start = 0;
    if (hint && hint->index > 0 && hint->index < runCount && hint->start >= 0) {
        i = hint->index;
        start = hint->start;
    }
    // Eight runs at a time while all eight lie on the far side of the position.
    while (i >= 8 && position < start) {
        int32_t eight = 0;
        for (int k = 1; k <= 8; ++k) eight += runs[i - k].length;
        if (position < start - eight) {
            start -= eight;
            i -= 8;
        } else {
            break;
        }
    }
    while (i > 0 && position < start) {
        --i;
        start -= runs[i].length;
    }
    // The skip stops short of the last run, so the index stays valid. With runs of 10 characters
    // and position 95, one skip reaches run 8 at 80 and the single steps below go on to run 9 with
    // offset 5.
    while (i + 8 <= runCount - 1) {
        int32_t eight = 0;
        for (int k = 0; k < 8; ++k) eight += runs[i + k].length;
        if (start + eight > position) break;
        start += eight;
        i += 8;
    }
    while (i < runCount - 1 && start + runs[i].length <= position) {
        start += runs[i].length;
        ++i;
    }
    if (hint) *hint = {i, start};
    *offset = position - start;
    return i;
}

unsigned char CPenmarkEngine::CharAt(TextBlock* block, int32_t position) {
    if (position < 0 || position >= block->length) return 0;
    CHandleLock<TextChunk> chunks(block->chunks);
    int32_t offset;
    // LocateIn gives a boundary to the earlier chunk, so the search is for the place after the
    // character. For the first character of the second chunk, at 2048, it looks up 2049, gets
    // offset 1 and reads byte 0.
    int32_t i = LocateIn(block, chunks.Get(), position + 1, &offset);
    CHandleLock<char> buffer(chunks[i].buffer);
    return static_cast<unsigned char>(buffer[offset - 1]);
}

// Copies up to count characters and adds no terminator. The count is cut to what the text holds,
// so the walk below can't run past the last chunk.
void CPenmarkEngine::ReadChars(TextBlock* block, int32_t position, int32_t count, char* buffer) {
    if (position < 0) position = 0;
    count = std::min(count, block->length - position);
    if (count <= 0) return;
    CHandleLock<TextChunk> chunks(block->chunks);
    int32_t offset;
    int32_t i = LocateIn(block, chunks.Get(), position, &offset);
    while (count > 0) {
        // LocateIn may answer with the very end of a chunk, and a copy may use one up; both go on
        // at the start of the next.
        if (offset >= chunks[i].used) {
            ++i;
            offset = 0;
            continue;
        }
        int32_t n = std::min<int32_t>(count, chunks[i].used - offset);
        CHandleLock<char> bytes(chunks[i].buffer);
        std::memcpy(buffer, bytes.Get() + offset, static_cast<size_t>(n));
        buffer += n;
        count -= n;
        offset += n;
    }
}

// ---- chunks ---------------------------------------------------------------------------

BOOL CPenmarkEngine::InsertChars(TextBlock* block, int32_t position, int32_t count, const char* bytes) {
    if (count <= 0) return TRUE;
    // nextUsed stays -1 when there is no following chunk, which rules out the shapes that put text
    // in front of it.
    int32_t ci, head, used, nextUsed = -1;
    {
        CHandleLock<TextChunk> chunks(block->chunks);
        ci = LocateIn(block, chunks.Get(), position, &head);
        TextChunk& chunk = chunks[ci];
        used = chunk.used;
        // The usual case moves the tail up within the chunk and needs no memory. The chunk's start
        // doesn't change, so the hint LocateIn has just set remains true.
        if (used + count < kChunk) {
            CHandleLock<char> buffer(chunk.buffer);
            std::memmove(buffer.Get() + head + count, buffer.Get() + head, static_cast<size_t>(used - head));
            std::memcpy(buffer.Get() + head, bytes, static_cast<size_t>(count));
            chunk.used = static_cast<int16_t>(used + count);
            block->length += count;
            return TRUE;
        }
        if (ci + 1 < block->chunkCount) nextUsed = chunks[ci + 1].used;
    }
    // The plan: chunk ci keeps its head and fills up; whole chunks follow; the
    // rest of the characters and the old tail go in front of the next chunk
    // when they fit there, else into new chunks. No chunk but the first is
    // ever left empty.
    const int32_t tail = used - head;
    const int32_t firstFill = std::min(count, kChunk - head);
    int32_t rest = count - firstFill;
    // Taking one off before dividing leaves a rest of 1 to kChunk, never zero, when characters are
    // left over. With head 1000, used 1500 and 5000 to insert, 1048 fill the first chunk and 3952
    // remain: one full chunk and a rest of 1904.
    const int32_t fullChunks = rest > kChunk ? (rest - 1) / kChunk : 0;
    rest -= fullChunks * kChunk;
    enum { kNone, kIntoNext, kRestThenTail, kRestTailNext, kRestTailOwn, kTailOwn } shape = kNone;
    int32_t newChunks = fullChunks;
    if (rest > 0 || tail > 0) {
        if (nextUsed >= 0 && rest + nextUsed + tail < kChunk) {
            shape = kIntoNext;
        } else if (rest > 0) {
            ++newChunks;
            // In that example the rest of 1904 and the tail of 500 don't fit together. A next
            // chunk holding 300 takes the tail, giving 800; without a next chunk the tail gets a
            // chunk of its own.
            if (tail == 0 || rest + tail < kChunk) {
                shape = kRestThenTail;
            } else if (nextUsed >= 0 && tail + nextUsed < kChunk) {
                shape = kRestTailNext;
            } else {
                shape = kRestTailOwn;
                ++newChunks;
            }
        } else {
            shape = kTailOwn;
            ++newChunks;
        }
    }
    // Memory first: every buffer and the table's room, or nothing changes.
    std::vector<HGLOBAL> fresh;
    fresh.reserve(static_cast<size_t>(newChunks));
    for (int32_t k = 0; k < newChunks; ++k) {
        HGLOBAL h = WeftNewHandle(kChunk);
        if (!h) break;
        fresh.push_back(h);
    }
    if (static_cast<int32_t>(fresh.size()) < newChunks ||
        !GrowHandleSize(block->chunks,
                        static_cast<long>(block->chunkCount + newChunks) * static_cast<long>(sizeof(TextChunk)))) {
        // The block hasn't been touched yet, so giving back the new buffers is all the undoing a
        // failure needs.
        for (HGLOBAL h : fresh) WeftDisposeHandle(h);
        return FALSE;
    }

    // The table is locked afresh after growing; the pointer from the first lock ended with that
    // lock and must not be carried over the resize.
    CHandleLock<TextChunk> chunks(block->chunks);
    std::memmove(&chunks[ci + 1 + newChunks], &chunks[ci + 1],
                 static_cast<size_t>(block->chunkCount - ci - 1) * sizeof(TextChunk));
    // New chunks start with nothing used, which lets fill append: the rest and then the tail can
    // go into the same chunk by two calls.
    for (int32_t k = 0; k < newChunks; ++k) chunks[ci + 1 + k] = TextChunk{0, fresh[static_cast<size_t>(k)]};
    block->chunkCount += newChunks;
    const int32_t next = ci + 1 + newChunks;  // the old next chunk, if there is one

    std::string tailBytes;
    {
        CHandleLock<char> buffer(chunks[ci].buffer);
        // The tail is copied out first because the new characters are about to be written over it.
        tailBytes.assign(buffer.Get() + head, static_cast<size_t>(tail));
        std::memcpy(buffer.Get() + head, bytes, static_cast<size_t>(firstFill));
        chunks[ci].used = static_cast<int16_t>(head + firstFill);
    }
    const char* from = bytes + firstFill;
    int32_t k = ci + 1;
    auto fill = [&](int32_t index, const char* data, int32_t n) {
        CHandleLock<char> buffer(chunks[index].buffer);
        if (n > 0) std::memcpy(buffer.Get() + chunks[index].used, data, static_cast<size_t>(n));
        chunks[index].used = static_cast<int16_t>(chunks[index].used + n);
    };
    auto prepend = [&](int32_t index, const char* a, int32_t an, const char* b, int32_t bn) {
        CHandleLock<char> buffer(chunks[index].buffer);
        // The old text moves up before the new is copied in front. The two source pieces lie
        // outside this buffer, so the move can't disturb them.
        std::memmove(buffer.Get() + an + bn, buffer.Get(), static_cast<size_t>(chunks[index].used));
        if (an > 0) std::memcpy(buffer.Get(), a, static_cast<size_t>(an));
        if (bn > 0) std::memcpy(buffer.Get() + an, b, static_cast<size_t>(bn));
        chunks[index].used = static_cast<int16_t>(chunks[index].used + an + bn);
    };
    for (int32_t f = 0; f < fullChunks; ++f, ++k) {
        fill(k, from, kChunk);
        from += kChunk;
    }
    switch (shape) {
        case kNone: break;
        case kIntoNext: prepend(next, from, rest, tailBytes.data(), tail); break;
        case kRestThenTail:
            fill(k, from, rest);
            fill(k, tailBytes.data(), tail);
            break;
        case kRestTailNext:
            fill(k, from, rest);
            prepend(next, tailBytes.data(), tail, nullptr, 0);
            break;
        case kRestTailOwn:
            fill(k, from, rest);
            fill(k + 1, tailBytes.data(), tail);
            break;
        case kTailOwn: fill(k, tailBytes.data(), tail); break;
    }
    block->length += count;
    return TRUE;
}

void CPenmarkEngine::DeleteChars(TextBlock* block, int32_t from, int32_t to) {
    const int32_t count = to - from;
    if (count <= 0) return;
    std::vector<int32_t> removed;
    int32_t c1;
    {
        CHandleLock<TextChunk> chunks(block->chunks);
        int32_t o1, o2;
        c1 = LocateIn(block, chunks.Get(), from, &o1);
        const int32_t start1 = from - o1;
        // Both ends are located before the length shrinks, because LocateIn compares its hint with
        // the block's length.
        const int32_t c2 = LocateIn(block, chunks.Get(), to, &o2);
        block->length -= count;
        if (c1 == c2) {
            CHandleLock<char> buffer(chunks[c1].buffer);
            std::memmove(buffer.Get() + o1, buffer.Get() + o2, static_cast<size_t>(chunks[c1].used - o2));
            chunks[c1].used = static_cast<int16_t>(chunks[c1].used - count);
            if (chunks[c1].used == 0 && c1 != 0) removed.push_back(c1);
        } else {
            chunks[c1].used = static_cast<int16_t>(o1);
            for (int32_t k = c1 + 1; k < c2; ++k) removed.push_back(k);
            const int32_t rest = chunks[c2].used - o2;
            CHandleLock<char> last(chunks[c2].buffer);
            // What is left of both chunks is joined when it fits: 1500 before and 400 after become
            // one chunk of 1900, while 1500 and 600 stay apart. With nothing left before the
            // deletion, the remainder stays in its own chunk.
            if (o1 > 0 && o1 + rest < kChunk) {
                CHandleLock<char> first(chunks[c1].buffer);
                std::memcpy(first.Get() + o1, last.Get() + o2, static_cast<size_t>(rest));
                chunks[c1].used = static_cast<int16_t>(o1 + rest);
                removed.push_back(c2);
            } else {
                std::memmove(last.Get(), last.Get() + o2, static_cast<size_t>(rest));
                chunks[c2].used = static_cast<int16_t>(rest);
                if (rest == 0) removed.push_back(c2);
            }
            if (o1 == 0 && c1 != 0) removed.push_back(c1);
        }
        if (!removed.empty()) {
            // The pass below compares against one removed index at a time, so it needs them in
            // ascending order.
            std::sort(removed.begin(), removed.end());
            int32_t w = removed.front();
            size_t r = 0;
            for (int32_t k = removed.front(); k < block->chunkCount; ++k) {
                if (r < removed.size() && removed[r] == k) {
                    WeftDisposeHandle(chunks[k].buffer);
                    ++r;
                } else {
                    // Kept entries slide down over the removed ones, whose buffers have been
                    // disposed of at their turn.
                    chunks[w++] = chunks[k];
                }
            }
            block->chunkCount = w;
        }
        // Chunks before c1 are untouched, so the one before it is a true hint.
        block->chunkHint = c1 > 0 ? PenmarkLookupHint{c1 - 1, start1 - chunks[c1 - 1].used} : PenmarkLookupHint{0, 0};
    }
    // Room for twice the chunks left stays; more is given back.
    const long needed = static_cast<long>(block->chunkCount) * static_cast<long>(sizeof(TextChunk));
    if (!removed.empty() && WeftGetHandleSize(block->chunks) > 2 * needed) {
        (void)WeftSetHandleSize(block->chunks, needed);
    }
}

// ---- insertion and deletion -------------------------------------------------------------

BOOL CPenmarkEngine::InsertPiece(TextBlock* block, int32_t position, int32_t count, const char* bytes) {
    // This is the step that can fail, so it comes first; a FALSE leaves runs, pictures and layouts
    // as they were.
    if (!InsertChars(block, position, count, bytes)) return FALSE;
    {
        CHandleLock<FormatRun> runs(block->paragraphRuns);
        int32_t offset;
        int32_t i = FindRun(runs.Get(), position, block->paragraphRunCount, &offset, &block->paragraphHint);
        // On a boundary FindRun picks the later run, so text put at the start of a paragraph takes
        // that paragraph's format. With runs of 5 and 3, two characters inserted at 5 give 5 and 5
        // here, but 7 and 3 in the character runs below.
        runs[i].length += count;
    }
    {
        CHandleLock<FormatRun> runs(block->charRuns);
        int32_t offset;
        int32_t i = FindRun(runs.Get(), position, block->charRunCount, &offset, &block->charHint);
        // Typing right after formatted text continues its format.
        if (offset == 0 && i > 0) {
            --i;
            // The start is worked out before the run is lengthened; afterwards the subtraction
            // would give a place too far left.
            block->charHint = {i, position - runs[i].length};
        }
        runs[i].length += count;
    }
    if (block->pictureCount > 0) {
        CHandleLock<PictureEntry> pictures(block->pictures);
        int32_t at = 0;
        for (int32_t i = 0; i < block->pictureCount; ++i) {
            at += pictures[i].offset;
            if (at >= position) {
                // Offsets are relative, so moving the first picture at or after the insertion
                // carries the later ones along. For pictures at 5 and 15, three characters
                // inserted at 8 turn the second offset from 10 into 13.
                pictures[i].offset += count;
                break;
            }
        }
    }
    ShiftLayouts(block, position, count);
    return TRUE;
}

BOOL CPenmarkEngine::InsertText(TextBlock* block, int32_t position, int32_t count, const char* bytes) {
    if (!block || count < 0 || position < 0 || position > block->length) return FALSE;
    if (count == 0) return TRUE;
    // The comparison is turned round so that the sum of the lengths can't overflow while it is
    // being tested.
    if (count > INT32_MAX - block->length) return FALSE;
    // One step stores at most a 16-bit count; longer texts go in pieces, and a
    // failed piece takes the earlier ones out again.
    int32_t done = 0;
    while (done < count) {
        int32_t piece = std::min(count - done, PENMARK_MAX_PIECE);
        if (!InsertPiece(block, position + done, piece, bytes + done)) {
            if (done > 0) DeleteText(block, position, position + done);
            return FALSE;
        }
        done += piece;
    }
    OnContentModified();
    return TRUE;
}

// Turns line ends and page breaks into CH_PARAGRAPH and drops other characters below 32 except the
// tab. "a", CR, LF, "b" becomes three characters, so the text may grow by less than count.
BOOL CPenmarkEngine::InsertOutsideText(TextBlock* block, int32_t position, int32_t count, const char* bytes) {
    if (count < 0) return FALSE;
    std::string clean;
    clean.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The unsigned value matters: as a signed char, a letter above 127 would be negative and
        // be dropped as a control character.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r' && i + 1 < count && bytes[i + 1] == '\n') continue;  // CR LF is one line end
        if (c == '\r' || c == '\n' || c == CH_LINEBREAK || c == CH_PAGEBREAK) {
            clean += static_cast<char>(CH_PARAGRAPH);
        } else if (c >= 32 || c == CH_TAB) {
            clean += static_cast<char>(c);
        }
    }
    return InsertText(block, position, static_cast<int32_t>(clean.size()), clean.data());
}

void CPenmarkEngine::DeleteText(TextBlock* block, int32_t from, int32_t to) {
    if (!block) return;
    from = std::max(from, 0);
    to = std::min(to, block->length);
    if (from >= to) return;
    // The characters go first because ShrinkRuns looks at the length and the text that remain. The
    // range passed to the later steps still counts in the old positions, which their tables hold
    // until each has been adjusted.
    DeleteChars(block, from, to);
    ShrinkLayouts(block, from, to);
    ShrinkRuns(block, TRUE, from, to);
    ShrinkRuns(block, FALSE, from, to);
    RemovePictures(block, from, to);
    OnContentModified();
}

// Cuts the range out of one run table. Run i holds the start and run j the end; what lies between
// goes, and the two remainders are shortened. With runs of 10, 5 and 10, deleting 8 to 17 leaves 8
// and 8. ReleaseRecord is called once for each run that leaves the table.
void CPenmarkEngine::ShrinkRuns(TextBlock* block, BOOL paragraphs, int32_t from, int32_t to) {
    const int32_t count = to - from;
    int32_t& n = paragraphs ? block->paragraphRunCount : block->charRunCount;
    PenmarkLookupHint& hint = paragraphs ? block->paragraphHint : block->charHint;
    CHandleLock<FormatRun> runs(paragraphs ? block->paragraphRuns : block->charRuns);
    int32_t oi, oj;
    const int32_t i = FindRun(runs.Get(), from, n, &oi, &hint);
    const int32_t startI = from - oi;
    const int32_t j = FindRun(runs.Get(), to, n, &oj, &hint);
    // Run i may disappear below, but the run before it keeps its length or grows at its end, so
    // its start is a true hint.
    hint = i > 0 ? PenmarkLookupHint{i - 1, startI - runs[i - 1].length} : PenmarkLookupHint{0, 0};
    // An emptied block keeps its first run with length 0, so the table isn't empty and the next
    // insertion has a run to lengthen.
    if (block->length == 0) {
        for (int32_t k = 1; k < n; ++k) ReleaseRecord(paragraphs, runs[k].index);
        runs[0].length = 0;
        n = 1;
        hint = {0, 0};
        return;
    }
    if (i == j) {
        runs[i].length -= count;
        return;
    }
    for (int32_t k = i + 1; k < j; ++k) ReleaseRecord(paragraphs, runs[k].index);
    runs[i].length = oi;
    runs[j].length -= oj;
    const bool keepI = oi > 0;
    const bool keepJ = runs[j].length > 0;
    if (!keepI) ReleaseRecord(paragraphs, runs[i].index);
    if (!keepJ) ReleaseRecord(paragraphs, runs[j].index);
    int32_t w = keepI ? i + 1 : i;
    int32_t p = w - 1;  // the run before the deletion point, or -1
    int32_t q = -1;     // the run after it, or -1
    if (keepJ) {
        runs[w] = runs[j];
        q = w++;
    }
    std::memmove(&runs[w], &runs[j + 1], static_cast<size_t>(n - j - 1) * sizeof(FormatRun));
    n = w + (n - j - 1);
    auto removeRun = [&](int32_t k) {
        std::memmove(&runs[k], &runs[k + 1], static_cast<size_t>(n - k - 1) * sizeof(FormatRun));
        --n;
    };
    // Neighbours with the same record become one run; the record is released for the run that
    // goes, while the surviving run still names it.
    if (p >= 0 && q >= 0 && runs[p].index == runs[q].index) {
        runs[p].length += runs[q].length;
        ReleaseRecord(paragraphs, runs[q].index);
        removeRun(q);
        q = -1;
    }
    // The paragraph joined at the deletion point keeps the first one's format:
    // the rest of it moves from the later run into the run where the deletion
    // started.
    if (paragraphs && keepI && q >= 0) {
        const bool afterEnd = from == 0 || IsParagraphEnd(CharAt(block, from - 1));
        // Nothing was joined when the deletion began after a paragraph end and stopped at the
        // start of a run, so the later run then keeps its format.
        if (!(afterEnd && oj == 0)) {
            int32_t moved = 0;
            while (moved < runs[q].length) {
                unsigned char c = CharAt(block, from + moved);
                ++moved;
                if (IsParagraphEnd(c)) break;
            }
            // If "ab" and "cd", "ef" are paragraphs in two runs, deleting from 1 to 4 leaves "ad",
            // "ef". The "d" and its paragraph end move over, so the first run covers 3 characters
            // and the second 3.
            runs[p].length += moved;
            runs[q].length -= moved;
            if (runs[q].length == 0) {
                ReleaseRecord(paragraphs, runs[q].index);
                removeRun(q);
                // With the later run used up, the one behind it has moved into its place and may
                // share the first run's record, so it is joined too.
                if (q < n && runs[p].index == runs[q].index) {
                    runs[p].length += runs[q].length;
                    ReleaseRecord(paragraphs, runs[q].index);
                    removeRun(q);
                }
            }
        }
    }
}

// ---- pictures ---------------------------------------------------------------------------

void CPenmarkEngine::RemovePictures(TextBlock* block, int32_t from, int32_t to) {
    if (block->pictureCount == 0) return;
    CHandleLock<PictureEntry> pictures(block->pictures);
    // Absolute positions are taken before anything moves, since dropping an entry would change
    // what the later offsets mean. For pictures at 5, 12 and 20, deleting 10 to 15 disposes of the
    // second and puts the third at 15 with offset 10.
    std::vector<int32_t> positions = PicturePositions(pictures.Get(), block->pictureCount);
    int32_t w = 0, previous = 0;
    for (int32_t i = 0; i < block->pictureCount; ++i) {
        int32_t at = positions[static_cast<size_t>(i)];
        if (at >= from && at < to) {
            if (pictures[i].graphic) WeftDisposeGraphic(pictures[i].graphic);
            continue;
        }
        if (at >= to) at -= to - from;
        PictureEntry entry = pictures[i];
        entry.offset = at - previous;
        previous = at;
        pictures[w++] = entry;
    }
    block->pictureCount = w;
}

// The CH_PICTURE character must already be in the text, and takes one picture. On success the
// entry holds the graphic, which RemovePictures disposes of with the character; on FALSE it hasn't
// been stored.
BOOL CPenmarkEngine::InsertPicture(TextBlock* block, int32_t position, WeftGraphic graphic) {
    if (!block || !graphic || position < 0 || position >= block->length) return FALSE;
    if (CharAt(block, position) != CH_PICTURE) return FALSE;
    if (!GrowHandleSize(block->pictures,
                        static_cast<long>(block->pictureCount + 1) * static_cast<long>(sizeof(PictureEntry)))) {
        return FALSE;
    }
    CHandleLock<PictureEntry> pictures(block->pictures);
    std::vector<int32_t> positions = PicturePositions(pictures.Get(), block->pictureCount);
    int32_t k = 0;
    while (k < block->pictureCount && positions[static_cast<size_t>(k)] < position) ++k;
    if (k < block->pictureCount && positions[static_cast<size_t>(k)] == position) return FALSE;  // it has one
    int32_t previous = k > 0 ? positions[static_cast<size_t>(k - 1)] : 0;
    std::memmove(&pictures[k + 1], &pictures[k], static_cast<size_t>(block->pictureCount - k) * sizeof(PictureEntry));
    PictureEntry entry{graphic, position - previous, 0, 0};
    WeftGetGraphicDimensions(graphic, &entry.width, &entry.height);
    pictures[k] = entry;
    ++block->pictureCount;
    // The following picture now counts from the new one: with pictures at 5 and 20, one inserted
    // at 12 gets offset 7 and the next changes from 15 to 8. The old index k is right here because
    // the positions were taken before the entries moved.
    if (k + 1 < block->pictureCount) pictures[k + 1].offset = positions[static_cast<size_t>(k)] - position;
    OnContentModified();
    return TRUE;
}

void CPenmarkEngine::GetPicture(TextBlock* block, int32_t position, PictureEntry* out) {
    *out = PictureEntry{nullptr, 0, 0, 0};
    if (!block || block->pictureCount == 0) return;
    CHandleLock<PictureEntry> pictures(block->pictures);
    int32_t at = 0;
    for (int32_t i = 0; i < block->pictureCount; ++i) {
        // The offsets are added up to compare absolute positions. The entry handed out names the
        // same graphic as the block's own, so it must not be used after RemovePictures has
        // disposed of it.
        at += pictures[i].offset;
        if (at == position) {
            *out = pictures[i];
            return;
        }
    }
    *out = pictures[0];
}
