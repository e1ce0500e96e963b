#pragma once
// Internals shared by the index file, its tags and the bulk builder.
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "cdx_node.h"
#include "data_io.h"
#include "journal.h"
#include "xbase/collation.h"
#include "xbase/index.h"

namespace xbase {

// Where the file's header keeps the change counter other processes poll.
constexpr uint32_t kCounterOffset = 8;

// Thrown inside an operation and turned into its engine code at the boundary.
// Damage found in a page says what and where (for IndexFile::Check).
struct IndexFailure {
    int code;
    const char* what = nullptr;
    uint32_t page = 0;
};
// Another process changed the file while this operation read it from cache:
// the cache was dropped and the operation runs again.
struct IndexRestart {};

struct TagState {
    std::string name;  // as stored (upper case)
    uint32_t header_offset = 0;
    cdx::TagHeader header;
    size_t key_length = 0;
    // The pad byte of the tag's leaves: the trailing bytes a leaf drops and
    // a reader restores (a blank for texts, 0 for numbers), as every reader
    // of the layout pads. The bytes that end a key are key_fill: a blank's
    // stored form, under a collation its weight, which a leaf then stores.
    char fill = ' ';
    char key_fill = ' ';
    // A descending tag keeps its entries in ascending order, as the tools
    // compatible with FoxPro do, and is walked from the end.
    bool descending = false;
    bool unique = false;
    // Text keys under a collation other than the byte order are stored by
    // weight (tag_keys.cpp); the tables are the tag's own, kept from when it
    // was opened or made.
    bool weighted = false;
    std::array<uint8_t, 256> to_key{};
    std::array<uint8_t, 256> from_key{};
    std::string alphabet;  // TagSpec::alphabet of a tag being made
    bool valid = true;     // false once the tag left the file
    std::unique_ptr<Expression> key;
    std::unique_ptr<Expression> filter;
    std::unordered_map<uint32_t, uint64_t> counts;  // entries under a page
    uint64_t version = 0;                           // raised by every change of the tree
    bool header_dirty = false;

    // The position: leaf page, entry and record number. Its key is copied out
    // of the leaf only when asked for, or before that leaf leaves the cache or
    // the tree changes (IndexCore::PinKey): while key_ready is false the
    // cached leaf holds it unchanged, so a step along a leaf copies nothing.
    enum class Pos { kNone, kEntry, kEnd } pos = Pos::kNone;
    std::string cur_key;
    bool key_ready = true;
    uint32_t cur_recno = 0;
    uint32_t leaf = 0;
    size_t index = 0;
    uint64_t pos_version = ~uint64_t{0};

    // Stored keys compare byte by byte, whatever the collation.
    int CompareKeys(const char* a, const char* b) const {
        const int c = std::memcmp(a, b, key_length);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    int CompareEntries(const char* ka, uint32_t ra, const char* kb, uint32_t rb) const {
        const int c = CompareKeys(ka, kb);
        if (c != 0) return c;
        return ra < rb ? -1 : (ra > rb ? 1 : 0);
    }
    bool Passes(const uint8_t* record) const { return !filter || filter->EvaluateLogical(record); }
    // The stored key of a record (key_length bytes); answers how many come
    // before the fill that ends it.
    size_t MakeKey(const uint8_t* record, char* out) const;
    // A text as given by a caller (a key or part of one) in stored form, and back.
    std::string ToStored(std::string_view text) const;
    std::string FromStored(std::string_view stored) const;
    void FromStored(std::string_view stored, std::string& out) const;
};

// Sets the tag's key form from its compiled key: a new tag takes the
// collation in force, a tag read from a file the one it names. 0, or
// kErrIndexLayout for a named collation that is neither the byte order nor
// the one in force.
int PrepareKeyForm(TagState& t, std::string collation, bool from_file);

// A place in a tag: leaf page and entry index.
struct Loc {
    uint32_t leaf = 0;
    size_t index = 0;
};

struct PathStep {
    uint32_t page;
    size_t index;
};

// A descent takes a predicate (key, record number) -> bool: "is this entry at
// or after the target?"; it is false, then true, along the tag.

struct IndexCore {
    IndexFile* owner;
    std::vector<std::unique_ptr<Tag>> tags;
    // Cached pages by page number (offset / 512), how many there are, and
    // their page numbers packed together (the clock sweeps these, not the
    // mostly empty table).
    std::vector<std::unique_ptr<cdx::Node>> pages;
    size_t cached = 0;
    size_t clock_hand = 0;
    struct Resident {
        uint32_t page;
        bool referenced;  // used since the clock hand last passed
    };
    std::vector<Resident> resident;
    // Nodes that left the cache, kept for the next pages read (their
    // buffers are reused instead of allocated again).
    std::vector<std::unique_ptr<cdx::Node>> spare;

