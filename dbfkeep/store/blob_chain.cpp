// Chains: the block sizes a value of a given length takes, and freeing a
// value's chain block by block.
#include "store/blob_store.h"

#include <set>
#include <vector>

#include "store/blob_store_internal.h"

using namespace blob_internal;

// Each limit is the sum of its row's payloads and the rows rise by limit, so the first row that
// fits wastes the least. They are the 31 combinations of five block sizes, each payload 4 bytes
// short of its block for the link.
const BlobTailRow BLOB_TAIL_TABLE[31] = {
    {124, 1, {124}},
    {252, 1, {252}},
    {376, 2, {252, 124}},
    {508, 1, {508}},
    {632, 2, {508, 124}},
    {760, 2, {508, 252}},
    {884, 3, {508, 252, 124}},
    {1020, 1, {1020}},
    {1144, 2, {1020, 124}},
    {1272, 2, {1020, 252}},
    {1396, 3, {1020, 252, 124}},
    {1528, 2, {1020, 508}},
    {1652, 3, {1020, 508, 124}},
    {1780, 3, {1020, 508, 252}},
    {1904, 4, {1020, 508, 252, 124}},
    {2044, 1, {2044}},
    {2168, 2, {2044, 124}},
    {2296, 2, {2044, 252}},
    {2420, 3, {2044, 252, 124}},
    {2552, 2, {2044, 508}},
    {2676, 3, {2044, 508, 124}},
    {2804, 3, {2044, 508, 252}},
    {2928, 4, {2044, 508, 252, 124}},
    {3064, 2, {2044, 1020}},
    {3188, 3, {2044, 1020, 124}},
    {3316, 3, {2044, 1020, 252}},
    {3440, 4, {2044, 1020, 252, 124}},
    {3572, 3, {2044, 1020, 508}},
    {3696, 4, {2044, 1020, 508, 124}},
    {3824, 4, {2044, 1020, 508, 252}},
    {3948, 5, {2044, 1020, 508, 252, 124}},
};

// Gives the first class whose size holds n, or -1 when none does.
int BlobClassOf(LONG n) {
    for (int c = 0; c < BLOB_CLASS_COUNT; ++c)
        if (n <= BLOB_SIZE_CLASSES[c]) return c;
    return -1;
}

// Block sizes that follow the full blocks for a remainder of 1 to 4091 bytes.
void blob_internal::AppendTail(LONG remainder, std::vector<LONG>& out) {
    if (remainder <= 0) return;
    if (remainder > BLOB_TAIL_LIMIT) {
        out.push_back(BLOB_PAGE_SIZE);
        return;
    }
    for (const BlobTailRow& row : BLOB_TAIL_TABLE) {
        // A remainder of 300 takes the row with limit 376, which gives blocks of 256 and 128
        // bytes.
        if (row.limit >= remainder) {
            for (int i = 0; i < row.count; ++i) out.push_back(row.payload[i] + 4);
            return;
        }
    }
}

// Up to BLOB_SHORT_LIMIT a value is one block without a link word. Above it, an exact multiple of
// the page payload gets no tail.
std::vector<LONG> BlobChainLayout(LONG length) {
    std::vector<LONG> out;
    if (length <= 0) return out;
    if (length <= BLOB_SHORT_LIMIT) {
        out.push_back(BLOB_SIZE_CLASSES[BlobClassOf(length)]);
        return out;
    }
    LONG full = length / BLOB_PAGE_PAYLOAD;
    out.assign(static_cast<size_t>(full), BLOB_PAGE_SIZE);
    AppendTail(length % BLOB_PAGE_PAYLOAD, out);
    return out;
}

// The layout is worked out from length alone, so length must be the one the chain was written
// with. A failure midway leaves the blocks before it freed.
bool CBlobStore::FreeChain(DWORD length, DWORD first) {
    if (length == 0) return true;
    // Checked before the layout is built, as a damaged length would otherwise set the size of that
    // list.
    if (length > m_size || length > static_cast<DWORD>(BLOB_MAX_ID)) {
        SetFileError(BLOB_FILE_RANGE);
        return false;
    }
    std::vector<LONG> layout = BlobChainLayout(static_cast<LONG>(length));
    std::set<DWORD> seen;
    bool linked = length > static_cast<DWORD>(BLOB_SHORT_LIMIT);
    DWORD at = first;
    for (LONG size : layout) {
        DWORD s = static_cast<DWORD>(size);
        if (!CheckBlock(at, s)) return false;
        if (!seen.insert(at).second) {
            // A chain that meets itself would put a block on a free list twice.
            SetFileError(BLOB_FILE_RANGE);
            return false;
        }
        DWORD next = 0;
        // The link sits in the last 4 bytes of the block and must be read before FreeBlock
        // overwrites them with zeros.
        if (linked && !ReadWord(at + s - 4, &next)) return false;
        if (!FreeBlock(at, size)) return false;
        at = next;
    }
    return true;
}
