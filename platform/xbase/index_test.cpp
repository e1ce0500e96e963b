// Tags of compound index files: building, walking, seeking, skipping,
// counting and upkeep as records change, checked against sorted models.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "cdx_node.h"
#include "index_test_support.h"
#include "testkit/temp_dir.h"
#include "testkit/temp_folder.h"
#include "win32/win32.h"
#include "xbase/collation.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace xbase {
namespace {

using testing::MemorySource;

struct Entry {
    std::string key;
    uint32_t recno;
};

// Orders entries as a brute-force sort by the rank table would: rank, then
// byte value, then record number; reversed keys for a descending tag.
struct RankOrder {
    const Collation* col;
    bool descending = false;
    int Keys(const std::string& a, const std::string& b) const {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            const uint8_t x = static_cast<uint8_t>(a[i]), y = static_cast<uint8_t>(b[i]);
            if (x == y) continue;
            if (col->rank[x] != col->rank[y]) return col->rank[x] < col->rank[y] ? -1 : 1;
            return x < y ? -1 : 1;
        }
        return 0;
    }
    bool operator()(const Entry& a, const Entry& b) const {
        int c = Keys(a.key, b.key);
        // A descending tag is its ascending order read backward, record numbers too.
        if (descending) c = -c;
        if (c != 0) return c < 0;
        return descending ? a.recno > b.recno : a.recno < b.recno;
    }
};

// The keys read both ways: as a new text, and into one buffer kept over the
// walk (which held the entry before's key, or at first a longer text).
std::vector<Entry> Walk(Tag& tag) {
    std::vector<Entry> out;
    std::string reused(300, '#');
    if (tag.Top() != kSeekFound) return out;
    for (;;) {
        out.push_back(Entry{tag.CurrentKey(), tag.RecordNumber()});
        tag.CurrentKey(reused);
        EXPECT_EQ(reused, out.back().key) << "entry " << out.size();
        int64_t moved = 0;
        EXPECT_EQ(tag.Skip(1, &moved), 0);
        if (moved == 0) break;
        if (out.size() > 1000000) break;
    }
    return out;
}

std::vector<Entry> BruteForce(Tag& tag, MemorySource& source, const Collation& col) {
    std::vector<Entry> out;
    std::vector<uint8_t> rec(source.layout().width);
    for (int32_t r = 1; r <= source.Count(); ++r) {
        source.Read(r, rec.data());
        if (tag.filter() && !tag.filter()->EvaluateLogical(rec.data())) continue;
        out.push_back(Entry{tag.key().EvaluateKey(rec.data()), static_cast<uint32_t>(r)});
    }
    std::sort(out.begin(), out.end(), RankOrder{&col, tag.descending()});
    return out;
}

void ExpectSame(const std::vector<Entry>& got, const std::vector<Entry>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].recno, want[i].recno) << what << " at " << i;
        ASSERT_EQ(got[i].key, want[i].key) << what << " at " << i;
    }
}

class IndexTest : public testkit::TempDirTest {
protected:
    void SetUp() override { SetCollation(testing::MixedCollation()); }
    void TearDown() override { SetCollation(Collation::Identity()); }
    Engine engine;
};

std::string RandomId(std::mt19937& rng) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%";
    std::string id(12, ' ');
    for (char& c : id) c = alphabet[rng() % (sizeof alphabet - 1)];
    return id;
}

// Fills a record of any driver table with random but plausible values.
void FillRandom(MemorySource& source, std::vector<uint8_t>& rec, std::mt19937& rng) {
    for (const ExprField& f : source.layout().fields) {
        std::string v;
        if (f.type == 'N') {
            const uint32_t mod = f.length >= 4 ? 3000 : (f.length == 2 ? 40 : 4);
            v = std::to_string(rng() % mod);
        } else if (f.name == "UNIQUE_ID" || f.name == "FIELD1" || f.name == "FIELD2" || f.name == "USER" ||
                   f.name == "CONTACTID" || f.name == "GROUPID" || f.name == "SCHEDL_FOR") {
            v = rng() % 5 == 0 ? std::string() : RandomId(rng).substr(0, 2 + rng() % 11);
        } else if (f.name == "TYPE" && f.length == 1) {
            v = std::string(1, static_cast<char>('0' + rng() % 4));
        } else if (f.name.find("TIME") != std::string::npos) {
            v = std::to_string(202600000000ULL + rng() % 1000000);
        } else {
            v = testing::RandomText(rng, f.length);
            if (rng() % 7 == 0) v += '\x1F' + testing::RandomText(rng, 4);
        }
        source.Set(rec, f.name, v);
    }
    rec[0] = rng() % 5 == 0 ? '*' : ' ';
}

TEST_F(IndexTest, EveryDriverTagWalksInRankOrder) {
    const Collation col = testing::MixedCollation();
    std::mt19937 rng(11);
    size_t tags_checked = 0;
    for (const testing::TableDef& table : testing::DriverTables()) {
        MemorySource source(table.fields);
        for (int i = 0; i < 400; ++i) {
            auto rec = source.Blank();
            FillRandom(source, rec, rng);
            source.Append(rec);
        }
        const std::string path = File(table.name + ".cdx");
        {
            auto index = IndexFile::Create(engine, source, path, table.tags, IndexOptions{64});
            ASSERT_TRUE(index) << table.name << " error " << engine.error();
            ASSERT_EQ(index->Tags().size(), table.tags.size());
            for (size_t i = 0; i < table.tags.size(); ++i) {
                Tag* tag = index->Tags()[i];
                EXPECT_EQ(tag, index->TagByName(table.tags[i].name)) << table.tags[i].name;
                EXPECT_EQ(tag->key_expression(), table.tags[i].key);
                EXPECT_EQ(tag->filter_expression(), table.tags[i].filter);
                const auto want = BruteForce(*tag, source, col);
                ExpectSame(Walk(*tag), want, table.name + "." + tag->name());
                EXPECT_EQ(tag->Count(), static_cast<int64_t>(want.size()));
                ++tags_checked;
            }
        }
        // The file read back from disk walks the same.
        auto reopened = IndexFile::Open(engine, source, path);
        ASSERT_TRUE(reopened) << engine.error();
        for (Tag* tag : reopened->Tags())
            ExpectSame(Walk(*tag), BruteForce(*tag, source, col), "reopened " + tag->name());
    }
    EXPECT_EQ(tags_checked, 49u);  // 48 table tags and the log's
}

// A build reads the records in spans (an eighth of its sort memory, 64 KB at
// least), every tag making its key of each record: over many spans (the last
// one short) and a sort memory that spills every tag's keys, every tag still
// walks as its records say.
TEST_F(IndexTest, ABuildOverManyChunksOfRecordsMatchesTheRecords) {
    const Collation col = testing::MixedCollation();
    const testing::TableDef table = testing::DriverTables()[0];
    MemorySource source(table.fields);
    const size_t per_chunk = (64u << 10) / (source.layout().width + 1);
    const size_t records = 12 * per_chunk + per_chunk / 2;
    std::mt19937 rng(29);
    for (size_t i = 0; i < records; ++i) {
        auto rec = source.Blank();
        FillRandom(source, rec, rng);
        source.Append(rec);
    }
    engine.settings().sort_buffer_bytes = 256u << 10;
    auto index = IndexFile::Create(engine, source, File("chunks.cdx"), table.tags);
    ASSERT_TRUE(index) << engine.error();
    for (Tag* tag : index->Tags()) {
        const auto want = BruteForce(*tag, source, col);
        ExpectSame(Walk(*tag), want, tag->name());
        EXPECT_EQ(tag->Count(), static_cast<int64_t>(want.size())) << tag->name();
    }
}

