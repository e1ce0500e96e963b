#pragma once
// The blob store: one file (".blb") of variable-length values, each found by a
// positive 32-bit blob id, shared by every process that has the database open.
//
// File layout (all 32-bit numbers through BedrockGetLong/BedrockPutLong):
//   0..63     signature label, zero padded
//   64..183   ten size-class records {free-list head, free bytes, used bytes}
//   184       allocation unit            188  bytes held in runs over 4096
//   448..479  slots: 0 reserved, 1 id-tree depth, 2 id-tree root, 3 highest id,
//             4 oldest free-id page, 5 newest free-id page, 6 flat-table id
//             count, 7 flat-table offset
// Blocks are class-sized (8 to 4096) and aligned to their own size; an id entry
// is {length, first block}; {0,0} holds nothing and {0,1} is an empty value.
//
// Every operation runs under a lock on the byte at 0x7FFFFFFF and re-reads the
// header under it. A read-only one also learns the file's size under it and
// copies what lies below that from a read view of the file (made again once the
// file has grown well past it). The file is cut only under the lock (a failed
// operation's growth, a new store made over an old one), so no byte a read
// takes from the view lies past the file's end. Writes of an operation are gathered in memory and reach the
// file only when the operation succeeded, growth of the file first, so a failed
// write (a full disk, a failing device) leaves the store as it was before.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "outside/bedrock/bedrock.h"
#include "win32/win32.h"

// Store errors, as CBlobStore::GetError answers them (MapBlobError maps them).
enum BlobStoreError : unsigned {
    BLOB_ERR_NONE = 0,
    BLOB_ERR_IO = 1,           // a read, write or size query failed
    BLOB_ERR_CHAIN = 2,        // a value's chain runs outside the file or is misaligned
    BLOB_ERR_RANGE = 3,        // bad offset in the free-id list, an entry or a chain being freed
    BLOB_ERR_DISK = 6,         // a flush or an extension of the file failed
    BLOB_ERR_ID_OVERFLOW = 7,  // no id is left to issue
    BLOB_ERR_BAD_ID = 8,       // id not positive, without entry, or holding nothing
    BLOB_ERR_OPEN = 9,         // the file could not be opened or created
    BLOB_ERR_FILE = 10,        // any other failure of the file layer
};

// Errors of the store's file layer (the first failure since the last clear wins).
enum BlobFileError : int {
    BLOB_FILE_OK = 0,
    BLOB_FILE_OPEN = 1,   // open or create failed
    BLOB_FILE_IO = 2,     // a read, write or size query failed
    BLOB_FILE_DISK = 3,   // a flush or an extension failed
    BLOB_FILE_LOCK = 4,   // a lock or unlock failed
    BLOB_FILE_SIZE = 5,   // a negative or oversized size
    BLOB_FILE_RANGE = 6,  // an offset outside the file or a misaligned block
    BLOB_FILE_LABEL = 7,  // the signature label did not match
};

inline constexpr char BLOB_SIGNATURE[] = "!@##@!Valcrest--Zel-3.0";
inline constexpr int BLOB_CLASS_COUNT = 10;
inline constexpr LONG BLOB_SIZE_CLASSES[BLOB_CLASS_COUNT] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};
inline constexpr LONG BLOB_HEADER_SIZE = 512;
inline constexpr LONG BLOB_PAGE_SIZE = 4096;
inline constexpr LONG BLOB_PAGE_PAYLOAD = 4092;  // a full block's value bytes
inline constexpr LONG BLOB_SHORT_LIMIT = 256;    // up to this, one block without link
inline constexpr LONG BLOB_TAIL_LIMIT = 3948;    // largest remainder held by tail blocks
inline constexpr DWORD BLOB_LOCK_OFFSET = 0x7FFFFFFF;
inline constexpr LONG BLOB_MAX_ID = 0x7FFFFFFF;
inline constexpr int BLOB_FREE_PAGE_IDS = 29;
inline constexpr LONG BLOB_FREE_PAGE_SIZE = 128;

// Header field offsets.
inline constexpr int BLOB_HDR_CLASSES = 64;
inline constexpr int BLOB_HDR_UNIT = 184;
inline constexpr int BLOB_HDR_RUN_BYTES = 188;
inline constexpr int BLOB_HDR_SLOTS = 448;

// Tail blocks after the full blocks of a long value: the first row whose limit
// is at least the remainder gives the payloads, in chain order.
struct BlobTailRow {
    LONG limit;
    int count;
    LONG payload[5];
};
extern const BlobTailRow BLOB_TAIL_TABLE[31];

