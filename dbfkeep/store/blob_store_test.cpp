#include "store/blob_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/blob_test_values.h"
#include "store/status.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"
#include "win32/fault_injection.h"

namespace {

DWORD Word(const std::string& file, size_t at) { return static_cast<DWORD>(BedrockGetLong(file.data() + at)); }

std::string Bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + static_cast<size_t>(seed) * 101 + 7) & 0xFF);
    return s;
}

std::string ReadBlob(CBlobStore& store, LONG id) {
    CBedrockBuffer buffer;
    if (!store.Read(id, buffer)) return "<error " + std::to_string(store.GetError()) + ">";
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetLength());
}

LONG AppendText(CBlobStore& store, const std::string& s) { return store.Append(s.data(), static_cast<LONG>(s.size())); }

// A value through a reader, `piece` bytes at a time.
std::string ReadInPieces(CBlobStore& store, LONG id, LONG piece) {
    CBlobReader reader(store, id);
    if (!reader.IsOpen()) return "<error " + std::to_string(store.GetError()) + ">";
    std::string out;
    std::vector<char> buffer(static_cast<size_t>(piece));
    for (LONG got; (got = reader.Read(buffer.data(), piece)) > 0;) out.append(buffer.data(), static_cast<size_t>(got));
    if (reader.Failed() || reader.GetRemaining() != 0) return "<error " + std::to_string(store.GetError()) + ">";
    return out;
}

// The blocks {offset, size} of each value in chain order, for a store whose
// ids (below 64) all sit in the root leaf.
std::map<LONG, std::vector<std::pair<DWORD, DWORD>>> Chains(const std::string& f) {
    std::map<LONG, std::vector<std::pair<DWORD, DWORD>>> out;
    if (f.size() < 512 || BedrockGetLong(f.data() + 452) != 0 || BedrockGetLong(f.data() + 472) != 0) return out;
    DWORD leaf = static_cast<DWORD>(BedrockGetLong(f.data() + 456));
    DWORD highest = static_cast<DWORD>(BedrockGetLong(f.data() + 460));
    for (DWORD id = 1; id <= highest && id < 64; ++id) {
        DWORD length = static_cast<DWORD>(BedrockGetLong(f.data() + leaf + id * 8));
        DWORD block = static_cast<DWORD>(BedrockGetLong(f.data() + leaf + id * 8 + 4));
        if (length == 0) continue;
        auto& chain = out[static_cast<LONG>(id)];
        for (LONG size : BlobChainLayout(static_cast<LONG>(length))) {
            chain.emplace_back(block, static_cast<DWORD>(size));
            if (uint64_t(block) + static_cast<DWORD>(size) > f.size()) break;  // the caller sees where it ends
            block = length > 256 ? static_cast<DWORD>(BedrockGetLong(f.data() + block + size - 4)) : 0;
        }
    }
    return out;
}

// Walks a store file as the format describes it and answers what is wrong: a
// byte that two structures claim (a chain and a free list, two chains, ...) or
// a structure outside the file. Unclaimed (leaked) space is allowed.
std::string CheckStore(const std::string& f) {
    if (f.size() < 512) return "short file";
    std::vector<int> owner(f.size() / 8 + 1, 0);
    int next = 1;
    std::string problem;
    auto claim = [&](DWORD at, DWORD size, const std::string& what) {
        if (at < 512 || uint64_t(at) + size > f.size() || (size <= 4096 && at % size)) {
            problem = what + " outside the file or misaligned at " + std::to_string(at);
            return false;
        }
        int tag = next++;
        for (DWORD u = at / 8; u < (at + size) / 8; ++u) {
            if (owner[u]) {
                problem = what + " at " + std::to_string(at) + " overlaps another structure";
                return false;
            }
            owner[u] = tag;
        }
        return true;
    };
    auto word = [&](DWORD at) { return Word(f, at); };
    DWORD flat = word(472), table = word(476), depth = word(452), root = word(456), highest = word(460);
    if (flat && !claim(table, flat * 8 > 4096 ? (flat * 8 + 4095) / 4096 * 4096 : flat * 8, "flat table"))
        return problem;
    std::map<DWORD, DWORD> leaves;  // leaf number -> offset
    std::function<bool(DWORD, DWORD, DWORD)> walk = [&](DWORD node, DWORD level, DWORD prefix) {
        if (!claim(node, 512, level ? "node" : "leaf")) return false;
        if (level == 0) {
            leaves[prefix] = node;
            return true;
        }
        for (DWORD d = 0; d < 128; ++d) {
            DWORD child = word(node + d * 4);
            if (child && !walk(child, level - 1, prefix | (d << (7 * (level - 1))))) return false;
        }
        return true;
    };
    if (root && !walk(root, depth, 0)) return problem;
    for (DWORD id = 1; id <= highest; ++id) {
        DWORD at = 0;
        if (id < flat) {
            at = table + id * 8;
        } else {
            DWORD r = id - flat;
            auto leaf = leaves.find(r >> 6);
            if (leaf == leaves.end()) continue;
            at = leaf->second + (r & 63) * 8;
        }
        DWORD length = word(at), block = word(at + 4);
        if (length == 0) continue;
        if (length > f.size()) return "id " + std::to_string(id) + " too long";
        for (LONG size : BlobChainLayout(static_cast<LONG>(length))) {
            if (!claim(block, static_cast<DWORD>(size), "chain of id " + std::to_string(id))) return problem;
            block = length > 256 ? word(block + static_cast<DWORD>(size) - 4) : 0;
        }
    }
    for (int c = 0; c < 10; ++c) {
        DWORD size = static_cast<DWORD>(BLOB_SIZE_CLASSES[c]);
        int steps = 0;
        for (DWORD at = word(64 + c * 12); at; at = word(at)) {
            if (++steps > static_cast<int>(f.size() / 8)) return "free list loops";
            if (!claim(at, size, "free block of class " + std::to_string(c))) return problem;
        }
    }
    int pages = 0;
    for (DWORD at = word(464); at; at = word(at)) {
        if (++pages > 100000) return "free-id list loops";
        if (!claim(at, 128, "free-id page")) return problem;
    }
    return "";
}

void PutWord(std::string& file, size_t at, DWORD v) { BedrockPutLong(file.data() + at, static_cast<LONG>(v)); }

class BlobStoreTest : public testkit::TempDirTest {
protected:
    void TearDown() override { win32::ClearWriteFault(); }
    std::string Path() { return File("db.blb"); }
    std::string FileBytes() { return testkit::ReadFileBytes(Path()); }
};

// ------------------------------------------------------------------ layouts

