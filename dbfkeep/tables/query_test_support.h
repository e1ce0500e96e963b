/*
 * Gives tests a working table in a directory of their choice. A test constructs QueryDatabase on
 * that directory, calls Create, fills the table with AddContact, then reads it through cursors or
 * a PlainTable. These go through the same data and index slots, so they share one pair of open
 * files. The cursors and lookups find the blob store, table files and lock manager through
 * pointers the database sets on its base class. LoggingOwner stands apart and records list calls
 * as comparable texts.
 */
#pragma once
// Test scaffolding of the query, lookup and table tests: a contact-like table
// on real files with system tags of both key forms (parts joined by the unit
// separator, and fixed-width parts joined with "+") and user indexes, a
// database stand-in that answers what cursors and lookups ask, a table list,
// a plain table and an owner that logs what it is told.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/vault/vault_interfaces.h"
#include "outside/vault/vault_lists.h"
#include "store/blob_store.h"
#include "store/file_set.h"
#include "store/lock_manager.h"
#include "store/schema.h"
#include "store/table_files.h"
#include "store/table_layout.h"
#include "tables/cursor.h"
#include "tables/cursor_test_support.h"
#include "tables/fake_table_services.h"
#include "tables/lookup.h"
#include "tables/table_base.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"
#include "xbase/index.h"

