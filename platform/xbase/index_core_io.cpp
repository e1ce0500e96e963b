// The compound index file's own input and output: its lock between
// processes, the change counter, the page cache and the writing of dirty pages.
#include <sys/mman.h>
#include <time.h>

#include <algorithm>
#include <cstring>

#include "index_impl.h"
#include "win32/win32.h"

namespace xbase {

namespace {

// The byte whose lock serialises changes of an index file between processes.
constexpr uint64_t kLockOffset = detail::kIndexLockByte;
// A refused index lock is tried again every millisecond for about a minute:
// it is held only for one operation (or a buffered run), never by a user.
constexpr int kLockAttempts = 60000;

}  // namespace

// ---- locks, counter, cache --------------------------------------------------

// The platform's byte locks are exclusive, so readers and writers take the
// same lock: a reader holds it only while it reads pages from the file. The
// pause between tries is a real one (not the process clock's, which a test
// may drive by hand): the lock is waited for as the kernel wait it replaces,
// while another process finishes its change in real time.
int IndexCore::LockByte() {
    for (int attempt = 1;; ++attempt) {
        const int rc = io.TryLock(kLockOffset, 1);
        if (rc == kOk) {
            byte_held = true;
            recno_bound = -1;
            return 0;
        }
        if (rc != kLocked || attempt >= kLockAttempts) return kErrLock;
        struct timespec pause {
            0, 1000000
        };
        nanosleep(&pause, nullptr);
    }
}

// Taking the lock is where a journal that a dead process left (over this
// file or its data file) is rolled back, before anything is read under it.
// When another process holds the table's journal lock meanwhile, this one
// lets its lock go for a moment: the other may be rolling that journal back
// and waiting for this very lock.
int IndexCore::Lock() {
    for (int attempt = 1;; ++attempt) {
        int rc = LockByte();
        if (rc != 0 || !journal) return rc;
        rc = journal->CheckDead(link.get());
        if (rc == 0) return 0;
        io.Unlock(kLockOffset, 1);
        byte_held = false;
        if (rc != kLocked) return rc;
        if (attempt >= kLockAttempts) return kErrLock;
        struct timespec pause {
            0, 1000000
        };
        nanosleep(&pause, nullptr);
    }
}

void IndexCore::UnlockFile() {
    lock_state = 0;
    if (!byte_held) return;
    // What this handle wrote is no change of another's.
    if (changed && io.Stamp(&seen_size, &seen_time) != kOk) seen_size = seen_time = 0;
    changed = false;
    io.Unlock(kLockOffset, 1);
    byte_held = false;
}

// Called under the lock, after RefreshFileEnd.
uint32_t IndexCore::ReadCounter() {
    if (disk_end < kCounterOffset + 4) return 0;  // a file being created has no counter yet
    uint8_t b[4];
    if (InView(kCounterOffset, 4)) return cdx::Get32(view.base + kCounterOffset);
    if (io.ReadAt(kCounterOffset, b, 4) != kOk) throw IndexFailure{kErrRead};
    return cdx::Get32(b);
}

void IndexCore::RefreshFileEnd() {
    uint64_t size = 0;
    if (io.Stamp(&size, &disk_time) != kOk) throw IndexFailure{kErrRead};
    disk_end = size;
    file_end = (disk_end + cdx::kPageSize - 1) / cdx::kPageSize * cdx::kPageSize;
    MapIfGrown();
}

void IndexCore::MapIfGrown() {
    if (disk_end >= cdx::kHeaderSize + cdx::kPageSize && disk_end > view.size + view.size / 8) MapFile();
}

// Under the lock, just after the file's size was learned: the view covers
// that size. Without a view every page is read from the file as before.
void IndexCore::MapFile() {
    view.Reset();
    view.size = disk_end;  // a view that cannot be made is tried again only once the file grew as much
    HANDLE mapping = CreateFileMapping(io.native_handle(), nullptr, PAGE_READONLY, static_cast<DWORD>(disk_end >> 32),
                                       static_cast<DWORD>(disk_end), nullptr);
    if (!mapping) return;
    const void* base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);  // the view keeps what it needs
    if (!base) return;
    view.base = static_cast<const uint8_t*>(base);
}

void IndexCore::View::Reset() {
    if (base) UnmapViewOfFile(base);
    base = nullptr;
    size = 0;
}

IndexCore::View::~View() { Reset(); }