    // Pages that left the cache clean, kept as the file's bytes (a tenth of
    // a decoded page's memory) in sets of slots chosen by page number: a
    // descent that finds one there is spared the read, not the decoding, and
    // a walk along the leaves takes them as they are stored (Peek). A page
    // taken into the cache stays here while it is clean (the same bytes: it
    // is not copied back when it leaves the cache again) and leaves this
    // table when it changes (MarkDirty). The table is dropped with the cache,
    // so it holds what the file held when the cache was last found current;
    // a page taken from it is taken under the same check as a read from the file.
    static constexpr size_t kTierWays = 16;  // their page numbers fill one cache line
    struct FreeBytes {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], FreeBytes> tier_bytes;  // in large pages where the system offers them
    std::vector<uint32_t> tier_pages;                  // 0: an empty slot
    uint32_t tier_draw = 1;                            // chooses the slot a page takes in a full set
    std::vector<uint64_t> tier_joined;                 // per slot: the page's Node::joined when it was kept
    size_t tier_mask = 0;                              // sets - 1
    size_t TierSet(uint32_t offset) const {
        return static_cast<size_t>((offset / cdx::kPageSize) * 0x9E3779B1u) & tier_mask;
    }
    // The slot holding page `offset`, or ~0.
    size_t TierSlot(uint32_t offset) const {
        if (tier_pages.empty()) return ~size_t{0};
        const size_t first = TierSet(offset) * kTierWays;
        for (size_t w = 0; w < kTierWays; ++w)
            if (tier_pages[first + w] == offset) return first + w;
        return ~size_t{0};
    }
    void TierKeep(const cdx::Node& node);
    const uint8_t* TierFind(uint32_t offset) const {
        const size_t slot = TierSlot(offset);
        return slot != ~size_t{0} ? tier_bytes.get() + slot * cdx::kPageSize : nullptr;
    }
    void TierErase(uint32_t offset) {
        const size_t slot = TierSlot(offset);
        if (slot != ~size_t{0}) tier_pages[slot] = 0;
    }

    // One bit a page: which pages are in the cache, and which in a window.
    // A walk asks for pages that are not, over a file of many pages: the bits
    // answer from a table that stays in the processor's cache.
    struct PageBits {
        std::vector<uint64_t> words;
        bool Test(size_t i) const { return i / 64 < words.size() && (words[i / 64] >> (i % 64)) & 1; }
        void Set(size_t i) {
            if (i / 64 >= words.size()) words.resize(std::max(i / 64 + 1, words.size() * 2));
            words[i / 64] |= uint64_t{1} << (i % 64);
        }
        void Clear(size_t i) {
            if (i / 64 < words.size()) words[i / 64] &= ~(uint64_t{1} << (i % 64));
        }
        void Reset() { std::fill(words.begin(), words.end(), 0); }
    };
    PageBits cached_bits, window_bits;
    // Inner pages of the view that passed InnerInView's checks: the file
    // changes beneath them only by this handle's writes (each page changed
    // first, MarkDirty; a new root, RootMoved) or with the change counter
    // (DropCache), so a page is checked once, not on every descent.
    PageBits inner_checked;
    void RootMoved(TagState& t) {
        t.header_dirty = true;
        inner_checked.Reset();  // a damaged pointer may have led into the header
    }

