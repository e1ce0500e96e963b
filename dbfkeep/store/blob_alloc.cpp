// Blocks: taken from the free list of their class, cut from a larger free
// block or made by extending the file, and given back to their list.
#include "store/blob_store.h"

#include <vector>

#include "store/blob_store_internal.h"

using namespace blob_internal;

// Returns the offset of a block for n bytes, or 0 on failure. Up to one page it tries the class's
// own free list, then larger classes, then the end of the file; longer runs go straight to the
// end.
DWORD CBlobStore::Allocate(LONG n) {
    if (n < 0) {
        SetFileError(BLOB_FILE_SIZE);
        return 0;
    }
    if (n > BLOB_PAGE_SIZE) {
        if (!AlignEnd(BLOB_PAGE_SIZE)) return 0;
        DWORD bytes = (static_cast<DWORD>(n) + BLOB_PAGE_SIZE - 1) / BLOB_PAGE_SIZE * BLOB_PAGE_SIZE;
        DWORD at = m_size;
        if (!Extend(bytes)) return 0;
        SetHeaderLong(BLOB_HDR_RUN_BYTES, HeaderLong(BLOB_HDR_RUN_BYTES) + bytes);
        return at;
    }
    int c = BlobClassOf(n == 0 ? 1 : n);
    DWORD s = ClassSize(c);
    // A head that is damaged (outside the file, misaligned, unreadable) is left
    // alone and the block is made by extending.
    auto takeHead = [&](DWORD head, DWORD size, DWORD* link) {
        // The sum is done in 64 bits, since a damaged head near the top of the DWORD range would
        // wrap and pass.
        if (head < BLOB_HEADER_SIZE || head % size != 0 || static_cast<uint64_t>(head) + size > m_size) return false;
        int before = m_fileError;
        if (!ReadWord(head, link)) {
            // An unreadable head does not fail the allocation, so the earlier error state is put
            // back.
            m_fileError = before;
            return false;
        }
        if (head < m_startSize) m_reusedInPlace = true;
        return true;
    };
    DWORD head = ClassField(c, 0);
    DWORD link = 0;
    bool extend = false;
    if (head) {
        if (takeHead(head, s, &link)) {
            // The list is taken from the front. Class field 0 is its head, field 1 its free bytes
            // and field 2 the bytes in use.
            SetClassField(c, 0, link);
            AddClassField(c, 1, -static_cast<LONG>(s));
            AddClassField(c, 2, static_cast<LONG>(s));
            return head;
        }
        extend = true;
    }
    for (int k = c + 1; !extend && k < BLOB_CLASS_COUNT; ++k) {
        DWORD big = ClassField(k, 0);
        if (!big) continue;
        DWORD bs = ClassSize(k);
        if (!takeHead(big, bs, &link)) break;
        SetClassField(k, 0, link);
        AddClassField(k, 1, -static_cast<LONG>(bs));
        // For s = 512 and bs = 2048 the first of four pieces is returned and the other three are
        // linked as free, which adds 1536 free bytes and 512 used.
        DWORD pieces = bs / s;
        DWORD oldHead = ClassField(c, 0);
        std::vector<BYTE> image(bs, 0);
        for (DWORD i = 1; i < pieces; ++i) Put32(image.data() + i * s, i + 1 < pieces ? big + (i + 1) * s : oldHead);
        if (!WriteBlock(big, image.data(), bs)) return 0;
        SetClassField(c, 0, big + s);
        AddClassField(c, 1, static_cast<LONG>((pieces - 1) * s));
        AddClassField(c, 2, static_cast<LONG>(s));
        return big;
    }
    if (!AlignEnd(s)) return 0;
    DWORD unit = HeaderLong(BLOB_HDR_UNIT);
    if (!IsClassSize(unit)) unit = 512;
    if (s > unit) {
        unit = s;
        SetHeaderLong(BLOB_HDR_UNIT, unit);
    }
    DWORD at = m_size;
    if (!Extend(unit)) return 0;
    if (unit > s) {
        DWORD pieces = unit / s;
        DWORD oldHead = ClassField(c, 0);
        std::vector<BYTE> image(unit, 0);
        for (DWORD i = 1; i < pieces; ++i) Put32(image.data() + i * s, i + 1 < pieces ? at + (i + 1) * s : oldHead);
        if (!WriteAt(at, image.data(), unit)) return 0;
        SetClassField(c, 0, at + s);
        AddClassField(c, 1, static_cast<LONG>(unit - s));
    }
    AddClassField(c, 2, static_cast<LONG>(s));
    return at;
}

// Brings the file end to a multiple of a, after filling up the last unit. With unit 512, a = 4096
// and the end at 9216, the file grows to 12288 and the 3072 bytes between become six free blocks.
bool CBlobStore::AlignEnd(DWORD a) {
    DWORD unit = HeaderLong(BLOB_HDR_UNIT);
    if (!IsClassSize(unit)) unit = 512;
    if (m_size % unit && !Extend(unit - m_size % unit)) return false;
    if (m_size % a) {
        DWORD start = m_size;
        DWORD end = (start / a + 1) * a;
        if (!Extend(end - start)) return false;
        int uc = BlobClassOf(static_cast<LONG>(unit));
        DWORD oldHead = ClassField(uc, 0);
        for (DWORD p = start; p < end; p += unit)
            if (!WriteWord(p, p + unit < end ? p + unit : oldHead)) return false;
        SetClassField(uc, 0, start);
        AddClassField(uc, 1, static_cast<LONG>(end - start));
    }
    return true;
}

bool CBlobStore::FreeBlock(DWORD offset, LONG size) {
    if (size > BLOB_PAGE_SIZE) {
        DWORD pages = (static_cast<DWORD>(size) + BLOB_PAGE_SIZE - 1) / BLOB_PAGE_SIZE;
        SetHeaderLong(BLOB_HDR_RUN_BYTES, HeaderLong(BLOB_HDR_RUN_BYTES) - pages * BLOB_PAGE_SIZE);
        // The pages leave the run count and are booked as in use here, because each single-page
        // call below subtracts its page again.
        AddClassField(9, 2, static_cast<LONG>(pages * BLOB_PAGE_SIZE));
        // Last page first, so that the free list hands the run out again in ascending order.
        for (DWORD p = pages; p-- > 0;)
            if (!FreeBlock(offset + p * BLOB_PAGE_SIZE, BLOB_PAGE_SIZE)) return false;
        return true;
    }
    int c = BlobClassOf(size <= 0 ? 1 : size);
    DWORD s = ClassSize(c);
    if (!CheckBlock(offset, s)) return false;
    if (offset < m_startSize) m_freedOld = true;
    std::vector<BYTE> image(s, 0);
    Put32(image.data(), ClassField(c, 0));
    // The link is written before the class field points to the block, so a failed write leaves the
    // list's head and counts as they were.
    if (!WriteAt(offset, image.data(), s)) return false;
    SetClassField(c, 0, offset);
    AddClassField(c, 1, static_cast<LONG>(s));
    AddClassField(c, 2, -static_cast<LONG>(s));
    return true;
}

// All 512 bytes are written, so a free-list link left in a reused block is replaced by firstWord
// and the rest is zero.
DWORD CBlobStore::AllocateNode(DWORD firstWord) {
    DWORD at = Allocate(512);
    if (!at) return 0;
    BYTE node[512] = {};
    Put32(node, firstWord);
    if (!WriteBlock(at, node, 512)) return 0;
    return at;
}
