#pragma once
// Scaffolding of the query lookup tests and their child program: a contact
// table on real files (the query tests' field list and tags, a duplicate index
// on NAME) that a second process can open as well, a database stand-in with a
// progress reporter that reaches a scripted host, a table whose criteria and
// relation set decide, and an owner that records every notification.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "outside/vault/vault_host.h"
#include "store/progress_reporter.h"
#include "tables/query_lookup.h"
#include "tables/query_test_support.h"

namespace qltest {

using querytest::F_CITY;
using querytest::F_COMPANY;
using querytest::F_NAME;
using querytest::F_NOTE;
using querytest::F_PRIORITY;

class QlDatabase : public CDbfFakeTableServices {
public:
    QlDatabase(std::string dir, CVaultHost* host) : dir_(std::move(dir)), progress_(host) {
        basePath = CBedrockPath((dir_ + "/q.ddf").c_str());
        blobStore = &store_;
        tableFiles = &files_;
        progress = &progress_;
        engine_.settings().lock_attempts = 1;
        engine_.settings().auto_open_index = false;
        files_.SetTableList(DBF_TABLE_CONTACT, &list_);
    }
    ~QlDatabase() override { Close(); }

    // Builds the schema, and with create new files; then opens them.
    bool Open(bool create) {
        cursortest::RegisterDriverStrings();
        schema_.Reset(this, DBF_TABLE_CONTACT);
        if (schema_.BeginEdit() != DAL_OK) return false;
        const auto& tags = querytest::ContactTags();
        if (schema_.BuildFromDescriptions(querytest::ContactDescriptions(), tags.data(),
                                          static_cast<int>(tags.size())) != DAL_OK)
            return false;
        CVaultFieldList duplicate;
        duplicate.Add(F_NAME);
        if (schema_.SetDuplicateIndexFields(duplicate) != DAL_OK) return false;
        if (schema_.CommitEdit() != DAL_OK) return false;
        if (create && !CreateFiles()) return false;
        data_ = xbase::DataFile::Open(engine_, dir_ + "/q.dbf");
        if (!data_) return false;
        index_ = xbase::IndexFile::Open(*data_, dir_ + "/q.cdx");
        if (!index_) return false;
        if (!store_.Open((dir_ + "/q.blb").c_str())) return false;
        locks_ = std::make_unique<CLockManager>(*this);
        lockManager = locks_.get();
        if (!locks_->GetRegistry().Open(CBedrockPath((dir_ + "/q.ddf").c_str()))) return false;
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

    std::unique_ptr<CDbfCursor> NewCursor(CDbfRecordNotify* list) {
        return std::make_unique<CDbfCursor>(&data_, &index_, &schema_, list);
    }

    CDbfSchema& schema() { return schema_; }
    CDbfTableFiles& files() { return files_; }
    CDbfTableList& list() { return list_; }
    CDbfTableHandles handles() { return {&data_, &index_}; }
    xbase::DataFile& data() { return *data_; }
    CDbfIndexSlot& indexSlot() { return index_; }

private:
    bool CreateFiles() {
        if (!cursortest::CreateSchemaFiles(engine_, schema_, dir_ + "/q.dbf", dir_ + "/q.cdx")) return false;
        if (!store_.Create((dir_ + "/q.blb").c_str())) return false;
        store_.Close();
        return true;
    }

    std::string dir_;
    xbase::Engine engine_;
    CDbfSchema schema_;
    CDbfDataSlot data_;
    CDbfIndexSlot index_;
    CBlobStore store_;
    std::unique_ptr<CLockManager> locks_;
    CDbfTableFiles files_;
    CDbfTableList list_;
    CProgressReporter progress_;
};

// One contact's values.
struct Person {
    std::string id, company, name, city, priority, note;
};

inline CVaultValue Text(const std::string& s, uint32_t type = VAL_CHARACTER) {
    CVaultValue v;
    v.SetString(s.c_str(), type);
    return v;
}

// Writes the values into a cursor that is editing or appending.
inline int SetPerson(CDbfCursor& cursor, const Person& p, bool withId) {
    CVaultValue v;
    if (withId) {
        v.SetId(p.id.c_str());
        if (int s = cursor.SetFieldValue(FLD_UNIQUE_ID, v); s != DAL_OK) return s;
        v.SetNumber(1, VAL_TIMESTAMP);
        cursor.SetFieldValue(FLD_CTIME, v);
        cursor.SetFieldValue(FLD_ETIME, v);
        cursor.SetFieldValue(FLD_ACCESS, Text("1", VAL_NUMERIC));
    }
    cursor.SetFieldValue(F_COMPANY, Text(p.company));
    cursor.SetFieldValue(F_NAME, Text(p.name));
    cursor.SetFieldValue(F_CITY, Text(p.city));
    cursor.SetFieldValue(F_PRIORITY, Text(p.priority, VAL_NUMERIC));
    cursor.SetFieldValue(F_NOTE, Text(p.note));
    return DAL_OK;
}

// Appends a record; its record number or a status.
inline int32_t AppendPerson(QlDatabase& db, const Person& p, CDbfRecordNotify* list) {
    auto cursor = db.NewCursor(list);
    cursor->Reset();
    if (int s = cursor->Edit(); s != DAL_OK) return s;
    SetPerson(*cursor, p, true);
    if (int s = cursor->EndEdit(1); s != DAL_OK) return s;
    return cursor->GetRecordNumber();
}

// Rewrites the values of a record (its id stays).
inline int ChangePerson(QlDatabase& db, int32_t record, const Person& p, CDbfRecordNotify* list) {
    auto cursor = db.NewCursor(list);
    if (int s = cursor->GoToRecord(record, 0); s != DAL_OK) return s;
    if (int s = cursor->Edit(); s != DAL_OK) return s;
    SetPerson(*cursor, p, false);
    return cursor->EndEdit(1);
}

inline int DeletePerson(QlDatabase& db, int32_t record, CDbfRecordNotify* list) {
    auto cursor = db.NewCursor(list);
    if (int s = cursor->GoToRecord(record, 0); s != DAL_OK) return s;
    return cursor->DeleteRecord(0);
}

// A table whose criteria decide (with a full test on a recheck) and that may
// carry a relation set.
class QlTable : public CDbfTable {
public:
    explicit QlTable(QlDatabase& db) : CDbfTable(&db.files(), DBF_TABLE_CONTACT), db_(db) {}
    int AcceptRecord(int32_t recordNumber, const char*, CDbfCursor* cursor, int recheck) override {
        ++accepts;
        if (AskLookupSkip(recordNumber, recheck)) return 0;
        if (!relation.IsEmpty() && !relation.Contains(recordNumber)) return 0;
        return cursor != nullptr ? EvaluateTree(GetCriteria(), recordNumber, *cursor, recheck) == 1 : 1;
    }
    int PrefersQueryLookup() override { return 0; }
    int GetRelationSet(CDbfRecNoArray** set) override {
        if (relation.IsEmpty()) return 0;
        if (set != nullptr) *set = &relation;
        return 1;
    }
    int PrepareRecord(int32_t recordNumber) override {
        prepared.push_back(recordNumber);
        return 0;
    }
    CDbfCursor* OpenCursor() override {
        CDbfTableHandles h = db_.handles();
        return new CDbfCursor(h.data, h.index, &db_.schema(), GetTableList());
    }
    CDbfQueryLookup* Query() const { return dynamic_cast<CDbfQueryLookup*>(GetLookup()); }

