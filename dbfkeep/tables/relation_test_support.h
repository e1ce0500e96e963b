/*
 * Builds the six tables on disk under one directory and opens them behind an object that cursors
 * can use as their database. Open makes each schema first, since the file layout comes from it,
 * then opens the data file, the index file, the blob store and the lock registry; Close releases
 * them, index before data. The cursor factories pass pointers to the fixture's own slots and
 * schemas, so the fixture has to outlive its cursors. Notices end up as text lines in the
 * per-table lists, where a test can compare them.
 */
#pragma once
// Test scaffolding shared by the relation and table-cursor tests and their
// child program: a database stand-in on real files (the six tables' data and
// index files built from the default field lists and every tag, a blob store,
// a lock registry and a lock manager) that answers what the cursors ask of
// their database, with table lists that record what they are told.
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
#include "tables/activity_cursor.h"
#include "tables/contact_cursor.h"
#include "tables/cursor_test_support.h"
#include "tables/email_cursor.h"
#include "tables/fake_table_services.h"
#include "tables/group_cursor.h"
#include "tables/history_cursor.h"
#include "tables/relation.h"
#include "win32/plugin_exports.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace reltest {

// Row order has to follow the table numbers; the second subscript is 0 for the data file and 1 for
// the index file.
inline const char* const kExtensions[DBF_TABLE_COUNT][2] = {{".dbf", ".mdx"}, {".adb", ".adx"}, {".hdb", ".hdx"},
                                                            {".edb", ".edx"}, {".gdb", ".gdx"}, {".rel", ".rex"}};

// For dir "t", table 0 and index 1 this gives "t/db.mdx". Neither subscript is checked, so both
// must be in range.
inline std::string TablePath(const std::string& dir, int table, int index) {
    return dir + "/db" + kExtensions[table][index];
}
inline std::string BlobPath(const std::string& dir) { return dir + "/db.blb"; }
inline std::string BasePath(const std::string& dir) { return dir + "/db.ddf"; }

// The driver's string table, as the plug-in's module would give it.
inline void RegisterDriverStrings() {
    // Static because the module is registered by address, which has to stay valid after this
    // function returns.
    static const Win32PluginExports driver = {WIN32_PLUGIN_EXPORTS_VERSION,
                                              nullptr,
                                              0,
                                              g_dbfStringTable,
                                              DBF_STRING_COUNT,
                                              [](HINSTANCE instance, DWORD reason, LPVOID) -> BOOL {
                                                  // Keeping the handle at attach is also what makes
                                                  // the test below skip a second registration.
                                                  if (reason == DLL_PROCESS_ATTACH) SetDbfModuleHandle(instance);
                                                  return TRUE;
                                              }};
    if (DbfModuleHandle() == nullptr) win32::RegisterStaticModule(&driver);
}

// The field descriptions a table is built from: the default list of its kind;
// the group table also keeps its member count in field 100.
inline CVaultFieldDescList Descriptions(int table) {
    CVaultFieldDescList list;
    // The relation table has a list builder of its own and returns before a record kind is asked
    // for.
    if (table == DBF_TABLE_RELATION) {
        DbfBuildRelationFieldList(list);
        return list;
    }
    VaultFillDefaultFields(RecordKindOfTable(table), list);
    if (table == DBF_TABLE_GROUP) list.Add(FLD_GROUP_MEMBER_COUNT, VAL_NUMERIC, "Members", 6, 0, 0x40, "MEMBERS");
    return list;
}

