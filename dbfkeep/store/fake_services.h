#pragma once
// Test helper: the database's services without a database. The fake owns the
// state word, the bulk-update flags, the base path and the private-record map
// the services point at, answers the current user from `userName` and
// `userId`, and records the calls a test looks at (counter increments, new
// field-value keys). A test points the other members at the objects it builds
// and overrides only the hooks it watches.
//
// It is a template over the services class, so that the tables' extension
// (tables/fake_table_services.h) shares it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mfc/cstring.h"
#include "outside/bedrock/bedrock.h"
#include "outside/vault/dal_status.h"
#include "outside/vault/vault_id.h"
#include "store/blob_id_map.h"
#include "store/field_def.h"
#include "store/schema.h"
#include "store/services.h"

template <class Base>
class CDbfFakeServicesOf : public Base {
public:
    CDbfFakeServicesOf() {
        this->stateWord = &state;
        this->bulkUpdateFlags = &bulkFlags;
        this->databasePath = &basePath;
        this->privateRecordMap = &privateRecords;
    }

    CString GetCurrentUserName() override { return CString(userName.c_str()); }
    int GetCurrentUserId(CVaultId& id) override {
        id = userId;
        return DAL_OK;
    }
    DALStatus IncrementTableCounter(int tableIndex) override {
        ++counters[tableIndex];
        return DAL_OK;
    }
    int CanAddFieldValueKey() override { return canAddStatus; }
    int OnFieldValueKeyAdded(CDbfSchema& schema, int32_t fieldId) override {
        keysAdded.push_back(fieldId);
        if (CDbfFieldDefinition* field = schema.FindField(fieldId)) committedAtAdd = field->GetValues().Committed();
        return keyAddedStatus;
    }
    // Without a user list the user-list lock is always free.
    bool LockUserListBlob() override { return this->userList == nullptr || Base::LockUserListBlob(); }
    void UnlockUserListBlob() override {
        if (this->userList != nullptr) Base::UnlockUserListBlob();
    }

    // In a definition edit unless a test says otherwise: schemas open only then.
    uint32_t state = DBF_STATE_DEFINITION_EDIT;
    uint32_t bulkFlags = 0;
    CBedrockPath basePath;
    std::map<std::string, int32_t> privateRecords;
    std::string userName = "tester";
    CVaultId userId;
    std::map<int, int> counters;     // table index -> counter increments
    std::vector<int32_t> keysAdded;  // fields whose new keys asked for a definition write
    int keyAddedStatus = DAL_OK;
    int canAddStatus = DAL_OK;
    CBlobIdMap::Map committedAtAdd;  // the field's committed keys when a new key asked for a write
};

using CDbfFakeServices = CDbfFakeServicesOf<CDbfServices>;