TEST(BlobChainLayoutTest, BlocksFollowTheChainRule) {
    struct Case {
        LONG length;
        std::vector<LONG> blocks;
    };
    const Case cases[] = {
        {0, {}},
        {1, {8}},
        {9, {16}},
        {250, {256}},
        {256, {256}},
        {257, {256, 128}},
        {3948, {2048, 1024, 512, 256, 128}},
        {4000, {4096}},
        {4092, {4096}},
        {4093, {4096, 128}},
        {8040, {4096, 2048, 1024, 512, 256, 128}},
        {8041, {4096, 4096}},
        {8184, {4096, 4096}},
        {8185, {4096, 4096, 128}},
    };
    for (const Case& c : cases) EXPECT_EQ(BlobChainLayout(c.length), c.blocks) << "length " << c.length;
    // Every tail row's payloads add up to its limit and each block is a class.
    for (const BlobTailRow& row : BLOB_TAIL_TABLE) {
        LONG sum = 0;
        for (int i = 0; i < row.count; ++i) {
            sum += row.payload[i];
            EXPECT_GE(BlobClassOf(row.payload[i] + 4), 0);
            EXPECT_EQ(BLOB_SIZE_CLASSES[BlobClassOf(row.payload[i] + 4)], row.payload[i] + 4);
        }
        EXPECT_EQ(sum, row.limit);
    }
}

TEST_F(BlobStoreTest, NewFileHeader) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    store.Close();
    std::string f = FileBytes();
    ASSERT_EQ(f.size(), 512u);
    std::string label(64, '\0');
    std::memcpy(label.data(), "!@##@!Valcrest--Zel-3.0", 23);
    EXPECT_EQ(f.substr(0, 64), label);
    EXPECT_EQ(Word(f, 184), 512u);
    EXPECT_EQ(f.substr(188), std::string(512 - 188, '\0'));
}

// A 250-byte value in a new file: one 256-byte block without a link, its
// buddy on the free list, and a leaf for the id.
TEST_F(BlobStoreTest, ShortValueTakesOneBlockWithoutLink) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::string v = Bytes(250, 1);
    ASSERT_EQ(AppendText(store, v), 1);
    store.Close();
    std::string f = FileBytes();
    ASSERT_EQ(f.size(), 1536u);
    EXPECT_EQ(f.substr(512, 250), v);
    EXPECT_EQ(f.substr(762, 6), std::string(6, '\0'));  // no link word
    EXPECT_EQ(Word(f, 64 + 5 * 12), 768u);              // class 256: head
    EXPECT_EQ(Word(f, 64 + 5 * 12 + 4), 256u);          //            free bytes
    EXPECT_EQ(Word(f, 64 + 5 * 12 + 8), 256u);          //            used bytes
    EXPECT_EQ(Word(f, 64 + 6 * 12 + 8), 512u);          // class 512 used: the leaf
    EXPECT_EQ(Word(f, 768), 0u);                        // free block, list ends
    EXPECT_EQ(Word(f, 452), 0u);                        // tree depth
    EXPECT_EQ(Word(f, 456), 1024u);                     // root leaf
    EXPECT_EQ(Word(f, 460), 1u);                        // highest id
    EXPECT_EQ(Word(f, 1024 + 8), 250u);                 // entry of id 1
    EXPECT_EQ(Word(f, 1024 + 12), 512u);
}

// 4092 bytes fill one 4096-byte block whose link is 0. Aligning the file to
// 4096 turned the gap after the header into 512-byte free blocks; the leaf
// took the first of them.
TEST_F(BlobStoreTest, OneBlockValue) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::string v = Bytes(4092, 2);
    ASSERT_EQ(AppendText(store, v), 1);
    store.Close();
    std::string f = FileBytes();
    ASSERT_EQ(f.size(), 8192u);
    EXPECT_EQ(Word(f, 184), 4096u);  // the unit grew to the block
    EXPECT_EQ(f.substr(4096, 4092), v);
    EXPECT_EQ(Word(f, 8188), 0u);
    EXPECT_EQ(Word(f, 456), 512u);
    EXPECT_EQ(Word(f, 512 + 8), 4092u);
    EXPECT_EQ(Word(f, 512 + 12), 4096u);
    EXPECT_EQ(Word(f, 64 + 6 * 12), 1024u);  // 512-byte list: 1024, 1536, ... 3584
    EXPECT_EQ(Word(f, 64 + 6 * 12 + 4), 3072u);
    for (DWORD at = 1024; at < 3584; at += 512) EXPECT_EQ(Word(f, at), at + 512);
    EXPECT_EQ(Word(f, 3584), 0u);
    EXPECT_EQ(Word(f, 64 + 9 * 12 + 8), 4096u);
}

// 8040 bytes: one full block, then the five tail blocks of the last row (2048,
// 1024, 512, 256, 128), each ending with the next block's offset.
TEST_F(BlobStoreTest, MultiBlockValue) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::string v = Bytes(8040, 3);
    ASSERT_EQ(AppendText(store, v), 1);
    EXPECT_EQ(ReadBlob(store, 1), v);
    store.Close();
    std::string f = FileBytes();
    EXPECT_EQ(Word(f, 456), 1536u);
    EXPECT_EQ(Word(f, 1536 + 8), 8040u);
    EXPECT_EQ(Word(f, 1536 + 12), 4096u);
    struct Block {
        DWORD at, size, payload, link;
    };
    const Block chain[] = {
        {4096, 4096, 4092, 8192}, {8192, 2048, 2044, 10240}, {10240, 1024, 1020, 512},
        {512, 512, 508, 1024},    {1024, 256, 252, 1280},    {1280, 128, 124, 0},
    };
    size_t position = 0;
    for (const Block& b : chain) {
        EXPECT_EQ(f.substr(b.at, b.payload), v.substr(position, b.payload)) << "block at " << b.at;
        EXPECT_EQ(Word(f, b.at + b.size - 4), b.link) << "block at " << b.at;
        position += b.payload;
    }
    EXPECT_EQ(position, v.size());
}

TEST_F(BlobStoreTest, ValuesOfEverySizeReadBack) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    const LONG sizes[] = {0, 1, 7, 8, 124, 256, 257, 1000, 3948, 4091, 4092, 4093, 8040, 8041, 8184, 20000, 100000};
    std::map<LONG, std::string> stored;
    int seed = 0;
    for (LONG n : sizes) {
        std::string v = Bytes(static_cast<size_t>(n), ++seed);
        LONG id = AppendText(store, v);
        ASSERT_GT(id, 0) << n;
        stored[id] = v;
    }
    for (auto& [id, v] : stored) EXPECT_EQ(ReadBlob(store, id), v) << id;
    // Rewrites in place of every value, larger and smaller, keep their ids.
    for (auto& [id, v] : stored) {
        v = Bytes(v.size() * 3 % 9001, id);
        ASSERT_TRUE(store.Rewrite(id, v.data(), static_cast<LONG>(v.size()))) << store.GetError();
    }
    store.Close();
    ASSERT_TRUE(store.Open(Path().c_str()));
    for (auto& [id, v] : stored) EXPECT_EQ(ReadBlob(store, id), v) << id;
}