// The leaves of a tree packed the plain way from whole keys: each entry
// added while its packed numbers and stored bytes (after the entry before it
// in the leaf) fit, the next leaf begun when they do not; pages one after
// another from `first`.
std::vector<std::vector<uint8_t>> PlainLeaves(const std::vector<Entry>& entries, size_t kl, char fill,
                                              uint32_t max_recno, uint32_t first) {
    std::vector<cdx::Node> leaves(1);
    const size_t entry_bytes = cdx::LeafEntryBytes(kl, max_recno);
    size_t used = cdx::kLeafHeader;
    for (const Entry& e : entries) {
        cdx::Node* leaf = &leaves.back();
        const char* prev = leaf->size() ? leaf->key(leaf->size() - 1, kl) : nullptr;
        size_t stored = cdx::StoredKeyBytes(prev, e.key.data(), kl, fill);
        if (leaf->size() > 0 && used + entry_bytes + stored > cdx::kPageSize) {
            leaves.emplace_back();
            leaf = &leaves.back();
            used = cdx::kLeafHeader;
            stored = cdx::StoredKeyBytes(nullptr, e.key.data(), kl, fill);
        }
        used += entry_bytes + stored;
        leaf->keys += e.key;
        leaf->recnos.push_back(e.recno);
    }
    std::vector<std::vector<uint8_t>> pages;
    for (size_t i = 0; i < leaves.size(); ++i) {
        cdx::Node& leaf = leaves[i];
        const uint32_t at = first + static_cast<uint32_t>(i) * cdx::kPageSize;
        leaf.leaf = true;
        leaf.root = leaves.size() == 1;
        leaf.left = i == 0 ? cdx::kNoPage : at - cdx::kPageSize;
        leaf.right = i + 1 == leaves.size() ? cdx::kNoPage : at + cdx::kPageSize;
        pages.emplace_back(cdx::kPageSize);
        EXPECT_TRUE(cdx::EncodeNode(leaf, kl, fill, pages.back().data()));
    }
    return pages;
}

// The leaves of the tree at `root` in the file's bytes, from its left edge
// along the right links, are the pages PlainLeaves makes of their entries.
void ExpectPlainLeaves(const std::string& f, uint32_t root, size_t kl, char fill, uint32_t max_recno,
                       const std::string& what) {
    auto page_at = [&](uint32_t at) { return reinterpret_cast<const uint8_t*>(f.data()) + at; };
    cdx::Node node;
    uint32_t page = root;
    for (int depth = 0;; ++depth) {
        ASSERT_LT(depth, 16) << what;
        ASSERT_LE(size_t{page} + cdx::kPageSize, f.size()) << what;
        ASSERT_TRUE(cdx::DecodeNode(page_at(page), kl, fill, node)) << what << " page " << page;
        if (node.leaf) break;
        page = node.children.at(0);
    }
    const uint32_t first = page;
    std::vector<Entry> entries;
    std::vector<uint32_t> chain;
    while (page != cdx::kNoPage) {
        ASSERT_LE(size_t{page} + cdx::kPageSize, f.size()) << what;
        ASSERT_LT(chain.size(), f.size() / cdx::kPageSize) << what;
        ASSERT_TRUE(cdx::DecodeNode(page_at(page), kl, fill, node)) << what << " page " << page;
        for (size_t i = 0; i < node.size(); ++i)
            entries.push_back(Entry{std::string(node.key(i, kl), kl), node.recnos[i]});
        chain.push_back(page);
        page = node.right;
    }
    const auto want = PlainLeaves(entries, kl, fill, max_recno, first);
    ASSERT_EQ(chain.size(), want.size()) << what;
    for (size_t i = 0; i < chain.size(); ++i) {
        ASSERT_EQ(chain[i], first + i * cdx::kPageSize) << what;
        ASSERT_EQ(std::memcmp(page_at(chain[i]), want[i].data(), cdx::kPageSize), 0) << what << " leaf " << i;
    }
}

// A build packs each leaf from the bytes of its keys before their fill: the
// file holds the very leaves packing the whole keys one by one gives, over
// duplicates, empty keys, descending and unique tags, filters that take
// some records or none, number keys, a collation's weights, and keys merged
// from spilled runs.
TEST_F(IndexTest, ABuildsLeavesAreTheOnesWholeKeysPackInto) {
    testing::TableDef table = testing::DriverTables()[0];
    table.tags.push_back(TagSpec{"CITY", "CITY", "", false, false});                      // empty keys among them
    table.tags.push_back(TagSpec{"UCITY", "UPPER(CITY)", "", true, false});               // unique
    table.tags.push_back(TagSpec{"DLNAME", "LNAME+FNAME", "", false, true});              // descending
    table.tags.push_back(TagSpec{"STATUS", "PUB_STATUS", "PUB_STATUS>1", false, false});  // a number key
    table.tags.push_back(TagSpec{"ZIPSHORT", "SUBSTR(ZIP,1,3)", "", false, false});       // few, short keys
    struct Case {
        const char* what;
        size_t records;
        uint32_t sort_memory;  // 0: the default, held whole
        bool collation;
    } cases[] = {
        {"no records", 0, 0, false},
        {"one leaf each", 30, 0, false},
        {"many leaves", 1200, 0, false},
        {"under a collation", 1200, 0, true},
        {"from spilled runs", 1200, 64u << 10, true},
    };
    for (const Case& c : cases) {
        const Collation col = c.collation ? testing::MixedCollation() : Collation::Identity();
        SetCollation(col);
        MemorySource source(table.fields);
        std::mt19937 rng(static_cast<uint32_t>(c.records) + (c.collation ? 1 : 0));
        for (size_t i = 0; i < c.records; ++i) {
            auto rec = source.Blank();
            FillRandom(source, rec, rng);
            // Few cities and names: long runs of equal and shared leading bytes.
            const int pick = static_cast<int>(rng() % 9);
            source.Set(rec, "CITY", pick == 0 ? std::string() : "city " + std::to_string(pick % 4));
            if (rng() % 3 == 0) source.Set(rec, "LNAME", "Same");
            source.Append(rec);
        }
        engine.settings().sort_buffer_bytes = c.sort_memory;
        const std::string path =
            File(std::to_string(c.records) + (c.collation ? "c" : "") + std::to_string(c.sort_memory) + ".cdx");
        auto index = IndexFile::Create(engine, source, path, table.tags);
        ASSERT_TRUE(index) << c.what << " error " << engine.error();
        const std::string f = testkit::ReadFileBytes(path);
        const uint32_t max_recno = std::max<uint32_t>(static_cast<uint32_t>(c.records), 1);
        ASSERT_GE(f.size(), size_t{cdx::kHeaderSize});
        cdx::TagHeader directory;
        ASSERT_TRUE(cdx::DecodeHeader(reinterpret_cast<const uint8_t*>(f.data()), directory));
        ExpectPlainLeaves(f, directory.root, 10, ' ', static_cast<uint32_t>(cdx::kHeaderSize * (1 + table.tags.size())),
                          std::string(c.what) + " directory");
        for (size_t i = 0; i < index->Tags().size(); ++i) {
            Tag* tag = index->Tags()[i];
            const std::string what = std::string(c.what) + " " + tag->name();
            const uint32_t at = static_cast<uint32_t>(cdx::kHeaderSize * (1 + i));
            cdx::TagHeader header;
            ASSERT_TRUE(cdx::DecodeHeader(reinterpret_cast<const uint8_t*>(f.data()) + at, header)) << what;
            ASSERT_EQ(header.key_length, tag->key_length()) << what;
            const char fill =
                tag->key().type() == ExprType::kText ? static_cast<char>(CurrentKeyWeights().to_key[' ']) : '\0';
            ExpectPlainLeaves(f, header.root, tag->key_length(), fill, max_recno, what);
            if (c.records > 0 && !tag->unique()) ExpectSame(Walk(*tag), BruteForce(*tag, source, col), what);
        }
        index.reset();
    }
    SetCollation(testing::MixedCollation());
}

