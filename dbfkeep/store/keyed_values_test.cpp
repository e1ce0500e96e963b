#include "store/keyed_values.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "store/status.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace {

std::string Text(const CBedrockBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetLength());
}

class KeyedValuesTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.Create(File("db.blb").c_str()));
        ASSERT_EQ(keys.Create(), DAL_OK);
    }
    std::string Get(CKeyedValueStore& k, uint32_t key) {
        CBedrockBuffer b;
        int status = k.GetValue(key, b);
        return status == DAL_OK ? Text(b) : "<" + std::to_string(status) + ">";
    }
    bool editing = false;
    CBlobStore store;
    CKeyedValueStore keys{store, [this] { return editing; }};
};

TEST_F(KeyedValuesTest, CreateStoresEmptyBlockAndList) {
    EXPECT_GT(keys.GetInfoBlobId(), 0);
    EXPECT_GT(keys.GetListBlobId(), 0);
    EXPECT_EQ(Get(keys, 1), "<3>");
    EXPECT_EQ(keys.HasValue(1), 0);
}

TEST_F(KeyedValuesTest, ValueOutsideAnEditIsStoredAtOnce) {
    ASSERT_EQ(keys.SetValue(7, "seven", 5), DAL_OK);
    EXPECT_EQ(Get(keys, 7), "seven");
    EXPECT_EQ(keys.HasValue(7), 1);
    ASSERT_EQ(keys.SetValue(7, "SEVEN!", 6), DAL_OK);
    ASSERT_EQ(keys.SetValue(8, "", 0), DAL_OK);
    EXPECT_EQ(keys.HasValue(8), 0);  // a value of zero bytes

    // As the database does at close and open.
    LONG info = keys.GetInfoBlobId(), list = keys.GetListBlobId();
    keys.Reset();
    store.Close();
    ASSERT_TRUE(store.Open(File("db.blb").c_str()));
    keys.SetBlobIds(info, list);
    ASSERT_EQ(keys.Load(), DAL_OK);
    EXPECT_EQ(Get(keys, 7), "SEVEN!");
    EXPECT_EQ(Get(keys, 8), "");
    EXPECT_EQ(Get(keys, 9), "<3>");
}

TEST_F(KeyedValuesTest, EditValuesArePendingUntilSaved) {
    ASSERT_EQ(keys.SetValue(1, "old", 3), DAL_OK);
    LONG committedId = keys.GetMap().Committed().at(1);

    editing = true;
    ASSERT_EQ(keys.SetValue(1, "new", 3), DAL_OK);
    ASSERT_EQ(keys.SetValue(2, "two", 3), DAL_OK);
    EXPECT_EQ(Get(keys, 1), "new");
    ASSERT_EQ(keys.EndEdit(FALSE), DAL_OK);
    editing = false;
    EXPECT_EQ(Get(keys, 1), "old");
    EXPECT_EQ(Get(keys, 2), "<3>");

    editing = true;
    ASSERT_EQ(keys.SetValue(1, "new", 3), DAL_OK);
    ASSERT_EQ(keys.SetValue(2, "two", 3), DAL_OK);
    LONG pendingId = keys.GetMap().Pending().at(1);
    ASSERT_EQ(keys.EndEdit(TRUE), DAL_OK);
    editing = false;
    EXPECT_EQ(Get(keys, 1), "new");
    EXPECT_EQ(Get(keys, 2), "two");
    EXPECT_EQ(keys.GetMap().Committed().at(1), committedId);  // the same blob id
    EXPECT_TRUE(keys.GetMap().Pending().empty());
    CBedrockBuffer gone;
    EXPECT_FALSE(store.Read(pendingId, gone));  // the old bytes went with it
}

TEST_F(KeyedValuesTest, InformationBlockNeedsAnEdit) {
    EXPECT_EQ(keys.SetDatabaseInfo("abc", 3), DAL_BAD_STATE);
    char out[8] = {};
    int length = sizeof out;
    ASSERT_EQ(keys.GetDatabaseInfo(out, &length), DAL_OK);
    EXPECT_EQ(length, 0);
    editing = true;
    ASSERT_EQ(keys.SetDatabaseInfo("abcdef", 6), DAL_OK);
    ASSERT_EQ(keys.EndEdit(TRUE), DAL_OK);
    editing = false;
    length = 4;
    ASSERT_EQ(keys.GetDatabaseInfo(out, &length), DAL_OK);
    EXPECT_EQ(std::string(out, static_cast<size_t>(length)), "abcd");
    CBedrockBuffer stored;
    ASSERT_TRUE(store.Read(keys.GetInfoBlobId(), stored));
    EXPECT_EQ(Text(stored), "abcdef");
}