    // A read-only view of the file as far as it reached when it was made:
    // under the lock, a page inside it and inside the size learned under that
    // lock (or reached by this handle's writes under it) is copied from it instead of read (the view shows every
    // process's writes at once, as reads do). The file grows past it; a new view is made once it has grown by an
    // eighth. Pages inside the view skip the tier.
    struct View {
        const uint8_t* base = nullptr;
        uint64_t size = 0;
        View() = default;
        View(const View&) = delete;
        View& operator=(const View&) = delete;
        ~View();
        void Reset();
        bool Covers(uint64_t offset, size_t n) const { return base && offset + n <= size; }
    } view;
    void MapFile();
    void MapIfGrown();  // under the lock: a new view once the file grew well past this one
    bool InView(uint64_t offset, size_t n) const {
        return byte_held && offset + n <= disk_end && view.Covers(offset, n);
    }

    cdx::Node* Cached(uint32_t offset) const {
        const size_t i = offset / cdx::kPageSize;
        return cached_bits.Test(i) ? pages[i].get() : nullptr;
    }
    void Keep(std::unique_ptr<cdx::Node> node) {
        const size_t i = node->offset / cdx::kPageSize;
        if (i >= pages.size()) pages.resize(std::max(i + 1, pages.size() * 2));
        cached_bits.Set(i);
        if (pages[i]) {
            PinKeysOn(node->offset);
            memo_node = nullptr;
            node->slot = pages[i]->slot;
            Recycle(std::move(pages[i]));
        } else {
            ++cached;
            node->slot = resident.size();
            resident.push_back(Resident{static_cast<uint32_t>(i), true});
        }
        resident[node->slot].referenced = true;
        pages[i] = std::move(node);
    }
    // Takes page i out of the cache.
    void Evict(size_t i) {
        PinKeysOn(static_cast<uint32_t>(i * cdx::kPageSize));
        memo_node = nullptr;
        const size_t slot = pages[i]->slot;
        const Resident moved = resident.back();
        resident[slot] = moved;
        pages[moved.page]->slot = slot;
        resident.pop_back();
        Recycle(std::move(pages[i]));
        cached_bits.Clear(i);
        --cached;
    }
    void Forget(uint32_t offset) {
        TierErase(offset);
        const size_t i = offset / cdx::kPageSize;
        if (i < pages.size() && pages[i]) Evict(i);
        if (Held(offset)) PinKeysOn(offset);  // a page in a window
        if (auto node = TakeFromWindow(offset)) Recycle(std::move(node));
    }