// A leaf packed byte by byte, the plain way the page layout is described:
// per key its record number and the counts of bytes shared with the key
// before and of trailing fill, in the fewest whole bytes (at least three),
// the rest of each key stored from the end of the page down.
std::vector<uint8_t> PlainLeafPage(const std::vector<Entry>& entries, size_t kl, char fill, bool root,
                                   uint32_t left, uint32_t right) {
    auto bits = [](uint32_t v) {
        int b = 0;
        for (; v; v >>= 1) ++b;
        return b;
    };
    uint32_t max_recno = 0;
    for (const Entry& e : entries) max_recno = std::max(max_recno, e.recno);
    const int count_bits = std::max(1, bits(static_cast<uint32_t>(kl)));
    const int bytes = std::max(3, (std::max(1, bits(max_recno)) + 2 * count_bits + 7) / 8);
    const int rec_bits = std::min(32, bytes * 8 - 2 * count_bits);
    std::vector<uint8_t> page(cdx::kPageSize, 0);
    page[0] = static_cast<uint8_t>(2 | (root ? 1 : 0));
    page[2] = static_cast<uint8_t>(entries.size());
    page[3] = static_cast<uint8_t>(entries.size() >> 8);
    cdx::Put32(page.data() + 4, left);
    cdx::Put32(page.data() + 8, right);
    cdx::Put32(page.data() + 14, rec_bits >= 32 ? 0xFFFFFFFFu : (1u << rec_bits) - 1);
    page[18] = page[19] = static_cast<uint8_t>((1u << count_bits) - 1);
    page[20] = static_cast<uint8_t>(rec_bits);
    page[21] = page[22] = static_cast<uint8_t>(count_bits);
    page[23] = static_cast<uint8_t>(bytes);
    size_t top = cdx::kPageSize, at = cdx::kLeafHeader;
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& k = entries[i].key;
        size_t trail = 0;
        while (trail < kl && k[kl - 1 - trail] == fill) ++trail;
        size_t dup = 0;
        if (i > 0) {
            // Shared bytes never reach into the key before's own trailing fill.
            const std::string& p = entries[i - 1].key;
            size_t prev_trail = 0;
            while (prev_trail < kl && p[kl - 1 - prev_trail] == fill) ++prev_trail;
            while (dup < kl - trail && dup < kl - prev_trail && p[dup] == k[dup]) ++dup;
        }
        const size_t stored = kl - dup - trail;
        top -= stored;
        for (size_t b = 0; b < stored; ++b) page[top + b] = static_cast<uint8_t>(k[dup + b]);
        const uint64_t packed = uint64_t(entries[i].recno) | (uint64_t(dup) << rec_bits) |
                                (uint64_t(trail) << (rec_bits + count_bits));
        for (int b = 0; b < bytes; ++b) page[at + static_cast<size_t>(b)] = static_cast<uint8_t>(packed >> (8 * b));
        at += static_cast<size_t>(bytes);
    }
    page[12] = static_cast<uint8_t>(top - at);
    page[13] = static_cast<uint8_t>((top - at) >> 8);
    return page;
}

// The encoder writes the plain packing's page byte for byte, and decodes it
// back, over keys of every kind of length (shorter than a word, whole words
// and not), shared runs that end inside and at the end of a word, fill inside
// keys and ending them, bytes past 127, duplicates, empty keys, record numbers of every width,
// and leaves packed to the last byte.
TEST_F(IndexTest, LeavesEncodeAsThePlainPackingAndDecodeBack) {
    std::mt19937 rng(77);
    const size_t lengths[] = {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 40, 63, 64, 65, 100, 120, 240, 255};
    int full = 0;
    for (size_t kl : lengths) {
        for (int trial = 0; trial < 60; ++trial) {
            const char fill = trial % 3 == 0 ? '\0' : ' ';
            const uint32_t widths[] = {1, 200, 70000, 1u << 23, 0x7FFFFFFFu, 0xFFFFFFFFu};
            const uint32_t most = widths[static_cast<size_t>(trial) % 6];
            // A few stems, so that neighbours share runs of every length.
            std::vector<std::string> stems;
            for (int k = 0; k < 4; ++k) {
                std::string stem(kl, fill);
                const size_t used = rng() % (kl + 1);
                for (size_t b = 0; b < used; ++b) stem[b] = rng() % 4 == 0 ? fill : "AB\xE9"[rng() % 3];
                stems.push_back(stem);
            }
            std::vector<Entry> entries;
            const size_t n = 1 + rng() % 160;
            for (size_t i = 0; i < n; ++i) {
                std::string key = stems[rng() % stems.size()];
                const size_t from = rng() % (kl + 1);
                for (size_t b = from; b < kl && rng() % 3 != 0; ++b) key[b] = "A\xC0"[rng() % 2];
                if (rng() % 5 == 0) std::fill(key.begin() + static_cast<long>(rng() % (kl + 1)), key.end(), fill);
                entries.push_back(Entry{key, 1 + static_cast<uint32_t>(rng() % most)});
            }
            std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                return a.key != b.key ? a.key < b.key : a.recno < b.recno;
            });
            entries.erase(std::unique(entries.begin(), entries.end(),
                                      [](const Entry& a, const Entry& b) { return a.key == b.key && a.recno == b.recno; }),
                          entries.end());
            // As many as fit.
            cdx::Node node;
            node.leaf = true;
            node.root = trial % 2 == 0;
            node.left = trial % 4 < 2 ? cdx::kNoPage : 0x1200u;
            node.right = 0x3400u;
            for (const Entry& e : entries) {
                node.keys += e.key;
                node.recnos.push_back(e.recno);
            }
            while (node.size() > 0 && cdx::LeafBytes(node, kl, fill) > cdx::kPageSize) {
                node.keys.resize(node.keys.size() - kl);
                node.recnos.pop_back();
            }
            entries.resize(node.size());
            if (cdx::LeafBytes(node, kl, fill) + 3 > cdx::kPageSize) ++full;
            SCOPED_TRACE("key length " + std::to_string(kl) + " trial " + std::to_string(trial));
            uint8_t page[cdx::kPageSize];
            ASSERT_TRUE(cdx::EncodeNode(node, kl, fill, page));
            const auto want = PlainLeafPage(entries, kl, fill, node.root, node.left, node.right);
            ASSERT_EQ(std::memcmp(page, want.data(), cdx::kPageSize), 0);
            cdx::Node back;
            ASSERT_TRUE(cdx::DecodeNode(page, kl, fill, back));
            ASSERT_EQ(back.keys, node.keys);
            ASSERT_EQ(back.recnos, node.recnos);
            EXPECT_EQ(back.root, node.root);
            EXPECT_EQ(back.left, node.left);
            EXPECT_EQ(back.right, node.right);
            for (size_t i = 0; i < entries.size(); i += 1 + entries.size() / 7) {
                char key[256];
                cdx::LeafKeyAt(page, i, kl, fill, key);
                ASSERT_EQ(std::string(key, kl), entries[i].key) << "entry " << i;
            }
        }
    }
    EXPECT_GT(full, 50);  // leaves packed to within an entry's numbers of the page's end
}

TEST_F(IndexTest, ContactKeyLengthsFollowTheExpressions) {
    const auto tables = testing::DriverTables();
    MemorySource source(tables[0].fields);
    auto index = IndexFile::Create(engine, source, File("c.cdx"), tables[0].tags);
    ASSERT_TRUE(index);
    // COMPANY 70, LNAME 50, FNAME 40, three separators, a digit and the id.
    EXPECT_EQ(index->TagByName("01COMPANY")->key_length(), 70u + 1 + 50 + 1 + 40 + 1 + 1 + 12);
    EXPECT_EQ(index->TagByName("07PHONE")->key_length(), 19u + 1 + 50 + 1 + 1 + 12);
    EXPECT_EQ(index->TagByName("45RECID")->key_length(), 12u);
    EXPECT_EQ(index->TagByName("10FAST_NM")->key_length(), 12u + 1 + 80);
    // Stored upper-cased, found without regard to case.
    EXPECT_EQ(index->TagByName("07for"), nullptr);
    EXPECT_EQ(engine.error(), kErrTagName);
    engine.ClearError();
    EXPECT_NE(index->TagByName("09private"), nullptr);
}