TEST_F(BlobStoreTest, RewritingReusesFreedBlocks) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::string v = Bytes(10000, 1);
    LONG id = AppendText(store, v);
    ASSERT_TRUE(store.Rewrite(id, v.data(), 10000));
    DWORD size = store.GetFileSize();
    for (int i = 0; i < 20; ++i) {
        v = Bytes(10000, i);
        ASSERT_TRUE(store.Rewrite(id, v.data(), 10000));
    }
    EXPECT_EQ(store.GetFileSize(), size);
    EXPECT_EQ(ReadBlob(store, id), v);
}

// Blocks freed by deletes and rewrites and taken again leave chains scattered
// and running backwards through the file, and a value's last block may end the
// file. Each value reads back whole and in pieces, through the handle that
// wrote it (starting from its last header) and through a fresh one.
TEST_F(BlobStoreTest, ScatteredChainsReadBack) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    const LONG sizes[] = {8040, 300, 5000, 12000, 2000, 8184, 700, 4093, 9000, 3948, 257, 16370};
    std::map<LONG, std::string> stored;
    int seed = 0;
    for (int round = 0; round < 3; ++round)
        for (LONG n : sizes) {
            std::string v = Bytes(static_cast<size_t>(n), ++seed);
            LONG id = AppendText(store, v);
            ASSERT_GT(id, 0);
            stored[id] = v;
        }
    for (auto it = stored.begin(); it != stored.end();) {
        if (it->first % 3 == 1) {
            ASSERT_TRUE(store.Delete(it->first));
            it = stored.erase(it);
            continue;
        }
        if (it->first % 3 == 2) {
            it->second = Bytes(it->second.size() * 2 / 3 + 100, ++seed);
            ASSERT_TRUE(store.Rewrite(it->first, it->second.data(), static_cast<LONG>(it->second.size())));
        }
        ++it;
    }
    for (LONG n : sizes) {
        std::string v = Bytes(static_cast<size_t>(n) / 2 + 1, ++seed);
        LONG id = AppendText(store, v);
        ASSERT_GT(id, 0);
        stored[id] = v;
    }
    // Twelve full blocks: more than the free list holds, so the chain ends at
    // the end of the file.
    std::string last = Bytes(12 * 4092, ++seed);
    LONG lastId = AppendText(store, last);
    ASSERT_GT(lastId, 0);
    stored[lastId] = last;

    const std::string f = FileBytes();
    auto chains = Chains(f);
    ASSERT_EQ(chains.size(), stored.size());
    ASSERT_EQ(chains[lastId].back().first + chains[lastId].back().second, f.size());
    int backwards = 0;
    for (auto& [id, chain] : chains)
        for (size_t k = 1; k < chain.size(); ++k)
            if (chain[k].first < chain[k - 1].first) ++backwards;
    ASSERT_GT(backwards, 10);

    CBlobStore fresh;
    ASSERT_TRUE(fresh.Open(Path().c_str()));
    for (CBlobStore* s : {&store, &fresh})
        for (auto& [id, v] : stored) {
            EXPECT_EQ(ReadBlob(*s, id), v) << id;
            for (LONG piece : {700, 4093}) EXPECT_EQ(ReadInPieces(*s, id, piece), v) << id << " by " << piece;
        }
}

TEST_F(BlobStoreTest, ManyIdsGrowTheTree) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    for (LONG i = 1; i <= 9000; ++i) ASSERT_EQ(AppendText(store, std::to_string(i)), i);
    store.Close();
    std::string f = FileBytes();
    EXPECT_EQ(Word(f, 452), 2u);  // 9000 ids: leaf index plus two 7-bit digits
    ASSERT_TRUE(store.Open(Path().c_str()));
    for (LONG i = 1; i <= 9000; i += 97) EXPECT_EQ(ReadBlob(store, i), std::to_string(i));
    EXPECT_EQ(ReadBlob(store, 9000), "9000");
}

// ------------------------------------------------------------------ ids

TEST_F(BlobStoreTest, DeletedIdsAreReusedOldestFirst) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    for (int i = 1; i <= 12; ++i) ASSERT_EQ(AppendText(store, "v" + std::to_string(i)), i);
    ASSERT_TRUE(store.Delete(5));
    ASSERT_TRUE(store.Delete(9));
    EXPECT_EQ(AppendText(store, "a"), 5);
    EXPECT_EQ(AppendText(store, "b"), 9);
    EXPECT_EQ(AppendText(store, "c"), 13);
    // More than one page of free ids (29 a page) keeps the order across pages.
    for (int i = 14; i <= 40; ++i) ASSERT_EQ(AppendText(store, "w"), i);
    for (LONG id = 1; id <= 40; ++id) ASSERT_TRUE(store.Delete(id));
    for (LONG id = 1; id <= 40; ++id) EXPECT_EQ(AppendText(store, "x"), id);
    EXPECT_EQ(AppendText(store, "y"), 41);
}

TEST_F(BlobStoreTest, EmptyAndDeletedValues) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    LONG empty = store.Append(nullptr, 0);
    LONG full = AppendText(store, "abc");
    CBedrockBuffer buffer;
    buffer.SetData("junk", 4);
    ASSERT_TRUE(store.Read(empty, buffer));
    EXPECT_EQ(buffer.GetLength(), 0u);
    ASSERT_TRUE(store.Delete(full));
    EXPECT_FALSE(store.Read(full, buffer));
    EXPECT_EQ(store.GetError(), BLOB_ERR_BAD_ID);
    EXPECT_EQ(MapBlobError(store.GetError()), DAL_BAD_DEFINITION);
    EXPECT_FALSE(store.Delete(full));
    EXPECT_EQ(store.GetError(), BLOB_ERR_BAD_ID);
    EXPECT_EQ(AppendText(store, "1"), full);
    EXPECT_EQ(AppendText(store, "2"), 3);  // the id was listed once only
    for (LONG bad : {0, -1, 99}) {
        EXPECT_FALSE(store.Read(bad, buffer)) << bad;
        EXPECT_EQ(store.GetError(), BLOB_ERR_BAD_ID) << bad;
        EXPECT_FALSE(store.Rewrite(bad, "x", 1)) << bad;
    }
    store.ClearError();
    EXPECT_EQ(store.GetError(), BLOB_ERR_NONE);
}

TEST_F(BlobStoreTest, SwapIdsExchangesValues) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    LONG a = AppendText(store, Bytes(5000, 1));
    LONG b = AppendText(store, "short");
    LONG c = AppendText(store, "gone");
    ASSERT_TRUE(store.Delete(c));
    ASSERT_TRUE(store.SwapIds(a, b));
    EXPECT_EQ(ReadBlob(store, a), "short");
    EXPECT_EQ(ReadBlob(store, b), Bytes(5000, 1));
    EXPECT_FALSE(store.SwapIds(a, c));
    EXPECT_EQ(store.GetError(), BLOB_ERR_BAD_ID);
    EXPECT_FALSE(store.SwapIds(a, 77));
}

