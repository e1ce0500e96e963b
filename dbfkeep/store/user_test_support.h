#pragma once
// Test scaffolding shared by the user and shared-status tests and their child
// program: the database side of a user list, a lock manager and a shared status
// record, on a real blob store and lock registry in one folder.
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "outside/vault/vault_host.h"
#include "store/blob_store.h"
#include "store/fake_services.h"
#include "store/lock_manager.h"
#include "store/shared_status.h"
#include "store/user_list.h"

namespace usertest {

inline std::string BlobPath(const std::string& dir) { return dir + "/db.blb"; }
inline std::string DatabasePath(const std::string& dir) { return dir + "/db.ddf"; }

class TestDatabase : public CDbfFakeServices {
public:
    explicit TestDatabase(std::string dir, std::string user = "") : dir_(std::move(dir)) {
        userName = std::move(user);
        state = 0;
        blobStore = &store;
        userList = &users;
        locks = std::make_unique<CLockManager>(*this);
        lockManager = locks.get();
    }
    ~TestDatabase() override {
        sharedStatus = nullptr;
        status.reset();
        locks.reset();
        store.Close();
    }

    // A new store with an empty user list and an empty status blob.
    bool Create() {
        if (!store.Create(BlobPath(dir_).c_str())) return false;
        store.Close();
        if (!store.Open(BlobPath(dir_).c_str())) return false;
        if (!locks->GetRegistry().Open(CBedrockPath(DatabasePath(dir_).c_str()))) return false;
        if (users.Create(&list_id) != DAL_OK) return false;
        status_id = store.Append(nullptr, 0);
        return status_id != 0;
    }
    // The store of another process, with the ids it made.
    bool Open(LONG listId, LONG statusId) {
        if (!store.Open(BlobPath(dir_).c_str())) return false;
        if (!locks->GetRegistry().Open(CBedrockPath(DatabasePath(dir_).c_str()))) return false;
        list_id = listId;
        status_id = statusId;
        return users.Load(listId) == DAL_OK;
    }
    void MakeStatus() {
        status = std::make_unique<CSharedStatusRecord>(*this, status_id);
        sharedStatus = status.get();
    }

    DALStatus MarkUserContactRecord(const CVaultId& contactId, int mark) override {
        marks.emplace_back(std::string(contactId.GetText()), mark);
        return mark_result;
    }
    void NotifyTablesChanged(int tableIndex) override { events.push_back("notify " + std::to_string(tableIndex)); }
    void RefreshRelationTags(int tableIndex) override { events.push_back("refresh " + std::to_string(tableIndex)); }

    // The events since the last call, joined by ",".
    std::string TakeEvents() {
        std::string out;
        for (const auto& e : events) out += (out.empty() ? "" : ",") + e;
        events.clear();
        return out;
    }

    CBlobStore store;
    std::unique_ptr<CLockManager> locks;
    CDbfUserList users{*this};
    std::unique_ptr<CSharedStatusRecord> status;
    LONG list_id = 0;
    LONG status_id = 0;
    std::vector<std::pair<std::string, int>> marks;
    DALStatus mark_result = DAL_OK;
    std::vector<std::string> events;

private:
    std::string dir_;
};

}  // namespace usertest