TEST_F(IndexTest, BadTagListsAreRefused) {
    MemorySource source({{"NAME", 'C', 10}, {"N", 'N', 3}});
    struct Case {
        TagSpec spec;
        int code;
    } cases[] = {
        {{"T", "NOSUCH", "", false, false}, kErrFieldName},
        {{"T", "UPPER(NAME", "", false, false}, kErrIndex},
        {{"T", "NAME", "NAME", false, false}, kErrIndex},        // filter is not logical
        {{"T", "DELETED()", "", false, false}, kErrIndex},       // logical key
        {{"ELEVENCHARS", "NAME", "", false, false}, kErrIndex},  // name too long
        {{"T",
          "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+"
          "NAME+NAME+NAME+NAME",
          "", false, false},
         kErrIndex},  // key longer than 240
        {{"T", "NAME", ".NOT.N", false, false}, kErrIndex},
    };
    for (const Case& c : cases) {
        engine.ClearError();
        EXPECT_EQ(IndexFile::Create(engine, source, File("bad.cdx"), {c.spec}), nullptr) << c.spec.key;
        EXPECT_EQ(engine.error(), c.code) << c.spec.key;
    }
    // Two tags of one name.
    EXPECT_EQ(IndexFile::Create(engine, source, File("bad.cdx"), {{"A", "NAME", ""}, {"a", "NAME", ""}}), nullptr);
    // An existing file is kept while overwrite protection is on.
    ASSERT_TRUE(IndexFile::Create(engine, source, File("x.cdx"), {{"A", "NAME", ""}}));
    EXPECT_EQ(IndexFile::Create(engine, source, File("x.cdx"), {{"A", "NAME", ""}}), nullptr);
    EXPECT_EQ(engine.error(), kErrCreate);
    engine.settings().protect_existing = false;
    EXPECT_NE(IndexFile::Create(engine, source, File("x.cdx"), {{"B", "NAME", ""}}), nullptr);
}

// ---- seek and skip ----------------------------------------------------------------

class SeekTest : public IndexTest {
protected:
    void Build(const std::vector<std::string>& names) {
        source = std::make_unique<MemorySource>(std::vector<MemorySource::FieldDef>{{"NAME", 'C', 8}});
        for (const std::string& n : names) {
            auto rec = source->Blank();
            source->Set(rec, "NAME", n);
            source->Append(rec);
        }
        index = IndexFile::Create(engine, *source, File("s.cdx"),
                                  {{"UP", "NAME", "", false, false}, {"DOWN", "NAME", "", false, true}});
        ASSERT_TRUE(index);
        up = index->TagByName("UP");
        down = index->TagByName("DOWN");
    }
    static std::string Pad(std::string s) {
        s.resize(8, ' ');
        return s;
    }
    std::unique_ptr<MemorySource> source;
    std::unique_ptr<IndexFile> index;
    Tag* up = nullptr;
    Tag* down = nullptr;
};

TEST_F(SeekTest, EmptyTag) {
    Build({});
    for (Tag* t : {up, down}) {
        EXPECT_EQ(t->Top(), kSeekEnd);
        EXPECT_EQ(t->Bottom(), kSeekEnd);
        EXPECT_EQ(t->Seek("A"), kSeekEnd);
        EXPECT_TRUE(t->Eof());
        EXPECT_EQ(t->CurrentKey(), "");
        std::string kept = "a key read before";
        t->CurrentKey(kept);
        EXPECT_EQ(kept, "");
        EXPECT_EQ(t->RecordNumber(), 0u);
        int64_t moved = 7;
        EXPECT_EQ(t->Skip(1, &moved), 0);
        EXPECT_EQ(moved, 0);
        EXPECT_EQ(t->Skip(-5, &moved), 0);
        EXPECT_EQ(moved, 0);
        EXPECT_EQ(t->Count(), 0);
        EXPECT_EQ(t->CountRange("A", "Z"), 0);
        EXPECT_EQ(t->GoToOrdinal(0), kSeekEnd);
    }
}