TEST_F(BlobStoreTest, OverwriteChangesBytesWhereTheyLie) {
    // Values of one short block, of tail blocks only, and of full and tail
    // blocks, with ranges inside one block, across links, at both ends.
    struct Case {
        size_t length;
        LONG offset;
        LONG count;
    };
    const Case cases[] = {{10, 0, 10},     {10, 9, 1},      {300, 250, 30},  {300, 0, 300},  {5000, 4000, 200},
                          {5000, 4091, 2}, {9000, 0, 9000}, {9000, 8999, 1}, {9000, 4092, 0}};
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    int seed = 0;
    for (const Case& c : cases) {
        const std::string value = Bytes(c.length, ++seed);
        const LONG id = AppendText(store, value);
        ASSERT_NE(id, 0);
        const std::string before = FileBytes();
        const std::string patch = Bytes(static_cast<size_t>(c.count), 100 + seed);
        ASSERT_TRUE(store.Overwrite(id, c.offset, patch.data(), c.count)) << c.length << "@" << c.offset;
        std::string expected = value;
        expected.replace(static_cast<size_t>(c.offset), patch.size(), patch);
        EXPECT_EQ(ReadBlob(store, id), expected) << c.length << "@" << c.offset;
        // Nothing but value bytes changed: no entry, link, list or header.
        const std::string after = FileBytes();
        ASSERT_EQ(after.size(), before.size());
        size_t changed = 0;
        for (size_t i = 0; i < after.size(); ++i) changed += after[i] != before[i];
        EXPECT_LE(changed, patch.size()) << c.length << "@" << c.offset;
        EXPECT_EQ(CheckStore(after), "");
    }

    // Outside the value, a bad id or an id holding nothing: the store stays.
    const LONG id = AppendText(store, "abc");
    const LONG empty = AppendText(store, "");
    ASSERT_TRUE(store.Delete(AppendText(store, "gone")));
    const std::string before = FileBytes();
    EXPECT_FALSE(store.Overwrite(id, 2, "xy", 2));
    EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_FILE));
    EXPECT_FALSE(store.Overwrite(id, -1, "x", 1));
    EXPECT_FALSE(store.Overwrite(empty, 0, "x", 1));
    EXPECT_FALSE(store.Overwrite(0, 0, "x", 1));
    EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_BAD_ID));
    EXPECT_FALSE(store.Overwrite(id + 2, 0, "x", 1));
    EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_BAD_ID));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(ReadBlob(store, id), "abc");
}

TEST_F(BlobStoreTest, IdLocksConflictBetweenHandles) {
    CBlobStore one, two;
    ASSERT_TRUE(one.Create(Path().c_str()));
    ASSERT_TRUE(two.Open(Path().c_str()));
    EXPECT_TRUE(one.LockId(7));
    EXPECT_FALSE(two.LockId(7));
    EXPECT_EQ(two.GetError(), BLOB_ERR_FILE);
    EXPECT_TRUE(two.LockId(8));
    // Id locks lie far past the file and never meet the whole-file lock.
    EXPECT_GT(AppendText(one, "x"), 0);
    EXPECT_GT(AppendText(two, "y"), 0);
    EXPECT_TRUE(one.UnlockId(7));
    EXPECT_FALSE(one.UnlockId(7));
    EXPECT_TRUE(two.LockId(7));
}

// ------------------------------------------------------------------ damage

TEST_F(BlobStoreTest, DurableSettingComesFromTheEnvironment) {
    const char* before = std::getenv("COMPANION_DURABLE");
    const std::string saved = before ? before : "";
    struct Case {
        const char* value;  // nullptr: unset
        bool durable;
    };
    for (const Case& c :
         {Case{nullptr, false}, Case{"0", false}, Case{"", false}, Case{"yes", false}, Case{"1", true}}) {
        if (c.value)
            setenv("COMPANION_DURABLE", c.value, 1);
        else
            unsetenv("COMPANION_DURABLE");
        CBlobStore store;
        EXPECT_EQ(store.IsDurable(), c.durable) << (c.value ? c.value : "unset");
    }
    if (before)
        setenv("COMPANION_DURABLE", saved.c_str(), 1);
    else
        unsetenv("COMPANION_DURABLE");
}

TEST_F(BlobStoreTest, FlushAnswersTheSameWithAndWithoutTheDurableSetting) {
    for (bool durable : {false, true}) {
        CBlobStore store;
        store.SetDurable(durable);
        EXPECT_FALSE(store.Flush()) << "closed, durable " << durable;
        EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_DISK));
        ASSERT_TRUE(store.Create(Path().c_str()));
        LONG id = AppendText(store, "kept");
        EXPECT_TRUE(store.Flush()) << "durable " << durable;
        EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_NONE));
        EXPECT_TRUE(store.Sync());
        // Without a sync the value is in the file all the same.
        CBlobStore other;
        ASSERT_TRUE(other.Open(Path().c_str()));
        EXPECT_EQ(ReadBlob(other, id), "kept");
    }
}

TEST_F(BlobStoreTest, OpenRefusesOtherFiles) {
    CBlobStore store;
    EXPECT_FALSE(store.Open(File("missing.blb").c_str()));
    EXPECT_EQ(store.GetError(), BLOB_ERR_OPEN);
    testkit::WriteFileBytes(Path(), std::string(600, 'x'));
    EXPECT_FALSE(store.Open(Path().c_str()));
    EXPECT_EQ(store.GetError(), BLOB_ERR_FILE);
    EXPECT_FALSE(store.IsOpen());
    testkit::WriteFileBytes(Path(), "short");
    EXPECT_FALSE(store.Open(Path().c_str()));
    EXPECT_FALSE(store.IsOpen());
}

TEST_F(BlobStoreTest, BadAllocationUnitIsRepairedOnOpen) {
    for (size_t size : {size_t(4096), size_t(8192)}) {
        CBlobStore store;
        ASSERT_TRUE(store.Create(Path().c_str()));
        store.Close();
        std::string f = FileBytes();
        f.resize(size, '\0');
        PutWord(f, 184, 100);
        testkit::WriteFileBytes(Path(), f);
        ASSERT_TRUE(store.Open(Path().c_str()));
        store.Close();
        EXPECT_EQ(Word(FileBytes(), 184), size > 8191 ? 4096u : 512u) << size;
    }
}

// A length in an entry that no file of this size can hold is refused before
// any buffer is sized for it.
TEST_F(BlobStoreTest, LengthBeyondTheFileIsAChainError) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    ASSERT_EQ(AppendText(store, "value"), 1);
    store.Close();
    std::string f = FileBytes();
    for (DWORD length : {DWORD(0x7FFFFFF0), DWORD(0xFFFFFFF0), static_cast<DWORD>(f.size() + 1)}) {
        std::string damaged = f;
        PutWord(damaged, 1024 + 8, length);
        testkit::WriteFileBytes(Path(), damaged);
        ASSERT_TRUE(store.Open(Path().c_str()));
        CBedrockBuffer buffer;
        EXPECT_FALSE(store.Read(1, buffer)) << length;
        EXPECT_EQ(store.GetError(), BLOB_ERR_CHAIN) << length;
        EXPECT_EQ(MapBlobError(store.GetError()), DAL_NOT_DATA_FILE);
        EXPECT_EQ(buffer.GetLength(), 0u);
        store.Close();
    }
}