// A table list that records what it is told: "R <record>" for a removed
// record (and "A", "C"), "+ <id> <related>" and "- <id> <related>" for
// relations.
class RecordingList : public CDbfRecordNotify {
public:
    int NotifyRecordAdded(CDbfCursor* c) override { return Log("A", c); }
    int NotifyRecordRemoved(CDbfCursor* c) override { return Log("R", c); }
    int NotifyRecordChanged(CDbfCursor* c) override { return Log("C", c); }
    // Not an override: the fixture calls it on the concrete list type. Both ids must be non-null,
    // since they are appended as C strings; "X1" and "Y2" give "+ X1 Y2".
    int NotifyRelationAdded(const char* id, const char* related) {
        events.push_back(std::string("+ ") + id + " " + related);
        return 0;
    }
    int NotifyRelationRemoved(const char* id, const char* related) {
        events.push_back(std::string("- ") + id + " " + related);
        return 0;
    }
    // Grows in the order of the calls. Nothing here empties it, so a test that looks at one step
    // has to clear it or note its size first.
    std::vector<std::string> events;

private:
    // The record number is read while the notice runs, so moving the cursor later does not alter
    // the line.
    int Log(const char* kind, CDbfCursor* c) {
        events.push_back(std::string(kind) + " " + std::to_string(c->GetRecordNumber()));
        return 0;
    }
};

// The base class holds the answers that the cursors read, such as the user name, the paths and
// plain pointers to the stores; this class owns the objects behind those pointers.
class Fixture : public CDbfFakeTableServices {
public:
    explicit Fixture(std::string dir, std::string user = "tester") : dir_(std::move(dir)) {
        userName = std::move(user);
        basePath = CBedrockPath(BasePath(dir_).c_str());
        blobStore = &store_;
        tableFiles = &files_;
        batchStatus = DAL_ERROR;
        // With one attempt, a lock held elsewhere is reported without retries.
        engine_.settings().lock_attempts = 1;
        // Open opens each index itself and keeps it in a slot of its own.
        engine_.settings().auto_open_index = false;
    }
    ~Fixture() override { Close(); }

    // Builds the schemas; with `create` also new table, blob and registry files.
    bool Open(bool create) {
        RegisterDriverStrings();
        // A failing step returns at once and leaves the earlier tables open; Close, at the latest
        // from the destructor, lets go of them.
        for (int t = 0; t < DBF_TABLE_COUNT; ++t) {
            CDbfSchema& schema = schemas_[t];
            schema.Reset(this, t);
            if (schema.BeginEdit() != DAL_OK) return false;
            int count = 0;
            const DbfTagDefinition* tags = GetTagTable(t, &count);
            if (schema.BuildFromDescriptions(Descriptions(t), tags, count) != DAL_OK) return false;
            // Needs the finished schema. The new files are closed again inside, so new and
            // existing tables go through the same opening code below.
            if (create && !CreateTable(t, tags, count)) return false;
            data_[t] = xbase::DataFile::Open(engine_, TablePath(dir_, t, 0));
            if (!data_[t]) return false;
            // The index is opened against its data file, so the data file has to be open first.
            index_[t] = xbase::IndexFile::Open(*data_[t], TablePath(dir_, t, 1));
            if (!index_[t]) return false;
            // Hands over the addresses of the slots, not the files, so whoever asks later sees
            // what the slot holds at that moment.
            files_.SetTable(t, &schema, &data_[t], &index_[t]);
        }
        if (create) {
            if (!store_.Create(BlobPath(dir_).c_str())) return false;
            store_.Close();
        }
        if (!store_.Open(BlobPath(dir_).c_str())) return false;
        // The unique pointer owns the manager; lockManager is the plain pointer others read, and
        // Close clears it before the manager goes.
        locks_ = std::make_unique<CLockManager>(*this);
        lockManager = locks_.get();
        // Success is non-zero here, unlike the statuses above that are compared with DAL_OK. Two
        // fixtures on the same directory open the same registry path.
        return locks_->GetRegistry().Open(CBedrockPath(BasePath(dir_).c_str())) != 0;
    }
    // Also works after an Open that stopped halfway: the lock manager is tested first, and
    // resetting an empty slot does nothing.
    void Close() {
        if (locks_) locks_->GetRegistry().Close();
        lockManager = nullptr;
        locks_.reset();
        for (int t = DBF_TABLE_COUNT - 1; t >= 0; --t) {
            index_[t].reset();
            data_[t].reset();
        }
        store_.Close();
    }