TEST_F(SeekTest, FirstLastAndSkipsThatRunOut) {
    Build({"m", "c", "x", "a", "q"});
    int64_t moved = 0;
    ASSERT_EQ(up->Top(), kSeekFound);
    EXPECT_EQ(up->CurrentKey(), Pad("a"));
    EXPECT_EQ(up->Skip(-1, &moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(up->CurrentKey(), Pad("a"));
    EXPECT_EQ(up->Skip(1000000000, &moved), 0);
    EXPECT_EQ(moved, 4);
    EXPECT_EQ(up->CurrentKey(), Pad("x"));
    EXPECT_EQ(up->Skip(1, &moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_FALSE(up->Eof());
    EXPECT_EQ(up->Skip(-3, &moved), 0);
    EXPECT_EQ(moved, -3);
    EXPECT_EQ(up->CurrentKey(), Pad("c"));
    EXPECT_EQ(up->Ordinal(), 1);
    ASSERT_EQ(down->Top(), kSeekFound);
    EXPECT_EQ(down->CurrentKey(), Pad("x"));
    ASSERT_EQ(down->Bottom(), kSeekFound);
    EXPECT_EQ(down->CurrentKey(), Pad("a"));
    // From the end a step back reaches the last entry.
    EXPECT_EQ(up->Seek("zz"), kSeekEnd);
    EXPECT_TRUE(up->Eof());
    EXPECT_EQ(up->Ordinal(), 5);
    EXPECT_EQ(up->Skip(-1, &moved), 0);
    EXPECT_EQ(moved, -1);
    EXPECT_EQ(up->CurrentKey(), Pad("x"));
    EXPECT_EQ(up->Seek("zz"), kSeekEnd);
    EXPECT_EQ(up->Skip(1, &moved), 0);
    EXPECT_EQ(moved, 0);
    EXPECT_TRUE(up->Eof());
}

TEST_F(SeekTest, DuplicatesComeInRecordOrder) {
    Build({"b", "a", "b", "c", "b"});  // b at 1, 3, 5
    EXPECT_EQ(up->Seek("b"), kSeekFound);
    EXPECT_EQ(up->RecordNumber(), 1u);
    int64_t moved;
    up->Skip(1, &moved);
    EXPECT_EQ(up->RecordNumber(), 3u);
    up->Skip(1, &moved);
    EXPECT_EQ(up->RecordNumber(), 5u);
    EXPECT_EQ(up->SeekEntry("b", 3), kSeekFound);
    EXPECT_EQ(up->RecordNumber(), 3u);
    EXPECT_EQ(up->SeekEntry("b", 4), kSeekAfter);
    EXPECT_EQ(up->RecordNumber(), 5u);
    EXPECT_EQ(up->SeekEntry("b", 6), kSeekAfter);
    EXPECT_EQ(up->CurrentKey(), Pad("c"));
    EXPECT_EQ(up->SeekEntry("c", 5), kSeekEnd);
    // Descending: the ascending order read from its end, so equal keys come
    // in descending record order.
    EXPECT_EQ(down->Seek("b"), kSeekFound);
    EXPECT_EQ(down->RecordNumber(), 5u);
    EXPECT_EQ(down->SeekEntry("b", 1), kSeekFound);
    down->Skip(1, &moved);
    EXPECT_EQ(down->CurrentKey(), Pad("a"));
    EXPECT_EQ(up->CountRange("b", "b"), 3);
    EXPECT_EQ(up->CountRange("a", "b"), 4);
    EXPECT_EQ(up->CountRange("", "b"), 4);
    EXPECT_EQ(up->CountRange("b", ""), 4);
}

TEST_F(SeekTest, PartialKeys) {
    Build({"smith", "smythe", "jones", "Smith", "sm"});
    // Mixed order: s < S, so "sm" "smith" "smythe" "Smith".
    EXPECT_EQ(up->Seek("sm"), kSeekFound);
    EXPECT_EQ(up->RecordNumber(), 5u);
    EXPECT_EQ(up->Seek("smi"), kSeekFound);
    EXPECT_EQ(up->RecordNumber(), 1u);
    EXPECT_EQ(up->Seek("smo"), kSeekAfter);
    EXPECT_EQ(up->RecordNumber(), 2u);
    EXPECT_EQ(up->Seek("Sm"), kSeekFound);
    EXPECT_EQ(up->RecordNumber(), 4u);
    EXPECT_EQ(up->Seek("t"), kSeekEnd);
    EXPECT_EQ(up->Seek(""), kSeekFound);
    EXPECT_EQ(up->CurrentKey(), Pad("jones"));
    EXPECT_EQ(up->Seek("smith    and more"), kSeekFound);  // cut to the key length
    EXPECT_EQ(up->CountRange("sm", "sm"), 3);
    EXPECT_EQ(up->CountRange("s", "s"), 3);
    EXPECT_EQ(up->CountRange("sma", "smz"), 2);
    EXPECT_EQ(down->Seek("smo"), kSeekAfter);  // the first key at or below it
    EXPECT_EQ(down->RecordNumber(), 1u);
    EXPECT_EQ(down->CountRange("smz", "sma"), 2);
}

TEST_F(SeekTest, KeysThatDifferAfterTheUnitSeparator) {
    Build(
        {"AB\x1F"
         "D",
         "AB C",
         "AB\x1F"
         "C",
         "ABA", "AB\x1F"});
    // Byte 31 ranks 1: every AB<31>.. key comes before "AB " and "ABA".
    const auto walk = Walk(*up);
    ASSERT_EQ(walk.size(), 5u);
    EXPECT_EQ(walk[0].recno, 5u);
    EXPECT_EQ(walk[1].recno, 3u);
    EXPECT_EQ(walk[2].recno, 1u);
    EXPECT_EQ(walk[3].recno, 2u);
    EXPECT_EQ(walk[4].recno, 4u);
    EXPECT_EQ(up->Seek("AB\x1F"), kSeekFound);
    EXPECT_EQ(up->RecordNumber(), 5u);
    EXPECT_EQ(up->Seek("AB\x1F"
                       "D"),
              kSeekFound);
    EXPECT_EQ(up->RecordNumber(), 1u);
    EXPECT_EQ(up->Seek("AB\x1F"
                       "E"),
              kSeekAfter);
    EXPECT_EQ(up->RecordNumber(), 2u);
    EXPECT_EQ(up->CountRange("AB\x1F", "AB\x1F"), 3);
}

TEST_F(SeekTest, ManyEntriesSkipAndCountAgree) {
    std::vector<std::string> names;
    std::mt19937 rng(5);
    for (int i = 0; i < 5000; ++i) names.push_back(testing::RandomText(rng, 8));
    Build(names);
    const auto walk = Walk(*up);
    ASSERT_EQ(walk.size(), 5000u);
    for (int trial = 0; trial < 200; ++trial) {
        const int64_t from = rng() % 5000;
        const int64_t n = static_cast<int64_t>(rng() % 12000) - 6000;
        ASSERT_EQ(up->GoToOrdinal(from), kSeekFound);
        ASSERT_EQ(up->RecordNumber(), walk[static_cast<size_t>(from)].recno);
        int64_t moved = 0;
        ASSERT_EQ(up->Skip(n, &moved), 0);
        const int64_t to = std::clamp<int64_t>(from + n, 0, 4999);
        ASSERT_EQ(moved, to - from) << from << " " << n;
        ASSERT_EQ(up->RecordNumber(), walk[static_cast<size_t>(to)].recno);
        ASSERT_EQ(up->Ordinal(), to);
    }
}

TEST_F(IndexTest, NumberKeysWalkInNumericOrder) {
    MemorySource source({{"AMOUNT", 'N', 8, 2}});
    const char* values[] = {"12.5", "-3", "0", "-12.75", "7", "100", "-0.5", "3.25"};
    for (const char* v : values) {
        auto rec = source.Blank();
        source.Set(rec, "AMOUNT", v);
        source.Append(rec);
    }
    auto index = IndexFile::Create(engine, source, File("n.cdx"), {{"AMT", "AMOUNT", ""}});
    ASSERT_TRUE(index);
    Tag* tag = index->Tags()[0];
    EXPECT_EQ(tag->key_length(), 8u);
    std::vector<uint32_t> order;
    for (const Entry& e : Walk(*tag)) order.push_back(e.recno);
    EXPECT_EQ(order, (std::vector<uint32_t>{4, 2, 7, 3, 8, 5, 1, 6}));
    char key[8];
    NumberToKey(7, key);
    EXPECT_EQ(tag->Seek(std::string(key, 8)), kSeekFound);
    EXPECT_EQ(tag->RecordNumber(), 5u);
    // Reopened, the key type (and its zero fill) comes from the expression again.
    index.reset();
    index = IndexFile::Open(engine, source, File("n.cdx"));
    ASSERT_TRUE(index);
    std::vector<uint32_t> again;
    for (const Entry& e : Walk(*index->Tags()[0])) again.push_back(e.recno);
    EXPECT_EQ(again, order);
}

// ---- upkeep against a model ---------------------------------------------------------

class Model {
public:
    Model(Tag* tag, const Collation* col) : tag_(tag), order_{col, tag->descending()} {}
    Tag* tag() const { return tag_; }

    // Applies a stored record: old image (or none), new image.
    void Apply(MemorySource& source, uint32_t recno, const uint8_t* old_rec, const uint8_t* new_rec) {
        const bool was = old_rec && Passes(old_rec), is = Passes(new_rec);
        const std::string ok = was ? tag_->key().EvaluateKey(old_rec) : "";
        const std::string nk = is ? tag_->key().EvaluateKey(new_rec) : "";
        if (was && is && ok == nk) return;
        if (was) Remove(source, ok, recno);
        if (is) Add(nk, recno);
    }
    bool Passes(const uint8_t* rec) const { return !tag_->filter() || tag_->filter()->EvaluateLogical(rec); }

    std::vector<Entry> Sorted() const {
        std::vector<Entry> v(entries_.begin(), entries_.end());
        std::sort(v.begin(), v.end(), order_);
        return v;
    }
    const RankOrder& order() const { return order_; }
    size_t size() const { return entries_.size(); }

private:
    void Add(const std::string& key, uint32_t recno) {
        if (tag_->unique()) {
            for (const Entry& e : entries_)
                if (e.key == key) return;
        }
        entries_.push_back(Entry{key, recno});
    }
    void Remove(MemorySource& source, const std::string& key, uint32_t recno) {
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key == key && entries_[i].recno == recno) {
                entries_.erase(entries_.begin() + static_cast<long>(i));
                if (tag_->unique()) {  // the lowest other record with the key takes over
                    std::vector<uint8_t> rec(source.layout().width);
                    for (int32_t r = 1; r <= source.Count(); ++r) {
                        if (static_cast<uint32_t>(r) == recno) continue;
                        source.Read(r, rec.data());
                        if (Passes(rec.data()) && tag_->key().EvaluateKey(rec.data()) == key) {
                            entries_.push_back(Entry{key, static_cast<uint32_t>(r)});
                            break;
                        }
                    }
                }
                return;
            }
        }
    }
    Tag* tag_;
    RankOrder order_;
    std::vector<Entry> entries_;
};

TEST_F(IndexTest, RandomChangesMatchSortedModels) {
    const Collation col = testing::MixedCollation();
    const auto tables = testing::DriverTables();
    MemorySource source(tables[0].fields);
    std::vector<TagSpec> specs;
    for (const TagSpec& s : tables[0].tags)
        if (s.name == "01COMPANY" || s.name == "09PRIVATE" || s.name == "45RECID" || s.name == "46DEL_REC")
            specs.push_back(s);
    specs.push_back({"LNAMEDOWN", "UPPER(LNAME)", "", false, true});
    specs.push_back({"FNAMEUNIQ", "UPPER(FNAME)", ".NOT.DELETED()", true, false});
    // A small cache makes pages leave and come back from the file all the time.
    auto index = IndexFile::Create(engine, source, File("d.cdx"), specs, IndexOptions{16});
    ASSERT_TRUE(index);
    std::vector<Model> models;
    for (Tag* t : index->Tags()) models.emplace_back(t, &col);

    std::mt19937 rng(2026);
    auto store = [&](uint32_t recno, const std::vector<uint8_t>* old_rec, const std::vector<uint8_t>& new_rec) {
        // The source holds the new record before the index is told, as a data file would.
        if (old_rec) source.At(static_cast<int32_t>(recno)) = new_rec;
        ASSERT_EQ(index->RecordStored(static_cast<int32_t>(recno), old_rec ? old_rec->data() : nullptr, new_rec.data()),
                  0);
        for (Model& m : models) m.Apply(source, recno, old_rec ? old_rec->data() : nullptr, new_rec.data());
    };
    const int steps = 3000;
    for (int step = 0; step < steps; ++step) {
        const int op = static_cast<int>(rng() % 100);
        const int32_t count = source.Count();
        if (op < 40 || count == 0) {
            auto rec = source.Blank();
            FillRandom(source, rec, rng);
            const int32_t recno = source.Append(rec);
            store(static_cast<uint32_t>(recno), nullptr, rec);
        } else {
            const int32_t recno = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(count));
            const std::vector<uint8_t> old_rec = source.At(recno);
            std::vector<uint8_t> rec = old_rec;
            if (op < 70) {
                std::vector<uint8_t> fresh = source.Blank();
                FillRandom(source, fresh, rng);
                // Change a few fields, keep the rest.
                for (const ExprField& f : source.layout().fields)
                    if (rng() % 3 == 0) std::memcpy(rec.data() + f.offset, fresh.data() + f.offset, f.length);
            } else if (op < 85) {
                rec[0] = '*';
            } else {
                rec[0] = ' ';
            }
            store(static_cast<uint32_t>(recno), &old_rec, rec);
        }
        for (Model& m : models) ASSERT_EQ(m.tag()->Count(), static_cast<int64_t>(m.size())) << step;
        // A random seek, skip and range count on one tag each step.
        Model& m = models[static_cast<size_t>(step) % models.size()];
        const auto sorted = m.Sorted();
        Tag* tag = m.tag();
        std::string probe = sorted.empty() ? "A" : sorted[rng() % sorted.size()].key;
        probe.resize(1 + rng() % probe.size());
        if (rng() % 2) probe.back() = static_cast<char>(probe.back() + 1);
        const int sought = tag->Seek(probe);
        auto prefix_ge = [&](const Entry& e) {
            int c = m.order().Keys(e.key.substr(0, probe.size()), probe);
            if (tag->descending()) c = -c;
            return c >= 0;
        };
        const auto it = std::find_if(sorted.begin(), sorted.end(), prefix_ge);
        if (it == sorted.end()) {
            ASSERT_EQ(sought, kSeekEnd) << step;
        } else {
            ASSERT_EQ(sought, it->key.compare(0, probe.size(), probe) == 0 ? kSeekFound : kSeekAfter) << step;
            ASSERT_EQ(tag->RecordNumber(), it->recno) << step;
            const int64_t at = it - sorted.begin();
            const int64_t n = static_cast<int64_t>(rng() % 200) - 100;
            int64_t moved;
            ASSERT_EQ(tag->Skip(n, &moved), 0);
            const int64_t to = std::clamp<int64_t>(at + n, 0, static_cast<int64_t>(sorted.size()) - 1);
            ASSERT_EQ(moved, to - at) << step;
            ASSERT_EQ(tag->RecordNumber(), sorted[static_cast<size_t>(to)].recno) << step;
        }
        std::string low = probe, high = sorted.empty() ? "Z" : sorted[rng() % sorted.size()].key.substr(0, 3);
        if (m.order().Keys(low, high) * (tag->descending() ? -1 : 1) > 0) std::swap(low, high);
        int64_t in_range = 0;
        for (const Entry& e : sorted) {
            int a = m.order().Keys(e.key.substr(0, low.size()), low),
                b = m.order().Keys(e.key.substr(0, high.size()), high);
            if (tag->descending()) a = -a, b = -b;
            if (a >= 0 && b <= 0) ++in_range;
        }
        ASSERT_EQ(tag->CountRange(low, high), in_range) << step;
        if (step % 100 == 99 || step == steps - 1)
            for (Model& mm : models)
                ExpectSame(Walk(*mm.tag()), mm.Sorted(), "step " + std::to_string(step) + " " + mm.tag()->name());
    }
    // What the file holds is what a reopen, and a full reindex, give.
    index.reset();
    index = IndexFile::Open(engine, source, File("d.cdx"));
    ASSERT_TRUE(index);
    for (size_t i = 0; i < models.size(); ++i) ExpectSame(Walk(*index->Tags()[i]), models[i].Sorted(), "reopened");
    ASSERT_EQ(index->Reindex(), 0);
    for (size_t i = 0; i < models.size(); ++i) {
        Tag* tag = index->Tags()[i];
        if (tag->unique()) continue;  // after a rebuild the lowest record holds each key
        ExpectSame(Walk(*tag), models[i].Sorted(), "reindexed");
    }
}

TEST_F(IndexTest, DamagedFilesAreRefusedNotFollowed) {
    MemorySource source({{"NAME", 'C', 20}});
    std::mt19937 rng(3);
    for (int i = 0; i < 2000; ++i) {
        auto rec = source.Blank();
        source.Set(rec, "NAME", testing::RandomText(rng, 20) + std::to_string(i));
        source.Append(rec);
    }
    ASSERT_TRUE(IndexFile::Create(engine, source, File("g.cdx"), {{"N", "NAME", ""}}));
    const std::string good = testkit::ReadFileBytes(File("g.cdx"));
    EXPECT_EQ(IndexFile::Open(engine, source, File("missing.cdx")), nullptr);
    EXPECT_EQ(engine.error(), kErrOpen);
    testkit::WriteFileBytes(File("short.cdx"), good.substr(0, 700));
    EXPECT_EQ(IndexFile::Open(engine, source, File("short.cdx")), nullptr);
    EXPECT_EQ(engine.error(), kErrIndex);
    for (int trial = 0; trial < 300; ++trial) {
        std::string bad = good;
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
        testkit::WriteFileBytes(File("bad.cdx"), bad);
        auto index = IndexFile::Open(engine, source, File("bad.cdx"), IndexOptions{16});
        if (!index) continue;
        for (Tag* tag : index->Tags()) {
            tag->Top();
            int64_t moved;
            tag->Skip(100000, &moved);
            tag->Seek("M");
            tag->Count();
            tag->CountRange("A", "N");
        }
    }
}

// 3,000 records of distinct random names (record i + 1 holds names[i]).
std::vector<std::string> AppendRandomNames(MemorySource& source, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; ++i) {
        auto rec = source.Blank();
        names.push_back(testing::RandomText(rng, 12) + std::to_string(i));
        source.Set(rec, "NAME", names.back());
        source.Append(rec);
    }
    return names;
}

