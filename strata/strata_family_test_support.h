/*
 * The helpers write records through an edit and save, and read a list back as id texts; they check
 * with EXPECT, so a failed step is reported and the helper carries on. FamilyUsersTest builds its
 * database under a temporary host, closes it, and leaves db null until the test calls OpenAs.
 * FamilyTest creates its database without users and keeps it open for the test. Both clear the
 * host's messages and the last status once the database is ready, so a test starts with neither.
 */
#pragma once
// For the record family tests: a host that splits names as told and counts
// My Record notices, a database of the real driver with users ("Admin" and
// "Standard", each with an own contact record of the company "<name> Co",
// password "pw") and the transaction log on, and small makers of records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "strata/strata.h"
#include "strata_record_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"

namespace strata_test {

// The public members steer the answers and may be changed between calls; as they stand, the first
// user's record is filled and names are split by the base class.
class FamilyHost : public RecordingHost {
public:
    int EditUserRecord(CContactRecord& record, BOOL) override {
        // An answer of 2 lets the creation succeed without making a user.
        if (!fillFirstUser) return 2;
        // Starts an edit only when the record is not in one already; any failing step answers 1,
        // which makes the creation fail.
        if (!record.IsEditing() && record.Edit() != 0) return 1;
        if (record.SetField(FLD_CONTACT_NAME, "Ada Admin") != 0) return 1;
        return record.SetField(FLD_CONTACT_COMPANY, "Admin Co") == 0 ? 0 : 1;
    }
    void OnMyRecordChanged(CContactRecord&) override { ++myRecordNotices; }
    int SplitName(const char* text, CString* p1, CString* p2, CString* p3, CString* p4, CString* p5) override {
        if (!useParts) return CDalCallback::SplitName(text, p1, p2, p3, p4, p5);
        CString* out[] = {p1, p2, p3, p4, p5};
        // The given text is ignored here, and a null output is skipped, so callers may ask for
        // just some of the parts.
        for (int i = 0; i < 5; ++i)
            if (out[i]) *out[i] = parts[i].c_str();
        return 1;
    }
    int GetNameOrder() override { return nameOrder; }

    bool fillFirstUser = true;
    int myRecordNotices = 0;
    bool useParts = false;
    std::string parts[5];
    int nameOrder = 0;
};

inline CDalDriver RealDriver() { return CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())); }

// A saved record of the family with the fields written (text values).
template <class TRecord>
CVaultId AddRecord(CDalDatabase& db, const std::vector<std::pair<int32_t, std::string>>& fields) {
    // TRecord must be constructible from a database pointer alone; the id is read after the save.
    TRecord record(&db);
    EXPECT_EQ(record.Edit(), 0);
    for (const auto& [id, text] : fields) EXPECT_EQ(record.SetField(id, text.c_str()), 0) << id;
    EXPECT_EQ(record.EndEdit(TRUE), 0);
    return record.GetRecordIdValue();
}

inline CVaultId AddEmail(CDalDatabase& db, const CVaultId& contact, const char* address, const char* carrier,
                         int primary) {
    CEmailRecord record(&db);
    EXPECT_EQ(record.Edit(), 0);
    EXPECT_EQ(record.SetAddress(address), 0);
    EXPECT_EQ(record.SetCarrier(carrier), 0);
    EXPECT_EQ(record.SetPrimary(primary), 0);
    EXPECT_EQ(record.SetContactId(contact), 0);
    EXPECT_EQ(record.EndEdit(TRUE), 0);
    return record.GetRecordIdValue();
}

// The ids of a list's selection in its order (refreshed first).
inline std::vector<std::string> IdsOf(CDalRecordList& list) {
    std::vector<std::string> ids;
    EXPECT_GE(list.Refresh(), 0);
    // An empty selection returns before a cursor is made, so there is none to release.
    if (list.GetCountNow() <= 0) return ids;
    CDalCursor* cursor = list.MakeCursor(1, 0, 100, 1, FALSE);
    // First already stands on a row, so that row is read before Move; a Move result of 0 or less
    // ends the walk.
    if (cursor->First() == 0) {
        do {
            ids.push_back((*cursor)[0]->GetRecordIdValue().GetText());
        } while (cursor->Move(1) > 0);
    }
    (void)list.ReleaseCursor(cursor);
    return ids;
}

class FamilyUsersTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        // Comes before Create, which stores the first password.
        BedrockSetPasswordHashCost(1, 8);
        // Declared before the database that points to it, so it is destroyed after it even when an
        // ASSERT leaves early.
        FamilyHost first;
        auto made = std::make_unique<CDalDatabase>(Driver(), &first);
        ASSERT_EQ(made->Create(Path(), "Admin", "pw", nullptr), 0);
        CDalUsers* users = made->GetUsers();
        ASSERT_EQ(users->BeginEdit(), 0);
        CDalUser* user = users->AddUser("Standard", "pw");
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(user->SetSecurityLevel(SECLEVEL_STANDARD), 0);
        ASSERT_EQ(user->SetAccessFlags(SYNC_LOCAL), 0);
        CContactRecord own(made.get());
        ASSERT_EQ(own.Edit(), 0);
        ASSERT_EQ(own.SetField(FLD_CONTACT_NAME, "Sam Standard"), 0);
        ASSERT_EQ(own.SetField(FLD_CONTACT_COMPANY, "Standard Co"), 0);
        // LinkOwnRecord writes the record itself, so no EndEdit on it is needed here. It uses the
        // users' edit already open, and the EndEdit below commits the user, its rights and its
        // record id together.
        ASSERT_TRUE(users->LinkOwnRecord(users->GetUser("Standard"), own));
        ASSERT_EQ(users->EndEdit(TRUE), 0);
        ASSERT_EQ(made->BeginDefinitionEdit(), 0);
        ASSERT_EQ(made->SetTransactionLogOn(1), 0);
        ASSERT_EQ(made->EndDefinitionEdit(TRUE), 0);
        ASSERT_EQ(made->Close(), 0);
    }
    void TearDown() override {
        // db is still null when the test never called OpenAs.
        if (db) db->Close();
        db.reset();
    }
    static CDalDriver Driver() { return RealDriver(); }
    CBedrockPath Path() { return CBedrockPath(File("contacts.dbf").c_str()); }
    // May be called again to change user: the open database is closed first and the same file
    // reopened. A failed ASSERT returns from this function only, not from the calling test.
    void OpenAs(const char* name) {
        if (db) db->Close();
        db = std::make_unique<CDalDatabase>(Driver(), &host);
        ASSERT_EQ(db->Open(Path(), name, "pw", nullptr), 0) << name;
        ASSERT_NE(db->GetCurrentUser(), nullptr);
        host.messages.clear();
        host.myRecordNotices = 0;
        CDalObject::s_lastStatus = 0;
    }
    // Needs a prior OpenAs and the name of an existing user, as the result of GetUser is used
    // directly.
    CVaultId OwnRecordOf(const char* name) { return db->GetUsers()->GetUser(name)->GetUniqueId(); }

    FamilyHost host;
    std::unique_ptr<CDalDatabase> db;
};

// The database without users of the record tests, with the family host.
class FamilyTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        // Must precede Create, so that a request for the first user's record is answered with 2.
        host.fillFirstUser = false;
        db = std::make_unique<CDalDatabase>(RealDriver(), &host);
        ASSERT_EQ(db->Create(CBedrockPath(File("contacts.dbf").c_str()), "", "", nullptr), 0);
        ASSERT_EQ(db->BeginDefinitionEdit(), 0);
        ASSERT_EQ(db->SetTransactionLogOn(1), 0);
        ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
        host.messages.clear();
        CDalObject::s_lastStatus = 0;
    }
    void TearDown() override {
        if (db) db->Close();
        db.reset();
    }
    // The size taken before an action serves as `from` in CodesFor: with 5 entries present, 5
    // starts at the sixth.
    std::vector<CVaultLogEntry> LogEntries() { return ReadLogEntries(*db); }
    // The codes logged about the record from entry `from` on.
    std::vector<int> CodesFor(const CVaultId& id, size_t from = 0) { return LogCodesFor(*db, id, from); }

    FamilyHost host;
    std::unique_ptr<CDalDatabase> db;
};

}  // namespace strata_test
