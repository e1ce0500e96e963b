#pragma once
// Compound index files in the .cdx layout: 512-byte pages, a file header whose
// tag directory is itself a compact index of tag names, and for each tag a
// B+tree with compact leaves. Keys (up to 240 bytes) are ordered by the
// process-wide collation's ranks, then by record number.
//
// Between processes every change of the file happens under an exclusive lock
// of the index file and raises the change counter kept in the file header.
// A handle reads from its page cache; when it has to read a page from the file
// it checks the counter under a shared lock and, when another process changed
// the file, drops what it cached and starts the operation again. Refresh()
// makes the handle look at once.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/expr.h"

namespace xbase {

class IndexFile;
struct TagState;
struct IndexCore;

// Outcomes of positioning a tag (a negative value is an engine error).
constexpr int kSeekFound = 0;  // the key (and record number, when given) is there
constexpr int kSeekAfter = 2;  // landed on the first entry after it
constexpr int kSeekEnd = 3;    // nothing follows: the tag is at its end

constexpr size_t kMaxKeyLength = 240;
constexpr size_t kMaxTagName = 10;

struct TagSpec {
    std::string name;    // up to 10 characters; stored upper-cased
    std::string key;     // key expression
    std::string filter;  // FOR expression; empty for none
    bool unique = false;
    bool descending = false;
    // The characters a text tag's keys can hold, when the caller knows them
    // (ids, codes, digits); empty for any. A tag whose characters the
    // collation in force ranks in their byte order is stored in byte order
    // ("MACHINE"), its keys as they are, so other tools seek it by text; the
    // order is the same. Not kept in the file: TagList leaves it empty.
    std::string alphabet = {};
};

struct IndexOptions {
    // Pages (512 bytes each, decoded) the handle keeps in memory at most
    // between operations.
    size_t cache_pages = 4096;
    // Opening over a data file compares the file with what the index last saw
    // of it (record count, size, write time) and answers kErrIndexStale when
    // it changed while no index of ours was open, and kErrIndexDamage when a
    // page check failed since its last rebuild (the failure leaves a mark in
    // the file). Off for callers that reindex after opening anyway.
    bool check_data = false;
};

// What the index reads records from: the attached data file, or a test double.
class RecordSource {
public:
    virtual ~RecordSource() = default;
    virtual const RecordLayout& layout() = 0;
    virtual int32_t Count() = 0;
    // Reads record `recno` (1-based) into `out` (layout().width bytes); 0 or an engine code.
    virtual int Read(int32_t recno, uint8_t* out) = 0;
    // Reads `count` records from `first` on into `out`, one after another
    // (layout().width bytes each); 0 or an engine code.
    virtual int ReadSpan(int32_t first, int32_t count, uint8_t* out);
    // True while no other process can change records (a lock of the whole file).
    virtual bool HeldAlone() { return false; }
    // The highest record number a key may carry (records appended by others
    // count): pages holding a larger one are damaged.
    virtual int32_t RecordBound() { return Count(); }
    // A count known without a look at the file, never above RecordBound():
    // record numbers up to it need no look.
    virtual int32_t KnownRecords() { return 0; }
};

// One tag of an open index file. Owned by its IndexFile.
class Tag {
public:
    ~Tag();
    Tag(const Tag&) = delete;
    Tag& operator=(const Tag&) = delete;

    const std::string& name() const;
    const std::string& key_expression() const;
    const std::string& filter_expression() const;
    bool unique() const;
    bool descending() const;
    // The collation the tag's keys are stored under ("MACHINE": byte order).
    const std::string& collation() const;
    size_t key_length() const;
    const Expression& key() const;
    const Expression* filter() const;  // null when the tag has none
    IndexFile& file() const { return *file_; }

    // Positioning. Each answers 0 (kSeekFound), kSeekAfter, kSeekEnd or an
    // engine error; Top/Bottom answer kSeekEnd on an empty tag.
    int Top();
    int Bottom();
    // Seeks the first entry whose key begins with `key` (a key shorter than
    // the key length is a partial key; a longer one is cut).
    int Seek(std::string_view key);
    // Positions on the entry (key, record number), or the first entry after
    // it. A short key is blank-padded to the key length.
    int SeekEntry(std::string_view key, uint32_t recno);
    // Goes to the entry at 0-based `ordinal` in tag order (kSeekEnd past the last).
    int GoToOrdinal(int64_t ordinal);

    // Skips n entries (backward when negative), stopping at the first or last
    // entry; *moved gets the entries actually passed. From the end, a step
    // back lands on the last entry. Answers 0 or an engine error.
    int Skip(int64_t n, int64_t* moved);

    bool Eof() const;          // past the last entry, or not positioned
    bool HasCurrent() const;   // on an entry
    std::string CurrentKey();  // empty when not on an entry
    // The same into `out`, whose buffer is reused: for a walk that reads
    // every entry's key.
    void CurrentKey(std::string& out);
    uint32_t RecordNumber();  // 0 when not on an entry