    CDbfRecNoArray relation{10};
    std::vector<int32_t> prepared;
    int accepts = 0;

private:
    QlDatabase& db_;
};

// One owner notification as it arrived, with the window's rows (record
// numbers) as a client reading them at that moment would see them.
struct Notice {
    int op;  // 1 add, 2 link, 3 change, 4 unlink, 5 position, 6 count, 8 refresh
    int a = 0, b = 0, c = 0, d = 0;
    std::vector<int32_t> rows;
};

class RecordingOwner : public CVaultListOwner {
public:
    virtual ~RecordingOwner() = default;
    int AfterAdd(int row, int fill, int window) override { return Log(1, row, fill, window); }
    int AfterLink(int row, int fill, int window) override { return Log(2, row, fill, window); }
    int AfterChange(int row, int second, int fill, int window) override { return Log(3, row, second, fill, window); }
    int AfterUnlink(int row, int count, int fill, int window) override { return Log(4, row, count, fill, window); }
    int AfterDelete(int position, int count, int window) override { return Log(5, position, count, window); }
    int LoadPage(int count, int flag) override { return Log(6, count, flag); }
    int Reselect() override { return 0; }
    int SetNeedsRefresh(int flag) override { return Log(8, flag); }

    std::vector<Notice> notices;
    // Reads a window's rows; set by tests that replay the row notifications.
    std::function<std::vector<int32_t>(int window)> readRows;

private:
    int Log(int op, int a, int b = 0, int c = 0, int d = 0) {
        Notice n;
        n.op = op;
        n.a = a;
        n.b = b;
        n.c = c;
        n.d = d;
        if (readRows && n.op >= 1 && n.op <= 4) n.rows = readRows(n.op <= 2 ? n.c : n.d);
        notices.push_back(n);
        return 0;
    }
};

}  // namespace qltest