// The class sizes of the blocks of a value of `length` bytes, in chain order.
std::vector<LONG> BlobChainLayout(LONG length);
// Smallest class that holds n bytes (0..9), or -1 when n is over 4096.
[[nodiscard]] int BlobClassOf(LONG n);

class CBlobWriter;
class CBlobReader;

class CBlobStore {
public:
    CBlobStore();
    ~CBlobStore();
    CBlobStore(const CBlobStore&) = delete;
    CBlobStore& operator=(const CBlobStore&) = delete;

    // Creates or truncates the file and writes a fresh header (unit 512).
    BOOL Create(const char* path);
    // Opens an existing store; the file stays closed after any failure.
    BOOL Open(const char* path);
    void Close();
    BOOL IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }
    // The flush after a save. Every operation's writes reach the file before it
    // returns, so only the durable setting has anything left to do: it syncs the
    // file to disk. Off, a closed store still fails (file error 3).
    BOOL Flush();
    // Syncs the file to disk whatever the setting (a copy about to replace a store).
    BOOL Sync();
    // The durable setting: taken from COMPANION_DURABLE ("1" on, anything else
    // off) when the store object is made.
    bool IsDurable() const { return m_durable; }
    void SetDurable(bool durable) { m_durable = durable; }

    // Stores a new value; answers its id, 0 on failure.
    LONG Append(const void* data, LONG length);
    // Reads a value whole into the buffer (an empty value gives an empty buffer).
    BOOL Read(LONG id, CBedrockBuffer& buffer);
    // Replaces the value of an id; the id keeps its number.
    BOOL Rewrite(LONG id, const void* data, LONG length);
    // Overwrites `length` bytes of a value from `offset` on where they lie in
    // its chain; the value keeps its length and its blocks. Bytes outside the
    // value are a size error (file error 5).
    BOOL Overwrite(LONG id, LONG offset, const void* data, LONG length);
    // Frees the value, empties the entry and lists the id for reuse.
    BOOL Delete(LONG id);
    // Exchanges the entries of two ids that both hold something.
    BOOL SwapIds(LONG a, LONG b);
    // Per-blob locks: the byte at 2^32 - id, without waiting.
    BOOL LockId(LONG id);
    BOOL UnlockId(LONG id);
    // Writes a compacted copy that keeps every id number and the free-id list.
    BOOL CopyTo(const char* path);

    void ClearError();
    // The store error; BLOB_ERR_FILE when only the file layer failed.
    unsigned GetError() const;
    int GetFileError() const { return m_fileError; }

    // The whole-file lock, counted; the outermost release writes the operation's
    // changes (or drops them after a failure) and unlocks.
    // readOnly: the operation only reads, and may start from the header and size
    // seen at the end of this process's last operation; anything it does not
    // find that way is looked for again after reading both afresh.
    BOOL BeginAccess(bool readOnly = false);
    void EndAccess();

    // Size of the file as the current operation sees it.
    DWORD GetFileSize();