void IndexCore::EnsureReadable() {
    if (lock_state != 0) return;
    if (const int rc = Lock(); rc != 0) throw IndexFailure{rc};
    lock_state = 1;
    RefreshFileEnd();
    if (force_reload || ReadCounter() != owner->counter_ || FileMoved()) {
        force_reload = false;
        NoteFile();
        ++generation;
        DropCache();
        LoadStructure(false);
        throw IndexRestart{};
    }
}

void IndexCore::EndRead() {
    if (!in_write && !buffering && !op_held) UnlockFile();
    Trim();
}

void IndexCore::TakeLockForChange() {
    if (lock_state == 2) return;
    // Held for reading already: the same lock serves the change.
    if (lock_state == 0) {
        if (const int rc = Lock(); rc != 0) throw IndexFailure{rc};
    }
    lock_state = 2;
    changed = false;
    RefreshFileEnd();
    if (force_reload || ReadCounter() != owner->counter_ || FileMoved()) {
        force_reload = false;
        NoteFile();
        DropCache();
        LoadStructure(false);
    }
}

void IndexCore::BeginWrite() {
    in_write = true;
    // With write buffering the lock and the changed pages are kept until
    // Flush, Unlock or Close (a run over files this process holds alone).
    // Under a journaled operation (op_held) the journal writes them.
    if (!op_held) buffering = owner->engine_->settings().write_buffering;
    try {
        TakeLockForChange();
    } catch (...) {
        in_write = false;
        throw;
    }
}

void IndexCore::WriteDirty(bool counter_with_stamp) {
    uint8_t page[cdx::kPageSize];
    bool any = false;
    for (auto& tag : tags) {
        TagState& t = *tag->state_;
        if (t.header_dirty) {
            cdx::Put32(page, t.header.root);
            WritePage(t.header_offset, page, 4);
            t.header_dirty = false;
            any = true;
        }
    }
    // In file order, pages that follow one another (the halves of a split,
    // new pages at the end) in one write.
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    // The buffer is kept between calls; a run left by a write that failed is
    // not this call's.
    std::vector<uint8_t>& run = write_run;
    run.clear();
    std::vector<cdx::Node*> in_run;
    uint64_t run_start = 0;
    auto flush_run = [&] {
        if (run.empty()) return;
        WritePage(run_start, run.data(), run.size());
        for (size_t i = 0; i < in_run.size(); ++i) {
            cdx::Node* n = in_run[i];
            n->dirty = false;  // only once they are written
            n->raw.assign(run.data() + i * cdx::kPageSize, run.data() + (i + 1) * cdx::kPageSize);
        }
        run.clear();
        in_run.clear();
    };
    for (uint32_t offset : dirty) {
        cdx::Node* cached_node = Cached(offset);
        if (!cached_node || !cached_node->dirty) continue;  // dropped, or listed twice
        cdx::Node& node = *cached_node;
        if (!run.empty() && (offset != run_start + run.size() || run.size() >= 64 * cdx::kPageSize)) flush_run();
        if (run.empty()) run_start = offset;
        run.resize(run.size() + cdx::kPageSize);
        // A page that would not fit is a fault of ours: refuse it rather than write it.
        if (!cdx::EncodeNode(node, node.key_length, node.fill, run.data() + run.size() - cdx::kPageSize))
            throw IndexFailure{kErrIndex};
        in_run.push_back(&node);
        any = true;
    }
    flush_run();
    dirty.clear();
    if (any) {
        // Readers in other processes compare this counter with theirs.
        ++owner->counter_;
        if (counter_with_stamp) {
            counter_due = true;
            return;
        }
        cdx::Put32(page, owner->counter_);
        WritePage(kCounterOffset, page, 4);
    }
    // A run that keeps the lock learns no size again: the pages it wrote
    // past the view are taken into a new one here, between operations.
    MapIfGrown();
}

void IndexCore::EndWrite(bool ok) {
    in_write = false;
    // The journaled operation writes the pages, or forgets them, at its end.
    if (op_held) return;
    if (!ok) {
        // Nothing of a failed change reaches the file: forget it and read the
        // file again as it is.
        DropCache();
        try {
            LoadStructure(false);
        } catch (...) {}
        buffering = false;
        UnlockFile();
        return;
    }
    // Held pages cannot leave the cache: past an eighth of it they are
    // written, so that the rest of the cache keeps serving the descents.
    if (!buffering || dirty.size() > owner->options_.cache_pages / 8) WriteDirty();
    if (!buffering) UnlockFile();
    Trim();
}

