#pragma once
// Test scaffolding shared by the cursor tests and their child program: a
// database stand-in on real files (one table's data and index files built from
// a schema, a blob store, a lock registry and a lock manager) that answers what
// a cursor asks of its database.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/vault/vault_host.h"
#include "outside/vault/vault_lists.h"
#include "store/blob_store.h"
#include "store/file_set.h"
#include "store/lock_manager.h"
#include "store/resource.h"
#include "store/schema.h"
#include "store/strings.h"
#include "store/table_files.h"
#include "store/table_layout.h"
#include "tables/cursor.h"
#include "tables/fake_table_services.h"
#include "win32/plugin_exports.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace cursortest {

// Field ids of the test table beyond the system fields 1, 2, 3, 5 and 6.
enum : int32_t {
    F_TEXT = 25,
    F_UPPER = 26,
    F_URL = 27,
    F_NUMBER = 28,
    F_MONEY = 29,
    F_STAMP = 30,
    F_BLOB = 31,
    F_BINARY = 32,
    F_PHONE = 33,
    F_WHEN = 34,
    F_DATE = 35,
    F_TIME = 36,
    F_OTHER_ID = 37,
    F_BINARY_ODD = 38,
};

// A table of every field type and subtype, at the contact table's index
// (which carries the access field), with the id and deleted-record tags.
inline CVaultFieldDescList AllTypesDescriptions() {
    CVaultFieldDescList list;
    list.Add(FLD_UNIQUE_ID, VAL_UNIQUE_ID, "Id", 12, 0, 0, "UNIQUE_ID");
    list.Add(FLD_CTIME, VAL_TIMESTAMP, "Created", 6, 0, 0, "CTIME");
    list.Add(FLD_ETIME, VAL_TIMESTAMP, "Edited", 6, 0, 0, "ETIME");
    list.Add(FLD_ACCESS, VAL_NUMERIC, "Access", 1, 0, 0, "PUB_STATUS");
    list.Add(FLD_OWNER, VAL_UNIQUE_ID, "Owner", 12, 0, 0, "USER");
    list.Add(F_TEXT, VAL_CHARACTER, "Text", 20, 0, 0, "TEXT");
    list.Add(F_UPPER, VAL_UPPERCASE, "Upper", 10, 0, 0, "UPPER");
    list.Add(F_URL, VAL_URL, "Url", 30, 0, 0, "URL");
    list.Add(F_NUMBER, VAL_NUMERIC, "Number", 8, 2, 0, "NUMBER");
    list.Add(F_MONEY, VAL_CURRENCY, "Money", 10, 2, 0, "MONEY");
    list.Add(F_STAMP, VAL_TIMESTAMP, "Stamp", 6, 0, 0, "STAMP");
    list.Add(F_BLOB, VAL_LARGE_BINARY, "Blob", 6, 0, 0, "BLOB");
    list.Add(F_BINARY, VAL_BINARY, "Binary", 8, 0, 0, "BINARY");
    list.Add(F_PHONE, VAL_PHONE, "Phone", 25, 0, 0, "PHONE");
    list.Add(F_WHEN, VAL_DATETIME, "When", 12, 0, 0, "WHEN");
    list.Add(F_DATE, VAL_DATE, "Date", 8, 0, 0, "DAY");
    list.Add(F_TIME, VAL_TIME, "Time", 4, 0, 0, "HOUR");
    list.Add(F_OTHER_ID, VAL_UNIQUE_ID, "Other", 12, 0, 0, "OTHER_ID");
    list.Add(F_BINARY_ODD, VAL_BINARY, "Odd", 5, 0, 0, "ODD");
    return list;
}

inline std::string DataPath(const std::string& dir) { return dir + "/db.dbf"; }
inline std::string IndexPath(const std::string& dir) { return dir + "/db.cdx"; }
inline std::string BlobPath(const std::string& dir) { return dir + "/db.blb"; }
inline std::string BasePath(const std::string& dir) { return dir + "/db.ddf"; }

