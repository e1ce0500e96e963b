#pragma once
// A database of the real driver with an administrator logged in (made by the
// first-user sequence) and the transaction log on, for the activity tests;
// and helpers that add and count activities.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "strata/strata.h"
#include "strata_record_test_support.h"
#include "strata_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"

namespace strata_test {

// Fills the first user's own contact record.
class AdminHost : public RecordingHost {
public:
    int EditUserRecord(CContactRecord& record, BOOL) override {
        if (!record.IsEditing() && record.Edit() != 0) return 1;
        return record.SetField(FLD_CONTACT_NAME, "Ada Admin") == 0 ? 0 : 1;
    }
    int RemoveClearedActivities() override { return removeCleared; }
    int removeCleared = 0;
};

inline CBedrockDateTime At(int year, int month, int day, int hour = 9, int minute = 0) {
    return CBedrockDateTime(year, month, day, hour, minute, 0);
}

class ActivityTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        BedrockSetPasswordHashCost(1, 8);
        db = std::make_unique<CDalDatabase>(CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())), &host);
        ASSERT_EQ(db->Create(CBedrockPath(File("contacts.dbf").c_str()), "Admin", "pw", nullptr), 0);
        ASSERT_NE(db->GetCurrentUser(), nullptr);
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

    // A new activity filled by fill and saved; its id.
    CVaultId AddActivity(const std::function<void(CActivityRecord&)>& fill) {
        CActivityRecord record(db.get());
        EXPECT_EQ(record.Edit(), 0);
        fill(record);
        EXPECT_EQ(record.EndEdit(TRUE), 0);
        return record.GetRecordIdValue();
    }
    // A daily series of minutes-long occurrences from start to the last day.
    CVaultId AddDaily(const CBedrockDateTime& start, int minutes, const CBedrockDateTime& last) {
        return AddActivity([&](CActivityRecord& r) {
            EXPECT_EQ(r.SetStart(start), 0);
            EXPECT_EQ(r.SetDuration(CBedrockTimeSpan(minutes * 60)), 0);
            CVaultRecurrence daily;
            daily.SetDaily(1);
            EXPECT_EQ(r.SetRecurrenceUntil(daily, last), 0);
        });
    }
    int CountActivities() {
        CActivityList list(db.get());
        EXPECT_GE(list.AllRecords(), 0);
        return list.GetRecordCount(0);
    }
    CVaultId AddContact(const char* company) { return AddContactRecord(*db, company); }
    std::vector<CVaultLogEntry> LogEntries() { return ReadLogEntries(*db); }
    std::vector<int> CodesFor(const CVaultId& id, size_t from = 0) { return LogCodesFor(*db, id, from); }

    AdminHost host;
    std::unique_ptr<CDalDatabase> db;
};

}  // namespace strata_test