    // Cursors of each table, with the table list of their index.
    std::unique_ptr<CDbfContactCursor> Contact() { return Make<CDbfContactCursor>(DBF_TABLE_CONTACT); }
    std::unique_ptr<CDbfActivityCursor> Activity() { return Make<CDbfActivityCursor>(DBF_TABLE_ACTIVITY); }
    std::unique_ptr<CDbfHistoryCursor> History() { return Make<CDbfHistoryCursor>(DBF_TABLE_HISTORY); }
    std::unique_ptr<CDbfEmailCursor> Email() { return Make<CDbfEmailCursor>(DBF_TABLE_EMAIL); }
    std::unique_ptr<CDbfGroupCursor> Group() { return Make<CDbfGroupCursor>(DBF_TABLE_GROUP); }
    template <class Cursor>
    std::unique_ptr<Cursor> Make(int table) {
        // There is no recording list for the relation table, so its cursor gets null instead of an
        // address past the end of the array.
        auto cursor = std::make_unique<Cursor>(&data_[table], &index_[table], &schemas_[table],
                                               table < DBF_TABLE_RELATION ? &lists[table] : nullptr);
        cursor->Reset();
        return cursor;
    }

    // The recording lists stand for the table lists.
    CDbfRecordNotify* GetRecordNotify(int tableIndex) override {
        return tableIndex >= 0 && tableIndex < DBF_TABLE_RELATION ? &lists[tableIndex] : nullptr;
    }
    int NotifyRelationAdded(int tableIndex, const char* id, const char* related) override {
        return tableIndex >= 0 && tableIndex < DBF_TABLE_RELATION ? lists[tableIndex].NotifyRelationAdded(id, related)
                                                                  : 0;
    }
    int NotifyRelationRemoved(int tableIndex, const char* id, const char* related) override {
        return tableIndex >= 0 && tableIndex < DBF_TABLE_RELATION ? lists[tableIndex].NotifyRelationRemoved(id, related)
                                                                  : 0;
    }

    CDbfTableFiles& files() { return files_; }
    // Dereferences the owner, so it may be called only between a successful Open and Close.
    CLockManager& locks() { return *locks_; }
    xbase::DataFile& data(int table) { return *data_[table]; }

    RecordingList lists[DBF_TABLE_RELATION];

private:
    // Writes an empty data file and its index for one table, taking the columns from the schema
    // and one tag from each definition, then closes both.
    bool CreateTable(int t, const DbfTagDefinition* tags, int count) {
        std::vector<xbase::FieldSpec> fields;
        if (!cursortest::SchemaFieldSpecs(schemas_[t], fields)) return false;
        auto file = xbase::DataFile::Create(engine_, TablePath(dir_, t, 0), fields);
        if (!file) return false;
        std::vector<xbase::TagSpec> specs;
        for (int i = 0; i < count; ++i)
            specs.push_back(
                {tags[i].tagName, FormatTagExpression(tags[i].keyExpression), tags[i].filter, false, false});
        auto index = xbase::IndexFile::Create(*file, TablePath(dir_, t, 1), specs);
        if (!index) return false;
        // The index goes first because it was created on top of the data file.
        index->Close();
        file->Close();
        return true;
    }

    std::string dir_;
    // Declared before the slots, so it is destroyed after the files that were opened with it.
    xbase::Engine engine_;
    CDbfSchema schemas_[DBF_TABLE_COUNT];
    CDbfDataSlot data_[DBF_TABLE_COUNT];
    CDbfIndexSlot index_[DBF_TABLE_COUNT];
    CBlobStore store_;
    std::unique_ptr<CLockManager> locks_;
    CDbfTableFiles files_;
};

}  // namespace reltest
