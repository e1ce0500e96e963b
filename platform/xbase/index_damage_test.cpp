// Damaged index pages from a small fixture: each damage is answered with
// the damage status by the first walk that meets it, never by a walk that
// ends early with part of the records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testkit/temp_dir.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace xbase {
namespace {

// Builds from the highest byte down; the cast to uint8_t keeps bytes of 0x80 and above from
// sign-extending into the result.
uint32_t Le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}
void PutLe32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Inner pages store child page offsets high byte first, unlike the links and counts that Le reads.
uint32_t Be32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
    return v;
}

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kRecords = 407;

// Finds the root, key length and leaves straight from the file's bytes, so damage can be aimed
// without going through the index code under test.
class IndexDamageTest : public testkit::TempDirTest {
protected:
    Engine engine;
    std::string good;
    uint32_t root = 0;
    size_t key_length = 0;
    std::vector<uint32_t> leaves;  // in chain order

    void SetUp() override {
        testkit::TempDirTest::SetUp();
        auto data = DataFile::Create(engine, File("d.dbf"), {{"NAME", 'C', 24, 0}});
        ASSERT_TRUE(data);
        auto index = IndexFile::Create(*data, File("d.cdx"), {{"NAME", "NAME", ""}});
        ASSERT_TRUE(index);
        for (int i = 0; i < kRecords; ++i) {
            ASSERT_EQ(data->AppendStart(), 0);
            // 7919 and 1000 share no factor, so the 407 names all differ and arrive out of key
            // order: 0, 919, 838 and so on.
            data->AssignText(data->Fields()[0], "name " + std::to_string((i * 7919) % 1000) + " of the list");
            ASSERT_EQ(data->Append(), 0);
        }
        index.reset();
        data.reset();
        good = testkit::ReadFileBytes(File("d.cdx"));
        // One tag, its header after the file header.
        root = Le(good, 1024, 4);
        key_length = Le(good, 1024 + 12, 2);
        // Goes down to the leftmost leaf: until flag value 2 marks a leaf, it follows the first
        // entry, whose child offset lies after the 12-byte header, the key and 4 more bytes.
        uint32_t page = root;
        while ((Le(good, page, 2) & 2) == 0) page = Be32(good, page + 12 + key_length + 4);
        // The cap of 1000 ends the loop even if the right links form a ring.
        for (; page != kNone && leaves.size() < 1000; page = Le(good, page + 8, 4)) leaves.push_back(page);
        ASSERT_GE(leaves.size(), 6u);
        // The inner page case writes into the root, so the root must not be a leaf itself.
        ASSERT_EQ(Le(good, root, 2) & 2, 0u);  // an inner root
    }

    // The first walk over the damaged file: its status and the entries it passed.
    int FirstWalk(const std::string& damaged, int64_t* passed) {
        testkit::WriteFileBytes(File("d.cdx"), damaged);
        engine.ClearError();
        auto data = DataFile::Open(engine, File("d.dbf"));
        // Damage noticed while opening counts too; *passed then keeps the caller's value.
        if (!data) return engine.error();
        auto index = IndexFile::Open(*data, File("d.cdx"));
        if (!index) return engine.error();
        Tag* tag = index->TagByName("NAME");
        *passed = 0;
        int rc = tag->Top();
        if (rc < 0) return rc;
        int64_t moved = 0;
        while (!tag->Eof()) {
            ++*passed;
            rc = tag->Skip(1, &moved);
            if (rc < 0) return rc;
            // Standing still without an error returns 0, so a walk that stops short fails the
            // caller's status check.
            if (moved == 0) break;
        }
        return 0;
    }
};

TEST_F(IndexDamageTest, EveryDamagedPageIsToldOnTheFirstWalk) {
    int64_t passed = 0;
    ASSERT_EQ(FirstWalk(good, &passed), 0);
    ASSERT_EQ(passed, kRecords);
    const uint32_t a = leaves[1], b = leaves[2], c = leaves[3];
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    };
    const Case cases[] = {
        {"a right link pointing back", [&](std::string& f) { PutLe32(f, c + 8, a); }},
        {"a right link that ends the chain early", [&](std::string& f) { PutLe32(f, a + 8, kNone); }},
        {"a right link that passes a leaf", [&](std::string& f) { PutLe32(f, a + 8, c); }},
        {"a leaf of garbage",
         [&](std::string& f) {
             for (size_t i = 0; i < 512; ++i) f[b + i] = static_cast<char>((i * 131 + 7) & 0xFF);
         }},
        {"a leaf of garbage that keeps its header",
         [&](std::string& f) {
             for (size_t i = 24; i < 512; ++i) f[b + i] = static_cast<char>((i * 37 + 11) & 0xFF);
         }},
        {"one flipped byte in the first key of a leaf",
         [&](std::string& f) {
             // Its bytes end the page; its first byte leads (nothing before it to share).
             const uint32_t packed = Le(f, b + 24, static_cast<uint8_t>(f[b + 23]));
             // Shifts out the record number and shared-prefix bits, leaving the count of trailing
             // key bytes not stored. With a 24-byte key and a trail of 4, 20 bytes are stored,
             // starting at 512 - 20 = 492.
             const size_t trail = (packed >> (f[b + 20] + f[b + 21])) & static_cast<uint8_t>(f[b + 19]);
             // Turns the leading 'n' (0x6E) into '.' (0x2E), which sorts below all the names.
             f[b + 512 - (key_length - trail)] ^= 0x40;
         }},
        {"one flipped byte in a key of an inner page", [&](std::string& f) { f[root + 12] ^= 0x40; }},
        {"one flipped byte in the last key of a leaf",
         [&](std::string& f) {
             // The last entry's own bytes lie lowest, right after the free space.
             const size_t n = Le(f, b + 2, 2), entry_bytes = static_cast<uint8_t>(f[b + 23]);
             const size_t free_space = Le(f, b + 12, 2);
             // For example, 20 entries of 3 bytes and 40 free bytes put it at 24 + 60 + 40 = 124.
             f[b + 24 + n * entry_bytes + free_space] ^= 0x01;
         }},
        {"a key count beyond the page",
         [&](std::string& f) {
             f[b + 2] = static_cast<char>(0xFF);
             f[b + 3] = static_cast<char>(0xFF);
         }},
        {"a record number beyond the table",
         [&](std::string& f) {
             // The first entry's packed numbers: record number in the low bits.
             f[b + 24] = static_cast<char>(0xFF);
             f[b + 25] = static_cast<char>(0xFF);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        std::string f = good;
        k.damage(f);
        // FirstWalk can return before it sets the count, so the previous case's value is cleared
        // here.
        passed = 0;
        EXPECT_EQ(FirstWalk(f, &passed), kErrIndexDamage) << passed << " of " << kRecords << " passed";
    }
}

}  // namespace
}  // namespace xbase