// Walks that miss the cache read the leaves ahead along the chain: they
// give every entry in order both ways, and a damaged leaf further on fails
// the walk only when the walk reaches it.
TEST_F(IndexTest, WalksThatReadAheadStopAtADamagedLeafOnlyWhenTheyReachIt) {
    MemorySource source({{"NAME", 'C', 20}});
    AppendRandomNames(source, 8);
    ASSERT_TRUE(IndexFile::Create(engine, source, File("g.cdx"), {{"N", "NAME", ""}}));
    const std::string good = testkit::ReadFileBytes(File("g.cdx"));
    std::vector<Entry> walk;
    {
        auto index = IndexFile::Open(engine, source, File("g.cdx"), IndexOptions{16});
        ASSERT_TRUE(index);
        Tag& tag = *index->Tags().front();
        walk = Walk(tag);
        ExpectSame(walk, BruteForce(tag, source, testing::MixedCollation()), "forward");
        std::vector<Entry> back;
        ASSERT_EQ(tag.Bottom(), kSeekFound);
        for (int64_t moved = -1; moved == -1;) {
            back.push_back(Entry{tag.CurrentKey(), tag.RecordNumber()});
            ASSERT_EQ(tag.Skip(-1, &moved), 0);
        }
        std::reverse(back.begin(), back.end());
        ExpectSame(back, walk, "backward");
    }
    ASSERT_EQ(walk.size(), 3000u);
    // Leaves (not the root) and the first record number each holds.
    std::vector<std::pair<size_t, uint32_t>> leaves;
    for (size_t at = 2 * cdx::kHeaderSize; at + cdx::kPageSize <= good.size(); at += cdx::kPageSize) {
        const auto* page = reinterpret_cast<const uint8_t*>(good.data() + at);
        if (cdx::Get16(page) != 2 || cdx::Get16(page + 2) == 0) continue;
        uint64_t packed = 0;
        for (int b = 0; b < page[23]; ++b) packed |= uint64_t(page[24 + b]) << (8 * b);
        leaves.emplace_back(at, static_cast<uint32_t>(packed) & cdx::Get32(page + 14));
    }
    ASSERT_GT(leaves.size(), 20u);
    for (size_t k = 10; k < leaves.size(); k += leaves.size() / 8) {
        const auto [at, first] = leaves[k];
        size_t reach = 0;
        while (reach < walk.size() && walk[reach].recno != first) ++reach;
        ASSERT_LT(reach, walk.size());
        std::string bad = good;
        bad[at] = static_cast<char>(0xFF);  // no page kind decodes
        testkit::WriteFileBytes(File("bad.cdx"), bad);
        auto index = IndexFile::Open(engine, source, File("bad.cdx"), IndexOptions{16});
        ASSERT_TRUE(index);
        Tag& tag = *index->Tags().front();
        if (reach == 0) continue;
        ASSERT_EQ(tag.Top(), kSeekFound);
        size_t seen = 1;
        int rc = 0;
        for (int64_t moved = 1; moved == 1 && seen < walk.size();) {
            ASSERT_EQ(tag.RecordNumber(), walk[seen - 1].recno) << "leaf " << k << " entry " << seen - 1;
            rc = tag.Skip(1, &moved);
            if (rc < 0) break;
            ++seen;
        }
        EXPECT_EQ(rc, kErrIndexDamage) << "leaf " << k;
        EXPECT_EQ(seen, reach) << "leaf " << k;
    }
}

