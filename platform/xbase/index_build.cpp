// Building a whole index file from the records: every tag's keys are sorted
// (the sort object, spilling to disk past its memory), then packed bottom-up
// into full leaves and interior pages, written in one sequential pass.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "expr_nodes.h"
#include "index_impl.h"
#include "xbase/sort.h"

namespace xbase {

namespace {

constexpr size_t kDirectoryKeyLength = 10;
constexpr size_t kDefaultSortMemory = 32u << 20;
constexpr size_t kMaxChunkBytes = 256u << 10;
constexpr uint64_t kCacheUnit = 4096;

// Collects consecutive pages and writes them in large pieces.
class PageWriter {
public:
    explicit PageWriter(IndexCore& core) : core_(core) {}
    void Put(uint32_t offset, const uint8_t* data, size_t n) {
        if (!buffer_.empty() && base_ + buffer_.size() != offset) Flush();
        if (buffer_.empty()) base_ = offset;
        buffer_.insert(buffer_.end(), data, data + n);
        if (buffer_.size() >= (1u << 20)) Flush();
    }
    // In pieces ending at the file's 4 KB boundaries: the system's cache then
    // holds the file in 4 KB units, where the single-page writes of later
    // changes cost far less than inside the large units one large write makes.
    void Flush() {
        size_t done = 0;
        while (done < buffer_.size()) {
            const uint64_t at = base_ + done;
            const size_t piece = std::min<uint64_t>(buffer_.size() - done, kCacheUnit - at % kCacheUnit);
            core_.WritePage(at, buffer_.data() + done, piece);
            done += piece;
        }
        buffer_.clear();
    }

private:
    IndexCore& core_;
    uint64_t base_ = 0;
    std::vector<uint8_t> buffer_;
};

// Packs sorted entries into a tree; pages come from *next_page onward. Keys
// come as their bytes before the fill that ends them: a leaf is packed from
// those, never from whole keys.
class BulkLoader {
public:
    BulkLoader(size_t key_length, char fill, uint32_t max_recno, PageWriter& writer, uint32_t* next_page)
        : kl_(key_length),
          fill_(fill),
          entry_bytes_(cdx::LeafEntryBytes(key_length, max_recno)),
          writer_(writer),
          next_page_(next_page) {
        if (key_length == 0 || key_length > 255) throw IndexFailure{kErrIndex};
    }

    // A key of `n` bytes, fill after them up to the key length.
    void Add(const char* key, size_t n, uint32_t recno) {
        n = std::min(n, kl_);
        while (n > 0 && key[n - 1] == fill_) --n;
        const size_t trail = kl_ - n;
        size_t dup = recnos_.empty() ? 0 : Shared(key, n);
        if (dup + trail > kl_) dup = kl_ - trail;
        const size_t stored = n - dup;
        if (!recnos_.empty() && used_ + entry_bytes_ + stored > cdx::kPageSize) {
            CloseLeaf();
            Add(key, n, recno);
            return;
        }
        used_ += entry_bytes_ + stored;
        recnos_.push_back(recno);
        dups_.push_back(static_cast<uint8_t>(dup));
        trails_.push_back(static_cast<uint8_t>(trail));
        tails_.append(key + dup, stored);
        previous_.assign(key, n);
    }

    // Writes what is left and the levels above; returns the root page.
    uint32_t Finish() {
        if (!recnos_.empty() || (!has_pending_ && level_.empty())) CloseLeaf();
        if (level_.size() == 1) {
            cdx::Put16(pending_, 2 | 1);  // the only leaf is the root
            WritePending();
            return level_[0].page;
        }
        WritePending();
        std::vector<LevelEntry> level = std::move(level_);
        const size_t capacity = cdx::InteriorCapacity(kl_);
        while (level.size() > 1) {
            std::vector<LevelEntry> up;
            const size_t nodes = (level.size() + capacity - 1) / capacity;
            for (size_t n = 0; n < nodes; ++n) {
                cdx::Node node;
                node.leaf = false;
                node.offset = Allocate();
                node.left = n == 0 ? cdx::kNoPage : node.offset - cdx::kPageSize;
                node.right = n + 1 == nodes ? cdx::kNoPage : node.offset + cdx::kPageSize;
                node.root = nodes == 1;
                const size_t from = n * capacity, to = std::min(level.size(), from + capacity);
                for (size_t i = from; i < to; ++i) {
                    node.keys += level[i].key;
                    node.recnos.push_back(level[i].recno);
                    node.children.push_back(level[i].page);
                }
                uint8_t page[cdx::kPageSize];
                if (!cdx::EncodeNode(node, kl_, fill_, page)) throw IndexFailure{kErrIndex};
                writer_.Put(node.offset, page, cdx::kPageSize);
                up.push_back(LevelEntry{level[to - 1].key, level[to - 1].recno, node.offset});
            }
            level = std::move(up);
        }
        return level[0].page;
    }

private:
    struct LevelEntry {
        std::string key;
        uint32_t recno;
        uint32_t page;
    };

