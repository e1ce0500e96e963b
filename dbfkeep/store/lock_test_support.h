#pragma once
// Test scaffolding shared by the lock tests and their child program: a database
// stand-in that owns six real table data files and a blob-lock file, and a host
// with scripted answers to ReportLocked.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "store/fake_services.h"
#include "store/lock_manager.h"
#include "store/table_files.h"
#include "win32/win32.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"

namespace locktest {

inline std::string TablePath(const std::string& dir, int table) { return dir + "/t" + std::to_string(table) + ".dbf"; }
// The database path the registry is opened with (<dir>/db.lck beside it).
inline std::string DatabasePath(const std::string& dir) { return dir + "/db.ddf"; }
inline std::string RegistryPath(const std::string& dir) { return dir + "/db.lck"; }

// Six data files with `records` blank records each.
inline bool CreateTables(const std::string& dir, int records = 10) {
    xbase::Engine engine;
    for (int t = 0; t < LOCK_TABLE_COUNT; ++t) {
        auto file = xbase::DataFile::Create(engine, TablePath(dir, t), {{"NAME", 'C', 10, 0}});
        if (!file) return false;
        for (int r = 0; r < records; ++r) {
            if (file->AppendStart() != 0) return false;
            file->Blank();
            if (file->Append() != 0) return false;
        }
        if (file->Close() != 0) return false;
    }
    return true;
}

// Answers ReportLocked from a script (the last answer repeats; 0 when empty)
// and logs each call. `on_report` runs first and may act, e.g. tell another
// process to let go.
class ScriptedHost : public CVaultHost {
public:
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
    int ReportLocked(int lockKind, const char* holder) override {
        calls.emplace_back(lockKind, holder != nullptr ? holder : "");
        if (on_report) on_report(static_cast<int>(calls.size()));
        if (answers.empty()) return 0;
        int answer = answers.front();
        if (answers.size() > 1) answers.pop_front();
        return answer;
    }
    std::deque<int> answers;
    std::vector<std::pair<int, std::string>> calls;
    std::function<void(int call)> on_report;
};

// The database side of a lock manager, on real files in `dir`: the six table
// data files in the table files' slots, and the user-list blob's lock byte.
class TestDatabase : public CDbfFakeServices {
public:
    // The user-list blob's id; its lock byte lies at 2^32 - id of the blob file.
    static constexpr DWORD kUserListBlobId = 7;

    explicit TestDatabase(std::string dir, std::string user = "") : dir_(std::move(dir)) {
        userName = std::move(user);
        state = 0;
        for (int t = 0; t < LOCK_TABLE_COUNT; ++t) files_.SetTable(t, nullptr, &tables_[t], nullptr);
        tableFiles = &files_;
    }
    ~TestDatabase() override { CloseFiles(); }

    // Opens the six table files (when they exist) and the blob file.
    bool OpenFiles() {
        for (int t = 0; t < LOCK_TABLE_COUNT; ++t) {
            tables_[t] = xbase::DataFile::Open(engine_, TablePath(dir_, t));
            if (!tables_[t]) return false;
        }
        blob_ = CreateFile((dir_ + "/db.blb").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return blob_ != INVALID_HANDLE_VALUE;
    }
    void CloseFiles() {
        for (auto& t : tables_) t.reset();
        if (blob_ != INVALID_HANDLE_VALUE) CloseHandle(blob_);
        blob_ = INVALID_HANDLE_VALUE;
    }

    bool LockUserListBlob() override {
        return blob_ != INVALID_HANDLE_VALUE && LockFile(blob_, 0u - kUserListBlobId, 0, 1, 0) != FALSE;
    }
    void UnlockUserListBlob() override {
        if (blob_ != INVALID_HANDLE_VALUE) UnlockFile(blob_, 0u - kUserListBlobId, 0, 1, 0);
    }

    void SetUser(const std::string& user) { userName = user; }

private:
    std::string dir_;
    xbase::Engine engine_;
    CDbfDataSlot tables_[LOCK_TABLE_COUNT];
    CDbfTableFiles files_;
    HANDLE blob_ = INVALID_HANDLE_VALUE;
};

}  // namespace locktest
