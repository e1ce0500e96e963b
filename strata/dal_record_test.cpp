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
    // A text into a phone field is the phone number (it was stored empty).
    ASSERT_EQ(record.SetField(FLD_CONTACT_PHONE, "555-0101"), 0);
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
    CBedrockPhone phone;
    EXPECT_EQ(record.GetField(FLD_CONTACT_PHONE, phone), 0);
    EXPECT_STREQ(phone.GetNumber(), "555-0101");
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

// ------------------------------------------------------------------ with users logged in

// Fills the first user's own contact record, so a new database gets its
// administrator.
class FirstUserHost : public strata_test::RecordingHost {
public:
    int EditUserRecord(CContactRecord& record, BOOL) override {
        if (!record.IsEditing() && record.Edit() != 0) return 1;
        return record.SetField(FLD_CONTACT_NAME, "Ada Admin") == 0 ? 0 : 1;
    }
};

// A database of the real driver with three users (the administrator "Admin"
// made by the first-user sequence, "Browser" of level Browse and "Standard"),
// each with an own contact record and the password "pw", the transaction log
// on, and one public contact the administrator added. A test opens it as one
// of them.
class UserRecordTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        BedrockSetPasswordHashCost(1, 8);
        FirstUserHost first;
        auto made = std::make_unique<CDalDatabase>(Driver(), &first);
        ASSERT_EQ(made->Create(Path(), "Admin", "pw", nullptr), 0);
        ASSERT_NE(made->GetCurrentUser(), nullptr);
        CDalUsers* users = made->GetUsers();
        ASSERT_EQ(users->BeginEdit(), 0);
        const std::pair<const char*, int> added[] = {{"Browser", SECLEVEL_BROWSE}, {"Standard", SECLEVEL_STANDARD}};
        for (const auto& [name, level] : added) {
            CDalUser* user = users->AddUser(name, "pw");
            ASSERT_NE(user, nullptr) << name;
            ASSERT_EQ(user->SetSecurityLevel(level), 0);
            ASSERT_EQ(user->SetAccessFlags(SYNC_LOCAL), 0);
            CContactRecord own(made.get());
            ASSERT_EQ(own.Init(), 0);
            ASSERT_EQ(own.Edit(), 0);
            ASSERT_EQ(own.SetField(FLD_CONTACT_NAME, name), 0);
            ASSERT_TRUE(users->LinkOwnRecord(users->GetUser(name), own)) << name;
        }
        ASSERT_EQ(users->EndEdit(TRUE), 0);
        ASSERT_EQ(made->BeginDefinitionEdit(), 0);
        ASSERT_EQ(made->SetTransactionLogOn(1), 0);
        ASSERT_EQ(made->EndDefinitionEdit(TRUE), 0);
        ASSERT_EQ(made->Close(), 0);

        OpenAs("Admin");
        ASSERT_FALSE(HasFatalFailure());
        contact = AddContact("Acme");
        ASSERT_FALSE(contact.IsNull());
        ASSERT_EQ(db->Close(), 0);
        db.reset();
        host.messages.clear();
        CDalObject::s_lastStatus = 0;
    }
    void TearDown() override {
        if (db) db->Close();
        db.reset();
    }
    static CDalDriver Driver() { return CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())); }
    CBedrockPath Path(const char* name = "contacts.dbf") { return CBedrockPath(File(name).c_str()); }

    // Opens the database logged in as the user.
    void OpenAs(const char* name) {
        if (db) db->Close();
        db = std::make_unique<CDalDatabase>(Driver(), &host);
        ASSERT_EQ(db->Open(Path(), name, "pw", nullptr), 0) << name;
        ASSERT_NE(db->GetCurrentUser(), nullptr) << name;
        ASSERT_STREQ(db->GetCurrentUser()->GetName(), name);
        CDalObject::s_lastStatus = 0;
    }
    CVaultId AddContact(const char* company) { return strata_test::AddContactRecord(*db, company); }
    std::vector<CVaultLogEntry> LogEntries() { return strata_test::ReadLogEntries(*db); }
    // The entries logged from `from` on about the record.
    std::vector<int> CodesFor(const CVaultId& id, size_t from) {
        std::vector<int> codes;
        const auto entries = LogEntries();
        for (size_t i = from; i < entries.size(); ++i)
            if (entries[i].GetRecordId() == id) codes.push_back(entries[i].GetCode());
        return codes;
    }
    int CountContacts() {
        CDalTableList list(db.get(), KIND_CONTACT, FALSE, FALSE, 10, 0, 100);
        EXPECT_EQ(list.AllRecords(), 0);
        return list.GetCountNow();
    }
    CVaultId OwnRecordOf(const char* name) { return db->GetUsers()->GetUser(name)->GetUniqueId(); }
    std::unique_ptr<testkit::ChildProcess> ChildAs(const char* name) {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("strata_child"));
        EXPECT_EQ(child->Send("open " + File("contacts.dbf") + " " + name + " pw"), "0");
        return child;
    }

    strata_test::RecordingHost host;
    std::unique_ptr<CDalDatabase> db;
    CVaultId contact;
};