    uint32_t Allocate() {
        const uint32_t page = *next_page_;
        *next_page_ += cdx::kPageSize;
        return page;
    }

    // Leading bytes the key shares with the one before it, both taken whole
    // (fill past their bytes).
    size_t Shared(const char* key, size_t n) const {
        const char* prev = previous_.data();
        const size_t pn = previous_.size(), common = std::min(pn, n);
        size_t d = cdx::DupCount(prev, key, common);
        if (d < common) return d;
        const char* longer = pn > n ? prev : key;
        const size_t most = std::max(pn, n);
        while (d < most && longer[d] == fill_) ++d;
        // Never into the trailing pad of the key before (cdx::SharedBytes).
        return std::min(d == most ? kl_ : d, pn);
    }

    void WritePending() {
        if (has_pending_) writer_.Put(pending_offset_, pending_, cdx::kPageSize);
        has_pending_ = false;
    }

    // A leaf is written once the next one is known (its right neighbour).
    void CloseLeaf() {
        const uint32_t offset = Allocate();
        cdx::LeafParts leaf;
        leaf.n = recnos_.size();
        leaf.recnos = recnos_.data();
        leaf.dups = dups_.data();
        leaf.trails = trails_.data();
        leaf.tails = tails_.data();
        if (has_pending_) {
            leaf.left = pending_offset_;
            cdx::Put32(pending_ + 8, offset);
            WritePending();
        }
        if (!cdx::EncodeLeaf(leaf, kl_, pending_)) throw IndexFailure{kErrIndex};
        pending_offset_ = offset;
        has_pending_ = true;
        std::string last = previous_;
        last.resize(kl_, fill_);
        level_.push_back(LevelEntry{std::move(last), recnos_.empty() ? 0 : recnos_.back(), offset});
        recnos_.clear();
        dups_.clear();
        trails_.clear();
        tails_.clear();
        previous_.clear();
        used_ = cdx::kLeafHeader;
    }

