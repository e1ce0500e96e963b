// The record base on the real driver: stamps, ids and change-log entries of
// create, edit and delete; copies; typed reads and writes; and the mended
// faults with the driver made to fail (a full disk, another process holding
// the record).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "strata/strata.h"
#include "strata_record_test_support.h"
#include "win32/fault_injection.h"

namespace {

using strata_test::RecordDatabaseTest;

using RecordTest = RecordDatabaseTest;

std::set<int32_t> FieldIdsOf(const std::vector<CVaultLogEntry>& entries, size_t from, int code) {
    std::set<int32_t> ids;
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].GetCode() == code) ids.insert(entries[i].GetFieldId());
    return ids;
}

TEST_F(RecordTest, ANewRecordGetsItsStampsIdAndOwnerAndIsLoggedAsAnInsertThenItsFields) {
    const DWORD before = BedrockGetCurrentTime().GetValue();
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(), 0);
    EXPECT_TRUE(record.IsNew());
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, "Acme"), 0);
    EXPECT_TRUE(record.IsFieldChanged(FLD_CONTACT_COMPANY));
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    const DWORD after = BedrockGetCurrentTime().GetValue();

    EXPECT_FALSE(record.IsNew());
    EXPECT_TRUE(record.GetChangedFields().IsEmpty());
    const CVaultId id = record.GetRecordIdValue();
    EXPECT_FALSE(id.IsNull());
    const DWORD created = record.GetCreateStamp().GetValue();
    EXPECT_GE(created, before);
    EXPECT_LE(created, after);
    EXPECT_EQ(record.GetEditStamp().GetValue(), created);
    // Without a log-in the owner is the null id.
    CVaultId owner;
    EXPECT_EQ(record.GetField(FLD_OWNER, owner), 0);
    EXPECT_TRUE(owner.IsNull());

    // The written record reads back from another record object.
    CDalTableRecord again(db.get(), KIND_CONTACT);
    ASSERT_EQ(again.Init(id.GetText(), nullptr, nullptr), 0);
    CString company;
    EXPECT_EQ(again.GetField(FLD_CONTACT_COMPANY, company), 0);
    EXPECT_STREQ(company, "Acme");
    EXPECT_EQ(again.GetCreateStamp().GetValue(), created);

    // The insert first, then one entry per written field (the stamps included).
    const auto entries = LogEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].GetCode(), 10);
    EXPECT_EQ(entries[0].GetRecordId(), id);
    for (size_t i = 1; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].GetCode(), 13);
        EXPECT_EQ(entries[i].GetRecordId(), id);
    }
    const auto fields = FieldIdsOf(entries, 1, 13);
    for (int32_t f : std::vector<int32_t>{FLD_CTIME, FLD_ETIME, FLD_CONTACT_COMPANY})
        EXPECT_EQ(fields.count(f), 1u) << f;
}

TEST_F(RecordTest, AnEditIsStampedAndLoggedOnlyWhenAFieldWasWritten) {
    const CVaultId id = AddContact("Acme");
    const size_t logged = LogEntries().size();
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
    const DWORD edited = record.GetEditStamp().GetValue();

    // Nothing written: the edit time stays and nothing is logged.
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    EXPECT_EQ(record.GetEditStamp().GetValue(), edited);
    EXPECT_EQ(LogEntries().size(), logged);

    // Abandoned: neither stamped nor logged, and the set is emptied.
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, "Other"), 0);
    ASSERT_EQ(record.EndEdit(FALSE), 0);
    EXPECT_TRUE(record.GetChangedFields().IsEmpty());
    EXPECT_EQ(LogEntries().size(), logged);

    // A written field: one field entry for it and one for the edit time.
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_CONTACT_CITY, "Ghent"), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    const auto entries = LogEntries();
    ASSERT_GT(entries.size(), logged);
    EXPECT_EQ(FieldIdsOf(entries, logged, 13), (std::set<int32_t>{FLD_ETIME, FLD_CONTACT_CITY}));
    EXPECT_EQ(FieldIdsOf(entries, logged, 10).size(), 0u);
    // A time the caller wrote itself stays.
    ASSERT_EQ(record.Edit(), 0);
    const long mine = 1234567;
    ASSERT_EQ(record.SetField(FLD_ETIME, mine), 0);
    ASSERT_EQ(record.Update(), 0);
    EXPECT_EQ(record.GetEditStamp().GetValue(), 1234567u);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
}