// The engine form of a schema's fields, in file order; false when a type has
// none.
inline bool SchemaFieldSpecs(CDbfSchema& schema, std::vector<xbase::FieldSpec>& fields) {
    CVaultFieldList ids;
    (void)schema.GetFieldIdsByPosition(ids);
    for (int32_t id : ids) {
        CDbfFieldDefinition* f = schema.FindField(id);
        DbfEngineField e;
        if (EngineFieldForType(f->GetType(), f->GetLength(), f->GetDecimals(), &e) != 0) return false;
        fields.push_back({std::string(f->EngineName().GetString()), e.type, e.length, e.decimals});
    }
    return true;
}

// New data and index files of one table, the index with a tag for each of
// the schema's indexes; both are closed again.
inline bool CreateSchemaFiles(xbase::Engine& engine, CDbfSchema& schema, const std::string& dataPath,
                              const std::string& indexPath) {
    std::vector<xbase::FieldSpec> fields;
    if (!SchemaFieldSpecs(schema, fields)) return false;
    auto file = xbase::DataFile::Create(engine, dataPath, fields);
    if (!file) return false;
    std::vector<xbase::TagSpec> specs;
    CVaultNumberList numbers;
    (void)schema.GetAllIndexNumbers(numbers);
    for (int32_t number : numbers) {
        const CDbfIndexDefinition* i = schema.IndexAtSlot(number - 1);
        specs.push_back(
            {i->TagName().GetString(), i->KeyExpression().GetString(), i->Filter().GetString(), false, false});
    }
    auto index = xbase::IndexFile::Create(*file, indexPath, specs);
    if (!index) return false;
    index->Close();
    file->Close();
    return true;
}

// The driver's string table, as the plug-in's module gives it. Answers the
// module when this call registered it (the caller frees it), else null.
inline HMODULE RegisterDriverStrings() {
    static const Win32PluginExports driver = {
        WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfAttachModuleHandle};
    if (DbfModuleHandle() != nullptr) return nullptr;
    return win32::RegisterStaticModule(&driver);
}

// A table notify list that records what it was told.
class RecordingList : public CDbfRecordNotify {
public:
    struct Notice {
        char kind;  // 'A' added, 'R' removed, 'C' changed
        int32_t record;
        uint32_t state;
        bool snapshot;
    };
    int NotifyRecordAdded(CDbfCursor* c) override { return Log('A', c); }
    int NotifyRecordRemoved(CDbfCursor* c) override { return Log('R', c); }
    int NotifyRecordChanged(CDbfCursor* c) override { return Log('C', c); }
    std::vector<Notice> notices;

private:
    int Log(char kind, CDbfCursor* c) {
        notices.push_back({kind, c->GetRecordNumber(), c->GetState(), c->HasSnapshot()});
        return 0;
    }
};

class TestDatabase : public CDbfFakeTableServices {
public:
    explicit TestDatabase(std::string dir, std::string user = "tester") : dir_(std::move(dir)) {
        userName = std::move(user);
        basePath = CBedrockPath(BasePath(dir_).c_str());
        blobStore = &store_;
        tableFiles = &files_;
        engine_.settings().lock_attempts = 1;
        engine_.settings().auto_open_index = false;
    }
    ~TestDatabase() override {
        Close();
        if (module_ != nullptr) FreeLibrary(module_);
    }