private:
    friend class CBlobWriter;
    friend class CBlobReader;

    struct OverlayPage {
        std::vector<BYTE> data;         // current image of the piece
        std::vector<BYTE> old;          // image when first touched (pieces inside the old file)
        DWORD lo = 0xFFFFFFFF, hi = 0;  // dirty span within the piece
    };

    // Errors.
    void SetFileError(int e) {
        if (m_fileError == 0) m_fileError = e;
    }
    void SetStoreError(unsigned e) {
        if (m_storeError == 0) m_storeError = e;
    }
    bool Failed() const { return m_fileError != 0 || m_storeError != 0; }
    // Turns a file error 6 met in a phase into that phase's store code.
    void RangeAs(unsigned code) {
        if (m_storeError == 0 && m_fileError == BLOB_FILE_RANGE) m_storeError = code;
    }
    // The end of a public operation: file errors become store errors.
    void FinishErrors(unsigned rangeCode);

    // Raw file access (positioned). Reads inside the mapped part come from the
    // view.
    bool DiskRead(DWORD offset, void* buffer, DWORD length);
    bool DiskWrite(DWORD offset, const void* buffer, DWORD length);
    bool DiskTruncate(DWORD length);
    DWORD DiskSize();

    // The read view: a read-only operation learns the file's size under its
    // lock and may copy from the view what lies below both ends.
    void MapForRead();
    void Unmap();
    bool InMap(DWORD offset, DWORD length) const { return static_cast<uint64_t>(offset) + length <= m_mapLimit; }

    // Access through the operation's pending writes.
    bool ReadAt(DWORD offset, void* buffer, DWORD length);
    bool WriteAt(DWORD offset, const void* buffer, DWORD length);
    OverlayPage* TouchPage(DWORD index);
    void LogWrite(DWORD start, DWORD end);
    void CopyPending(DWORD start, DWORD end, BYTE* out, bool old);
    bool CheckBlock(DWORD offset, DWORD length);
    bool CheckPlain(DWORD offset, DWORD length);
    bool ReadBlock(DWORD offset, void* buffer, DWORD length, DWORD readAhead = 0);
    void PrepareReadAhead(DWORD offset, DWORD length, DWORD readAhead);
    bool InReadAhead(DWORD offset, DWORD length) const {
        return m_readAheadLength && offset >= m_readAheadOffset &&
               static_cast<uint64_t>(offset) + length <= static_cast<uint64_t>(m_readAheadOffset) + m_readAheadLength;
    }
    bool Refresh();
    bool WriteBlock(DWORD offset, const void* buffer, DWORD length);
    bool ReadWord(DWORD offset, DWORD* value);
    bool WriteWord(DWORD offset, DWORD value);
    bool Extend(DWORD bytes);
    void FlushGrowth(bool all);

    // Header.
    DWORD HeaderLong(int offset);
    void SetHeaderLong(int offset, DWORD value);
    DWORD Slot(int n) { return HeaderLong(BLOB_HDR_SLOTS + n * 4); }
    void SetSlot(int n, DWORD v) { SetHeaderLong(BLOB_HDR_SLOTS + n * 4, v); }
    DWORD ClassField(int c, int field) { return HeaderLong(BLOB_HDR_CLASSES + c * 12 + field * 4); }
    void SetClassField(int c, int field, DWORD v) { SetHeaderLong(BLOB_HDR_CLASSES + c * 12 + field * 4, v); }
    void AddClassField(int c, int field, LONG delta) {
        SetClassField(c, field, ClassField(c, field) + static_cast<DWORD>(delta));
    }
    bool WriteHeaderNow();

    // Allocation.
    DWORD Allocate(LONG n);
    bool AlignEnd(DWORD a);
    bool FreeBlock(DWORD offset, LONG size);
    DWORD AllocateNode(DWORD firstWord);

    // Ids and entries.
    DWORD FindEntry(LONG id, bool create);
    bool ReadEntry(DWORD at, DWORD* length, DWORD* first);
    bool WriteEntry(DWORD at, DWORD length, DWORD first);
    LONG NewId();
    LONG TakeFreeId();
    bool PushFreeId(LONG id);
    bool ReadFreePage(DWORD at, BYTE* page, bool* valid);
    bool FreeChain(DWORD length, DWORD first);
    bool Install(LONG id, DWORD length, DWORD first);

    // Commit and roll back of the outermost operation.
    void Commit();
    void Rollback(const std::vector<std::pair<DWORD, std::vector<BYTE>>>& written, bool headerWritten);

    BOOL CreateWithUnit(const char* path, DWORD unit);
    // Takes the byte at BLOB_LOCK_OFFSET, waiting a little for another holder.
    bool LockWholeFile();

    HANDLE m_file = INVALID_HANDLE_VALUE;
    std::string m_path;
    bool m_durable = false;
    int m_fileError = 0;
    unsigned m_storeError = 0;
    BYTE m_header[BLOB_HEADER_SIZE] = {};
    BYTE m_header0[BLOB_HEADER_SIZE] = {};  // as read at the start of the operation
    bool m_headerRead = false;
    bool m_headerChanged = false;
    std::vector<BYTE> m_page;  // block buffer
    int m_lockDepth = 0;

    // The operation in progress.
    DWORD m_startSize = 0;                   // file length when the operation began
    DWORD m_diskSize = 0;                    // length on disk now
    DWORD m_size = 0;                        // length as the operation sees it
    std::map<DWORD, OverlayPage> m_overlay;  // page index -> pending image (below m_diskSize)
    std::vector<BYTE> m_tail;                // pending bytes from m_diskSize to m_size
    // Writes inside the old file, each span with the order of its last write:
    // the file gets them in that order, so an interrupted commit leaves a state
    // the format tolerates (leaked space at worst).
    std::map<DWORD, std::pair<DWORD, uint64_t>> m_writeLog;  // start -> {end, order}
    uint64_t m_writeCount = 0;
    std::unordered_map<DWORD, std::vector<BYTE>> m_cleanPages;  // file pages read in this operation
    // A block was taken from a free list inside the old file: the free lists
    // the operation changed are cut off on disk before any such block is written.
    bool m_reusedInPlace = false;
    bool m_freedOld = false;     // a block inside the old file was freed
    bool m_writeOp = false;      // the outermost access may write
    bool m_lazy = false;         // header and size not yet read in this operation
    bool m_cachedValid = false;  // header and size as the last operation left them
    DWORD m_cachedSize = 0;

    // A view of the file from its start, made by a read-only operation. Other
    // processes cut the file only under the whole-file lock, so below the size
    // an operation learns under it no page of the view can be past the end.
    const BYTE* m_view = nullptr;
    DWORD m_viewSize = 0;
    DWORD m_mapLimit = 0;  // what the current operation may copy from the view

    // Read-ahead of consecutive blocks of a chain.
    std::vector<BYTE> m_readAhead;
    DWORD m_readAheadOffset = 0;
    DWORD m_readAheadLength = 0;

    // Leaf blocks of the id tree never move once made; their offsets are kept
    // for the tree they were found in (root offset and depth).
    std::unordered_map<DWORD, DWORD> m_leafCache;
    DWORD m_leafCacheRoot = 0, m_leafCacheDepth = 0, m_leafCacheBase = 0;
};