TEST_F(BlobStoreTest, BrokenLinkIsAChainError) {
    // 8040 bytes: 4096 at 4096, 2048 at 8192 and 1024 at 10240 (read with the
    // first block in one go), then 512 at 512, 256 at 1024, 128 at 1280.
    // 8184 bytes: 4096 at 4096 and 8192, read in one go.
    struct Case {
        LONG length;
        DWORD at, link;
    };
    const Case cases[] = {
        {8040, 8192 - 4, 0x00100000},  // the full block's link: past the end
        {8040, 8192 - 4, 8200},        //   misaligned
        {8040, 8192 - 4, 100},         //   inside the header
        {8040, 10240 - 4, 10752},      // the 2048 block's link: aligned to 512 only
        {8040, 10240 - 4, 12288},      //   to the end of the file
        {8040, 10240 - 4, 0},          //   nowhere, with blocks left
        {8040, 11264 - 4, 768},        // the 1024 block's link, leaving what was read at once
        {8184, 8192 - 4, 6144},        // the last block inside what was read, misaligned
        {8184, 8192 - 4, 12288},       //   past the end
    };
    for (const Case& c : cases) {
        CBlobStore store;
        ASSERT_TRUE(store.Create(Path().c_str()));
        ASSERT_EQ(AppendText(store, Bytes(static_cast<size_t>(c.length), 3)), 1);
        store.Close();
        std::string f = FileBytes();
        ASSERT_EQ(f.size(), 12288u);
        PutWord(f, c.at, c.link);
        testkit::WriteFileBytes(Path(), f);
        ASSERT_TRUE(store.Open(Path().c_str()));
        CBedrockBuffer buffer;
        EXPECT_FALSE(store.Read(1, buffer)) << c.length << ": " << c.at << " -> " << c.link;
        EXPECT_EQ(store.GetError(), BLOB_ERR_CHAIN) << c.length << ": " << c.at << " -> " << c.link;
        EXPECT_EQ(ReadInPieces(store, 1, 1000), "<error 2>") << c.length << ": " << c.at << " -> " << c.link;
    }
}

TEST_F(BlobStoreTest, DamagedFreeIdPageGivesUpTheList) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    for (int i = 0; i < 5; ++i) AppendText(store, "v");
    ASSERT_TRUE(store.Delete(2));
    store.Close();
    std::string f = FileBytes();
    DWORD page = Word(f, 464);
    ASSERT_NE(page, 0u);
    PutWord(f, page + 8, 1000);  // count beyond the page
    testkit::WriteFileBytes(Path(), f);
    ASSERT_TRUE(store.Open(Path().c_str()));
    EXPECT_EQ(AppendText(store, "new"), 6);
    EXPECT_EQ(ReadBlob(store, 6), "new");
    for (LONG id : {1, 3, 4, 5}) EXPECT_EQ(ReadBlob(store, id), "v");
}

// A reader that starts from the header of its own last operation still finds
// what another handle stored since: new ids under a deeper tree, blocks past
// the size it knew.
TEST_F(BlobStoreTest, ReadsSeeWhatAnotherHandleStored) {
    CBlobStore writer, reader;
    ASSERT_TRUE(writer.Create(Path().c_str()));
    ASSERT_TRUE(reader.Open(Path().c_str()));
    ASSERT_EQ(AppendText(writer, "first"), 1);
    EXPECT_EQ(ReadBlob(reader, 1), "first");
    for (int i = 2; i <= 300; ++i) ASSERT_EQ(AppendText(writer, Bytes(static_cast<size_t>(i * 37), i)), i);
    ASSERT_TRUE(writer.Rewrite(1, "changed", 7));
    EXPECT_EQ(ReadBlob(reader, 1), "changed");
    for (int i = 300; i >= 2; i -= 7) ASSERT_EQ(ReadBlob(reader, i), Bytes(static_cast<size_t>(i * 37), i)) << i;
    ASSERT_TRUE(writer.Delete(5));
    EXPECT_EQ(ReadBlob(reader, 5), "<error 8>");
    EXPECT_EQ(ReadBlob(reader, 301), "<error 8>");
}

// Nothing of a value is kept from one read to the next: whatever another
// process does between two reads shows in the second, also the changes that
// leave the header as it was (bytes overwritten in place, two ids swapped).
TEST_F(BlobStoreTest, ReadsSeeWhatAnotherProcessChanged) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    // Id 1 fills two full blocks, one after the other.
    std::map<LONG, std::string> expect = {{1, Bytes(8184, 1)}, {2, Bytes(6000, 2)}, {3, Bytes(300, 3)}};
    for (auto& [id, v] : expect) ASSERT_EQ(AppendText(store, v), id);
    // Id 1 is read last, so the next change to it follows a read of it at once.
    auto check = [&](const std::string& step) {
        for (auto& [id, v] : expect) {
            EXPECT_EQ(ReadBlob(store, id), v) << step << ": id " << id;
            EXPECT_EQ(ReadInPieces(store, id, 1000), v) << step << ": id " << id;
        }
        EXPECT_EQ(ReadBlob(store, 1), expect[1]) << step;
    };
    check("before");
    // Values of the child's mix that take several blocks.
    auto longValue = [](int version, size_t least) {
        for (int k = 0;; ++k)
            if (blobtest::Value("C", k, version).size() >= least) return k;
    };
    const int big = longValue(1, 8500), small = longValue(1, 4500);

    testkit::ChildProcess child(testkit::BinaryPath("blob_child"));
    ASSERT_EQ(child.Send("open " + Path()), "1");
    // A longer value, in blocks past the size this process saw last.
    ASSERT_EQ(child.Send("rewrite 2 C " + std::to_string(big) + " 1"), "1");
    expect[2] = blobtest::Value("C", big, 1);
    ASSERT_EQ(child.Send("delete 3"), "1");
    expect.erase(3);
    check("rewritten longer, one deleted");
    EXPECT_EQ(ReadBlob(store, 3), "<error 8>");

    // Ids under a deeper tree, the deleted one taken again first.
    std::stringstream ids(child.Send("append C 100 150"));
    std::string item;
    for (int i = 0; std::getline(ids, item, ','); ++i) expect[std::stol(item)] = blobtest::Value("C", 100 + i, 0);
    ASSERT_EQ(expect.size(), 152u);
    ASSERT_TRUE(expect.count(3));
    check("appended");

    // Bytes of the two full blocks that the last read took in one go, across
    // the first one's end; then ids 1 and 2 swapped. Neither touches the header.
    ASSERT_EQ(child.Send("overwrite 1 4090 changed"), "1");
    ASSERT_EQ(child.Send("overwrite 1 8170 changed"), "1");
    expect[1].replace(4090, 7, "changed");
    expect[1].replace(8170, 7, "changed");
    check("overwritten");
    ASSERT_EQ(child.Send("swap 1 2"), "1");
    std::swap(expect[1], expect[2]);
    check("swapped");

    // A shorter value in blocks others freed.
    ASSERT_EQ(child.Send("rewrite 1 C " + std::to_string(small) + " 1"), "1");
    expect[1] = blobtest::Value("C", small, 1);
    check("rewritten shorter");
    EXPECT_EQ(CheckStore(FileBytes()), "");
}