    // Leaves a walk along the chain took at once (CrossLeaf), kept apart from
    // the cache's pages in two windows: the one being walked and the one
    // before it. They are reused as they are, without the cache's upkeep per
    // page; like its pages they serve later operations without another check
    // and are dropped with the cache. A page is in a window or in the cache,
    // never in both: Fetch moves it into the cache. Nodes a refill took out
    // stay allocated to the end of the operation (retired), as the step that
    // made the refill may still hold them.
    struct Window {
        std::vector<std::unique_ptr<cdx::Node>> nodes;
        std::vector<uint32_t> pages;  // their page offsets (0: taken into the cache)
    };
    Window window[2];
    std::vector<std::unique_ptr<cdx::Node>> retired;
    size_t windowed = 0;         // leaves in the windows
    int window_now = 0;          // the window filled last
    size_t window_at = 0;        // where in it the last page was found
    bool memo_windowed = false;  // memo_node lies in a window
    // The window and place holding page `offset`; false when none does.
    bool FindInWindow(uint32_t offset, int* w, size_t* i) const {
        if (!window_bits.Test(offset / cdx::kPageSize)) return false;
        for (int k = 0; k < 2; ++k) {
            const int in = k == 0 ? window_now : 1 - window_now;
            const std::vector<uint32_t>& at = window[in].pages;
            // A walk finds the page after the last one found, mostly.
            const size_t from = k == 0 && window_at < at.size() ? window_at : 0;
            for (size_t j = from; j < at.size(); ++j)
                if (at[j] == offset) return *w = in, *i = j, true;
            for (size_t j = 0; j < from; ++j)
                if (at[j] == offset) return *w = in, *i = j, true;
        }
        return false;
    }
    cdx::Node* InWindow(uint32_t offset) {
        int w;
        size_t i;
        if (!FindInWindow(offset, &w, &i)) return nullptr;
        if (w == window_now) window_at = i;
        return window[w].nodes[i].get();
    }
    std::unique_ptr<cdx::Node> TakeFromWindow(uint32_t offset) {
        int w;
        size_t i;
        if (!FindInWindow(offset, &w, &i)) return nullptr;
        if (memo_node == window[w].nodes[i].get()) memo_node = nullptr;
        window[w].pages[i] = 0;
        window_bits.Clear(offset / cdx::kPageSize);
        --windowed;
        return std::move(window[w].nodes[i]);
    }
    // A page of the cache or of a window.
    const cdx::Node* Held(uint32_t offset) const {
        if (const cdx::Node* n = Cached(offset)) return n;
        int w;
        size_t i;
        return FindInWindow(offset, &w, &i) ? window[w].nodes[i].get() : nullptr;
    }
    // Empties window w: the keys of positions on its pages are copied out,
    // its pages kept as bytes, its nodes retired.
    void ClearWindow(int w);
    // A leaf for a window, as stored (from the kept bytes) or read; null for
    // an inner page.
    std::unique_ptr<cdx::Node> LoadLeaf(TagState& t, uint32_t offset);
    // Throws index damage for a page pointer that cannot point at a page.
    static void CheckPagePointer(uint32_t offset);
    // The leaf kept in a slot of the byte tier, pointing at its bytes; null
    // for an inner page.
    std::unique_ptr<cdx::Node> LeafFromTier(TagState& t, uint32_t offset, size_t slot);
    std::unique_ptr<cdx::Node> CheckedNode(TagState& t, std::unique_ptr<cdx::Node> node, uint32_t offset,
                                           uint64_t joined);
    void Recycle(std::unique_ptr<cdx::Node> node) {
        node->stored = nullptr;
        if (spare.size() < 64) spare.push_back(std::move(node));
    }
    std::unique_ptr<cdx::Node> TakeNode() {
        if (spare.empty()) return std::make_unique<cdx::Node>();
        std::unique_ptr<cdx::Node> node = std::move(spare.back());
        spare.pop_back();
        return node;
    }
    // The file, opened through the platform layer with the data files' share
    // mode, so that it cannot be deleted or moved while open.
    detail::FileIo io;
    int lock_state = 0;  // 0 none, 1 held for reading, 2 held for a change
    bool in_write = false;
    bool buffering = false;  // exclusive lock kept and pages held until Flush
    bool changed = false;    // pages written since the lock was taken
    uint64_t file_end = 0;   // where the next new page goes
    uint64_t disk_end = 0;   // the file's size as learned under the lock (and grown by our writes since)
    uint64_t disk_time = 0;  // and its last write time
    // The file as this handle last left it: another tool changes it without
    // raising our counter, but not without moving these.
    uint64_t seen_size = 0, seen_time = 0;
    cdx::DataStamp data_stamp;  // as the file header holds it
    bool data_in_step = false;  // the stamp agreed with the data file: keep it up
    // The data file handle's own writes when the stamp last agreed with the
    // file: a data file that moved since without one of them was changed by
    // another program, and no stamp of this handle covers that up.
    uint64_t stamped_writes = 0;
    bool stamp_due = false;  // a new index: the stamp is its to write
    // Records told to this index since (RecordStored) count as its own too:
    // buffered appends reach the file later.
    bool own_records = false;
    void NoteStampedWrites() {
        if (owner->data_) stamped_writes = owner->data_->OwnWrites();
        own_records = false;
    }
    bool OwnDataWrites() const { return own_records || (owner->data_ && owner->data_->OwnWrites() != stamped_writes); }
    // Raised each time the cache was dropped for a change found in the file.
    uint64_t generation = 0;
    std::vector<uint32_t> dirty;     // pages changed by this handle and not yet written
    std::vector<uint8_t> write_run;  // encoded pages on their way to the file
    // The page fetched last, valid while no page left the cache since
    // (walks along a leaf fetch the same page again and again).
    uint32_t memo_page = 0;
    cdx::Node* memo_node = nullptr;
    cdx::Node* Remember(uint32_t offset, cdx::Node* node, bool windowed) {
        memo_page = offset;
        memo_node = node;
        memo_windowed = windowed;
        return node;
    }
    // Read-ahead of raw pages for walks along leaves laid out one after the
    // other (as a build lays them): a miss right after the page before reads
    // a run of pages at once. Raw bytes only; each is decoded when fetched.
    std::vector<uint8_t> ahead;
    uint64_t ahead_base = 0;
    uint64_t last_miss = 0;
    // Misses in a row, each on the page after the one before; a run starts
    // reading ahead only at the third, as a child page that happens to follow
    // its parent (both made by one split) is no walk.
    int sequential_misses = 0;
    // Leaf crossings in a row, each from the leaf the one before reached: a
    // walk along the chain, which reads the leaves after a missed one with it.
    uint32_t chain_end = 0;
    int chain_steps = 0;

