// Child program for the blob store tests: a second process that works on the
// same store file.
//
//   open <path>                  -> 1 or 0
//   mix <tag> <n>                appends n values, rewriting the one before each
//                                new one and deleting every seventh; -> the ids, ","-joined
//   keyopen <path> <info> <list> keyed values over the store with these two blob ids
//   keyset <first> <count> <tag> sets keys first .. first+count-1 outside an edit -> ok
//   append <tag> <k> <count>     appends Value(tag, k + i, 0) for i < count -> the ids, ","-joined
//   rewrite <id> <tag> <k> <ver> rewrites the id with Value(tag, k, ver) -> 1 or error
//   overwrite <id> <offset> <text> overwrites bytes of the value in place -> 1 or error
//   swap <a> <b>                 exchanges the values of two ids -> 1 or error
//   delete <id>                  -> 1 or error
//   create <path>                makes a new store in the file -> 1 or 0
//   compact <path>               copies the store compacted to <path>.blc and moves
//                                the copy over it, as maintenance does -> 1 or error <last error>
#include <memory>
#include <string>

#include "store/blob_test_values.h"
#include "store/keyed_values.h"
#include "testkit/child_loop.h"

namespace {
std::unique_ptr<CBlobStore> g_store;
std::unique_ptr<CKeyedValueStore> g_keys;
}  // namespace

int main() {
    testkit::ChildCommands c;
    c["open"] = [](const testkit::ChildArgs& a) {
        g_keys.reset();
        g_store = std::make_unique<CBlobStore>();
        return std::string(g_store->Open(a.at(1).c_str()) ? "1" : "0");
    };
    c["mix"] = [](const testkit::ChildArgs& a) { return blobtest::RunMix(*g_store, a.at(1), std::stoi(a.at(2))); };
    c["keyopen"] = [](const testkit::ChildArgs& a) {
        g_store = std::make_unique<CBlobStore>();
        if (!g_store->Open(a.at(1).c_str())) return std::string("0");
        g_keys = std::make_unique<CKeyedValueStore>(*g_store, [] { return false; });
        g_keys->SetBlobIds(std::stoi(a.at(2)), std::stoi(a.at(3)));
        return std::to_string(static_cast<int>(g_keys->Load()));
    };
    c["keyset"] = [](const testkit::ChildArgs& a) {
        uint32_t first = static_cast<uint32_t>(std::stoul(a.at(1)));
        int count = std::stoi(a.at(2));
        for (int i = 0; i < count; ++i) {
            std::string v = a.at(3) + "-" + std::to_string(first + i);
            int status = g_keys->SetValue(first + static_cast<uint32_t>(i), v.data(), static_cast<LONG>(v.size()));
            if (status != 0) return "error " + std::to_string(status);
        }
        return std::string("ok");
    };
    auto answer = [](BOOL ok) { return ok ? std::string("1") : "error " + std::to_string(g_store->GetError()); };
    c["append"] = [](const testkit::ChildArgs& a) {
        int k = testkit::IntArg(a, 2);
        std::string out;
        for (int i = 0; i < testkit::IntArg(a, 3); ++i) {
            std::string v = blobtest::Value(testkit::Arg(a, 1), k + i, 0);
            LONG id = g_store->Append(v.data(), static_cast<LONG>(v.size()));
            if (id <= 0) return "error " + std::to_string(g_store->GetError());
            out += (i ? "," : "") + std::to_string(id);
        }
        return out;
    };
    c["rewrite"] = [answer](const testkit::ChildArgs& a) {
        std::string v = blobtest::Value(testkit::Arg(a, 2), testkit::IntArg(a, 3), testkit::IntArg(a, 4));
        return answer(g_store->Rewrite(testkit::IntArg(a, 1), v.data(), static_cast<LONG>(v.size())));
    };
    c["overwrite"] = [answer](const testkit::ChildArgs& a) {
        const std::string& text = testkit::Arg(a, 3);
        return answer(g_store->Overwrite(testkit::IntArg(a, 1), testkit::IntArg(a, 2), text.data(),
                                         static_cast<LONG>(text.size())));
    };
    c["swap"] = [answer](const testkit::ChildArgs& a) {
        return answer(g_store->SwapIds(testkit::IntArg(a, 1), testkit::IntArg(a, 2)));
    };
    c["delete"] = [answer](const testkit::ChildArgs& a) { return answer(g_store->Delete(testkit::IntArg(a, 1))); };
    c["create"] = [](const testkit::ChildArgs& a) {
        g_keys.reset();
        g_store = std::make_unique<CBlobStore>();
        return std::string(g_store->Create(a.at(1).c_str()) ? "1" : "0");
    };
    c["compact"] = [](const testkit::ChildArgs& a) {
        const std::string& path = a.at(1);
        const std::string copy = path + ".blc";
        if (!g_store->CopyTo(copy.c_str())) return "error " + std::to_string(g_store->GetError());
        g_store->Close();
        const bool moved = MoveFileEx(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        const DWORD error = GetLastError();
        if (!moved) (void)DeleteFile(copy.c_str());  // the copy is given up; the store stays as it was
        if (!g_store->Open(path.c_str())) return std::string("error reopen");
        return moved ? std::string("1") : "error " + std::to_string(error);
    };
    return testkit::RunChildLoop(c);
}
