#pragma once
// The file underneath a data file: positioned reads and writes, size,
// truncation and byte-range locks. Kept behind this small seam so that the
// record code does not care which platform call does the work.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace xbase::detail {

class FileIo {
public:
    FileIo() = default;
    ~FileIo();
    FileIo(const FileIo&) = delete;
    FileIo& operator=(const FileIo&) = delete;

    // 0 or an engine code (kErrCreate, kErrOpen).
    int Create(const std::string& path, bool replace_existing);
    int Open(const std::string& path);
    // Opens a file that other handles may delete while it is open: made
    // anew (empty) when `create`, refused (kErrCreate, last error 80) when
    // the name exists; else an existing one.
    int OpenDeletable(const std::string& path, bool create);
    int Close();
    bool is_open() const;

    // Whole transfers only: a short read or write is a failure.
    int ReadAt(uint64_t offset, void* data, size_t size);
    int WriteAt(uint64_t offset, const void* data, size_t size);
    // Writes and cuts made through this handle: an index tells the data
    // file's changes of its own from another program's by them.
    uint64_t writes() const { return writes_; }
    int Size(uint64_t* size);
    // Size and last write time (100 ns units) in one look, to tell whether
    // anyone changed the file since the last look.
    int Stamp(uint64_t* size, uint64_t* write_time);
    // Cuts the file to `size` bytes, holding the cut guard for the cut (after
    // waiting for the mapped reads of other handles to end).
    int Truncate(uint64_t size);
    // Hands the file's written bytes to the disk (kErrWrite when that fails).
    int Sync();

    // One try each: 0, kLocked (held elsewhere), or kErrLock / kErrUnlock.
    int TryLock(uint64_t offset, uint64_t length);
    int Unlock(uint64_t offset, uint64_t length);

    // Mapped reads. Between BeginMappedReads and EndMappedReads (scopes
    // nest) ReadAt copies the bytes the file held when the outermost scope
    // began from a read-only view of the file, without a call into the
    // system. The scope holds the cut guard, a lock byte that every cut of
    // the file through Truncate (and Create's replacement) takes first, so
    // no page below that size goes away while the scope lasts. When another
    // handle holds the guard (its own mapped reads, or a cut) the scope reads
    // through the file as before; so are bytes past that size (the file grew).
    void BeginMappedReads();
    void EndMappedReads();
    // Inside mapped reads: the view's bytes from `offset` on, with how many a
    // mapped read may touch (*available); null and 0 when the view holds none.
    const uint8_t* MappedFrom(uint64_t offset, uint64_t* available) const {
        *available = offset < map_limit_ ? map_limit_ - offset : 0;
        return *available > 0 ? view_ + offset : nullptr;
    }
    // Asks the processor to bring bytes of the view into its caches ahead of
    // a mapped read: a hint that reads nothing and cannot fault (a page the
    // file no longer has is passed over), so it needs no scope.
    void Prefetch(uint64_t offset, size_t size) const {
        if (view_ == nullptr || offset >= view_size_) return;
        const uint8_t* first = view_ + offset;
        const uint8_t* end = first + std::min<uint64_t>(size, view_size_ - offset);
        for (const uint8_t* p = first; p < end; p += 64) __builtin_prefetch(p);
    }

    // The platform's handle (null while closed), for a view of the file.
    void* native_handle() const { return handle_; }

private:
    // The bytes in the view, or null when the scope's view does not hold them all.
    const uint8_t* MappedBytes(uint64_t offset, size_t size) const {
        return offset <= map_limit_ && size <= map_limit_ - offset ? view_ + offset : nullptr;
    }
    bool TakeCutGuard();
    void ReleaseCutGuard();
    void Unmap();

    void* handle_ = nullptr;
    const uint8_t* view_ = nullptr;
    uint64_t view_size_ = 0;
    uint64_t map_limit_ = 0;  // bytes of the view a mapped read may touch now
    int map_depth_ = 0;
    bool guard_held_ = false;
    uint64_t writes_ = 0;
};

}  // namespace xbase::detail