// What each level may do to a record: a Browse user may neither start an
// edit, nor make a record, nor delete one (-76); Standard and the
// administrator may do all three. A refused operation writes and logs
// nothing.
TEST_F(UserRecordTest, WhatEachLevelMayDoToARecord) {
    struct Case {
        const char* user;
        int level;
        int status;  // of each of edit, create and delete
    } cases[] = {
        {"Browser", SECLEVEL_BROWSE, DAL_NO_PRIVILEGE},
        {"Standard", SECLEVEL_STANDARD, 0},
        {"Admin", SECLEVEL_ADMIN, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        // Each user meets a contact of its own as the administrator added it.
        OpenAs("Admin");
        ASSERT_FALSE(HasFatalFailure());
        contact = AddContact(c.user);
        OpenAs(c.user);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(db->GetCurrentUser()->GetSecurityLevel(), c.level);
        const size_t logged = LogEntries().size();
        const int contacts = CountContacts();

        // Starting an edit of a stored record.
        CDalTableRecord record(db.get(), KIND_CONTACT);
        ASSERT_EQ(record.Init(contact.GetText(), nullptr, nullptr), 0);
        EXPECT_EQ(record.Edit(), c.status);
        EXPECT_EQ(CDalObject::s_lastStatus, c.status);
        if (c.status == 0) {
            ASSERT_EQ(record.SetField(FLD_CONTACT_CITY, "Ghent"), 0);
            ASSERT_EQ(record.EndEdit(TRUE), 0);
        } else {
            EXPECT_NE(record.SetField(FLD_CONTACT_CITY, "Ghent"), 0);
            // Ending the edit that never began writes nothing.
            EXPECT_EQ(record.EndEdit(TRUE), 0);
        }
        CDalTableRecord check(db.get(), KIND_CONTACT);
        ASSERT_EQ(check.Init(contact.GetText(), nullptr, nullptr), 0);
        CString city;
        EXPECT_EQ(check.GetField(FLD_CONTACT_CITY, city), 0);
        EXPECT_STREQ(city, c.status == 0 ? "Ghent" : "");
        EXPECT_EQ(CodesFor(contact, logged).empty(), c.status != 0);

        // Making a new record; a refused edit cannot be stepped over by
        // ending one that never began.
        const size_t beforeCreate = LogEntries().size();
        CDalTableRecord fresh(db.get(), KIND_CONTACT);
        ASSERT_EQ(fresh.Init(), 0);
        EXPECT_EQ(fresh.Edit(), c.status);
        if (c.status == 0) {
            ASSERT_EQ(fresh.SetField(FLD_CONTACT_COMPANY, "Fresh"), 0);
            ASSERT_EQ(fresh.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
            ASSERT_EQ(fresh.EndEdit(TRUE), 0);
            EXPECT_EQ(CountContacts(), contacts + 1);
            EXPECT_GT(LogEntries().size(), beforeCreate);
        } else {
            EXPECT_EQ(fresh.EndEdit(TRUE), 0);
            EXPECT_TRUE(fresh.IsNew());
            EXPECT_EQ(CountContacts(), contacts);
            EXPECT_EQ(LogEntries().size(), beforeCreate);
        }

        // Deleting the stored record: recorded, not shown.
        host.messages.clear();
        const size_t beforeDelete = LogEntries().size();
        EXPECT_EQ(record.Delete(), c.status);
        EXPECT_EQ(CDalObject::s_lastStatus, c.status);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, contact.GetText()), c.status != 0);
        EXPECT_EQ(CodesFor(contact, beforeDelete), c.status == 0 ? std::vector<int>{12} : std::vector<int>{});
    }
}