void IndexCore::TierKeep(const cdx::Node& node) {
    if (node.stored) {  // a compact leaf: its bytes are in its slot already
        tier_joined[static_cast<size_t>(node.stored - tier_bytes.get()) / cdx::kPageSize] = node.joined;
        return;
    }
    if (node.raw.size() != cdx::kPageSize) return;
    if (tier_pages.empty()) {
        // Four times the cache's pages, in a power of two of sets, up to
        // 16 MB (a cache that large seldom lets a page go).
        constexpr size_t kMostSlots = 32768;
        size_t sets = 8;
        while (sets * kTierWays < std::min(4 * owner->options_.cache_pages, kMostSlots)) sets *= 2;
        // A walk reads the table from end to end: in 2 MB pages it costs a
        // few address translations instead of one per page.
        constexpr size_t kLarge = size_t{2} << 20;
        const size_t bytes = (sets * kTierWays * cdx::kPageSize + kLarge - 1) / kLarge * kLarge;
        tier_bytes.reset(static_cast<uint8_t*>(std::aligned_alloc(kLarge, bytes)));
        if (!tier_bytes) throw std::bad_alloc();
        (void)madvise(tier_bytes.get(), bytes, MADV_HUGEPAGE);  // only a hint: small pages serve as well
        tier_pages.assign(sets * kTierWays, 0);
        tier_joined.assign(sets * kTierWays, 0);
        tier_mask = sets - 1;
    }
    const size_t first = TierSet(node.offset) * kTierWays;
    size_t slot = ~size_t{0};
    for (size_t w = 0; w < kTierWays && slot == ~size_t{0}; ++w)
        if (tier_pages[first + w] == node.offset) slot = first + w;
    if (slot != ~size_t{0}) {  // still here, as it was taken (a clean page)
        tier_joined[slot] = node.joined;
        return;
    }
    for (size_t w = 0; w < kTierWays && slot == ~size_t{0}; ++w)
        if (tier_pages[first + w] == 0) slot = first + w;
    if (slot == ~size_t{0}) {
        // A full set gives up a slot drawn at random (not its oldest: a walk
        // over a few more pages than the set holds would find none of them),
        // but none whose bytes a compact leaf stands on.
        tier_draw ^= tier_draw << 13;
        tier_draw ^= tier_draw >> 17;
        tier_draw ^= tier_draw << 5;
        for (size_t k = 0; k < kTierWays && slot == ~size_t{0}; ++k) {
            const size_t w = (tier_draw + k) % kTierWays;
            const cdx::Node* holder = Held(tier_pages[first + w]);
            if (!holder || !holder->stored) slot = first + w;
        }
        if (slot == ~size_t{0}) return;
    }
    tier_pages[slot] = node.offset;
    tier_joined[slot] = node.joined;
    std::memcpy(tier_bytes.get() + slot * cdx::kPageSize, node.raw.data(), cdx::kPageSize);
}

// The keys of positions on its leaves are copied out, their bytes kept.
void IndexCore::ClearWindow(int w) {
    Window& win = window[w];
    for (const auto& node : win.nodes)
        if (node) PinKeysOn(node->offset);
    for (auto& node : win.nodes) {
        if (!node) continue;
        TierKeep(*node);
        node->stored = nullptr;  // its slot may be given away from here on
        window_bits.Clear(node->offset / cdx::kPageSize);
        --windowed;
        retired.push_back(std::move(node));
    }
    win.nodes.clear();
    win.pages.clear();
    memo_node = nullptr;
}

void IndexCore::DropCache() {
    for (auto& tag : tags) PinKey(*tag->state_);
    std::fill(tier_pages.begin(), tier_pages.end(), 0);
    for (auto& w : window) {
        w.nodes.clear();
        w.pages.clear();
    }
    window_bits.Reset();
    windowed = 0;
    cached_bits.Reset();
    inner_checked.Reset();
    retired.clear();
    memo_node = nullptr;
    ahead.clear();
    pages.clear();
    resident.clear();
    cached = 0;
    clock_hand = 0;
    dirty.clear();
    for (auto& tag : tags) {
        tag->state_->counts.clear();
        ++tag->state_->version;
    }
}

void IndexCore::Trim() {
    for (auto& node : retired) Recycle(std::move(node));
    retired.clear();
    // The windows' leaves take their part of the cache's pages.
    const size_t limit = owner->options_.cache_pages > windowed ? owner->options_.cache_pages - windowed : 0;
    if (cached <= limit) return;
    // The page used last stays: it is where a walk along the leaves goes on.
    const uint32_t keep = memo_node ? memo_page / cdx::kPageSize : ~uint32_t{0};
    memo_node = nullptr;
    // A clock sweep: a page used since the hand last passed gets another
    // round; pages not yet written stay.
    for (size_t steps = 0; cached > limit && steps < 2 * resident.size() + 2; ++steps) {
        if (clock_hand >= resident.size()) clock_hand = 0;
        Resident& r = resident[clock_hand];
        if (r.referenced) {
            r.referenced = false;
        } else if (!pages[r.page]->dirty && r.page != keep) {
            // A page inside the view is copied from it again when next wanted.
            if (!view.Covers(uint64_t{r.page} * cdx::kPageSize, cdx::kPageSize)) TierKeep(*pages[r.page]);
            Evict(r.page);  // the last resident page moves into this place: look at it next
            continue;
        }
        ++clock_hand;
    }
}