    // Counts, without walking the entries: all entries; the 0-based ordinal of
    // the current entry (the count at the end); entries whose key, over the
    // bound's length, lies in [low, high] (either bound may be empty: open).
    // Negative values are engine errors.
    int64_t Count();
    int64_t Ordinal();
    int64_t CountRange(std::string_view low, std::string_view high);

    // Drops the cached blocks of the whole index file when another process
    // changed it; the tag keeps its position by key and record number.
    int Refresh();

private:
    friend class IndexFile;
    friend struct IndexCore;
    Tag(IndexFile* file, std::unique_ptr<TagState> state);
    IndexFile* file_;
    std::unique_ptr<TagState> state_;
};

class IndexFile final : public EngineFile, public IndexObserver {
public:
    // Creates (or, without overwrite protection, replaces) the index file of
    // `data` with the tags and builds their keys from the records. Null on
    // failure with the engine's error set: kErrCreate, kErrFieldName (a key
    // or filter naming a missing field), kErrIndex (bad tag list or
    // expression), kErrWrite.
    static std::unique_ptr<IndexFile> Create(DataFile& data, const std::string& path, const std::vector<TagSpec>& tags,
                                             IndexOptions options = {});
    // Opens an existing index file for `data`. kErrOpen, kErrIndex (not a
    // correct index file), kErrFieldName.
    static std::unique_ptr<IndexFile> Open(DataFile& data, const std::string& path, IndexOptions options = {});

    // The same over any record source; the caller reports record changes
    // with RecordStored.
    static std::unique_ptr<IndexFile> Create(Engine& engine, RecordSource& source, const std::string& path,
                                             const std::vector<TagSpec>& tags, IndexOptions options = {});
    static std::unique_ptr<IndexFile> Open(Engine& engine, RecordSource& source, const std::string& path,
                                           IndexOptions options = {});

    ~IndexFile() override;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;

    int Close() override;
    int Flush() override;
    int Unlock() override;
    bool is_open() const { return open_; }
    const std::string& path() const { return path_; }
    Engine& engine() const { return *engine_; }

    // Rebuilds every tag from the records.
    int Reindex();

    // Checks every tag against the records, for a maintenance check: the tree
    // (every page reached once, entries in order and inside the bounds the
    // pages above give, the leaf chain in tree order) and the keys (each
    // record the tag's filter takes holds its key exactly once, on a unique
    // tag each key once, and no other key). Answers 0, kErrIndexDamage with a
    // short description of the first fault of each tag in *description, or
    // another engine error when the files cannot be read.
    int Check(std::string* description = nullptr);

    // Tags in file order. TagByName ignores case; null when missing (with
    // kErrTagName when the engine's setting asks for it).
    const std::vector<Tag*>& Tags() const { return tag_list_; }
    std::vector<TagSpec> TagList() const;
    Tag* TagByName(std::string_view name);
    Tag* NextTag(Tag* tag);  // the first tag for null; null after the last
    Tag* Select(std::string_view name);
    Tag* Selected() const { return selected_; }
    void Select(Tag* tag) { selected_ = tag; }

    // Drops cached blocks when another process or program changed the file,
    // and tells a data file that another program changed behind the index:
    // kErrIndexStale, until a reindex.
    int Refresh();
    // Raised each time this handle dropped its pages for a change it found
    // in the file (another process's or program's).
    uint64_t change_generation() const;
    // The change counter as this handle last saw it.
    uint32_t change_counter() const { return counter_; }

    // Tells the tags that record `recno` was stored (old_image null for an
    // appended record). Used directly over a RecordSource.
    int RecordStored(int32_t recno, const uint8_t* old_image, const uint8_t* new_image);

    // IndexObserver
    int OnRecordStored(DataFile& file, int32_t recno, const uint8_t* old_image, const uint8_t* new_image) override;
    int OnTableRewritten(DataFile& file) override;
    void OnDataFileClosing(DataFile& file) override;

private:
    friend class Tag;
    friend struct IndexCore;
    IndexFile(Engine& engine, std::string path, IndexOptions options);
    // 0 in step with the data file, 1 no stamp to compare, kErrIndexStale,
    // kErrIndexDamage (the damage mark), or an error.
    int CheckData(int retries, bool in_session);
    void StampDataFile();
    static std::unique_ptr<IndexFile> OpenFile(Engine& engine, RecordSource& source, const std::string& path,
                                               IndexOptions options, DataFile* data);

    Engine* engine_;
    std::string path_;
    IndexOptions options_;
    bool open_ = false;
    uint32_t counter_ = 0;
    RecordSource* source_ = nullptr;
    std::unique_ptr<RecordSource> owned_source_;
    DataFile* data_ = nullptr;
    std::vector<Tag*> tag_list_;
    Tag* selected_ = nullptr;
    std::unique_ptr<IndexCore> impl_;
};

}  // namespace xbase