    void MarkDirty(cdx::Node* n) {
        if (!n->dirty) {
            TierErase(n->offset);
            inner_checked.Clear(n->offset / cdx::kPageSize);
            n->dirty = true;
            dirty.push_back(n->offset);
        }
    }

    explicit IndexCore(IndexFile* o) : owner(o) {}
    ~IndexCore();

    // The table's journal when the file is kept with a data file; `link` is
    // how the journal drives this file. While `op_held`, a journaled
    // operation holds the lock (from its first change to its end) and the
    // changed pages wait for the journal to write them.
    detail::TableJournal* journal = nullptr;
    std::unique_ptr<detail::JournalParticipant> link;
    bool byte_held = false;       // this handle holds the index lock
    bool damage_pending = false;  // damage seen inside a journaled operation: marked at its end
    bool op_held = false;
    bool force_reload = false;  // the file was restored beneath the handle
    // Record numbers a page may hold: the table's records when the lock was
    // taken (-1: not read yet), read again before a page is called damaged.
    int64_t recno_bound = -1;
    // What the last damage found was (the first words of a Check description).
    std::string last_damage;

    // Locks and the change counter.
    void AttachJournal(detail::TableJournal* table_journal);
    void DetachJournal();
    int CoverChanges(detail::TableJournal& journal, int file);

    int LockByte();  // waits for the index lock; 0 or kErrLock
    int Lock();      // the same, then rolls back journals that dead processes left
    void UnlockFile();
    uint32_t ReadCounter();
    void RefreshFileEnd();
    // A file being created has no header to read again yet.
    bool FileMoved() const { return disk_end >= cdx::kHeaderSize && (disk_end != seen_size || disk_time != seen_time); }
    void NoteFile() {
        seen_size = disk_end;
        seen_time = disk_time;
    }
    // The data file as it is now; false without one.
    bool CurrentDataStamp(cdx::DataStamp* out);
    // Under the write lock: records the data file's stamp when it moved (and
    // the index was in step with it).(and
    // the index was in step with it).
    // Records the data file's stamp in the header when it moved; inside a
    // journaled operation that waits for the operation's page writes.
    void StampData();
    // Writes the stamp when it moved, and the change counter that WriteDirty
    // left to it, in one write when the view shows the bytes between.
    void WriteStamp();
    // Leaves the damage mark in the header, so that the next open that
    // compares stamps tells the damage (and the driver offers its repair).
    void MarkDamaged();
    void EnsureReadable();  // may throw IndexRestart
    void BeginWrite();
    void EndWrite(bool ok);
    void EndRead();
    // With `counter_with_stamp` a raised change counter is left for the
    // WriteStamp that follows (counter_due).
    void WriteDirty(bool counter_with_stamp = false);
    bool counter_due = false;
    void TakeLockForChange();
    void DropCache();
    void Trim();

    // Structure: directory and tag headers, read straight from the file.
    void LoadStructure(bool first_time);
    void ReadPage(uint64_t offset, uint8_t* out, size_t n);
    void WritePage(uint64_t offset, const uint8_t* data, size_t n);

