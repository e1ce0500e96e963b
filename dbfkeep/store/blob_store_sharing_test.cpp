// One store file shared: reads that see what other handles and processes
// stored, changed, grew or cut, and two processes writing at once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "store/blob_store.h"
#include "store/blob_store_test_support.h"
#include "store/blob_test_values.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"

namespace {

using namespace blob_store_test;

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

}  // namespace