namespace querytest {

// These ids join the column descriptions, the key field lists of the tags and the writes in
// AddContact, so a number has to mean the same column in all three. F_BLOB is described but
// AddContact leaves it unset.
enum : int32_t {
    F_COMPANY = 25,
    F_NAME = 26,
    F_CITY = 30,
    F_PRIORITY = 40,
    F_AMOUNT = 41,
    F_SCORE = 42,
    F_START = 43,
    F_DAY = 44,
    F_NOTE = 45,
    F_BLOB = 46,
    F_HOUR = 47,
    F_STAMP = 48,
};

// The last text of each entry is the column name that the expressions in ContactTags spell out,
// such as PUB_STATUS for FLD_ACCESS and USER for FLD_OWNER. Renaming a column here means changing
// those expressions too.
inline CVaultFieldDescList ContactDescriptions() {
    CVaultFieldDescList list;
    list.Add(FLD_UNIQUE_ID, VAL_UNIQUE_ID, "Id", 12, 0, 0, "UNIQUE_ID");
    list.Add(FLD_CTIME, VAL_TIMESTAMP, "Created", 6, 0, 0, "CTIME");
    list.Add(FLD_ETIME, VAL_TIMESTAMP, "Edited", 6, 0, 0, "ETIME");
    list.Add(FLD_ACCESS, VAL_NUMERIC, "Access", 1, 0, 0, "PUB_STATUS");
    list.Add(FLD_OWNER, VAL_UNIQUE_ID, "Owner", 12, 0, 0, "USER");
    list.Add(F_COMPANY, VAL_CHARACTER, "Company", 30, 0, 0, "COMPANY");
    list.Add(F_NAME, VAL_CHARACTER, "Name", 20, 0, 0, "NAME");
    list.Add(F_CITY, VAL_CHARACTER, "City", 15, 0, 0, "CITY");
    list.Add(F_PRIORITY, VAL_NUMERIC, "Priority", 1, 0, 0, "PRIORITY");
    list.Add(F_AMOUNT, VAL_NUMERIC, "Amount", 8, 2, 0, "AMOUNT");
    list.Add(F_SCORE, VAL_NUMERIC, "Score", 12, 0, 0, "SCORE");
    list.Add(F_START, VAL_DATETIME, "Start", 12, 0, 0, "START");
    list.Add(F_DAY, VAL_DATE, "Day", 8, 0, 0, "DAY");
    list.Add(F_NOTE, VAL_CHARACTER, "Note", 20, 0, 0, "NOTE");
    list.Add(F_BLOB, VAL_LARGE_BINARY, "Blob", 6, 0, 0, "BLOB");
    list.Add(F_HOUR, VAL_TIME, "Hour", 4, 0, 0, "HOUR");
    list.Add(F_STAMP, VAL_TIMESTAMP, "Stamp", 6, 0, 0, "STAMP");
    return list;
}

// System tags: the separator form on CITY, the fixed-width "+" form on
// PRIORITY (as 04PRIOR keys it), the start time alone, the private-record tag,
// and the id tags.
inline const std::vector<DbfTagDefinition>& ContactTags() {
    // Static, so the pointer Create passes to the schema stays valid for the whole run. The xBase
    // minus operator moves trailing blanks of its left side to the end, which puts each separator
    // right behind its text, while plus keeps the parts at fixed offsets: priority 2 gives the
    // digit 2 and then START from offset 1. 45RECID and 46DEL_REC split the records between them
    // by deletion mark.
    static const std::vector<DbfTagDefinition> tags = {
        {"01CITY",
         "City",
         {F_CITY, F_COMPANY, 0, 0},
         "UPPER(SUBSTR(CITY,1,70)) -'\x1F'- UPPER(SUBSTR(COMPANY,1,70))-'\x1F'-STR(PUB_STATUS,1,0)-UNIQUE_ID",
         ".NOT.DELETED()"},
        {"02PRIOR", "Priority", {F_PRIORITY, F_START, 0, 0}, "STR(PRIORITY,1,0)+START", ".NOT.DELETED()"},
        {"03START", "Start", {F_START, 0, 0, 0}, "START", ".NOT.DELETED()"},
        {"09PRIVATE",
         "Private Records",
         {FLD_OWNER, FLD_UNIQUE_ID, 0, 0},
         "USER+UNIQUE_ID",
         ".NOT.DELETED().AND.PUB_STATUS>1"},
        {"45RECID", "Unique ID", {FLD_UNIQUE_ID, 0, 0, 0}, "UNIQUE_ID", ".NOT.DELETED()"},
        {"46DEL_REC", "Deleted Unique ID", {FLD_UNIQUE_ID, 0, 0, 0}, "UNIQUE_ID", "DELETED()"},
    };
    return tags;
}

class QueryDatabase : public CDbfFakeTableServices {
public:
    // The base class gets addresses of members here, so a copied object would still point into the
    // one it was copied from. The index is not opened along with the data file; Create opens it by
    // name.
    explicit QueryDatabase(std::string dir) : dir_(std::move(dir)) {
        basePath = CBedrockPath((dir_ + "/q.ddf").c_str());
        blobStore = &store_;
        tableFiles = &files_;
        engine_.settings().lock_attempts = 1;
        engine_.settings().auto_open_index = false;
        files_.SetTableList(DBF_TABLE_CONTACT, &list_);
    }
    ~QueryDatabase() override { Close(); }