void IndexCore::ReadPage(uint64_t offset, uint8_t* out, size_t n) {
    if (offset + n > file_end) throw IndexFailure{kErrIndex};
    if (InView(offset, n)) {
        std::memcpy(out, view.base + offset, n);
        return;
    }
    if (io.ReadAt(offset, out, n) != kOk) throw IndexFailure{kErrIndex};
}

bool IndexCore::CurrentDataStamp(cdx::DataStamp* out) {
    DataFile* data = owner->data_;
    if (!data || !owner->source_) return false;
    cdx::DataStamp now;
    if (data->FileStamp(&now.size, &now.write_time) != kOk) return false;
    const int32_t count = owner->source_->Count();
    if (count < 0) return false;
    now.records = static_cast<uint32_t>(count);
    now.present = true;
    *out = now;
    return true;
}

void IndexCore::StampData() {
    // A journaled operation stamps when it writes its pages (WriteOut): after
    // the data file's own writes, and with the stamp's original in the journal.
    if (op_held) return;
    WriteStamp();
}

void IndexCore::WriteStamp() {
    const bool counter = counter_due;
    counter_due = false;
    cdx::DataStamp now;
    bool stamp = data_in_step && CurrentDataStamp(&now) && !(now == data_stamp);
    if (stamp && !OwnDataWrites() && !stamp_due) {
        // Nothing of this handle moved the data file: another process of ours
        // stamped its change (the header holds it), or another program
        // changed the records behind the index, which the stamp goes on telling.
        uint8_t disk[cdx::kStampBytes], seen[cdx::kStampBytes];
        ReadPage(cdx::kStampOffset, disk, sizeof disk);
        cdx::EncodeStamp(now, seen);
        if (std::memcmp(disk, seen, sizeof disk) == 0)
            data_stamp = now;
        else
            data_in_step = false;
        stamp = false;
    }
    // Counter, the header bytes between (written again as the view shows them
    // under this lock) and stamp.
    uint8_t span[cdx::kStampOffset + cdx::kStampBytes - kCounterOffset];
    if (counter && stamp && InView(kCounterOffset, sizeof span)) {
        std::memcpy(span, view.base + kCounterOffset, sizeof span);
        cdx::Put32(span, owner->counter_);
        cdx::EncodeStamp(now, span + (cdx::kStampOffset - kCounterOffset));
        WritePage(kCounterOffset, span, sizeof span);
        data_stamp = now;
        stamp_due = false;
        NoteStampedWrites();
        return;
    }
    if (counter) {
        cdx::Put32(span, owner->counter_);
        WritePage(kCounterOffset, span, 4);
    }
    if (!stamp) return;
    cdx::EncodeStamp(now, span);
    WritePage(cdx::kStampOffset, span, cdx::kStampBytes);
    data_stamp = now;
    stamp_due = false;
    NoteStampedWrites();
}

void IndexCore::MarkDamaged() {
    // A journaled operation's own writes are rolled back after this failure:
    // the mark follows once they are (Release).
    if (op_held) {
        damage_pending = true;
        return;
    }
    damage_pending = false;
    const bool held = byte_held;
    if (!held && LockByte() != 0) return;  // the next failure tries again
    const cdx::DataStamp mark = cdx::DamageMark();
    uint8_t bytes[cdx::kStampBytes];
    cdx::EncodeStamp(mark, bytes);
    if (io.WriteAt(cdx::kStampOffset, bytes, sizeof bytes) == kOk) {
        data_stamp = mark;
        data_in_step = false;  // no later stamp covers it up
        changed = true;
    }
    if (!held) UnlockFile();
}

void IndexCore::WritePage(uint64_t offset, const uint8_t* data, size_t n) {
    ahead.clear();
    if (io.WriteAt(offset, data, n) != kOk) throw IndexFailure{kErrWrite};
    changed = true;
    // Under the lock the file grows only by this handle's writes.
    disk_end = std::max(disk_end, offset + n);
}

}  // namespace xbase