// A writing operation takes the file's first page (header, entries, small
// values) with the header, under the lock. Between this process's writes to
// values in that page, another process changes other values and entries there
// (the header as it was), grows the file and deletes: each write of this
// process finds and keeps what the other wrote.
TEST_F(BlobStoreTest, WritesKeepWhatAnotherProcessChangedInTheFirstPage) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::map<LONG, std::string> expect = {{1, Bytes(40, 1)}, {2, Bytes(40, 2)}, {3, Bytes(40, 3)}};
    for (auto& [id, v] : expect) ASSERT_EQ(AppendText(store, v), id);
    auto check = [&](const std::string& step) {
        for (auto& [id, v] : expect) EXPECT_EQ(ReadBlob(store, id), v) << step << ": id " << id;
        EXPECT_EQ(CheckStore(FileBytes()), "") << step;
    };
    auto overwrite = [&](LONG id, LONG at, const std::string& text) {
        ASSERT_TRUE(store.Overwrite(id, at, text.data(), static_cast<LONG>(text.size())));
        expect[id].replace(static_cast<size_t>(at), text.size(), text);
    };
    testkit::ChildProcess child(testkit::BinaryPath("blob_child"));
    ASSERT_EQ(child.Send("open " + Path()), "1");
    overwrite(1, 0, "ours");
    ASSERT_EQ(child.Send("overwrite 2 4 theirs"), "1");
    expect[2].replace(4, 6, "theirs");
    overwrite(3, 8, "ours again");
    check("bytes of the first page");
    // Entries swapped (the header as it was): the next write finds id 2 where
    // id 3 was.
    ASSERT_EQ(child.Send("swap 2 3"), "1");
    std::swap(expect[2], expect[3]);
    overwrite(2, 12, "swapped");
    check("entries of the first page");
    std::stringstream ids(child.Send("append C 0 40"));
    std::string item;
    for (int i = 0; std::getline(ids, item, ','); ++i) expect[std::stol(item)] = blobtest::Value("C", i, 0);
    ASSERT_EQ(child.Send("delete 1"), "1");
    expect.erase(1);
    overwrite(2, 20, "after growth");
    ASSERT_EQ(child.Send("overwrite 3 0 last"), "1");
    expect[3].replace(0, 4, "last");
    overwrite(2, 0, "end");
    check("grown and deleted");
    EXPECT_EQ(ReadBlob(store, 1), "<error 8>");
}

// Reads copy from a view of the file made at some size. Another process grows
// the file a little past it (read from the file) and far past it (a new view),
// rewrites and deletes, then makes a new store in the file, which cuts it far
// below the view: reads never touch the view past the file's end, and what the
// child writes afterwards reads back through the same view. A compaction that
// would replace the file is refused while this process holds it; after it,
// the compacted store reads back whole.
TEST_F(BlobStoreTest, ReadsFollowAnotherProcessGrowingAndCuttingTheFile) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::map<LONG, std::string> expect = {{1, Bytes(300, 1)}, {2, Bytes(8184, 2)}, {3, Bytes(5000, 3)}};
    for (auto& [id, v] : expect) ASSERT_EQ(AppendText(store, v), id);
    auto check = [&](const std::string& step) {
        for (auto& [id, v] : expect) {
            ASSERT_EQ(ReadBlob(store, id), v) << step << ": id " << id;
            ASSERT_EQ(ReadInPieces(store, id, 1000), v) << step << ": id " << id;
        }
    };
    check("before");
    testkit::ChildProcess child(testkit::BinaryPath("blob_child"));
    ASSERT_EQ(child.Send("open " + Path()), "1");
    auto append = [&](const std::string& tag, int count) {
        std::stringstream ids(child.Send("append " + tag + " 0 " + std::to_string(count)));
        std::string item;
        for (int i = 0; std::getline(ids, item, ','); ++i) expect[std::stol(item)] = blobtest::Value(tag, i, 0);
    };

    append("A", 20);  // about 90 KB
    check("grown a little");
    const size_t small = FileBytes().size();
    append("B", 400);  // about 1.8 MB
    ASSERT_GT(FileBytes().size(), small + (1u << 20));
    check("grown far");
    ASSERT_EQ(child.Send("rewrite 2 C 7 1"), "1");
    expect[2] = blobtest::Value("C", 7, 1);
    ASSERT_EQ(child.Send("delete 3"), "1");
    expect.erase(3);
    check("rewritten and deleted");
    EXPECT_EQ(ReadBlob(store, 3), "<error 8>");

    const auto old = expect;
    ASSERT_EQ(child.Send("create " + Path()), "1");
    ASSERT_EQ(FileBytes().size(), 512u);
    for (auto& [id, v] : old) EXPECT_NE(ReadBlob(store, id), v) << "after the new store: id " << id;
    expect.clear();
    // A write reads the new header and size; so do the reads after it.
    ASSERT_EQ(AppendText(store, "after"), 1);
    expect[1] = "after";
    check("a new store");
    EXPECT_EQ(ReadBlob(store, 2), "<error 8>");
    std::stringstream ids(child.Send("append D 0 300"));
    std::string item;
    for (int i = 0; std::getline(ids, item, ','); ++i) expect[std::stol(item)] = blobtest::Value("D", i, 0);
    ASSERT_EQ(expect.size(), 301u);
    check("refilled");
    EXPECT_EQ(CheckStore(FileBytes()), "");

    ASSERT_EQ(child.Send("compact " + Path()), "error " + std::to_string(ERROR_SHARING_VIOLATION));
    check("compaction refused");
    for (LONG id = 2; id <= 301; id += 3) {
        ASSERT_TRUE(store.Delete(id));
        expect.erase(id);
    }
    const size_t before = FileBytes().size();
    store.Close();
    ASSERT_EQ(child.Send("compact " + Path()), "1");
    EXPECT_LT(FileBytes().size(), before);
    ASSERT_TRUE(store.Open(Path().c_str()));
    check("compacted");
}