// The offset of the first inner page below the root with two entries or more
// in an index file's bytes (0 when there is none).
size_t InnerPageWithTwoEntries(const std::string& file) {
    for (size_t p = 2 * cdx::kHeaderSize; p + cdx::kPageSize <= file.size(); p += cdx::kPageSize) {
        const auto* page = reinterpret_cast<const uint8_t*>(file.data() + p);
        if (cdx::Get16(page) == 0 && cdx::Get16(page + 2) >= 2) return p;
    }
    return 0;
}

// A change's descent passes inner pages outside the cache where the file's
// view holds them, checked as a page read from the file is: each damage of
// such a page on the way to an entry fails an insert there as index damage,
// as it fails a seek (which reads the page into the cache), never followed.
TEST_F(IndexTest, DamagedInnerPagesOnTheWayOfASeekAreReported) {
    MemorySource source({{"NAME", 'C', 20}});
    const std::vector<std::string> names = AppendRandomNames(source, 5);
    ASSERT_TRUE(IndexFile::Create(engine, source, File("g.cdx"), {{"N", "NAME", ""}}));
    const std::string good = testkit::ReadFileBytes(File("g.cdx"));
    constexpr size_t kl = 20, stride = kl + 8;
    // An inner page below the root with at least two entries.
    const size_t at = InnerPageWithTwoEntries(good);
    ASSERT_NE(at, 0u);
    const auto* inner = reinterpret_cast<const uint8_t*>(good.data() + at + cdx::kInteriorHeader);
    // The first entry is its first child's last: a seek of it passes this page.
    const uint32_t target = cdx::GetBig32(inner + kl);
    ASSERT_GE(target, 1u);
    const std::string name = names[target - 1];
    {
        auto index = IndexFile::Open(engine, source, File("g.cdx"), IndexOptions{16});
        ASSERT_TRUE(index);
        EXPECT_EQ(index->Tags().front()->SeekEntry(name, target), kSeekFound);
        auto rec = source.Blank();
        source.Set(rec, "NAME", name);
        const int32_t added = source.Append(rec);
        ASSERT_EQ(index->RecordStored(added, nullptr, rec.data()), 0);
        EXPECT_EQ(index->Tags().front()->SeekEntry(name, static_cast<uint32_t>(added)), kSeekFound);
    }
    struct Case {
        const char* what;
        void (*spoil)(uint8_t* page);
    };
    const Case cases[] = {
        {"a page kind that does not exist", [](uint8_t* page) { cdx::Put16(page, 7); }},
        {"no entries", [](uint8_t* page) { cdx::Put16(page + 2, 0); }},
        {"more entries than the page holds", [](uint8_t* page) { cdx::Put16(page + 2, 200); }},
        {"a sibling pointer into the header", [](uint8_t* page) { cdx::Put32(page + 8, cdx::kPageSize); }},
        {"a child pointer past the end",
         [](uint8_t* page) { cdx::PutBig32(page + cdx::kInteriorHeader + kl + 4, 0x7FFFFE00u); }},
        {"a child pointer off a page's start",
         [](uint8_t* page) {
             uint8_t* child = page + cdx::kInteriorHeader + kl + 4;
             cdx::PutBig32(child, cdx::GetBig32(child) + 1);
         }},
        {"a child pointer to the page itself", nullptr},
        {"a record number beyond the table",
         [](uint8_t* page) { cdx::PutBig32(page + cdx::kInteriorHeader + kl, 0x7FFFFFF0u); }},
        {"keys out of order", [](uint8_t* page) { std::memset(page + cdx::kInteriorHeader + stride, 0, kl); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = good;
        auto* page = reinterpret_cast<uint8_t*>(bad.data() + at);
        if (c.spoil)
            c.spoil(page);
        else
            cdx::PutBig32(page + cdx::kInteriorHeader + kl + 4, static_cast<uint32_t>(at));
        testkit::WriteFileBytes(File("bad.cdx"), bad);
        auto index = IndexFile::Open(engine, source, File("bad.cdx"), IndexOptions{16});
        ASSERT_TRUE(index);
        EXPECT_EQ(index->Tags().front()->SeekEntry(name, target), kErrIndexDamage) << "seek";
        // An entry of the same key after it goes into the same page's children.
        testkit::WriteFileBytes(File("bad.cdx"), bad);
        index = IndexFile::Open(engine, source, File("bad.cdx"), IndexOptions{16});
        ASSERT_TRUE(index);
        auto rec = source.Blank();
        source.Set(rec, "NAME", name);
        const int32_t added = source.Append(rec);
        EXPECT_EQ(index->RecordStored(added, nullptr, rec.data()), kErrIndexDamage) << "insert";
    }
}

// A change checks an inner page it passes in the file's view once, and not
// again while the file is as the handle left it; once another writer changed
// the page (raising the change counter, or not as another tool might), the
// next change checks it again and reports its damage.
TEST_F(IndexTest, InnerPagesCheckedOnceAreCheckedAgainOnceTheFileChanged) {
    SetCollation(Collation::Identity());  // keys stored as given: their order is their bytes'
    MemorySource source({{"NAME", 'C', 20}});
    const std::vector<std::string> names = AppendRandomNames(source, 6);
    const std::string path = File("g.cdx");
    // Records marked deleted leave the tag: a removal, which splits no page.
    ASSERT_TRUE(IndexFile::Create(engine, source, path, {{"N", "NAME", ".NOT.DELETED()"}}));
    const std::string good = testkit::ReadFileBytes(path);
    const std::vector<std::vector<uint8_t>> records = [&] {
        std::vector<std::vector<uint8_t>> all;
        for (int32_t r = 1; r <= source.Count(); ++r) all.push_back(source.At(r));
        return all;
    }();
    constexpr size_t kl = 20, stride = kl + 8;
    const size_t at = InnerPageWithTwoEntries(good);
    ASSERT_NE(at, 0u);
    // The first entry is its first child's last; the three keys before it
    // (in the same leaf) are removed one by one, the page left as it is.
    const uint32_t target = cdx::GetBig32(reinterpret_cast<const uint8_t*>(good.data() + at + cdx::kInteriorHeader + kl));
    ASSERT_GE(target, 1u);
    std::vector<std::pair<std::string, int32_t>> sorted;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string key = names[i];
        key.resize(kl, ' ');
        sorted.emplace_back(key, static_cast<int32_t>(i + 1));
    }
    std::sort(sorted.begin(), sorted.end());
    size_t place = 0;
    while (sorted[place].second != static_cast<int32_t>(target)) ++place;
    ASSERT_GE(place, 3u);
    auto remove = [&](IndexFile& index, size_t back) {
        const int32_t recno = sorted[place - back].second;
        auto rec = records[static_cast<size_t>(recno) - 1];
        rec[0] = '*';
        source.At(recno) = rec;
        return index.RecordStored(recno, records[static_cast<size_t>(recno) - 1].data(), rec.data());
    };
    struct Case {
        const char* what;
        void (*spoil)(uint8_t* page);
    };
    const Case cases[] = {
        {"keys out of order", [](uint8_t* page) { std::memset(page + cdx::kInteriorHeader + stride, 0, kl); }},
        {"a record number beyond the table",
         [](uint8_t* page) { cdx::PutBig32(page + cdx::kInteriorHeader + stride + kl, 0x7FFFFFF0u); }},
        {"a child pointer past the end",
         [](uint8_t* page) { cdx::PutBig32(page + cdx::kInteriorHeader + stride + kl + 4, 0x7FFFFE00u); }},
    };
    for (const Case& c : cases) {
        for (const bool raise_counter : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (raise_counter ? ", counter raised" : ", counter as it was"));
            for (int32_t r = 1; r <= source.Count(); ++r) source.At(r) = records[static_cast<size_t>(r) - 1];
            testkit::WriteFileBytes(path, good);
            auto index = IndexFile::Open(engine, source, path, IndexOptions{16});
            ASSERT_TRUE(index);
            ASSERT_EQ(remove(*index, 1), 0);
            ASSERT_EQ(remove(*index, 2), 0);  // the pages on the way as they were checked
            // Another writer's change of the page, in place.
            std::string now = testkit::ReadFileBytes(path);
            ASSERT_EQ(now.size(), good.size());
            ASSERT_EQ(now.compare(at, cdx::kPageSize, good, at, cdx::kPageSize), 0);
            auto* bytes = reinterpret_cast<uint8_t*>(now.data());
            c.spoil(bytes + at);
            if (raise_counter) cdx::Put32(bytes + 8, cdx::Get32(bytes + 8) + 1);
            {
                std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
                out.write(now.data(), static_cast<std::streamsize>(now.size()));
                ASSERT_TRUE(out.good());
            }
            EXPECT_EQ(remove(*index, 3), kErrIndexDamage);
        }
    }
}