// A sequential source or sink of bytes with one operation.
class CBlobStream {
public:
    virtual ~CBlobStream() = default;
    // Source: fills up to n bytes and answers how many. Sink: takes n bytes and
    // answers how many it took.
    virtual LONG Transfer(BYTE* buffer, LONG n) = 0;
};

// Moves up to n bytes from source to sink in pieces of at most 4096 bytes;
// answers how many were moved.
LONG BlobPump(CBlobStream& source, CBlobStream& sink, LONG n);

// Reads one value in order, holding the whole-file lock while open.
class CBlobReader : public CBlobStream {
public:
    CBlobReader(CBlobStore& store, LONG id);
    ~CBlobReader() override;
    CBlobReader(const CBlobReader&) = delete;
    CBlobReader& operator=(const CBlobReader&) = delete;

    BOOL IsOpen() const { return m_open; }
    LONG GetLength() const { return m_length; }
    // Bytes not yet handed out.
    LONG GetRemaining() const { return m_length - m_position; }
    // Hands out up to n further bytes; 0 at the end or after a failure.
    LONG Read(void* buffer, LONG n);
    LONG Transfer(BYTE* buffer, LONG n) override { return Read(buffer, n); }
    BOOL Failed() const { return m_failed; }

private:
    bool NextBlock();
    bool DirectBlock(BYTE* out);
    DWORD Ahead() const;

    CBlobStore& m_store;
    bool m_access = false;
    bool m_open = false;
    bool m_failed = false;
    LONG m_length = 0;
    LONG m_position = 0;
    std::vector<LONG> m_layout;
    size_t m_blockIndex = 0;
    DWORD m_nextOffset = 0;
    std::vector<BYTE> m_block;
    LONG m_blockPayload = 0;
    LONG m_blockPosition = 0;
};

// Collects a value's bytes, writing full blocks as they fill, and installs the
// finished chain under an id. A chain that is not installed is freed.
class CBlobWriter : public CBlobStream {
public:
    explicit CBlobWriter(CBlobStore& store);
    ~CBlobWriter() override;
    CBlobWriter(const CBlobWriter&) = delete;
    CBlobWriter& operator=(const CBlobWriter&) = delete;

    BOOL Write(const void* data, LONG n);
    LONG Transfer(BYTE* buffer, LONG n) override { return Write(buffer, n) ? n : 0; }
    LONG GetLength() const { return m_length; }
    // Installs the value under an existing id (its entry is made when missing).
    BOOL Install(LONG id);
    // Issues a new id and installs the value under it; 0 on failure.
    LONG InstallNew();
    // Gives the written chain up (freed).
    void Abandon();

private:
    bool Finish();
    bool EmitFull();
    bool PutLink(std::vector<BYTE>& block, DWORD next);

    CBlobStore& m_store;
    bool m_access = false;
    bool m_failed = false;
    bool m_done = false;
    LONG m_length = 0;
    std::vector<BYTE> m_gather;
    LONG m_gathered = 0;
    std::vector<BYTE> m_held;  // the last full block, waiting for its link
    DWORD m_heldOffset = 0;
    bool m_haveHeld = false;
    DWORD m_first = 0;
    bool m_finished = false;
    std::vector<std::pair<DWORD, LONG>> m_blocks;  // allocated so far
};

// Whether a pattern occurs in a value's bytes; with ignore case both sides are
// compared upper-cased. Stops reading at the first occurrence.
class CBlobTextMatcher {
public:
    CBlobTextMatcher(CBlobStore& store, const char* pattern, LONG length, BOOL ignoreCase);
    BOOL Search(LONG id);

private:
    BYTE Fold(BYTE c) const { return m_ignoreCase ? m_upper[c] : c; }
    CBlobStore& m_store;
    std::vector<BYTE> m_pattern;
    std::vector<LONG> m_failure;
    bool m_ignoreCase;
    BYTE m_upper[256];
};