// A file cut to nothing between reads (from outside the store, as a damaged
// disk might): under the lock the size is 0, so neither a store with a view
// nor one that has none yet (an empty file cannot be mapped) reads any of it;
// once the bytes are back, both read every value again.
TEST_F(BlobStoreTest, AFileCutToNothingReadsAgainOnceItsBytesAreBack) {
    CBlobStore viewed, fresh;
    ASSERT_TRUE(viewed.Create(Path().c_str()));
    std::map<LONG, std::string> values;
    for (int i = 1; i <= 30; ++i)
        values[AppendText(viewed, Bytes(static_cast<size_t>(i) * 700, i))] = Bytes(i * 700, i);
    for (auto& [id, v] : values) ASSERT_EQ(ReadBlob(viewed, id), v);
    ASSERT_TRUE(fresh.Open(Path().c_str()));
    const std::string bytes = FileBytes();
    testkit::WriteFileBytes(Path(), "");
    for (CBlobStore* s : {&viewed, &fresh})
        for (auto& [id, v] : values) EXPECT_EQ(ReadBlob(*s, id).rfind("<error", 0), 0u) << id;
    testkit::WriteFileBytes(Path(), bytes);
    for (CBlobStore* s : {&viewed, &fresh})
        for (auto& [id, v] : values) {
            EXPECT_EQ(ReadBlob(*s, id), v) << id;
            EXPECT_EQ(ReadInPieces(*s, id, 1500), v) << id;
        }
}

TEST_F(BlobStoreTest, IdsRunOut) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    store.Close();
    std::string f = FileBytes();
    PutWord(f, 460, 0x7FFFFFFF);
    testkit::WriteFileBytes(Path(), f);
    ASSERT_TRUE(store.Open(Path().c_str()));
    EXPECT_EQ(AppendText(store, "x"), 0);
    EXPECT_EQ(store.GetError(), BLOB_ERR_ID_OVERFLOW);
    EXPECT_EQ(MapBlobError(store.GetError()), DAL_NO_RECORD);
    store.Close();
    EXPECT_EQ(FileBytes(), f);
}

// ------------------------------------------------------------------ compaction

TEST_F(BlobStoreTest, CopyKeepsEveryIdAndValue) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::map<LONG, std::string> values;
    for (int i = 0; i < 700; ++i) {
        std::string v = blobtest::Value("copy", i, 0);
        LONG id = AppendText(store, v);
        ASSERT_GT(id, 0);
        values[id] = v;
    }
    std::vector<LONG> deleted;
    for (LONG id = 3; id <= 700; id += 9) {
        ASSERT_TRUE(store.Delete(id));
        deleted.push_back(id);
        values.erase(id);
    }
    for (LONG id = 1; id <= 700; id += 50) {
        if (!values.count(id)) continue;
        values[id] = Bytes(12345, static_cast<int>(id));
        ASSERT_TRUE(store.Rewrite(id, values[id].data(), 12345));
    }
    const std::string copy = File("db.blc");
    ASSERT_TRUE(store.CopyTo(copy.c_str())) << store.GetError();
    store.Close();

    CBlobStore compact;
    ASSERT_TRUE(compact.Open(copy.c_str()));
    EXPECT_LT(compact.GetFileSize(), testkit::ReadFileBytes(Path()).size());
    for (auto& [id, v] : values) ASSERT_EQ(ReadBlob(compact, id), v) << id;
    for (LONG id : deleted) EXPECT_EQ(ReadBlob(compact, id), "") << id;
    // The same ids are free: appends take exactly them before a new one.
    std::set<LONG> reissued;
    for (size_t i = 0; i < deleted.size(); ++i) reissued.insert(AppendText(compact, "again"));
    EXPECT_EQ(reissued, std::set<LONG>(deleted.begin(), deleted.end()));
    EXPECT_EQ(AppendText(compact, "next"), 701);
    std::string f = testkit::ReadFileBytes(copy);
    EXPECT_EQ(Word(f, 472), 1024u);  // flat table: 700 ids rounded up to 512s
}

// ------------------------------------------------------------------ failed writes

struct Operation {
    const char* name;
    std::function<bool(CBlobStore&)> run;
};

// A store with values, deleted ids and free blocks, so that an operation both
// reuses space inside the file and grows it.
void Populate(CBlobStore& store) {
    for (int i = 0; i < 40; ++i) AppendText(store, blobtest::Value("base", i, 0));
    for (LONG id = 2; id <= 40; id += 6) store.Delete(id);
    std::string big = Bytes(30000, 9);
    store.Rewrite(1, big.data(), 30000);
}

std::vector<Operation> Operations() {
    return {
        {"append small", [](CBlobStore& s) { return AppendText(s, "tiny") > 0; }},
        {"append large", [](CBlobStore& s) { return AppendText(s, Bytes(70000, 4)) > 0; }},
        {"rewrite",
         [](CBlobStore& s) {
             std::string v = Bytes(9000, 5);
             return s.Rewrite(3, v.data(), 9000) != FALSE;
         }},
        {"rewrite grows",
         [](CBlobStore& s) {
             std::string v = Bytes(50000, 6);
             return s.Rewrite(1, v.data(), 50000) != FALSE;
         }},
        {"delete", [](CBlobStore& s) { return s.Delete(1) != FALSE; }},
        {"swap", [](CBlobStore& s) { return s.SwapIds(3, 4) != FALSE; }},
    };
}

// Every write of an operation is made to fail in turn: a failed operation
// leaves the file byte for byte as it was, and the store still works.
TEST_F(BlobStoreTest, FailedWriteLeavesTheStoreAsBefore) {
    for (const Operation& op : Operations()) {
        for (uint64_t nth = 1;; ++nth) {
            ASSERT_LT(nth, 400u) << op.name;
            CBlobStore store;
            ASSERT_TRUE(store.Create(Path().c_str()));
            Populate(store);
            store.Close();
            const std::string before = FileBytes();
            ASSERT_TRUE(store.Open(Path().c_str()));
            std::map<LONG, std::string> values;
            for (LONG id = 1; id <= 40; ++id) values[id] = ReadBlob(store, id);
            win32::WriteFault fault;
            fault.nth = nth;
            fault.path_suffix = "db.blb";
            win32::InjectWriteFault(fault);
            bool ok = op.run(store);
            unsigned error = store.GetError();
            win32::ClearWriteFault();
            if (ok) break;
            EXPECT_NE(error, BLOB_ERR_NONE);
            ASSERT_EQ(FileBytes(), before) << op.name << " failing write " << nth;
            for (auto& [id, v] : values) ASSERT_EQ(ReadBlob(store, id), v) << op.name << " " << nth;
            EXPECT_TRUE(op.run(store)) << op.name << " " << nth;
            store.Close();
            ASSERT_EQ(CheckStore(FileBytes()), "") << op.name << " " << nth;
        }
    }
}

// A full disk stays full: growth fails first, and the file is cut back.
TEST_F(BlobStoreTest, FullDiskFailsAppendWithDiskError) {
    for (const Operation& op : Operations()) {
        CBlobStore store;
        ASSERT_TRUE(store.Create(Path().c_str()));
        Populate(store);
        store.Close();
        const std::string before = FileBytes();
        ASSERT_TRUE(store.Open(Path().c_str()));
        win32::WriteFault fault;
        fault.nth = 1;
        fault.sticky = true;
        fault.path_suffix = "db.blb";
        win32::InjectWriteFault(fault);
        bool ok = op.run(store);
        unsigned error = store.GetError();
        win32::ClearWriteFault();
        if (std::string(op.name) == "append large") {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, BLOB_ERR_DISK);
            EXPECT_EQ(MapBlobError(error), DAL_DISK_FULL);
        }
        if (!ok) {
            EXPECT_EQ(FileBytes(), before) << op.name;
        }
        store.Close();
    }
}

