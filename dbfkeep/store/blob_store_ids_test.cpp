// The ids of a store: reused oldest first, empty and deleted values, swaps,
// bytes overwritten in place, locks between handles, and ids running out.
#include <gtest/gtest.h>

#include <string>

#include "store/blob_store.h"
#include "store/blob_store_test_support.h"
#include "store/status.h"

namespace {

using namespace blob_store_test;

// Ids start at 1 and grow by one while nothing is free. Once 5 and 9 are deleted, the next two
// appends take them in that order, and the third gets the new id 13 because the free list is empty
// again.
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
    // Forty deletions at 29 ids a page need a second page holding 11, so the appends below must
    // cross from one page to the next without losing or reordering an id.
    for (LONG id = 1; id <= 40; ++id) ASSERT_TRUE(store.Delete(id));
    for (LONG id = 1; id <= 40; ++id) EXPECT_EQ(AppendText(store, "x"), id);
    // A new id here shows that the free list was used up exactly, with no id left over or handed
    // out twice.
    EXPECT_EQ(AppendText(store, "y"), 41);
}

// An empty value is still a live id that reads successfully with length 0, while a deleted id
// fails with BLOB_ERR_BAD_ID until an append reuses it.
TEST_F(BlobStoreTest, EmptyAndDeletedValues) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    LONG empty = store.Append(nullptr, 0);
    LONG full = AppendText(store, "abc");
    CBedrockBuffer buffer;
    // The buffer starts with old bytes so that length 0 after the read proves Read replaced them.
    buffer.SetData("junk", 4);
    ASSERT_TRUE(store.Read(empty, buffer));
    EXPECT_EQ(buffer.GetLength(), 0u);
    ASSERT_TRUE(store.Delete(full));
    EXPECT_FALSE(store.Read(full, buffer));
    EXPECT_EQ(store.GetError(), BLOB_ERR_BAD_ID);
    EXPECT_EQ(MapBlobError(store.GetError()), DAL_BAD_DEFINITION);
    // A second delete must not put the id on the free list again, or the second append below would
    // get 2 instead of 3.
    EXPECT_FALSE(store.Delete(full));
    EXPECT_EQ(store.GetError(), BLOB_ERR_BAD_ID);
    EXPECT_EQ(AppendText(store, "1"), full);
    EXPECT_EQ(AppendText(store, "2"), 3);  // the id was listed once only
    // Zero and negative ids are out of range, and 99 was never handed out, as only 1 to 3 exist
    // here.
    for (LONG bad : {0, -1, 99}) {
        EXPECT_FALSE(store.Read(bad, buffer)) << bad;
        EXPECT_EQ(store.GetError(), BLOB_ERR_BAD_ID) << bad;
        EXPECT_FALSE(store.Rewrite(bad, "x", 1)) << bad;
    }
    store.ClearError();
    EXPECT_EQ(store.GetError(), BLOB_ERR_NONE);
}

// The two values differ in size, 5000 bytes against 5, so the swap can't rely on equal lengths.
// Both ids must hold a value: a deleted id and one never handed out are refused.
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
    // A 4096-byte block ends in a 4-byte link and so carries 4092 value bytes. Offset 4091 with
    // count 2 therefore changes the last byte of the first block and the first byte of the next.
    // Count 0 must succeed and change nothing.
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
        // This is an upper bound, not an equality, because a patch byte may happen to equal the
        // byte it replaces.
        EXPECT_LE(changed, patch.size()) << c.length << "@" << c.offset;
        EXPECT_EQ(CheckStore(after), "");
    }

    // Outside the value, a bad id or an id holding nothing: the store stays.
    const LONG id = AppendText(store, "abc");
    const LONG empty = AppendText(store, "");
    ASSERT_TRUE(store.Delete(AppendText(store, "gone")));
    const std::string before = FileBytes();
    // Offset 2 plus 2 bytes ends at 4, past the 3-byte value. The whole write is refused, not cut
    // to fit.
    EXPECT_FALSE(store.Overwrite(id, 2, "xy", 2));
    EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_FILE));
    EXPECT_FALSE(store.Overwrite(id, -1, "x", 1));
    EXPECT_FALSE(store.Overwrite(empty, 0, "x", 1));
    EXPECT_FALSE(store.Overwrite(0, 0, "x", 1));
    EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_BAD_ID));
    // The three appends above got consecutive ids, so id + 2 is the deleted one.
    EXPECT_FALSE(store.Overwrite(id + 2, 0, "x", 1));
    EXPECT_EQ(store.GetError(), static_cast<unsigned>(BLOB_ERR_BAD_ID));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_EQ(ReadBlob(store, id), "abc");
}

// A lock belongs to the handle that took it and covers a single id, which need not hold a value:
// the store is still empty when 7 and 8 are locked.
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
    // The lock is already released, so a second unlock fails, and the other handle can now take id
    // 7.
    EXPECT_FALSE(one.UnlockId(7));
    EXPECT_TRUE(two.LockId(7));
}

TEST_F(BlobStoreTest, IdsRunOut) {
    CBlobStore store;
    ASSERT_TRUE(store.Create(Path().c_str()));
    store.Close();
    std::string f = FileBytes();
    // The store is closed while its header is patched, so the next Open reads the changed word.
    // 0x7FFFFFFF is the largest LONG, which leaves no higher id to hand out.
    PutWord(f, 460, 0x7FFFFFFF);
    testkit::WriteFileBytes(Path(), f);
    ASSERT_TRUE(store.Open(Path().c_str()));
    EXPECT_EQ(AppendText(store, "x"), 0);
    EXPECT_EQ(store.GetError(), BLOB_ERR_ID_OVERFLOW);
    EXPECT_EQ(MapBlobError(store.GetError()), DAL_NO_RECORD);
    store.Close();
    // Comparing after Close also catches anything written while closing: the refused append must
    // leave every byte as it was.
    EXPECT_EQ(FileBytes(), f);
}

}  // namespace