    // Pages. A page read from the file is checked (CheckPage) before use:
    // a page that fails is index damage (kErrIndexDamage).
    cdx::Node* Fetch(TagState& t, uint32_t offset);
    // A page read from the file (or the kept bytes), decoded and checked.
    std::unique_ptr<cdx::Node> Read(TagState& t, uint32_t offset);
    // The same for a walk along the leaves: a leaf kept as bytes comes as it
    // is stored (compact: record numbers and links only; keys through KeyOf).
    cdx::Node* Peek(TagState& t, uint32_t offset);
    // Key i of a node, decoded or compact (then built in `buffer`).
    static const char* KeyOf(const TagState& t, const cdx::Node& n, size_t i, char* buffer) {
        if (!n.compact) return n.key(i, t.key_length);
        cdx::LeafKeyAt(n.bytes(), i, t.key_length, t.fill, buffer);
        return buffer;
    }
    // Moving from leaf `from` to its neighbour `to` along the chain.
    void CrossLeaf(TagState& t, uint32_t from, uint32_t to, bool forward);
    bool JoinedInTree(TagState& t, cdx::Node& left, const cdx::Node& right);
    uint32_t TreeSuccessor(TagState& t, const cdx::Node& leaf);
    uint32_t TreeFirstLeaf(TagState& t);
    void CheckPage(TagState& t, const cdx::Node& node);
    bool RecnoInBounds(uint32_t recno);
    cdx::Node* NewNode(TagState& t, bool leaf);
    // Under a change's lock, an inner page that is not in the cache, as the
    // view holds it, checked as a page read from the file is; null otherwise,
    // for a leaf, or a page that fails a check (Fetch then reads it and
    // reports the damage).
    const uint8_t* InnerInView(TagState& t, uint32_t offset);

    // Navigation.
    template <class Ge>
    Loc Descend(TagState& t, const Ge& ge, std::vector<PathStep>* path);
    bool Normalize(TagState& t, Loc& loc);  // false: at the end
    Loc First(TagState& t);
    bool Last(TagState& t, Loc& loc);
    bool StepForward(TagState& t, Loc& loc);
    bool StepBackward(TagState& t, Loc& loc);
    uint64_t CountUnder(TagState& t, uint32_t page, int depth);
    template <class Ge>
    uint64_t RankOf(TagState& t, const Ge& ge);
    bool AtOrdinal(TagState& t, uint64_t ordinal, Loc& loc);
    void SetPosition(TagState& t, const Loc& loc);
    // Copies the position's key out of its cached leaf (a no-op once copied);
    // PinKeysOn does so for every tag whose position lies on that page.
    void PinKey(TagState& t);
    void PinKeysOn(uint32_t offset);
    const std::string& CurrentKey(TagState& t) {
        PinKey(t);
        return t.cur_key;
    }
    void SetEnd(TagState& t);
    int Locate(TagState& t, Loc& loc);  // 0 on the entry, kSeekAfter moved on, kSeekEnd

    // Changes.
    bool Insert(TagState& t, const char* key, uint32_t recno);
    bool Remove(TagState& t, const char* key, uint32_t recno);
    bool ParentEntryIs(TagState& t, const PathStep& step, const cdx::Node& child);
    bool HasKey(TagState& t, const char* key);
    void InsertReplacement(TagState& t, const char* key, uint32_t removed);

    // Bulk build of the whole file from the records.
    void Rebuild(std::vector<TagState*> tags);
    // The whole-tag check against the records (IndexFile::Check).
    int CheckTag(TagState& t, std::string* description);

    template <class F>
    int Run(bool write, F&& f);
};

std::string DamageText(const IndexFailure& failure);

template <class F>
int IndexCore::Run(bool write, F&& f) {
    Engine& engine = *owner->engine_;
    if (!owner->open_) return engine.Fail(kErrParameter);
    for (int attempt = 0;; ++attempt) {
        try {
            if (write) BeginWrite();
            const int rc = f();
            if (write)
                EndWrite(true);
            else
                EndRead();
            return rc < 0 ? engine.Fail(rc) : rc;
        } catch (const IndexRestart&) {
            if (write)
                EndWrite(false);
            else
                EndRead();
            if (attempt >= 8) return engine.Fail(kErrIndex);
        } catch (const IndexFailure& failure) {
            if (write)
                EndWrite(false);
            else
                EndRead();
            if (failure.what) last_damage = DamageText(failure);
            if (failure.code == kErrIndexDamage) MarkDamaged();
            return engine.Fail(failure.code);
        } catch (const std::bad_alloc&) {
            if (write)
                EndWrite(false);
            else
                EndRead();
            return engine.Fail(kErrMemory);
        }
    }
}

}  // namespace xbase
