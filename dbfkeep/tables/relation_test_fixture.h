#pragma once
// The test fixture of the relation and table-cursor tests: a fresh database
// stand-in per test, record builders, key look-ups and the other user's
// process.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "standin/standin_host.h"
#include "tables/relation_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace reltest {

using FieldValues = std::vector<std::pair<int32_t, CVaultValue>>;

inline CVaultValue Text(const char* text, uint32_t type = VAL_CHARACTER) {
    CVaultValue v;
    v.SetString(text, type);
    return v;
}
inline CVaultValue Number(const char* text) { return Text(text, VAL_NUMERIC); }
inline CVaultValue Id(const CVaultId& id) {
    CVaultValue v;
    v.SetId(id);
    return v;
}

class RelationTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        db = std::make_unique<Fixture>(dir.path().string());
        ASSERT_TRUE(db->Open(true));
        db->host = &host;
    }

    // Appends a record with its id and the fields; its record number.
    template <class Cursor>
    int32_t Add(std::unique_ptr<Cursor> cursor, const CVaultId& id, const FieldValues& fields = {}) {
        EXPECT_EQ(cursor->Edit(), DAL_OK);
        EXPECT_EQ(cursor->SetFieldValue(FLD_UNIQUE_ID, Id(id)), DAL_OK);
        for (const auto& [field, value] : fields) EXPECT_EQ(cursor->SetFieldValue(field, value), DAL_OK);
        EXPECT_EQ(cursor->EndEdit(1), DAL_OK);
        return cursor->GetRecordNumber();
    }
    int32_t AddContact(const CVaultId& id, const char* recordType = "1") {
        return Add(db->Contact(), id, {{FLD_ACCESS, Number("1")}, {FLD_CONTACT_USER_RECORD, Number(recordType)}});
    }
    int32_t AddActivity(const CVaultId& id, const FieldValues& fields = {}) {
        FieldValues all = {{FLD_ACTIVITY_ACCESS, Number("1")}, {FLD_ACTIVITY_CONTACT_COUNT, Number("0")}};
        all.insert(all.end(), fields.begin(), fields.end());
        return Add(db->Activity(), id, all);
    }
    int32_t AddNote(const CVaultId& id, const CVaultId& contact, const CVaultId& group = CVaultId()) {
        return Add(db->History(), id, {{FLD_HIST_CONTACT, Id(contact)}, {FLD_HIST_GROUP, Id(group)}});
    }
    int32_t AddEmail(const CVaultId& id, const CVaultId& contact) {
        return Add(db->Email(), id, {{FLD_EMAIL_CONTACT, Id(contact)}});
    }
    int32_t AddGroup(const CVaultId& id) {
        return Add(db->Group(), id, {{FLD_ACCESS, Number("1")}, {FLD_GROUP_MEMBER_COUNT, Number("0")}});
    }

    // Forgets what the table lists and the counters were told so far.
    void ClearNotices() {
        for (RecordingList& list : db->lists) list.events.clear();
        db->counters.clear();
    }

    // A cursor of the table positioned on the record.
    template <class Cursor>
    std::unique_ptr<Cursor> At(std::unique_ptr<Cursor> cursor, int32_t record) {
        EXPECT_EQ(cursor->GoToRecord(record, 0), DAL_OK);
        return cursor;
    }

    // Whether a live record has the id (tag 45RECID).
    bool Exists(int table, const CVaultId& id) {
        xbase::Tag* tag = DbfFindTableTag(db->files(), table, DBF_TAG_RECORD_ID);
        return tag != nullptr && DbfRelationExists(*tag, DbfIdKey(id)) == 1;
    }
    // The live relation entries of a tag under a key prefix.
    int Count(const char* tagName, const std::string& prefix) {
        xbase::Tag* tag = DbfRelationTag(db->files(), tagName);
        return tag != nullptr ? DbfCountByPrefix(*tag, prefix) : -1;
    }
    std::vector<int32_t> Records(const char* tagName, const std::string& prefix) {
        std::vector<int32_t> records;
        if (xbase::Tag* tag = DbfRelationTag(db->files(), tagName)) DbfCollectByPrefix(*tag, prefix, records);
        return records;
    }
    static std::string Key(const CVaultId& a) { return DbfIdKey(a); }
    static std::string Key(const CVaultId& a, const CVaultId& b) { return DbfIdKey(a) + DbfIdKey(b); }

    // A field's stored text.
    template <class Cursor>
    std::string FieldText(Cursor& cursor, int32_t field) {
        CVaultValue v;
        EXPECT_EQ(cursor.GetFieldValue(field, v), DAL_OK);
        return std::string(v.GetTextRef().GetString());
    }

    // The other user, in a process of its own, with the same files open.
    std::unique_ptr<testkit::ChildProcess> OtherUser() {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("relation_child"));
        EXPECT_EQ(child->Send("open " + dir.path().string()), "0");
        return child;
    }
    static std::string LockCommand(int table, int32_t record) {
        return "lock " + std::to_string(table) + " " + std::to_string(record);
    }

    standin::StandinHost host;
    std::unique_ptr<Fixture> db;
};

}  // namespace reltest
