// Files that are not stores or are damaged: refused, repaired on open or read
// as chain errors; and the durable setting behind a flush.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "store/blob_store.h"
#include "store/blob_store_test_support.h"
#include "store/status.h"

namespace {

using namespace blob_store_test;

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

}  // namespace
