// The compound index file: opening and creating it, its structure, the
// journal's view of its pages, and the upkeep of every tag as records change.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "index_impl.h"
#include "win32/win32.h"

namespace xbase {

namespace {

constexpr size_t kDirectoryKeyLength = 10;

std::string UpperName(std::string_view name) {
    std::string r(name);
    for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// A data file seen as a record source: reads go through an image of our own
// so that no cursor's image is disturbed.
class DataFileSource final : public RecordSource {
public:
    explicit DataFileSource(DataFile& file) : file_(file), image_(file.NewImage()) {
        for (const Field& f : file.Fields()) {
            ExprField e;
            e.name = f.name();
            e.type = f.type();
            e.offset = static_cast<uint32_t>(f.offset());
            e.length = static_cast<uint32_t>(f.length());
            e.decimals = static_cast<uint32_t>(f.decimals());
            layout_.fields.push_back(e);
        }
        layout_.width = static_cast<uint32_t>(file.RecordWidth());
    }
    const RecordLayout& layout() override { return layout_; }
    int32_t Count() override { return file_.RecordCount(); }
    int Read(int32_t recno, uint8_t* out) override {
        ScopedImage scope(file_, image_);
        const int rc = file_.Go(recno);
        if (rc != 0) return rc < 0 ? rc : kErrRead;
        std::memcpy(out, image_.bytes.data(), layout_.width);
        return 0;
    }
    int ReadSpan(int32_t first, int32_t count, uint8_t* out) override {
        const int rc = file_.ReadRecords(first, count, out);
        return rc == 0 ? 0 : (rc < 0 ? rc : kErrRead);
    }
    bool HeldAlone() override { return file_.HoldsFileLock(); }
    int32_t RecordBound() override { return file_.RecordsInFile(); }
    int32_t KnownRecords() override { return file_.KnownRecordCount(); }

private:
    DataFile& file_;
    RecordImage image_;
    RecordLayout layout_;
};

}  // namespace

int RecordSource::ReadSpan(int32_t first, int32_t count, uint8_t* out) {
    const size_t width = layout().width;
    for (int32_t i = 0; i < count; ++i)
        if (const int rc = Read(first + i, out + static_cast<size_t>(i) * width); rc != 0)
            return rc < 0 ? rc : kErrRead;
    return 0;
}

namespace {

int CompileCode(int code) { return code == kExprErrorUnknownField ? kErrFieldName : kErrIndex; }

// Compiles a tag's expressions against the record layout; 0 or an engine code.
int CompileTag(TagState& t, const RecordLayout& layout, const std::string& key, const std::string& filter) {
    int error = 0;
    t.key = Expression::Compile(key, layout, &error);
    if (!t.key) return CompileCode(error);
    if (t.key->type() == ExprType::kLogical || t.key->length() == 0 || t.key->length() > kMaxKeyLength)
        return kErrIndex;
    t.filter.reset();
    if (!filter.empty()) {
        t.filter = Expression::Compile(filter, layout, &error);
        if (!t.filter) return CompileCode(error);
        if (t.filter->type() != ExprType::kLogical) return kErrIndex;
    }
    t.key_length = t.key->length();
    t.fill = t.key->type() == ExprType::kText ? ' ' : '\0';
    return 0;
}

}  // namespace

void IndexCore::LoadStructure(bool first_time) {
    uint8_t header[cdx::kHeaderSize];
    ReadPage(0, header, cdx::kHeaderSize);
    cdx::TagHeader dir;
    if (!cdx::DecodeHeader(header, dir) || dir.key_length != kDirectoryKeyLength) throw IndexFailure{kErrIndex};
    // The earlier layout of this engine: reported apart, so that the file is made anew.
    if ((dir.options & cdx::kOptionDirectory) == 0) throw IndexFailure{kErrIndexLayout};
    owner->counter_ = dir.counter;
    data_stamp = dir.stamp;

    // Walk the directory: down its left edge, then along its leaves.
    const uint64_t max_pages = file_end / cdx::kPageSize + 1;
    std::vector<std::pair<uint32_t, std::string>> entries;
    uint8_t page[cdx::kPageSize];
    cdx::Node node;
    uint32_t offset = dir.root;
    for (int depth = 0;; ++depth) {
        if (depth > 64 || offset % cdx::kPageSize != 0) throw IndexFailure{kErrIndex};
        ReadPage(offset, page, cdx::kPageSize);
        if (!cdx::DecodeNode(page, kDirectoryKeyLength, ' ', node)) throw IndexFailure{kErrIndex};
        if (node.leaf) break;
        offset = node.children[0];
    }
    for (uint64_t visited = 0;; ++visited) {
        if (visited > max_pages) throw IndexFailure{kErrIndex};
        for (size_t i = 0; i < node.size(); ++i) {
            std::string name(node.key(i, kDirectoryKeyLength), kDirectoryKeyLength);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
            const uint32_t at = node.recnos[i];
            if (name.empty() || at < cdx::kHeaderSize || at % cdx::kPageSize != 0 ||
                at + uint64_t{cdx::kHeaderSize} > file_end)
                throw IndexFailure{kErrIndex};
            entries.emplace_back(at, UpperName(name));
        }
        if (node.right == cdx::kNoPage) break;
        if (node.right % cdx::kPageSize != 0) throw IndexFailure{kErrIndex};
        ReadPage(node.right, page, cdx::kPageSize);
        if (!cdx::DecodeNode(page, kDirectoryKeyLength, ' ', node) || !node.leaf) throw IndexFailure{kErrIndex};
    }
    std::sort(entries.begin(), entries.end());

    if (!owner->source_) throw IndexFailure{kErrParameter};
    const RecordLayout& layout = owner->source_->layout();
    std::vector<std::unique_ptr<TagState>> loaded;
    for (const auto& [at, name] : entries) {
        uint8_t tag_header[cdx::kHeaderSize];
        ReadPage(at, tag_header, cdx::kHeaderSize);
        auto t = std::make_unique<TagState>();
        if (!cdx::DecodeHeader(tag_header, t->header)) throw IndexFailure{kErrIndex};
        if (t->header.root + uint64_t{cdx::kPageSize} > file_end) throw IndexFailure{kErrIndex};
        t->name = name;
        t->header_offset = at;
        t->unique = (t->header.options & cdx::kOptionUnique) != 0;
        t->descending = t->header.descending;
        int rc = CompileTag(*t, layout, t->header.key_expression, t->header.filter_expression);
        if (rc == 0) rc = PrepareKeyForm(*t, t->header.collation, true);
        if (rc != 0) throw IndexFailure{rc};
        if (t->key_length != t->header.key_length) throw IndexFailure{kErrIndex};
        loaded.push_back(std::move(t));
    }

    if (first_time) {
        tags.clear();
        owner->tag_list_.clear();
        for (auto& t : loaded) {
            tags.emplace_back(new Tag(owner, std::move(t)));
            owner->tag_list_.push_back(tags.back().get());
        }
        return;
    }
    // Keep the Tag objects callers hold; move the new picture into them.
    for (auto& tag : tags) tag->state_->valid = false;
    std::vector<Tag*> order;
    for (auto& t : loaded) {
        Tag* match = nullptr;
        for (auto& tag : tags)
            if (tag->state_->name == t->name) match = tag.get();
        if (!match) {
            tags.emplace_back(new Tag(owner, std::move(t)));
            order.push_back(tags.back().get());
            continue;
        }
        TagState& s = *match->state_;
        s.header = t->header;
        s.header_offset = t->header_offset;
        s.unique = t->unique;
        s.descending = t->descending;
        s.weighted = t->weighted;
        s.to_key = t->to_key;
        s.from_key = t->from_key;
        s.key = std::move(t->key);
        s.filter = std::move(t->filter);
        s.key_length = t->key_length;
        s.fill = t->fill;
        s.key_fill = t->key_fill;
        s.valid = true;
        s.header_dirty = false;
        s.counts.clear();
        ++s.version;
        order.push_back(match);
    }
    owner->tag_list_ = order;
}

namespace {
// A compact leaf decoded whole where it lies; its bytes were checked when
// they came from the file (or were encoded here), and decode as they did.
void Expand(TagState& t, cdx::Node& node) {
    if (node.stored) {
        node.raw.assign(node.stored, node.stored + cdx::kPageSize);
        node.stored = nullptr;
    }
    if (!cdx::DecodeNode(node.raw.data(), t.key_length, t.fill, node))
        throw IndexFailure{kErrIndexDamage, "a page that does not decode", node.offset};
}
}  // namespace

void IndexCore::CheckPagePointer(uint32_t offset) {
    if (offset < cdx::kHeaderSize || offset == cdx::kNoPage || offset % cdx::kPageSize != 0)
        throw IndexFailure{kErrIndexDamage, "a page pointer outside the pages", offset};
}

cdx::Node* IndexCore::Fetch(TagState& t, uint32_t offset) {
    if (memo_node && memo_page == offset && !memo_windowed) {
        if (memo_node->compact) Expand(t, *memo_node);
        return memo_node;
    }
    if (cdx::Node* node = Cached(offset)) {
        resident[node->slot].referenced = true;
        if (node->compact) Expand(t, *node);
        return Remember(offset, node, false);
    }
    std::unique_ptr<cdx::Node> node = TakeFromWindow(offset);
    if (node) {
        if (node->compact) Expand(t, *node);
    } else {
        node = Read(t, offset);
    }
    cdx::Node* raw = node.get();
    Keep(std::move(node));
    return Remember(offset, raw, false);
}

std::unique_ptr<cdx::Node> IndexCore::Read(TagState& t, uint32_t offset) {
    CheckPagePointer(offset);
    EnsureReadable();
    if (offset + uint64_t{cdx::kPageSize} > file_end)
        throw IndexFailure{kErrIndexDamage, "a page pointer past the end of the file", offset};
    uint8_t page[cdx::kPageSize];
    const uint8_t* kept = TierFind(offset);
    const bool in_ahead =
        !kept && offset >= ahead_base && offset + uint64_t{cdx::kPageSize} <= ahead_base + ahead.size();
    if (!in_ahead && !kept) sequential_misses = offset == last_miss + cdx::kPageSize ? sequential_misses + 1 : 0;
    if (kept) {
        std::memcpy(page, kept, cdx::kPageSize);
    } else if (in_ahead) {
        std::memcpy(page, ahead.data() + (offset - ahead_base), cdx::kPageSize);
    } else if (sequential_misses >= 2 && offset + uint64_t{cdx::kPageSize} <= disk_end) {
        constexpr uint64_t kAheadPages = 32;
        const uint64_t n = std::min<uint64_t>(kAheadPages, (disk_end - offset) / cdx::kPageSize) * cdx::kPageSize;
        ahead.resize(static_cast<size_t>(n));
        ahead_base = offset;
        ReadPage(offset, ahead.data(), ahead.size());
        std::memcpy(page, ahead.data(), cdx::kPageSize);
    } else {
        ReadPage(offset, page, cdx::kPageSize);
    }
    if (!kept) last_miss = offset;
    auto node = TakeNode();
    if (!cdx::DecodeNode(page, t.key_length, t.fill, *node)) {
        Recycle(std::move(node));
        throw IndexFailure{kErrIndexDamage, "a page that does not decode", offset};
    }
    node->raw.assign(page, page + cdx::kPageSize);
    return CheckedNode(t, std::move(node), offset, 0);
}

// A decoded page made a clean node of the tag at `offset`, once it passes the
// page checks (which throw; the node goes back to the pool then).
std::unique_ptr<cdx::Node> IndexCore::CheckedNode(TagState& t, std::unique_ptr<cdx::Node> node, uint32_t offset,
                                                  uint64_t joined) {
    node->offset = offset;
    try {
        CheckPage(t, *node);
    } catch (...) {
        Recycle(std::move(node));
        throw;
    }
    node->dirty = false;
    node->joined = joined;
    node->key_length = t.key_length;
    node->fill = t.fill;
    return node;
}

// A leaf of the byte tier as a node that points at its kept bytes (record
// numbers and links decoded, keys built when asked for); null for an inner
// page. The bytes stay in their slot while the cache or a window holds the
// node (TierKeep).
std::unique_ptr<cdx::Node> IndexCore::LeafFromTier(TagState& t, uint32_t offset, size_t slot) {
    const uint8_t* kept = tier_bytes.get() + slot * cdx::kPageSize;
    for (uint32_t line = 64; line < cdx::kPageSize; line += 64) __builtin_prefetch(kept + line);
    auto node = TakeNode();
    if (!cdx::DecodeLeafNumbers(kept, t.key_length, *node)) {
        Recycle(std::move(node));
        return nullptr;
    }
    node->raw.clear();
    node->stored = kept;
    return CheckedNode(t, std::move(node), offset, tier_joined[slot]);
}

cdx::Node* IndexCore::Peek(TagState& t, uint32_t offset) {
    if (memo_node && memo_page == offset) return memo_node;
    if (cdx::Node* node = Cached(offset)) {
        resident[node->slot].referenced = true;
        return Remember(offset, node, false);
    }
    if (cdx::Node* node = InWindow(offset)) {
        return Remember(offset, node, true);
    }
    if (!TierFind(offset)) return Fetch(t, offset);
    EnsureReadable();  // the check a read from the file takes (it throws when the tier was dropped)
    const size_t slot = TierSlot(offset);
    if (slot == ~size_t{0}) return Fetch(t, offset);
    auto node = LeafFromTier(t, offset, slot);
    if (!node) return Fetch(t, offset);  // an inner page, decoded whole
    cdx::Node* raw = node.get();
    Keep(std::move(node));
    return Remember(offset, raw, false);
}

std::unique_ptr<cdx::Node> IndexCore::LoadLeaf(TagState& t, uint32_t offset) {
    CheckPagePointer(offset);
    EnsureReadable();
    const size_t slot = TierSlot(offset);
    std::unique_ptr<cdx::Node> node;
    if (slot != ~size_t{0}) {
        const uint8_t* kept = tier_bytes.get() + slot * cdx::kPageSize;
        __builtin_prefetch(tier_joined.data() + slot);
        // The walk asks for the leaf on either side next: where it is kept
        // is looked up while this one is decoded.
        const uint32_t right = cdx::Get32(kept + 8), left = cdx::Get32(kept + 4);
        if (!tier_pages.empty()) {
            __builtin_prefetch(tier_pages.data() + TierSet(right) * kTierWays);
            __builtin_prefetch(tier_pages.data() + TierSet(left) * kTierWays);
        }
        node = LeafFromTier(t, offset, slot);
        if (!node) return nullptr;
    } else {
        node = Read(t, offset);
        if (!node->leaf) {
            Recycle(std::move(node));
            return nullptr;
        }
    }
    return node;
}

bool IndexCore::RecnoInBounds(uint32_t recno) {
    if (recno >= 1 && recno_bound >= 0 && recno <= recno_bound) return true;
    RecordSource* source = owner->source_;
    if (recno_bound < 0 && source) {
        // First the records this handle knows of: most pages need no look at the file.
        recno_bound = std::max<int64_t>(source->KnownRecords(), 0);
        if (recno >= 1 && recno <= recno_bound) return true;
    }
    // Read (again) under the lock: records appended meanwhile count too.
    recno_bound = source ? std::max<int64_t>(source->RecordBound(), 0) : int64_t{0x7FFFFFFF};
    return recno >= 1 && recno <= recno_bound;
}

// Checks a page read from the file before it is used, so that no walk, seek
// or count follows a damaged page anywhere: counts and key lengths (decoding
// checks them), pointers to pages inside the file, record numbers of the
// table, and entries in the tag's order inside the page (a compact leaf's
// keys were in order when its bytes were first read: they are not compared again).
void IndexCore::CheckPage(TagState& t, const cdx::Node& node) {
    const uint32_t at = node.offset;
    auto page_ok = [&](uint32_t p) {
        return p >= cdx::kHeaderSize && p % cdx::kPageSize == 0 && p + uint64_t{cdx::kPageSize} <= file_end && p != at;
    };
    if ((node.left != cdx::kNoPage && !page_ok(node.left)) || (node.right != cdx::kNoPage && !page_ok(node.right)))
        throw IndexFailure{kErrIndexDamage, "a sibling pointer outside the pages", at};
    if (!node.leaf)
        for (uint32_t child : node.children)
            if (!page_ok(child)) throw IndexFailure{kErrIndexDamage, "a child pointer outside the pages", at};
    const size_t kl = t.key_length;
    if (node.compact) {
        // Record numbers only: in bounds when the least and the greatest are.
        if (node.size() == 0) return;
        const auto [low, high] = std::minmax_element(node.recnos.begin(), node.recnos.end());
        if (!RecnoInBounds(*low) || !RecnoInBounds(*high))
            throw IndexFailure{kErrIndexDamage, "a record number beyond the table", at};
        return;
    }
    for (size_t i = 0; i < node.size(); ++i) {
        if (node.leaf ? !RecnoInBounds(node.recnos[i]) : (node.recnos[i] > 0 && !RecnoInBounds(node.recnos[i])))
            throw IndexFailure{kErrIndexDamage, "a record number beyond the table", at};
        if (i > 0 && t.CompareEntries(node.key(i - 1, kl), node.recnos[i - 1], node.key(i, kl), node.recnos[i]) >= 0)
            throw IndexFailure{kErrIndexDamage, "keys out of order in a page", at};
    }
}

std::string DamageText(const IndexFailure& failure) {
    char page[32];
    std::snprintf(page, sizeof page, "0x%X", failure.page);
    return std::string(failure.what) + " (page " + page + ")";
}

cdx::Node* IndexCore::NewNode(TagState& t, bool leaf) {
    if (file_end + cdx::kPageSize > 0xFFFFFE00u) throw IndexFailure{kErrWrite};
    const uint32_t offset = static_cast<uint32_t>(file_end);
    file_end += cdx::kPageSize;
    auto node = TakeNode();
    node->offset = offset;
    node->leaf = leaf;
    node->root = false;
    node->left = node->right = cdx::kNoPage;
    node->keys.clear();
    node->recnos.clear();
    node->children.clear();
    node->bytes_bound = 0;
    node->joined = 0;
    node->raw.clear();
    node->compact = false;
    node->dirty = true;
    dirty.push_back(offset);
    inner_checked.Clear(offset / cdx::kPageSize);
    node->key_length = t.key_length;
    node->fill = t.fill;
    cdx::Node* raw = node.get();
    Keep(std::move(node));
    return raw;
}

// ---- the file in its table's journal ---------------------------------------------

// How a table's journal drives an index file kept with it (see journal.h).
class IndexJournalLink final : public detail::JournalParticipant {
public:
    IndexJournalLink(IndexCore& core, std::string full_path) : core_(core), path_(std::move(full_path)) {}
    detail::FileIo& JournalIo() override { return core_.io; }
    const std::string& JournalPath() const override { return path_; }
    int Acquire() override {
        try {
            core_.TakeLockForChange();
        } catch (const IndexFailure& failure) {
            core_.UnlockFile();
            return failure.code;
        } catch (const std::bad_alloc&) {
            core_.UnlockFile();
            return kErrMemory;
        }
        core_.op_held = true;
        core_.buffering = false;
        return kOk;
    }
    int Prepare(detail::TableJournal& journal) override { return core_.CoverChanges(journal, journal.FileId(this)); }
    int WriteOut() override {
        try {
            core_.WriteDirty(true);
            core_.WriteStamp();
        } catch (const IndexFailure& failure) {
            return failure.code;
        } catch (const std::bad_alloc&) {
            return kErrMemory;
        }
        return kOk;
    }
    void Abandon() override {
        // The journal put the file back: read it again as it is.
        core_.DropCache();
        core_.force_reload = true;
        try {
            core_.RefreshFileEnd();
            core_.LoadStructure(false);
            core_.force_reload = false;
        } catch (...) {}
    }
    void Release() override {
        core_.op_held = false;
        if (core_.damage_pending) core_.MarkDamaged();
        core_.UnlockFile();
        core_.Trim();
    }
    bool HoldsLock() const override { return core_.byte_held; }
    int LockForRecovery() override { return core_.LockByte(); }
    void UnlockAfterRecovery() override { core_.UnlockFile(); }
    void Restored() override { core_.force_reload = true; }

private:
    IndexCore& core_;
    std::string path_;
};

int IndexCore::CoverChanges(detail::TableJournal& journal, int file) {
    int rc = kOk;
    bool known = false;
    auto cover = [&](uint64_t offset, uint64_t n, const uint8_t* original) {
        if (rc != kOk) return;
        // The size learned under this operation's lock, which no page write
        // has passed yet (they wait for the journal): no look of the journal's own.
        if (!known) journal.KnowLength(file, disk_end);
        known = true;
        rc = journal.Cover(file, offset, n, original);
    };
    bool any = false;
    for (auto& tag : tags) {
        TagState& t = *tag->state_;
        if (!t.header_dirty) continue;
        any = true;
        cover(t.header_offset, 4, nullptr);
    }
    std::sort(dirty.begin(), dirty.end());
    dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
    for (uint32_t offset : dirty) {
        const cdx::Node* node = Cached(offset);
        if (!node || !node->dirty) continue;
        any = true;
        // The page as read (or last written) spares reading it again.
        const bool page_known = node->raw.size() == cdx::kPageSize;
        cover(offset, cdx::kPageSize, page_known ? node->raw.data() : nullptr);
    }
    if (any) {
        // The counter as read under this lock (and raised only by this handle since).
        uint8_t counter[4];
        cdx::Put32(counter, owner->counter_);
        cover(kCounterOffset, 4, counter);
    }
    if (data_in_step) {
        // The data file's stamp, written after the data file at WriteOut.
        uint8_t stamp[cdx::kStampBytes];
        cdx::EncodeStamp(data_stamp, stamp);
        cover(cdx::kStampOffset, cdx::kStampBytes, data_stamp.present ? stamp : nullptr);
    }
    return rc;
}

void IndexCore::AttachJournal(detail::TableJournal* table_journal) {
    char full[4096];
    const DWORD n = GetFullPathName(owner->path_.c_str(), sizeof full, full, nullptr);
    link = std::make_unique<IndexJournalLink>(*this, n > 0 && n < sizeof full ? std::string(full, n) : owner->path_);
    journal = table_journal;
    journal->Attach(link.get());
}

void IndexCore::DetachJournal() {
    if (journal && link) journal->Detach(link.get());
    journal = nullptr;
}

IndexCore::~IndexCore() { DetachJournal(); }

// ---- Tag accessors ------------------------------------------------------------

Tag::Tag(IndexFile* file, std::unique_ptr<TagState> state) : file_(file), state_(std::move(state)) {}
Tag::~Tag() = default;
const std::string& Tag::name() const { return state_->name; }
const std::string& Tag::key_expression() const { return state_->header.key_expression; }
const std::string& Tag::filter_expression() const { return state_->header.filter_expression; }
bool Tag::unique() const { return state_->unique; }
bool Tag::descending() const { return state_->descending; }
const std::string& Tag::collation() const { return state_->header.collation; }
size_t Tag::key_length() const { return state_->key_length; }
const Expression& Tag::key() const { return *state_->key; }
const Expression* Tag::filter() const { return state_->filter.get(); }

// ---- the file -------------------------------------------------------------------

IndexFile::IndexFile(Engine& engine, std::string path, IndexOptions options)
    : engine_(&engine), path_(std::move(path)), options_(options), impl_(std::make_unique<IndexCore>(this)) {
    if (options_.cache_pages < 16) options_.cache_pages = 16;
}

IndexFile::~IndexFile() { Close(); }

std::unique_ptr<IndexFile> IndexFile::Create(Engine& engine, RecordSource& source, const std::string& path,
                                             const std::vector<TagSpec>& specs, IndexOptions options) {
    std::unique_ptr<IndexFile> file(new IndexFile(engine, path, options));
    file->source_ = &source;
    // Check the whole tag list before touching the disk.
    std::vector<std::unique_ptr<TagState>> states;
    for (size_t i = 0; i < specs.size(); ++i) {
        const TagSpec& spec = specs[i];
        auto t = std::make_unique<TagState>();
        t->name = UpperName(spec.name);
        if (t->name.empty() || t->name.size() > kMaxTagName) {
            engine.Fail(kErrIndex);
            return nullptr;
        }
        for (auto& other : states)
            if (other->name == t->name) {
                engine.Fail(kErrIndex);
                return nullptr;
            }
        const int rc = CompileTag(*t, source.layout(), spec.key, spec.filter);
        if (rc != 0) {
            engine.Fail(rc);
            return nullptr;
        }
        t->unique = spec.unique;
        t->descending = spec.descending;
        t->alphabet = spec.alphabet;
        PrepareKeyForm(*t, std::string(), false);
        t->header.key_expression = spec.key;
        t->header.filter_expression = spec.filter;
        t->header.key_length = static_cast<uint16_t>(t->key_length);
        t->header.descending = spec.descending;
        t->header.options =
            static_cast<uint8_t>(cdx::kOptionCompact | cdx::kOptionCompound | (spec.unique ? cdx::kOptionUnique : 0) |
                                 (spec.filter.empty() ? 0 : cdx::kOptionFor));
        uint8_t probe[cdx::kHeaderSize];
        if (!cdx::EncodeHeader(t->header, probe)) {
            engine.Fail(kErrIndex);
            return nullptr;
        }
        t->header_offset = static_cast<uint32_t>(cdx::kHeaderSize * (1 + i));
        states.push_back(std::move(t));
    }
    const bool protect = engine.settings().protect_existing;
    // Without protection an existing file is replaced, whatever it holds: it
    // is cut to nothing, and only its change counter (when it has one) is
    // carried on, so that a process still holding the old file sees it move.
    detail::FileIo& io = file->impl_->io;
    if (!protect && io.Open(path) == kOk) {
        uint64_t size = 0;
        uint8_t counter[4];
        const bool carry =
            io.Size(&size) == kOk && size >= kCounterOffset + 4 && io.ReadAt(kCounterOffset, counter, 4) == kOk;
        if (io.Truncate(0) != kOk || (carry && io.WriteAt(kCounterOffset, counter, 4) != kOk)) {
            io.Close();
            engine.Fail(kErrCreate);
            return nullptr;
        }
        if (carry) file->counter_ = cdx::Get32(counter);
    } else if (io.Create(path, !protect) != kOk) {
        engine.Fail(kErrCreate);
        return nullptr;
    }
    file->open_ = true;
    for (auto& t : states) {
        file->impl_->tags.emplace_back(new Tag(file.get(), std::move(t)));
        file->tag_list_.push_back(file->impl_->tags.back().get());
    }
    const int rc = file->impl_->Run(true, [&]() -> int {
        std::vector<TagState*> list;
        for (Tag* tag : file->tag_list_) list.push_back(tag->state_.get());
        file->impl_->Rebuild(list);
        return 0;
    });
    if (rc != 0) {
        file->impl_->io.Close();
        file->open_ = false;
        DeleteFile(path.c_str());
        engine.Fail(rc == kErrWrite ? kErrWrite : kErrCreate);
        return nullptr;
    }
    engine.Register(file.get(), true);
    return file;
}

std::unique_ptr<IndexFile> IndexFile::Open(Engine& engine, RecordSource& source, const std::string& path,
                                           IndexOptions options) {
    return OpenFile(engine, source, path, options, nullptr);
}

std::unique_ptr<IndexFile> IndexFile::OpenFile(Engine& engine, RecordSource& source, const std::string& path,
                                               IndexOptions options, DataFile* data) {
    std::unique_ptr<IndexFile> file(new IndexFile(engine, path, options));
    file->source_ = &source;
    IndexCore& impl = *file->impl_;
    if (impl.io.Open(path) != kOk) {
        engine.Fail(kErrOpen);
        return nullptr;
    }
    file->open_ = true;
    // In the table's journal before the first lock, so that a journal a dead
    // process left is rolled back before the structure is read.
    if (data && data->journal()) impl.AttachJournal(data->journal());
    int rc = 0;
    try {
        if (const int locked = impl.Lock(); locked != 0) throw IndexFailure{locked};
        impl.lock_state = 1;
        impl.RefreshFileEnd();
        if (impl.file_end < cdx::kHeaderSize + cdx::kPageSize) throw IndexFailure{kErrIndex};
        impl.LoadStructure(true);
        impl.NoteFile();
    } catch (const IndexFailure& failure) {
        rc = failure.code;
    } catch (const std::bad_alloc&) {
        rc = kErrMemory;
    }
    impl.UnlockFile();
    if (rc != 0) {
        impl.DetachJournal();
        impl.io.Close();
        file->open_ = false;
        engine.Fail(rc);
        return nullptr;
    }
    engine.Register(file.get(), true);
    return file;
}

std::unique_ptr<IndexFile> IndexFile::Create(DataFile& data, const std::string& path, const std::vector<TagSpec>& tags,
                                             IndexOptions options) {
    // A journal a dead process left (perhaps over the file this one replaces)
    // is rolled back first, so that it is never applied to the new file.
    if (data.journal()) {
        if (const int rc = data.journal()->CheckDead(nullptr); rc != kOk) {
            data.engine().Fail(rc);
            return nullptr;
        }
    }
    auto source = std::make_unique<DataFileSource>(data);
    auto file = Create(data.engine(), *source, path, tags, options);
    if (!file) return nullptr;
    file->owned_source_ = std::move(source);
    file->data_ = &data;
    if (data.journal()) file->impl_->AttachJournal(data.journal());
    data.AddObserver(file.get());
    file->impl_->data_in_step = true;
    file->impl_->stamp_due = true;
    file->impl_->Run(true, [&]() -> int {
        file->impl_->StampData();
        return 0;
    });
    return file;
}

std::unique_ptr<IndexFile> IndexFile::Open(DataFile& data, const std::string& path, IndexOptions options) {
    auto source = std::make_unique<DataFileSource>(data);
    auto file = OpenFile(data.engine(), *source, path, options, &data);
    if (!file) return nullptr;
    file->owned_source_ = std::move(source);
    file->data_ = &data;
    data.AddObserver(file.get());
    // The stamp is kept up by this handle only while it agrees with the data
    // file: an index that missed changes stays told until it is rebuilt.
    const int rc = file->CheckData(options.check_data ? 20 : 0, false);
    file->impl_->data_in_step = rc == 0;
    if (rc == 0) file->impl_->NoteStampedWrites();
    // Without the comparison asked for, a stale or damage-marked index opens:
    // its pages are checked as they are read.
    if (rc < 0 && ((rc != kErrIndexStale && rc != kErrIndexDamage) || options.check_data)) {
        file->Close();
        data.engine().Fail(rc);
        return nullptr;
    }
    return file;
}

int IndexFile::CheckData(int retries, bool in_session) {
    // Another process of ours changes a record before it tells the index:
    // a difference is looked at again for a moment before it counts.
    for (int attempt = 0;; ++attempt) {
        bool stamped = true;
        bool same = true;
        const int rc = impl_->Run(false, [&]() -> int {
            if (impl_->Lock() != 0) return kErrLock;
            impl_->lock_state = 1;
            uint8_t bytes[cdx::kHeaderSize];
            impl_->RefreshFileEnd();
            impl_->ReadPage(0, bytes, cdx::kHeaderSize);
            cdx::TagHeader dir;
            if (!cdx::DecodeHeader(bytes, dir)) return kErrIndex;
            if (dir.stamp == cdx::DamageMark()) return kErrIndexDamage;
            cdx::DataStamp now;
            // A file made by another tool holds no stamp: nothing to compare.
            if (!dir.stamp.present || !impl_->CurrentDataStamp(&now)) {
                stamped = false;
                return 0;
            }
            same = now.records == dir.stamp.records && now.size == dir.stamp.size;
            // A write time of its own only counts when the data file was
            // written well after the index itself: a copy of the files (which
            // takes new times, data file and index a moment apart) is no change.
            // With the index open no copy comes between: a data file written
            // after the index at all (times to the nanosecond where the file
            // system keeps them) was changed behind it.
            constexpr uint64_t kSlack = 2 * 10000000ull;  // 2 s in 100 ns units
            if (same && now.write_time != dir.stamp.write_time &&
                now.write_time > impl_->disk_time + (in_session ? 0 : kSlack))
                same = false;
            return 0;
        });
        if (rc != 0) return rc;
        if (!stamped) return 1;
        if (same) return 0;
        if (attempt >= retries) return kErrIndexStale;
        struct timespec pause {
            0, 5000000
        };
        nanosleep(&pause, nullptr);
    }
}

// The data file's own last writes (its date) go before the stamp, so that
// the stamp is what the next open finds.
void IndexFile::StampDataFile() {
    if (!data_ || !source_) return;
    data_->Flush();
    impl_->Run(true, [&]() -> int {
        impl_->StampData();
        return 0;
    });
}

int IndexFile::Close() {
    if (!open_) return 0;
    // Leaving the table's journal rolls back a bracket that holds this file,
    // so the stamp that follows describes the records as they stay.
    impl_->DetachJournal();
    StampDataFile();
    int rc = 0;
    if (impl_->lock_state == 2) {
        try {
            impl_->WriteDirty();
        } catch (const IndexFailure& failure) {
            rc = failure.code;
        }
    }
    impl_->buffering = false;
    impl_->UnlockFile();
    if (impl_->io.Close() != kOk && rc == 0) rc = kErrClose;
    open_ = false;
    impl_->DropCache();
    if (data_) {
        data_->RemoveObserver(this);
        data_ = nullptr;
    }
    engine_->Unregister(this);
    return rc < 0 ? engine_->Fail(rc) : 0;
}

int IndexFile::Flush() {
    if (!open_) return 0;
    // A journaled operation's pages (and the stamp after it) are its own.
    if (impl_->op_held) return 0;
    StampDataFile();
    if (impl_->lock_state != 2) return 0;
    int rc = 0;
    try {
        impl_->WriteDirty();
    } catch (const IndexFailure& failure) {
        rc = failure.code;
    }
    impl_->buffering = false;
    impl_->UnlockFile();
    return rc < 0 ? engine_->Fail(rc) : 0;
}

int IndexFile::Unlock() { return Flush(); }

int IndexFile::Reindex() {
    if (!source_ || impl_->op_held) return engine_->Fail(kErrParameter);
    return impl_->Run(true, [&]() -> int {
        std::vector<TagState*> list;
        for (Tag* tag : tag_list_) list.push_back(tag->state_.get());
        impl_->Rebuild(list);
        return 0;
    });
}

std::vector<TagSpec> IndexFile::TagList() const {
    std::vector<TagSpec> out;
    for (Tag* tag : tag_list_) {
        TagSpec spec;
        spec.name = tag->name();
        spec.key = tag->key_expression();
        spec.filter = tag->filter_expression();
        spec.unique = tag->unique();
        spec.descending = tag->descending();
        out.push_back(spec);
    }
    return out;
}

Tag* IndexFile::TagByName(std::string_view name) {
    const std::string wanted = UpperName(name);
    for (Tag* tag : tag_list_)
        if (tag->name() == wanted) return tag;
    if (engine_->settings().missing_tag_is_error) engine_->Fail(kErrTagName);
    return nullptr;
}

Tag* IndexFile::NextTag(Tag* tag) {
    if (!tag) return tag_list_.empty() ? nullptr : tag_list_.front();
    auto it = std::find(tag_list_.begin(), tag_list_.end(), tag);
    if (it == tag_list_.end() || ++it == tag_list_.end()) return nullptr;
    return *it;
}

Tag* IndexFile::Select(std::string_view name) {
    Tag* tag = TagByName(name);
    if (tag) selected_ = tag;
    return tag;
}

int IndexFile::Refresh() {
    if (!open_) return engine_->Fail(kErrParameter);
    if (impl_->lock_state == 2) return 0;  // our own lock: nobody else changed it
    const int rc = impl_->Run(false, [&]() -> int {
        impl_->EnsureReadable();  // drops and reloads when the counter moved
        return 0;
    });
    if (rc != 0) return rc;
    // Records another program changed in the data file without this index
    // (an edit, append or delete in place) are told as at an open: the index
    // no longer holds the records' keys. Changes of this handle not stamped
    // yet cannot be told from them and wait for their stamp.
    if (!data_ || impl_->op_held || impl_->OwnDataWrites()) return 0;
    const int checked = CheckData(20, true);
    return checked < 0 ? engine_->Fail(checked) : 0;
}

uint64_t IndexFile::change_generation() const { return impl_->generation; }

int IndexFile::RecordStored(int32_t recno, const uint8_t* old_image, const uint8_t* new_image) {
    if (recno <= 0 || !new_image) return engine_->Fail(kErrParameter);
    const uint32_t r = static_cast<uint32_t>(recno);
    std::vector<uint8_t> current;
    impl_->own_records = true;
    return impl_->Run(true, [&]() -> int {
        // The keys follow what the file holds now, read under the index lock:
        // another process may have changed a record it just saw appended
        // before this process told its tags of the append. A record not yet
        // in the file (buffered appends) is taken as given.
        // Under a journaled operation the lock is held from before the record
        // was read, and the record is stored after its keys: take it as given.
        if (source_ && !source_->HeldAlone() && !impl_->op_held) {
            current.resize(source_->layout().width + 1);
            if (source_->Read(recno, current.data()) == 0) new_image = current.data();
        }
        char old_key[kMaxKeyLength], new_key[kMaxKeyLength];
        for (Tag* tag : tag_list_) {
            TagState& t = *tag->state_;
            if (!t.valid) continue;
            const bool was_in = old_image && t.Passes(old_image);
            const bool is_in = t.Passes(new_image);
            if (was_in) t.MakeKey(old_image, old_key);
            if (is_in) t.MakeKey(new_image, new_key);
            if (was_in && is_in && std::memcmp(old_key, new_key, t.key_length) == 0) continue;
            if (was_in && impl_->Remove(t, old_key, r) && t.unique) impl_->InsertReplacement(t, old_key, r);
            if (is_in && !(t.unique && impl_->HasKey(t, new_key))) impl_->Insert(t, new_key, r);
        }
        impl_->StampData();
        return 0;
    });
}

int IndexFile::OnRecordStored(DataFile&, int32_t recno, const uint8_t* old_image, const uint8_t* new_image) {
    return RecordStored(recno, old_image, new_image);
}

int IndexFile::OnTableRewritten(DataFile&) { return Reindex(); }

void IndexFile::OnDataFileClosing(DataFile&) {
    impl_->DetachJournal();
    if (open_) StampDataFile();
    data_ = nullptr;
    source_ = nullptr;
    owned_source_.reset();
}

void IndexCore::InsertReplacement(TagState& t, const char* key, uint32_t removed) {
    RecordSource* source = owner->source_;
    if (!source) return;
    const int32_t count = source->Count();
    std::vector<uint8_t> record(source->layout().width + 1);
    char candidate[kMaxKeyLength];
    for (int32_t r = 1; r <= count; ++r) {
        if (static_cast<uint32_t>(r) == removed) continue;
        if (source->Read(r, record.data()) != 0) throw IndexFailure{kErrRead};
        if (!t.Passes(record.data())) continue;
        t.MakeKey(record.data(), candidate);
        if (std::memcmp(candidate, key, t.key_length) == 0) {
            Insert(t, key, static_cast<uint32_t>(r));
            return;
        }
    }
}

}  // namespace xbase
