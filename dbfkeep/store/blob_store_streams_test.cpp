// Values read and written as streams: the compacting copy into a new file,
// the pump from a reader to a writer of another store, and the text matcher.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "store/blob_store.h"
#include "store/blob_store_test_support.h"
#include "store/blob_test_values.h"

namespace {

using namespace blob_store_test;

// Builds a fragmented store, copies it with CopyTo and checks the copy through a fresh handle: it
// is smaller, live ids keep their values and freed ids stay free.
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
    // Frees 78 ids: 3, 12, 21 and so on up to 696.
    for (LONG id = 3; id <= 700; id += 9) {
        ASSERT_TRUE(store.Delete(id));
        deleted.push_back(id);
        values.erase(id);
    }
    for (LONG id = 1; id <= 700; id += 50) {
        // Ids 201 and 651 were deleted above; without this skip, values[id] would put them back
        // among the expected values.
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
    // A freed id reads as an empty value in the copy, where the source store answers a deleted id
    // with an error.
    for (LONG id : deleted) EXPECT_EQ(ReadBlob(compact, id), "") << id;
    // The same ids are free: appends take exactly them before a new one.
    std::set<LONG> reissued;
    for (size_t i = 0; i < deleted.size(); ++i) reissued.insert(AppendText(compact, "again"));
    // Comparing sets leaves the order of reuse open, yet an id handed out twice would still show,
    // as the set would then be smaller.
    EXPECT_EQ(reissued, std::set<LONG>(deleted.begin(), deleted.end()));
    EXPECT_EQ(AppendText(compact, "next"), 701);
    std::string f = testkit::ReadFileBytes(copy);
    EXPECT_EQ(Word(f, 472), 1024u);  // flat table: 700 ids rounded up to 512s
}

TEST_F(BlobStoreTest, TextMatcherFindsAcrossBlocks) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    std::string v(9000, 'a');
    // A full block carries 4092 bytes of the value, so "Ne" ends the first block and "EdLe" starts
    // the second.
    v.replace(4090, 6, "NeEdLe");  // across the first block's end
    LONG id = AppendText(store, v);
    LONG other = AppendText(store, std::string(5000, 'b') + "needle");
    // The last argument TRUE ignores case; FALSE wants the exact bytes.
    EXPECT_TRUE(CBlobTextMatcher(store, "needle", 6, TRUE).Search(id));
    EXPECT_FALSE(CBlobTextMatcher(store, "needle", 6, FALSE).Search(id));
    EXPECT_TRUE(CBlobTextMatcher(store, "NeEdLe", 6, FALSE).Search(id));
    // The match starts at the last of 5000 b's, after a long run of false starts.
    EXPECT_TRUE(CBlobTextMatcher(store, "bneedle", 7, FALSE).Search(other));
    EXPECT_FALSE(CBlobTextMatcher(store, "aaab", 4, TRUE).Search(id));
    // An id that was never stored gives no match.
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
        // The count is an upper limit: both ends keep their position between calls, so the second
        // call moves the 5000 bytes left of 20000.
        EXPECT_EQ(BlobPump(reader, writer, 15000), 15000);
        EXPECT_EQ(BlobPump(reader, writer, 15000), 5000);
        // Install puts the written value under an existing id, in place of "old".
        EXPECT_TRUE(writer.Install(target));
    }
    EXPECT_EQ(ReadBlob(two, target), v);
    {
        // A writer given up leaves nothing behind.
        CBlobWriter writer(two);
        writer.Write(v.data(), 3000);
    }
    // Same length as the abandoned value but other bytes, so any mix-up between the two would show
    // in the read.
    LONG next = AppendText(two, std::string(3000, 'z'));
    EXPECT_EQ(ReadBlob(two, next), std::string(3000, 'z'));
}

}  // namespace