// The removal is logged only after the driver deleted the record: a delete the
// driver refuses (another process holds the record; a user's own contact
// record, -1000) logs nothing and leaves the record, and one that succeeds logs
// exactly one removal once the record is gone.
TEST_F(UserRecordTest, ADeleteTheDriverRefusesLogsNothing) {
    OpenAs("Admin");
    ASSERT_FALSE(HasFatalFailure());
    db->EnableMessages(FALSE);

    // The administrator's own contact record.
    const CVaultId own = OwnRecordOf("Admin");
    ASSERT_FALSE(own.IsNull());
    size_t logged = LogEntries().size();
    {
        CDalTableRecord record(db.get(), KIND_CONTACT);
        ASSERT_EQ(record.Init(own.GetText(), nullptr, nullptr), 0);
        EXPECT_EQ(record.Delete(), DAL_MY_RECORD);
        EXPECT_EQ(CDalObject::s_lastStatus, DAL_MY_RECORD);
        EXPECT_TRUE(record.HasCursor());
    }
    EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, own.GetText()));
    EXPECT_EQ(LogEntries().size(), logged);

    // Another process holds the contact's record lock.
    auto other = ChildAs("Standard");
    ASSERT_EQ(other->Send("hold " + std::string(contact.GetText())), "0");
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(contact.GetText(), nullptr, nullptr), 0);
    const int refused = record.Delete();
    EXPECT_LT(refused, 0);
    EXPECT_EQ(CDalObject::s_lastStatus, refused);
    EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, contact.GetText()));
    EXPECT_EQ(LogEntries().size(), logged);

    // Freed, the same record object deletes it: one removal, after it is gone.
    EXPECT_EQ(other->Send("free"), "0");
    ASSERT_EQ(record.Delete(), 0);
    EXPECT_FALSE(record.HasCursor());
    EXPECT_FALSE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, contact.GetText()));
    const auto entries = LogEntries();
    ASSERT_EQ(entries.size(), logged + 1);
    EXPECT_EQ(entries.back().GetCode(), 12);
    EXPECT_EQ(entries.back().GetRecordId(), contact);
    EXPECT_EQ(other->Send("close"), "0");
}

// A new record is owned by the user who made it: the id of that user's own
// contact record (the null owner without a log-in is checked above). An
// owner the caller wrote stays.
TEST_F(UserRecordTest, ANewRecordIsOwnedByTheUserWhoMadeIt) {
    for (const char* name : {"Admin", "Standard"}) {
        SCOPED_TRACE(name);
        OpenAs(name);
        ASSERT_FALSE(HasFatalFailure());
        const CVaultId mine = OwnRecordOf(name);
        ASSERT_FALSE(mine.IsNull());
        const CVaultId id = AddContact(name);
        CDalTableRecord record(db.get(), KIND_CONTACT);
        ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
        CVaultId owner;
        EXPECT_EQ(record.GetField(FLD_OWNER, owner), 0);
        EXPECT_EQ(owner, mine);
        CString text;
        EXPECT_TRUE(record.GetUserName(FLD_OWNER, text));
        EXPECT_STREQ(text, name);
    }
    // Written by the caller, another user's id is kept.
    const CVaultId admin = OwnRecordOf("Admin");
    CDalTableRecord record(db.get(), KIND_CONTACT);
    ASSERT_EQ(record.Init(), 0);
    ASSERT_EQ(record.Edit(), 0);
    ASSERT_EQ(record.SetField(FLD_OWNER, admin), 0);
    ASSERT_EQ(record.EndEdit(TRUE), 0);
    CVaultId owner;
    EXPECT_EQ(record.GetField(FLD_OWNER, owner), 0);
    EXPECT_EQ(owner, admin);
}

}  // namespace