TEST_F(IndexTest, CreatingOverAnExistingFileReplacesIt) {
    MemorySource source({{"NAME", 'C', 20}});
    AppendRandomNames(source, 5);
    std::mt19937 rng(5);
    const Collation col = testing::MixedCollation();
    engine.settings().protect_existing = false;
    ASSERT_TRUE(IndexFile::Create(engine, source, File("fresh.cdx"), {{"N", "NAME", ""}}));
    const size_t fresh_size = testkit::ReadFileBytes(File("fresh.cdx")).size();
    // Over a larger index of other tags, a damaged one, and a file that is
    // no index at all, the new file is built from nothing.
    ASSERT_TRUE(IndexFile::Create(engine, source, File("big.cdx"),
                                  {{"A", "NAME", ""}, {"B", "NAME", "", false, true}, {"C", "SUBSTR(NAME,2,5)", ""}}));
    std::string damaged = testkit::ReadFileBytes(File("fresh.cdx"));
    for (size_t i = 0; i < 1024; ++i) damaged[i] = static_cast<char>(rng());
    testkit::WriteFileBytes(File("damaged.cdx"), damaged);
    testkit::WriteFileBytes(File("other.cdx"), std::string(100000, 'x'));
    for (const char* name : {"big.cdx", "damaged.cdx", "other.cdx"}) {
        SCOPED_TRACE(name);
        engine.ClearError();
        auto index = IndexFile::Create(engine, source, File(name), {{"N", "NAME", ""}});
        ASSERT_TRUE(index) << engine.error();
        ASSERT_EQ(index->Tags().size(), 1u);
        ExpectSame(Walk(*index->Tags()[0]), BruteForce(*index->Tags()[0], source, col), name);
        index.reset();
        EXPECT_EQ(testkit::ReadFileBytes(File(name)).size(), fresh_size);
        auto reopened = IndexFile::Open(engine, source, File(name));
        ASSERT_TRUE(reopened) << engine.error();
        EXPECT_EQ(reopened->Tags()[0]->Count(), 3000);
    }
}

TEST_F(IndexTest, AnOpenIndexFileCannotBeDeletedOrMoved) {
    MemorySource source({{"NAME", 'C', 10}});
    auto rec = source.Blank();
    source.Set(rec, "NAME", "one");
    source.Append(rec);
    auto check_held = [&](const std::string& path) {
        SetLastError(0);
        EXPECT_FALSE(DeleteFile(path.c_str()));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
        SetLastError(0);
        EXPECT_FALSE(MoveFile(path.c_str(), File("moved.cdx").c_str()));
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    };
    auto created = IndexFile::Create(engine, source, File("i.cdx"), {{"N", "NAME", ""}});
    ASSERT_TRUE(created);
    check_held(File("i.cdx"));
    ASSERT_EQ(created->Close(), 0);
    auto opened = IndexFile::Open(engine, source, File("i.cdx"));
    ASSERT_TRUE(opened);
    check_held(File("i.cdx"));
    EXPECT_EQ(opened->Tags()[0]->Count(), 1);  // still whole and usable
    ASSERT_EQ(opened->Close(), 0);
    EXPECT_TRUE(DeleteFile(File("i.cdx").c_str())) << GetLastError();
}

}  // namespace
}  // namespace xbase
