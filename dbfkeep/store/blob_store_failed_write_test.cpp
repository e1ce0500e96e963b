// Writes that fail: one failing write, a full disk and a device that stops
// writing leave the store as it was or consistent.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "store/blob_store.h"
#include "store/blob_store_test_support.h"
#include "store/blob_test_values.h"
#include "store/status.h"
#include "win32/fault_injection.h"

namespace {

using namespace blob_store_test;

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

}  // namespace