    // Builds the schema (with user indexes on NAME and CITY joined with "+",
    // on AMOUNT and on SCORE) and new files.
    bool Create() {
        cursortest::RegisterDriverStrings();
        schema_.Reset(this, DBF_TABLE_CONTACT);
        // BeginEdit and CommitEdit bracket the building of the schema, and the files are created
        // from the committed result. A false return from any step leaves what was opened so far to
        // Close.
        if (schema_.BeginEdit() != DAL_OK) return false;
        const auto& tags = ContactTags();
        if (schema_.BuildFromDescriptions(ContactDescriptions(), tags.data(), static_cast<int>(tags.size())) != DAL_OK)
            return false;
        // Each inner list is the key of one index, so this makes three: NAME with CITY, AMOUNT,
        // and SCORE.
        for (std::vector<int32_t> key :
             {std::vector<int32_t>{F_NAME, F_CITY}, std::vector<int32_t>{F_AMOUNT}, std::vector<int32_t>{F_SCORE}}) {
            CVaultFieldList fields;
            for (int32_t f : key) fields.Add(f);
            CVaultIndexDefinition* made = nullptr;
            if (schema_.AddIndex("User", fields, DBF_INDEX_USER, &made) != DAL_OK) return false;
        }
        if (schema_.CommitEdit() != DAL_OK) return false;
        if (!cursortest::CreateSchemaFiles(engine_, schema_, dir_ + "/q.dbf", dir_ + "/q.cdx")) return false;
        if (!store_.Create((dir_ + "/q.blb").c_str())) return false;
        store_.Close();
        // The data file comes first because the index is opened on it.
        data_ = xbase::DataFile::Open(engine_, dir_ + "/q.dbf");
        if (!data_) return false;
        index_ = xbase::IndexFile::Open(*data_, dir_ + "/q.cdx");
        if (!index_) return false;
        if (!store_.Open((dir_ + "/q.blb").c_str())) return false;
        locks_ = std::make_unique<CLockManager>(*this);
        // Published as soon as the manager exists; Close clears this pointer before it frees the
        // manager.
        lockManager = locks_.get();
        if (!locks_->GetRegistry().Open(CBedrockPath((dir_ + "/q.ddf").c_str()))) return false;
        // Passes the addresses of the slots, not the open files, so after Close a user of the
        // table files finds empty slots instead of freed objects.
        files_.SetTable(DBF_TABLE_CONTACT, &schema_, &data_, &index_);
        return true;
    }
    void Close() {
        // The registry closes while its manager is still alive, and the index goes before the data
        // file it was opened on. The destructor runs this again after an explicit Close, when
        // locks_ is already null.
        if (locks_) locks_->GetRegistry().Close();
        lockManager = nullptr;
        locks_.reset();
        index_.reset();
        data_.reset();
        store_.Close();
    }

    // The caller owns the cursor, which works on this object's slots and schema and so must not
    // outlive it.
    std::unique_ptr<CDbfCursor> NewCursor(CDbfRecordNotify* list = nullptr) {
        return std::make_unique<CDbfCursor>(&data_, &index_, &schema_, list);
    }