TEST_F(RecordTest, DeleteOfANewRecordOnlyReleasesItsCursorAndWithoutAUserIsRefused) {
    CDalTableRecord fresh(db.get(), KIND_CONTACT);
    ASSERT_EQ(fresh.Init(), 0);
    EXPECT_EQ(fresh.Delete(), 0);
    EXPECT_FALSE(fresh.HasCursor());
    EXPECT_TRUE(LogEntries().empty());

    const CVaultId id = AddContact("Acme");
    const size_t logged = LogEntries().size();
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
    if (db->GetCurrentUser() == nullptr) {
        // No log-in: nobody may delete; the record stays and nothing is logged.
        EXPECT_EQ(record.Delete(), DAL_ERROR);
        EXPECT_EQ(CDalObject::s_lastStatus, DAL_ERROR);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, id.GetText()));
        EXPECT_EQ(LogEntries().size(), logged);
    } else {
        ASSERT_EQ(record.Delete(), 0);
        EXPECT_FALSE(record.HasCursor());
        EXPECT_FALSE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, id.GetText()));
        const auto entries = LogEntries();
        ASSERT_EQ(entries.size(), logged + 1);
        EXPECT_EQ(entries.back().GetCode(), 12);
        EXPECT_EQ(entries.back().GetRecordId(), id);
    }
}

TEST_F(RecordTest, CopyFromTakesEveryFieldButTheIdAndTheStamps) {
    const CVaultId id = AddContact("Acme");
    CDalTableRecord source(db.get(), KIND_CONTACT);
    ASSERT_EQ(source.Init(id.GetText(), nullptr, nullptr), 0);
    ASSERT_EQ(source.Edit(), 0);
    ASSERT_EQ(source.SetField(FLD_CONTACT_CITY, "Ghent"), 0);
    const long old = 1000;
    ASSERT_EQ(source.SetField(FLD_CTIME, old), 0);
    ASSERT_EQ(source.EndEdit(TRUE), 0);

    CDalTableRecord copy(db.get(), KIND_CONTACT);
    ASSERT_EQ(copy.Init(), 0);
    ASSERT_EQ(copy.Edit(), 0);
    EXPECT_TRUE(copy.CopyFrom(source));
    for (int32_t f : std::vector<int32_t>{FLD_UNIQUE_ID, FLD_CTIME, FLD_ETIME, 4})
        EXPECT_FALSE(copy.IsFieldChanged(f)) << f;
    EXPECT_TRUE(copy.IsFieldChanged(FLD_CONTACT_COMPANY));
    EXPECT_TRUE(copy.IsFieldChanged(FLD_CONTACT_CITY));
    ASSERT_EQ(copy.EndEdit(TRUE), 0);
    CString city;
    EXPECT_EQ(copy.GetField(FLD_CONTACT_CITY, city), 0);
    EXPECT_STREQ(city, "Ghent");
    EXPECT_NE(copy.GetRecordIdValue(), id);
    EXPECT_NE(copy.GetCreateStamp().GetValue(), 1000u);
}

TEST_F(RecordTest, TypedReadsAndWritesMeetTheFieldsTypes) {
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(), 0);
    ASSERT_EQ(record.Edit(), 0);
    // A text of a given length keeps exactly that many characters.
    ASSERT_EQ(record.SetField(FLD_CONTACT_CITY, "Gentbrugge", 4), 0);
    // A number into a text field becomes its text.
    ASSERT_EQ(record.SetField(FLD_CONTACT_ZIP, 9000), 0);
    // A generic value is converted to the field's type.
    CVaultValue value;
    value.SetString("Belgium");
    ASSERT_EQ(record.SetField(FLD_CONTACT_COUNTRY, value), 0);
    // An unknown field: -1, and the set stays as it was.
    EXPECT_EQ(record.SetField(777, value), DAL_FAILED);
    EXPECT_FALSE(record.IsFieldChanged(777));
    ASSERT_EQ(record.EndEdit(TRUE), 0);

    CString text;
    EXPECT_EQ(record.GetField(FLD_CONTACT_CITY, text), 0);
    EXPECT_STREQ(text, "Gent");
    EXPECT_EQ(record.GetField(FLD_CONTACT_ZIP, text), 0);
    EXPECT_STREQ(text, "9000");
    EXPECT_EQ(record.GetField(FLD_CONTACT_COUNTRY, text), 0);
    EXPECT_STREQ(text, "Belgium");
    // The creation stamp as a date, day only.
    CVaultValue day;
    EXPECT_EQ(record.GetFieldValue(FLD_COMPUTED_500, day), 0);
    EXPECT_EQ(day.GetType(), VAL_DATE);
    CBedrockDateTime today;
    today.SetToday();
    EXPECT_EQ(day.GetDateTimeRef().GetDate(), today.GetDate());
    EXPECT_EQ(CDalObject::s_lastStatus, 0);
    // Access texts.
    EXPECT_TRUE(record.GetAccessText(FLD_ACCESS, text));
    CString none;
    EXPECT_FALSE(record.GetUserName(FLD_OWNER, none));
    EXPECT_STREQ(none, "<UNKNOWN USER>");
    EXPECT_FALSE(record.GetContactName(FLD_OWNER, none));
    EXPECT_TRUE(none.IsEmpty());
    // A display text of a field the table does not have.
    EXPECT_EQ(record.GetField(777, text, TRUE, nullptr), DAL_BAD_DEFINITION);
}