// A contact change and its change-log entry go together on a disk that
// fails: for an add, an edit and a delete, with the n-th write failing once
// or from then on (a full disk stays full), either the operation answers 0
// and the change and its entry are both there, or it answers a failure and
// neither is.
TEST_F(UserRecordTest, AContactChangeAndItsChangeLogEntrySucceedOrFailTogether) {
    OpenAs("Admin");
    ASSERT_FALSE(HasFatalFailure());
    enum class Op { kAdd, kEdit, kDelete };
    struct Case {
        const char* name;
        Op op;
        int code;  // the entry the change makes
    };
    const Case cases[] = {{"add", Op::kAdd, 10}, {"edit", Op::kEdit, 13}, {"delete", Op::kDelete, 12}};
    for (const Case& c : cases) {
        for (const bool sticky : {false, true}) {
            int failures = 0;
            for (uint64_t nth = 1; nth < 200; ++nth) {
                SCOPED_TRACE(std::string(c.name) + (sticky ? " on a full disk" : "") + " failing at write " +
                             std::to_string(nth));
                CVaultId id = c.op == Op::kAdd ? CVaultId() : AddContact("Before");
                const size_t from = LogEntries().size();
                CContactRecord record(db.get());
                if (c.op == Op::kAdd) {
                    ASSERT_EQ(record.Init(), 0);
                } else {
                    ASSERT_EQ(record.Init(id.GetText(), nullptr, nullptr), 0);
                }
                if (c.op != Op::kDelete) {
                    ASSERT_EQ(record.Edit(), 0);
                    ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, "After"), 0);
                    ASSERT_EQ(record.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
                }
                win32::WriteFault fault;
                fault.nth = nth;
                fault.sticky = sticky;
                win32::InjectWriteFault(fault);
                const int status = c.op == Op::kDelete ? record.Delete() : record.EndEdit(TRUE);
                const bool reached = win32::CountedWrites() >= nth;
                win32::ClearWriteFault();
                if (c.op == Op::kAdd) id = record.GetRecordIdValue();
                if (record.HasCursor() && record.IsEditing()) (void)record.EndEdit(FALSE);

                const bool exists = CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, id.GetText());
                CString company;
                if (exists) {
                    CContactRecord again(db.get());
                    ASSERT_EQ(again.Init(id.GetText(), nullptr, nullptr), 0);
                    (void)again.GetField(FLD_CONTACT_COMPANY, company);
                }
                const bool changed = c.op == Op::kAdd    ? exists
                                     : c.op == Op::kEdit ? std::string(company.GetString()) == "After"
                                                         : !exists;
                const std::vector<int> codes = CodesFor(id, from);
                if (status == 0) {
                    EXPECT_TRUE(changed);
                    EXPECT_NE(std::find(codes.begin(), codes.end(), c.code), codes.end());
                } else {
                    ++failures;
                    EXPECT_FALSE(changed);
                    EXPECT_TRUE(codes.empty()) << codes.size() << " entries";
                }
                if (!reached) {
                    EXPECT_EQ(status, 0);
                    break;
                }
                if (HasFailure()) break;
            }
            EXPECT_GT(failures, 0) << c.name;
        }
    }
}

// A batched bulk update writes the new contacts' entries with the write
// batch's records, a batch at a time, and every contact has its entry when
// the update ends.
TEST_F(UserRecordTest, ABatchedBulkAddWritesTheEntriesWithEachBatchOfRecords) {
    OpenAs("Admin");
    ASSERT_FALSE(HasFatalFailure());
    const size_t from = LogEntries().size();
    constexpr int kContacts = 120;
    win32::WriteFault counting;
    counting.nth = 1'000'000;
    counting.path_suffix = ".tdb";
    win32::InjectWriteFault(counting);
    ASSERT_EQ(db->BeginBulkUpdate(2, 0), 0);
    std::vector<CVaultId> ids;
    for (int i = 0; i < kContacts; ++i) {
        CContactRecord record(db.get());
        ASSERT_EQ(record.Init(), 0);
        ASSERT_EQ(record.Edit(), 0);
        ASSERT_EQ(record.SetField(FLD_CONTACT_COMPANY, ("Bulk" + std::to_string(i)).c_str()), 0);
        ASSERT_EQ(record.EndEdit(TRUE), 0);
        ids.push_back(record.GetRecordIdValue());
    }
    ASSERT_EQ(db->EndBulkUpdate(), 0);
    const uint64_t writes = win32::CountedWrites();
    win32::ClearWriteFault();
    EXPECT_LT(writes, static_cast<uint64_t>(kContacts) / 4);
    std::set<std::string> added;
    const auto entries = LogEntries();
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].GetCode() == 10) added.insert(entries[i].GetRecordId().GetText());
    for (const CVaultId& id : ids) {
        EXPECT_EQ(added.count(id.GetText()), 1u) << id.GetText();
        EXPECT_TRUE(CDalTableHelpers::ExistsById(db.get(), KIND_CONTACT, id.GetText())) << id.GetText();
    }
}