    // The references from data, index and locks exist only between a successful Create and Close,
    // since they dereference pointers that are null outside that time.
    xbase::DataFile& data() { return *data_; }
    xbase::IndexFile& index() { return *index_; }
    CBlobStore& store() { return store_; }
    CLockManager& locks() { return *locks_; }
    CDbfSchema& schema() { return schema_; }
    CDbfTableFiles& files() { return files_; }
    CDbfTableList& list() { return list_; }
    CDbfTableHandles handles() { return {&data_, &index_}; }

private:
    std::string dir_;
    // Declared before the slots, so it is destroyed after the files opened with it.
    xbase::Engine engine_;
    CDbfSchema schema_;
    CDbfDataSlot data_;
    CDbfIndexSlot index_;
    CBlobStore store_;
    std::unique_ptr<CLockManager> locks_;
    CDbfTableFiles files_;
    CDbfTableList list_;
};

// One contact's values; empty texts stay blank.
struct Contact {
    std::string id;
    std::string company, name, city, note;
    // Kept as texts so that a test can store a blank number as well as a 0.
    std::string priority, amount, score;
    CBedrockDateTime start, day, hour;
    int32_t stamp = 0;
};

// Answers the new record number after a successful save, otherwise the failing status of Edit or
// EndEdit.
inline int32_t AddContact(QueryDatabase& db, const Contact& c, CDbfRecordNotify* list = nullptr) {
    auto cursor = db.NewCursor(list);
    cursor->Reset();
    // Edit on a cursor that was reset and not moved to a record starts an append.
    if (int status = cursor->Edit(); status != DAL_OK) return status;
    CVaultValue v;
    v.SetId(c.id.c_str());
    cursor->SetFieldValue(FLD_UNIQUE_ID, v);
    v.SetNumber(1, VAL_TIMESTAMP);
    cursor->SetFieldValue(FLD_CTIME, v);
    cursor->SetFieldValue(FLD_ETIME, v);
    // With access 1 the filter PUB_STATUS>1 of 09PRIVATE is false, so these records stay out of
    // that tag.
    v.SetString("1", VAL_NUMERIC);
    cursor->SetFieldValue(FLD_ACCESS, v);
    auto text = [&](int32_t field, const std::string& s, uint32_t type) {
        v.SetString(s.c_str(), type);
        cursor->SetFieldValue(field, v);
    };
    text(F_COMPANY, c.company, VAL_CHARACTER);
    text(F_NAME, c.name, VAL_CHARACTER);
    text(F_CITY, c.city, VAL_CHARACTER);
    text(F_NOTE, c.note, VAL_CHARACTER);
    text(F_PRIORITY, c.priority, VAL_NUMERIC);
    text(F_AMOUNT, c.amount, VAL_NUMERIC);
    text(F_SCORE, c.score, VAL_NUMERIC);
    v.SetDateTime(c.start, VAL_DATETIME);
    cursor->SetFieldValue(F_START, v);
    v.SetDateTime(c.day, VAL_DATE);
    cursor->SetFieldValue(F_DAY, v);
    v.SetDateTime(c.hour, VAL_TIME);
    cursor->SetFieldValue(F_HOUR, v);
    v.SetNumber(c.stamp, VAL_TIMESTAMP);
    cursor->SetFieldValue(F_STAMP, v);
    // 1 saves the record; 0 would give the append up.
    if (int status = cursor->EndEdit(1); status != DAL_OK) return status;
    return cursor->GetRecordNumber();
}

// An owner that logs each call as a text.
class LoggingOwner : public CVaultListOwner {
public:
    virtual ~LoggingOwner() = default;
    // AfterAdd(3, 0, 10) is logged as "add 3 0 10". The first word is not always the method's:
    // AfterDelete logs "position" and LoadPage logs "count".
    int AfterAdd(int row, int fill, int window) override { return Log("add", row, fill, window); }
    int AfterLink(int row, int fill, int window) override { return Log("link", row, fill, window); }
    int AfterChange(int row, int second, int fill, int window) override {
        return Log("change", row, second, fill, window);
    }
    int AfterUnlink(int row, int count, int fill, int window) override {
        return Log("unlink", row, count, fill, window);
    }
    int AfterDelete(int position, int count, int window) override { return Log("position", position, count, window); }
    int LoadPage(int count, int flag) override { return Log("count", count, flag); }
    int Reselect() override { return Log("reselect"); }
    int SetNeedsRefresh(int flag) override { return Log("refresh", flag); }

    std::vector<std::string> calls;

private:
    template <class... A>
    int Log(const char* name, A... args) {
        // The fold appends a blank and the number for each argument in order, so a call without
        // arguments leaves the bare name.
        std::string s = name;
        ((s += " " + std::to_string(args)), ...);
        calls.push_back(s);
        return 0;
    }
};

// A table with nothing of its own: every record belongs, criteria decide.
class PlainTable : public CDbfTable {
public:
    PlainTable(QueryDatabase& db) : CDbfTable(&db.files(), DBF_TABLE_CONTACT), db_(db) {}
    // Asks the lookup first, then the criteria, and takes a record only when the tree answers
    // exactly 1. Without a cursor there is nothing to evaluate against and the record is accepted.
    int AcceptRecord(int32_t recordNumber, const char*, CDbfCursor* cursor, int) override {
        if (AskLookupSkip(recordNumber, 0)) return 0;
        return cursor != nullptr ? EvaluateTree(GetCriteria(), recordNumber, *cursor, 0) == 1 : 1;
    }
    int PrefersQueryLookup() override { return prefersQuery; }
    int GetRelationSet(CDbfRecNoArray**) override { return 0; }
    // Hands the caller a new cursor to delete, on the database's own slots and reporting to this
    // table's list.
    CDbfCursor* OpenCursor() override {
        CDbfTableHandles h = db_.handles();
        return new CDbfCursor(h.data, h.index, &db_.schema(), GetTableList());
    }

    // Set by a test to choose the answer of PrefersQueryLookup.
    int prefersQuery = 0;

private:
    QueryDatabase& db_;
};

}  // namespace querytest
