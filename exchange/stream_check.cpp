/*
 * Runs a byte range through the item decoder and answers 1 only if it forms one whole stream. The
 * decoder reports to a sink that keeps just the group depth and two flags. The loop feeds it until
 * the range ends, a flag is set or no bytes are used; position, flags and decoder state then
 * decide.
 */
#include "exchange/stream_check.h"

#include "exchange/item_stream.h"
#include "exchange/item_tags.h"
#include "exchange/tagged_item.h"

namespace {

// Follows the group depth and stops at a top-level TAG_END.
class CStreamShape : public CNullItemSink {
public:
    CStreamShape(int form, const int* kinds, int kindCount) : m_nForm(form), m_pKinds(kinds), m_nKinds(kindCount) {}
    int OnItem(const TaggedItem& item) override {
        if (m_nForm == STREAMCHECK_END_ITEM && m_nDepth == 0 && item.tag == TAG_END && item.type == ITEM_INT) {
            m_bEnd = 1;
            return 0;
        }
        return 1;
    }
    int BeginGroup(int kind) override {
        // With a kind list, groups cannot nest: a listed kind opened at depth 1 still breaks the
        // stream.
        if (m_pKinds && (m_nDepth != 0 || !Known(kind))) {
            m_bBroken = 1;
            return 0;
        }
        ++m_nDepth;
        return 1;
    }
    bool Known(int kind) const {
        for (int i = 0; i < m_nKinds; ++i)
            if (m_pKinds[i] == kind) return true;
        return false;
    }
    int EndGroup() override {
        // A close with nothing open is not what any writer makes.
        if (m_nDepth == 0) {
            m_bBroken = 1;
            return 0;
        }
        --m_nDepth;
        return 1;
    }

    int m_nForm;
    const int* m_pKinds;
    int m_nKinds;
    int64_t m_nDepth = 0;
    int32_t m_bEnd = 0;
    int32_t m_bBroken = 0;
};

}  // namespace

int CheckItemStreamWhole(const BYTE* bytes, int64_t from, int64_t size, int form, const int* groupKinds,
                         int kindCount) {
    if (!bytes || from < 0 || size < from) return 0;
    CStreamShape shape(form, groupKinds, kindCount);
    CItemStreamDecoder decoder(&shape);
    (void)decoder.SetStopOnRefusal(1);
    decoder.SetBytesLeft(size - from);
    int64_t at = from;
    while (at < size && !shape.m_bEnd && !shape.m_bBroken) {
        const int64_t left = size - at;
        // The range is 64-bit but a chunk is an int, so 3 GiB goes in pieces of at most 1 GiB.
        const int chunk = left > (1 << 30) ? (1 << 30) : static_cast<int>(left);
        const int used = decoder.Decode(bytes + at, chunk);
        // Stopping here leaves the position short of the size, so both forms answer 0.
        if (used <= 0) break;
        at += used;
    }
    if (shape.m_bBroken || decoder.GetState() == CItemStreamDecoder::STATE_FAILED) return 0;
    // Bytes after the end item fail: stopping at 90 of 100 gives 0.
    if (form == STREAMCHECK_END_ITEM) return shape.m_bEnd && at == size ? 1 : 0;
    return at == size && decoder.IsIdle() && shape.m_nDepth == 0 ? 1 : 0;
}