    // Builds the schema; with `create` also new data, index, blob and registry files.
    bool Open(bool create) {
        if (module_ == nullptr) module_ = RegisterDriverStrings();
        schema_.Reset(this, DBF_TABLE_CONTACT);
        if (schema_.BeginEdit() != DAL_OK) return false;
        const DbfTagDefinition* tags = nullptr;
        std::vector<DbfTagDefinition> ours;
        int count = 0;
        for (const DbfTagDefinition* t = GetTagTable(DBF_TABLE_CONTACT, &count); count > 0; ++t, --count) {
            const std::string name = t->tagName;
            if (name == DBF_TAG_RECORD_ID || name == DBF_TAG_DELETED) ours.push_back(*t);
        }
        tags = ours.data();
        if (schema_.BuildFromDescriptions(AllTypesDescriptions(), tags, static_cast<int>(ours.size())) != DAL_OK)
            return false;
        // The duplicate index, over the URL field.
        CVaultFieldList duplicateKey;
        duplicateKey.Add(F_URL);
        if (schema_.SetDuplicateIndexFields(duplicateKey) != DAL_OK) return false;
        if (create) {
            if (!CreateSchemaFiles(engine_, schema_, DataPath(dir_), IndexPath(dir_))) return false;
            if (!store_.Create(BlobPath(dir_).c_str())) return false;
            store_.Close();
        }
        data_ = xbase::DataFile::Open(engine_, DataPath(dir_));
        if (!data_) return false;
        index_ = xbase::IndexFile::Open(*data_, IndexPath(dir_));
        if (!index_) return false;
        if (!store_.Open(BlobPath(dir_).c_str())) return false;
        locks_ = std::make_unique<CLockManager>(*this);
        lockManager = locks_.get();
        if (!locks_->GetRegistry().Open(CBedrockPath(BasePath(dir_).c_str()))) return false;
        files_.SetTable(DBF_TABLE_CONTACT, &schema_, &data_, &index_);
        return true;
    }
    void Close() {
        if (locks_) locks_->GetRegistry().Close();
        lockManager = nullptr;
        locks_.reset();
        index_.reset();
        data_.reset();
        store_.Close();
    }

    // A cursor of the test table (privacy-filtered as a contact cursor is).
    class Cursor : public CDbfCursor {
    public:
        using CDbfCursor::CDbfCursor;
        int IsPrivacyFiltered() override { return 1; }
    };
    std::unique_ptr<Cursor> NewCursor(CDbfRecordNotify* list = nullptr) {
        return std::make_unique<Cursor>(&data_, &index_, &schema_, list);
    }

    xbase::Engine& engine() { return engine_; }
    xbase::DataFile& data() { return *data_; }
    xbase::IndexFile& index() { return *index_; }
    CBlobStore& store() { return store_; }
    CLockManager& locks() { return *locks_; }
    CDbfSchema& schema() { return schema_; }
    CDbfTableFiles& files() { return files_; }
    CDbfDataSlot& dataSlot() { return data_; }
    CDbfIndexSlot& indexSlot() { return index_; }

private:
    std::string dir_;
    HMODULE module_ = nullptr;
    xbase::Engine engine_;
    CDbfSchema schema_;
    CDbfDataSlot data_;
    CDbfIndexSlot index_;
    CBlobStore store_;
    std::unique_ptr<CLockManager> locks_;
    CDbfTableFiles files_;
};

// Appends a stored record with the id and stamps given through a fresh
// cursor; answers its record number, or the failing status.
inline int32_t AddRecord(TestDatabase& db, const char* id, int32_t created, int32_t edited, const char* text = "",
                         CDbfRecordNotify* list = nullptr) {
    auto cursor = db.NewCursor(list);
    cursor->Reset();
    if (int status = cursor->Edit(); status != DAL_OK) return status;
    CVaultValue v;
    v.SetId(id);
    cursor->SetFieldValue(FLD_UNIQUE_ID, v);
    v.SetNumber(created, VAL_TIMESTAMP);
    cursor->SetFieldValue(FLD_CTIME, v);
    v.SetNumber(edited, VAL_TIMESTAMP);
    cursor->SetFieldValue(FLD_ETIME, v);
    v.SetString("1", VAL_NUMERIC);
    cursor->SetFieldValue(FLD_ACCESS, v);
    v.SetString(text);
    cursor->SetFieldValue(F_TEXT, v);
    if (int status = cursor->EndEdit(1); status != DAL_OK) return status;
    return cursor->GetRecordNumber();
}

// Appends the records "REC00000000<i>" (created 100 + i, edited 200 + i, text
// "record <i>") for i = 1..3; 0 when each became record i, else what the
// first that did not answered (-1 for a record number 0).
inline int32_t AddThreeRecords(TestDatabase& db) {
    for (int i = 1; i <= 3; ++i) {
        const std::string id = "REC00000000" + std::to_string(i);
        const int32_t added = AddRecord(db, id.c_str(), 100 + i, 200 + i, ("record " + std::to_string(i)).c_str());
        if (added != i) return added != 0 ? added : -1;
    }
    return 0;
}

}  // namespace cursortest