// A failing device that refuses every write from some point on (so that even
// putting old bytes back fails): whatever point that is, the file stays a
// store in which nothing is claimed twice, values the operation did not touch
// read as before and the one it did reads old or new.
TEST_F(BlobStoreTest, WritesStoppingAnywhereLeaveAConsistentStore) {
    std::vector<Operation> operations = Operations();
    // Appends that take the free ids, then make the id tree one level deeper.
    operations.push_back({"append many", [](CBlobStore& s) {
                              for (int i = 0; i < 40; ++i)
                                  if (AppendText(s, Bytes(static_cast<size_t>(i * 211 % 5000), i)) <= 0) return false;
                              return true;
                          }});
    for (const Operation& op : operations) {
        if (std::string(op.name) == "swap") continue;  // two entries; no order keeps them apart
        for (uint64_t nth = 1;; ++nth) {
            ASSERT_LT(nth, 400u) << op.name;
            CBlobStore store;
            ASSERT_TRUE(store.Create(Path().c_str()));
            Populate(store);
            ASSERT_EQ(CheckStore(FileBytes()), "");
            std::map<LONG, std::string> values;
            for (LONG id = 1; id <= 40; ++id) values[id] = ReadBlob(store, id);
            win32::WriteFault fault;
            fault.nth = nth;
            fault.sticky = true;
            fault.path_suffix = "db.blb";
            win32::InjectWriteFault(fault);
            bool ok = op.run(store);
            win32::ClearWriteFault();
            store.Close();
            ASSERT_EQ(CheckStore(FileBytes()), "") << op.name << " writes stop at " << nth;
            ASSERT_TRUE(store.Open(Path().c_str()));
            for (auto& [id, v] : values) {
                std::string now = ReadBlob(store, id);
                // The ids the operations change, and free ids an append may have taken.
                if (id == 1 || id == 3 || v == "<error 8>") continue;
                ASSERT_EQ(now, v) << op.name << " id " << id << " writes stop at " << nth;
            }
            EXPECT_GT(AppendText(store, "after"), 0) << op.name << " " << nth;
            ASSERT_EQ(CheckStore(FileBytes()), "") << op.name << " then append, " << nth;
            if (ok) break;
        }
    }
}

// ------------------------------------------------------------------ processes

TEST_F(BlobStoreTest, TwoProcessesAppendAndRewriteConcurrently) {
    {
        CBlobStore store;
        ASSERT_TRUE(store.Create(Path().c_str()));
    }
    const int n = 300;
    testkit::ChildProcess a(testkit::BinaryPath("blob_child"));
    testkit::ChildProcess b(testkit::BinaryPath("blob_child"));
    ASSERT_EQ(a.Send("open " + Path()), "1");
    ASSERT_EQ(b.Send("open " + Path()), "1");
    std::string idsA, idsB;
    std::thread ta([&] { idsA = a.Send("mix A " + std::to_string(n), 120000); });
    std::thread tb([&] { idsB = b.Send("mix B " + std::to_string(n), 120000); });
    ta.join();
    tb.join();
    ASSERT_EQ(idsA.rfind("error", 0), std::string::npos) << idsA;
    ASSERT_EQ(idsB.rfind("error", 0), std::string::npos) << idsB;

    // Each id is live for at most one value; every live value reads back.
    std::map<LONG, std::string> live;
    std::set<LONG> freed;
    size_t deletions = 0;
    for (auto [tag, list] : {std::pair<std::string, std::string>{"A", idsA}, {"B", idsB}}) {
        std::stringstream in(list);
        std::string item;
        for (int k = 0; std::getline(in, item, ','); ++k) {
            LONG id = std::stol(item);
            if (blobtest::MixDeleted(k, n)) {
                freed.insert(id);
                ++deletions;
                continue;
            }
            ASSERT_TRUE(live.emplace(id, blobtest::Value(tag, k, blobtest::MixVersion(k, n))).second) << id;
        }
    }
    EXPECT_EQ(live.size(), 2u * n - deletions);
    EXPECT_EQ(CheckStore(FileBytes()), "");
    CBlobStore store;
    ASSERT_TRUE(store.Open(Path().c_str()));
    for (auto& [id, v] : live) ASSERT_EQ(ReadBlob(store, id), v) << id;
    for (LONG id : freed)
        if (!live.count(id)) {
            EXPECT_EQ(ReadBlob(store, id), "<error 8>") << id;
        }
}

// ------------------------------------------------------------------ streams

TEST_F(BlobStoreTest, TextMatcherFindsAcrossBlocks) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::string v(9000, 'a');
    v.replace(4090, 6, "NeEdLe");  // across the first block's end
    LONG id = AppendText(store, v);
    LONG other = AppendText(store, std::string(5000, 'b') + "needle");
    EXPECT_TRUE(CBlobTextMatcher(store, "needle", 6, TRUE).Search(id));
    EXPECT_FALSE(CBlobTextMatcher(store, "needle", 6, FALSE).Search(id));
    EXPECT_TRUE(CBlobTextMatcher(store, "NeEdLe", 6, FALSE).Search(id));
    EXPECT_TRUE(CBlobTextMatcher(store, "bneedle", 7, FALSE).Search(other));
    EXPECT_FALSE(CBlobTextMatcher(store, "aaab", 4, TRUE).Search(id));
    EXPECT_FALSE(CBlobTextMatcher(store, "x", 1, TRUE).Search(99));
}

TEST_F(BlobStoreTest, PumpMovesBetweenStores) {
    CBlobStore one, two;
    ASSERT_TRUE(one.Create(Path().c_str()));
    ASSERT_TRUE(two.Create(File("other.blb").c_str()));
    std::string v = Bytes(20000, 8);
    LONG id = AppendText(one, v);
    LONG target = AppendText(two, "old");
    {
        CBlobReader reader(one, id);
        ASSERT_TRUE(reader.IsOpen());
        EXPECT_EQ(reader.GetLength(), 20000);
        CBlobWriter writer(two);
        EXPECT_EQ(BlobPump(reader, writer, 15000), 15000);
        EXPECT_EQ(BlobPump(reader, writer, 15000), 5000);
        EXPECT_TRUE(writer.Install(target));
    }
    EXPECT_EQ(ReadBlob(two, target), v);
    {
        // A writer given up leaves nothing behind.
        CBlobWriter writer(two);
        writer.Write(v.data(), 3000);
    }
    LONG next = AppendText(two, std::string(3000, 'z'));
    EXPECT_EQ(ReadBlob(two, next), std::string(3000, 'z'));
}

}  // namespace