TEST_F(KeyedValuesTest, ArchiveHoldsTheTwoIds) {
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        (void)keys.Serialize(ar);
        ar.Close();
    }
    EXPECT_EQ(file.GetLength(), 8u);
    file.SeekToBegin();
    CKeyedValueStore other(store, [] { return false; });
    CArchive ar(&file, CArchive::load);
    EXPECT_EQ(other.Serialize(ar), DAL_OK);
    EXPECT_EQ(other.GetInfoBlobId(), keys.GetInfoBlobId());
    EXPECT_EQ(other.GetListBlobId(), keys.GetListBlobId());
}

TEST_F(KeyedValuesTest, UnreadableListFailsTheLoad) {
    LONG list = keys.GetListBlobId();
    ASSERT_TRUE(store.Delete(list));
    CKeyedValueStore other(store, [] { return false; });
    other.SetBlobIds(keys.GetInfoBlobId(), list);
    EXPECT_EQ(other.Load(), DAL_BAD_DEFINITION);
}

// Two database objects on one file (as two processes would have): a key saved
// by one is not dropped when the other saves its own.
TEST_F(KeyedValuesTest, SavesMergeWithWhatOthersStored) {
    CBlobStore secondStore;
    ASSERT_TRUE(secondStore.Open(File("db.blb").c_str()));
    CKeyedValueStore second(secondStore, [] { return false; });
    second.SetBlobIds(keys.GetInfoBlobId(), keys.GetListBlobId());
    ASSERT_EQ(second.Load(), DAL_OK);

    ASSERT_EQ(keys.SetValue(1, "from first", 10), DAL_OK);
    ASSERT_EQ(second.SetValue(2, "from second", 11), DAL_OK);
    ASSERT_EQ(second.SetValue(1, "second's 1", 10), DAL_OK);  // rewrites the first's blob
    EXPECT_EQ(second.GetMap().Committed().at(1), keys.GetMap().Committed().at(1));
    ASSERT_EQ(keys.SetValue(3, "three", 5), DAL_OK);

    CKeyedValueStore fresh(store, [] { return false; });
    fresh.SetBlobIds(keys.GetInfoBlobId(), keys.GetListBlobId());
    ASSERT_EQ(fresh.Load(), DAL_OK);
    EXPECT_EQ(Get(fresh, 1), "second's 1");
    EXPECT_EQ(Get(fresh, 2), "from second");
    EXPECT_EQ(Get(fresh, 3), "three");
}

TEST_F(KeyedValuesTest, TwoProcessesSetKeysConcurrently) {
    const std::string open = "keyopen " + File("db.blb") + " " + std::to_string(keys.GetInfoBlobId()) + " " +
                             std::to_string(keys.GetListBlobId());
    testkit::ChildProcess a(testkit::BinaryPath("blob_child"));
    testkit::ChildProcess b(testkit::BinaryPath("blob_child"));
    ASSERT_EQ(a.Send(open), "0");
    ASSERT_EQ(b.Send(open), "0");
    std::string ra, rb;
    std::thread ta([&] { ra = a.Send("keyset 1000 60 A", 120000); });
    std::thread tb([&] { rb = b.Send("keyset 2000 60 B", 120000); });
    ta.join();
    tb.join();
    ASSERT_EQ(ra, "ok");
    ASSERT_EQ(rb, "ok");
    CKeyedValueStore fresh(store, [] { return false; });
    fresh.SetBlobIds(keys.GetInfoBlobId(), keys.GetListBlobId());
    ASSERT_EQ(fresh.Load(), DAL_OK);
    for (uint32_t k = 0; k < 60; ++k) {
        EXPECT_EQ(Get(fresh, 1000 + k), "A-" + std::to_string(1000 + k));
        EXPECT_EQ(Get(fresh, 2000 + k), "B-" + std::to_string(2000 + k));
    }
}

}  // namespace
