// How values lie in a store file: the chain of blocks a length takes, the
// header, free lists and id tree they leave, and values of every size read back.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "store/blob_store.h"
#include "store/blob_store_test_support.h"

namespace {

using namespace blob_store_test;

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

}  // namespace