    size_t kl_;
    char fill_;
    size_t entry_bytes_;
    PageWriter& writer_;
    uint32_t* next_page_;
    // The leaf being filled.
    std::vector<uint32_t> recnos_;
    std::vector<uint8_t> dups_, trails_;
    std::string tails_;
    std::string previous_;  // its last key's bytes before its fill
    size_t used_ = cdx::kLeafHeader;
    uint8_t pending_[cdx::kPageSize];
    uint32_t pending_offset_ = 0;
    bool has_pending_ = false;
    std::vector<LevelEntry> level_;
};

}  // namespace

void IndexCore::Rebuild(std::vector<TagState*> list) {
    RecordSource* source = owner->source_;
    if (!source) throw IndexFailure{kErrParameter};
    const uint32_t old_counter = ReadCounter();
    const int32_t count = source->Count();
    if (count < 0) throw IndexFailure{count};

    // Sort every tag's keys first: nothing is written before all records are read.
    const Settings& settings = owner->engine_->settings();
    const size_t allowed = settings.sort_buffer_bytes ? settings.sort_buffer_bytes : kDefaultSortMemory;
    const size_t memory = std::max<size_t>(64u << 10, allowed / std::max<size_t>(1, list.size()));
    std::vector<std::unique_ptr<Sorter>> sorters;
    // Stored keys compare by their bytes (TagState::CompareKeys); the fill
    // that ends most of them is not held.
    for (TagState* t : list) sorters.push_back(std::make_unique<Sorter>(t->key_length, t->key_fill, memory));
    // The records are read in spans (an eighth of the sort memory, up to 256
    // KB, one read each: a span still in the cache when its keys are made,
    // which took a tenth off a build against 4 MB spans); every tag makes its
    // key of a record while the record is at hand.
    const size_t width = source->layout().width;
    const size_t chunk_bytes = std::clamp<size_t>(allowed / 8, 64u << 10, kMaxChunkBytes);
    const int32_t chunk_records = static_cast<int32_t>(std::max<size_t>(1, chunk_bytes / width));
    // Tags with the same filter (most have one) share its answer for a record.
    std::vector<size_t> same_filter(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        same_filter[i] = i;
        for (size_t k = 0; k < i && same_filter[i] == i; ++k)
            if (list[k]->header.filter_expression == list[i]->header.filter_expression) same_filter[i] = k;
    }
    // Text keys made of field slices share them: a slice most tags hold
    // (the company, the names) is made once per record.
    SharedKeyParts shared;
    std::vector<int> shared_key(list.size(), -1);
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i]->key) shared_key[i] = shared.Add(*list[i]->key);
    std::vector<char> passes(list.size());
    std::vector<uint8_t> records;
    char key[kMaxKeyLength];
    for (int32_t first = 1; first <= count; first += chunk_records) {
        const int32_t n = std::min(chunk_records, count - first + 1);
        records.resize(static_cast<size_t>(n) * width);
        if (const int rc = source->ReadSpan(first, n, records.data()); rc != 0)
            throw IndexFailure{rc < 0 ? rc : kErrRead};
        for (int32_t j = 0; j < n; ++j) {
            const uint8_t* record = records.data() + static_cast<size_t>(j) * width;
            shared.Start(record);
            for (size_t i = 0; i < list.size(); ++i) {
                const TagState& t = *list[i];
                passes[i] = same_filter[i] == i ? t.Passes(record) : passes[same_filter[i]];
                if (!passes[i]) continue;
                size_t used;
                if (shared_key[i] < 0) {
                    used = t.MakeKey(record, key);
                } else {
                    used = shared.Key(shared_key[i], key);  // the bytes past `used` are fill to the sorter
                    if (t.weighted)
                        for (size_t b = 0; b < used; ++b)
                            key[b] = static_cast<char>(t.to_key[static_cast<uint8_t>(key[b])]);
                }
                if (const int rc = sorters[i]->Put(key, static_cast<uint32_t>(first + j), used); rc != 0)
                    throw IndexFailure{rc};
            }
        }
    }
    // The last sort of each tag's keys, as well.
    for (auto& sorter : sorters)
        if (const int init = sorter->GetInit(); init != 0) throw IndexFailure{init};

    DropCache();
    PageWriter writer(*this);
    const uint32_t tags_end = static_cast<uint32_t>(cdx::kHeaderSize * (1 + list.size()));
    uint32_t next_page = tags_end;

    // The directory: tag names in byte order, each pointing at its tag header.
    std::vector<std::pair<std::string, uint32_t>> names;
    for (size_t i = 0; i < list.size(); ++i) {
        std::string name = list[i]->name;
        name.resize(kDirectoryKeyLength, ' ');
        names.emplace_back(name, static_cast<uint32_t>(cdx::kHeaderSize * (1 + i)));
    }
    std::sort(names.begin(), names.end());
    BulkLoader directory(kDirectoryKeyLength, ' ', tags_end, writer, &next_page);
    for (const auto& [name, at] : names) directory.Add(name.data(), name.size(), at);
    const uint32_t directory_root = directory.Finish();

    for (size_t i = 0; i < list.size(); ++i) {
        TagState& t = *list[i];
        Sorter& sorter = *sorters[i];
        BulkLoader tree(t.key_length, t.fill, static_cast<uint32_t>(std::max(count, 1)), writer, &next_page);
        char whole[kMaxKeyLength];
        std::string previous;
        bool first_key = true;
        const uint8_t* k;
        uint32_t recno;
        size_t used;
        int got;
        // Keys come as held, without the fill that ends them (a trimmed
        // length is exact, so equal keys have equal lengths).
        while ((got = sorter.Get(&k, &recno, &used)) == 1) {
            const char* kc = reinterpret_cast<const char*>(k);
            if (t.unique) {  // the first record of each key holds it
                if (!first_key && previous.size() == used && std::memcmp(previous.data(), kc, used) == 0) continue;
                previous.assign(kc, used);
                first_key = false;
            }
            if (t.key_fill != t.fill) {
                // The key's own fill is stored; only the leaves' pad is dropped.
                std::memcpy(whole, kc, used);
                std::memset(whole + used, t.key_fill, t.key_length - used);
                tree.Add(whole, t.key_length, recno);
            } else {
                tree.Add(kc, used, recno);
            }
        }
        if (got < 0) throw IndexFailure{got};
        t.header.root = tree.Finish();
        t.header.counter = 0;
        t.header_offset = static_cast<uint32_t>(cdx::kHeaderSize * (1 + i));
    }

    uint8_t header[cdx::kHeaderSize];
    for (TagState* t : list) {
        if (!cdx::EncodeHeader(t->header, header)) throw IndexFailure{kErrIndex};
        writer.Put(t->header_offset, header, cdx::kHeaderSize);
    }
    cdx::TagHeader dir;
    dir.root = directory_root;
    dir.counter = old_counter + 1;
    dir.key_length = kDirectoryKeyLength;
    dir.options = cdx::kOptionCompact | cdx::kOptionCompound | cdx::kOptionDirectory;
    if (!CurrentDataStamp(&dir.stamp)) dir.stamp = cdx::DataStamp{};
    data_stamp = dir.stamp;
    data_in_step = dir.stamp.present;
    NoteStampedWrites();
    cdx::EncodeHeader(dir, header);
    writer.Put(0, header, cdx::kHeaderSize);
    writer.Flush();
    if (io.Truncate(next_page) != 0) throw IndexFailure{kErrWrite};
    owner->counter_ = old_counter + 1;
    file_end = next_page;
    disk_end = next_page;
    for (TagState* t : list) {
        t->counts.clear();
        ++t->version;
        t->header_dirty = false;
        t->valid = true;
    }
}

}  // namespace xbase
