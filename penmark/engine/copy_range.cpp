// A range with its formats and pictures copied into another place (the
// clipboard, undo, duplication, Insert File and the merge go through here).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "graphic_copy.h"
#include "penmark_engine/engine.h"
#include "penmark_engine/handle_lock.h"

namespace {

// What the source holds, taken before anything is inserted, so that a copy
// into its own block reads what was there.
struct Segment {
    int32_t start;  // in the copied text
    int32_t length;
    CharFormat charFormat;
    // Set when the segment stops at the end of a paragraph run with more copied text to come. The
    // insertion loop then applies the next collected paragraph format.
    bool endsParagraphRun;
};

// Duplicates of the destination's run arrays and format tables, with their counts and the typing
// format. It has no destructor, so each way out of the copy after the duplicates are made must
// call Dispose.
struct Snapshot {
    HGLOBAL paragraphRuns = nullptr, charRuns = nullptr, paragraphTable = nullptr, fontTable = nullptr;
    int32_t paragraphRunCount = 0, charRunCount = 0;
    int16_t paragraphCount = 0, fontCount = 0;
    CharFormat typingFormat{};
    int32_t typingFormatPending = 0;

    void Dispose() {
        for (HGLOBAL h : {paragraphRuns, charRuns, paragraphTable, fontTable}) WeftDisposeIfHandle(h);
        paragraphRuns = charRuns = paragraphTable = fontTable = nullptr;
    }
};

// Receives the graphic stream piece by piece. Running out of memory is reported as -1, so the
// exception does not pass through the toolkit that made the call.
long Collect(void* data, long length, void* user) {
    try {
        static_cast<std::string*>(user)->append(static_cast<const char*>(data), static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return length;
}

struct Reader {
    const std::string* bytes;
    size_t at;
};

// Hands the collected bytes back in order. A request for more than remains fails whole instead of
// giving a short piece: with 10 bytes and at = 8, asking for 3 returns -1. at never passes the
// size, so the subtraction cannot wrap.
long Give(void* data, long length, void* user) {
    auto* reader = static_cast<Reader*>(user);
    if (length < 0 || static_cast<size_t>(length) > reader->bytes->size() - reader->at) return -1;
    std::memcpy(data, reader->bytes->data() + reader->at, static_cast<size_t>(length));
    reader->at += static_cast<size_t>(length);
    return length;
}

}  // namespace

// A copy of a graphic through the toolkit's graphic stream; null when that fails.
WeftGraphic penmark_engine::DuplicateGraphic(WeftGraphic graphic) {
    // The whole stream is gathered in memory before reading starts, so the new graphic is built
    // from bytes and not from the source's handle.
    std::string bytes;
    if (!graphic || WeftWriteGraphicStream(graphic, Collect, &bytes) < 0) return nullptr;
    Reader reader{&bytes, 0};
    return WeftReadGraphicStream(Give, &reader);
}

// Works in three stages: the source range is read into local vectors, the destination's formats
// are duplicated, then the text goes in segment by segment. The order matters when source and dest
// are the same block, since inserting shifts the positions being copied. A failure after the
// second stage goes through undo. An empty range succeeds without touching the destination.
BOOL CPenmarkEngine::CopyRange(CPenmarkEngine* sourceDoc, TextBlock* source, int32_t from, int32_t to,
                               CPenmarkEngine* destDoc, TextBlock* dest, int32_t destPosition) {
    if (!sourceDoc || !source || !destDoc || !dest) return FALSE;
    // The range is clipped to the source, while a destination position outside its block is
    // refused.
    from = std::clamp(from, 0, source->length);
    to = std::clamp(to, 0, source->length);
    if (from >= to) return TRUE;
    if (destPosition < 0 || destPosition > dest->length) return FALSE;

    Snapshot saved;
    int32_t inserted = 0;
    // Takes the copied text out first, while the current runs still describe it, then exchanges
    // the runs and tables for the duplicates. After the swaps saved holds the discarded arrays, so
    // Dispose frees those and the destination owns the duplicates.
    auto undo = [&]() {
        if (inserted > 0) destDoc->DeleteText(dest, destPosition, destPosition + inserted);
        // The formats as they were: the runs and tables from before the copy.
        std::swap(dest->paragraphRuns, saved.paragraphRuns);
        std::swap(dest->charRuns, saved.charRuns);
        std::swap(destDoc->paragraphTable, saved.paragraphTable);
        std::swap(destDoc->fontTable, saved.fontTable);
        dest->paragraphRunCount = saved.paragraphRunCount;
        dest->charRunCount = saved.charRunCount;
        destDoc->paragraphCount = saved.paragraphCount;
        destDoc->fontCount = saved.fontCount;
        destDoc->typingFormat = saved.typingFormat;
        destDoc->typingFormatPending = saved.typingFormatPending;
        ResetLookupHints(dest);
        saved.Dispose();
        return FALSE;
    };
    try {
        // The source, read first.
        std::string text(static_cast<size_t>(to - from), '\0');
        sourceDoc->ReadChars(source, from, to - from, text.data());
        std::vector<Segment> segments;
        std::vector<ParagraphFormat> paragraphFormats;  // one per paragraph run crossed
        {
            CHandleLock<FormatRun> paragraphs(source->paragraphRuns);
            CHandleLock<FormatRun> chars(source->charRuns);
            int32_t po, co;
            int32_t pi = FindRun(paragraphs.Get(), from, source->paragraphRunCount, &po);
            int32_t ci = FindRun(chars.Get(), from, source->charRunCount, &co);
            // FindRun gives the offset within the run, so from minus that offset is the run's
            // start. For from = 7 at offset 3 in a run of 5, the run spans 4 to 9.
            int32_t pEnd = from - po + paragraphs[pi].length, cEnd = from - co + chars[ci].length;
            ParagraphFormat format;
            sourceDoc->GetParagraphFormat(paragraphs[pi].index, &format);
            paragraphFormats.push_back(format);
            for (int32_t at = from; at < to;) {
                // A segment stops at the nearest boundary, so it has one character format and one
                // paragraph format. With paragraph runs ending at 5, 12 and 16 and character runs
                // ending at 6, 10 and 16, copying 2 to 14 gives 2-5, 5-6, 6-10, 10-12 and 12-14,
                // the first and fourth ending a paragraph run.
                int32_t end = std::min({pEnd, cEnd, to});
                Segment segment{at - from, end - at, {}, end == pEnd && end < to};
                sourceDoc->GetCharFormat(chars[ci].index, &segment.charFormat);
                segments.push_back(segment);
                at = end;
                if (at == pEnd && at < to && pi + 1 < source->paragraphRunCount) {
                    pEnd += paragraphs[++pi].length;
                    sourceDoc->GetParagraphFormat(paragraphs[pi].index, &format);
                    paragraphFormats.push_back(format);
                }
                if (at == cEnd && at < to && ci + 1 < source->charRunCount) cEnd += chars[++ci].length;
            }
        }
        std::vector<std::pair<int32_t, WeftGraphic>> pictures;  // offset in the copied text
        if (source->pictureCount > 0) {
            CHandleLock<PictureEntry> entries(source->pictures);
            int32_t at = 0;
            for (int32_t i = 0; i < source->pictureCount; ++i) {
                // Entries store the distance from the previous picture, so positions come from a
                // running sum: offsets 2 and 7 mean pictures at 2 and 9. The graphics collected
                // here still belong to the source.
                at += entries[i].offset;
                if (at >= from && at < to) pictures.emplace_back(at - from, entries[i].graphic);
            }
        }
        // Together these two tests decide whether the first paragraph format comes along. It does
        // when the copy lands in an empty paragraph and either starts a source paragraph or goes
        // to the start of the block. Otherwise the paragraph copied into keeps its own. Both must
        // be worked out before the insertion changes the neighbouring characters.
        const bool startsParagraph =
            from == 0 || destPosition == 0 || IsParagraphEnd(sourceDoc->CharAt(source, from - 1));
        const bool emptyParagraph =
            (destPosition == 0 || IsParagraphEnd(destDoc->CharAt(dest, destPosition - 1))) &&
            (destPosition == dest->length || IsParagraphEnd(destDoc->CharAt(dest, destPosition)));

        // The destination's formats as they are, to put back on failure.
        saved.paragraphRunCount = dest->paragraphRunCount;
        saved.charRunCount = dest->charRunCount;
        saved.paragraphCount = destDoc->paragraphCount;
        saved.fontCount = destDoc->fontCount;
        saved.typingFormat = destDoc->typingFormat;
        saved.typingFormatPending = destDoc->typingFormatPending;
        saved.paragraphRuns = WeftDuplicateHandle(dest->paragraphRuns);
        saved.charRuns = WeftDuplicateHandle(dest->charRuns);
        saved.paragraphTable = WeftDuplicateHandle(destDoc->paragraphTable);
        saved.fontTable = WeftDuplicateHandle(destDoc->fontTable);
        // Nothing in the destination has changed yet, so disposing is enough. Calling undo here
        // would swap null handles into it.
        if (!saved.paragraphRuns || !saved.charRuns || !saved.paragraphTable || !saved.fontTable) {
            saved.Dispose();
            return FALSE;
        }

        if (emptyParagraph && startsParagraph &&
            !destDoc->ApplyParagraphAttribute(dest, destPosition, destPosition, PARA_ALL, &paragraphFormats[0],
                                              FALSE)) {
            return undo();
        }
        // Entry 0 is the format of the paragraph the copy starts in and was dealt with above, so
        // the loop begins with entry 1.
        size_t nextParagraph = 1, nextPicture = 0;
        for (const Segment& segment : segments) {
            const int32_t at = destPosition + inserted;
            if (!destDoc->InsertText(dest, at, segment.length, text.data() + segment.start)) return undo();
            inserted += segment.length;
            // A picture is attached once the segment holding its character is in the text. Both
            // lists are in ascending order, so one forward index covers them.
            for (; nextPicture < pictures.size() && pictures[nextPicture].first < segment.start + segment.length;
                 ++nextPicture) {
                WeftGraphic copy = penmark_engine::DuplicateGraphic(pictures[nextPicture].second);
                if (!copy) return undo();
                // When the insertion fails the copy is still ours and must be disposed here, as
                // undo knows nothing of it.
                if (!destDoc->InsertPicture(dest, destPosition + pictures[nextPicture].first, copy)) {
                    WeftDisposeGraphic(copy);
                    return undo();
                }
            }
            if (!destDoc->ApplyCharAttribute(dest, at, at + segment.length, CHAR_ALL, &segment.charFormat, 0, FALSE)) {
                return undo();
            }
            if (segment.endsParagraphRun && nextParagraph < paragraphFormats.size()) {
                // The empty range just after the paragraph end names the paragraph that the
                // following segments go into.
                const int32_t here = destPosition + inserted;
                if (!destDoc->ApplyParagraphAttribute(dest, here, here, PARA_ALL, &paragraphFormats[nextParagraph++],
                                                      FALSE)) {
                    return undo();
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // Without a first duplicate the exception came from reading the source, before the
        // destination was touched.
        if (!saved.paragraphRuns) return FALSE;
        return undo();
    }
    saved.Dispose();
    return TRUE;
}