// Every operation that needs the driver's cursor answers -497 without one.
TEST_F(RecordTest, ARecordWithoutACursorAnswersNoCurrentRecord) {
    CDalTableRecord record(db.get(), KIND_CONTACT);
    // The open of a record that is not there leaves it without a cursor.
    EXPECT_NE(record.Init("NOSUCHRECORD", nullptr, nullptr), 0);
    EXPECT_FALSE(record.HasCursor());
    CVaultValue value;
    value.SetString("x");
    struct Case {
        const char* name;
        int status;
    };
    const Case cases[] = {
        {"GetFieldValue", record.GetFieldValue(FLD_CONTACT_COMPANY, value)},
        {"SetFieldValue", record.SetFieldValue(FLD_CONTACT_COMPANY, value)},
        {"Edit", record.Edit()},
        {"EndEdit", record.EndEdit(TRUE)},
        {"Update", record.Update()},
        {"Delete", record.Delete()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status, DAL_NO_CURRENT_RECORD) << c.name;
    }
    EXPECT_EQ(record.GetRecordNumber(), 0);
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_NO_CURRENT_RECORD);
    CString holder;
    EXPECT_FALSE(record.GetLockHolder(holder));
    EXPECT_EQ(record.GetLockState(), 0);
}

// A full disk refuses the write: nothing is logged, and the changes and the
// new bit stay so that the next try writes and logs them.
TEST_F(RecordTest, AWriteRefusedByAFullDiskIsLoggedOnlyWhenARetryWritesIt) {
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(), 0);
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, "Acme"), 0);
    db->EnableMessages(FALSE);

    win32::WriteFault fault;
    fault.nth = 1;
    fault.sticky = true;
    fault.path_suffix = ".dbf";
    win32::InjectWriteFault(fault);
    const int refused = record.EndEdit(TRUE);
    win32::ClearWriteFault();
    ASSERT_LT(refused, 0);
    EXPECT_TRUE(LogEntries().empty());
    EXPECT_TRUE(record.IsNew());
    EXPECT_TRUE(record.IsFieldChanged(FLD_CONTACT_COMPANY));

    const int retried = record.EndEdit(TRUE);
    if (retried != 0) {
        // The driver left its edit with the failure: a new edit writes the same
        // pending set.
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, "Acme"), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
    }
    EXPECT_FALSE(record.IsNew());
    const auto entries = LogEntries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].GetCode(), 10);
    EXPECT_EQ(FieldIdsOf(entries, 1, 13).count(FLD_CONTACT_COMPANY), 1u);
}

TEST_F(RecordTest, ARecordHeldByAnotherProcessCannotBeEditedAndNothingIsLogged) {
    const CVaultId id = AddContact("Acme");
    const size_t logged = LogEntries().size();
    db->EnableMessages(FALSE);
    auto other = Child();
    ASSERT_EQ(other->Send("hold " + std::string(id.GetText())), "0");

    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
    EXPECT_EQ(record.GetLockState(), 0);  // no user of ours to compare with
    CString holder;
    const int edit = record.Edit();
    EXPECT_LT(edit, 0);
    EXPECT_EQ(CDalObject::s_lastStatus, edit);
    EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, "Mine"), DAL_BAD_STATE);
    EXPECT_FALSE(record.IsFieldChanged(FLD_CONTACT_COMPANY));
    EXPECT_EQ(LogEntries().size(), logged);

    EXPECT_EQ(other->Send("free"), "0");
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, "Mine"), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    EXPECT_GT(LogEntries().size(), logged);
    EXPECT_EQ(other->Send("close"), "0");
}

TEST_F(RecordTest, TheTableHelpersAnswerForARecord) {
    const CVaultId id = AddContact("Acme");
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
    EXPECT_TRUE(CDalTableHelpers::Exists(record));
    ASSERT_EQ(record.Edit(), 0);
    EXPECT_TRUE(CDalTableHelpers::SetAccess(record, ACCESS_PRIVATE));
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    EXPECT_EQ(record.GetField(FLD_ACCESS), ACCESS_PRIVATE);
    // Outside an edit the driver refuses, recorded.
    EXPECT_FALSE(CDalTableHelpers::SetAccess(record, ACCESS_PUBLIC));
    EXPECT_EQ(CDalObject::s_lastStatus, DAL_BAD_STATE);
}

}  // namespace
