#pragma once
// A database of the real driver made through the database object (so it is
// open, with its definitions and change log), with the transaction log on,
// for the record and list tests; and readers of what reached the log.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "strata/strata.h"
#include "strata_test_support.h"
#include "testkit/binary_path.h"
#include "testkit/child_process.h"
#include "testkit/temp_dir.h"

namespace strata_test {

// A contact with the company written and saved through a record; its id.
inline CVaultId AddContactRecord(CDalDatabase& database, const char* company) {
    CDalTableRecord record(&database, KIND_CONTACT);
    EXPECT_EQ(record.Init(), 0);
    EXPECT_EQ(record.Edit(), 0);
    EXPECT_EQ(record.SetField(FLD_CONTACT_COMPANY, company), 0);
    EXPECT_EQ(record.SetField(FLD_ACCESS, ACCESS_PUBLIC), 0);
    EXPECT_EQ(record.EndEdit(TRUE), 0);
    return record.GetRecordIdValue();
}

// Every entry of the database's transaction log, oldest first.
inline std::vector<CVaultLogEntry> ReadLogEntries(CDalDatabase& database) {
    std::vector<CVaultLogEntry> out;
    CVaultTransactionLog* log = nullptr;
    if (database.GetVaultDatabase()->GetTransactionLog(&log) != 0 || !log) return out;
    (void)log->EnumerateEntries(
        &out,
        [](void* context, const CVaultLogEntry& entry) {
            static_cast<std::vector<CVaultLogEntry>*>(context)->push_back(entry);
            return 1;
        },
        0);
    return out;
}

// The codes logged about one record, from entry `from` on.
inline std::vector<int> LogCodesFor(CDalDatabase& database, const CVaultId& id, size_t from = 0) {
    std::vector<int> codes;
    const auto entries = ReadLogEntries(database);
    for (size_t i = from; i < entries.size(); ++i)
        if (entries[i].GetRecordId() == id) codes.push_back(entries[i].GetCode());
    return codes;
}

class RecordDatabaseTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        host.m_nFlags = 0;
        db = std::make_unique<CDalDatabase>(CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())), &host);
        ASSERT_EQ(db->Create(Path(), "", "", nullptr), 0);
        ASSERT_EQ(db->BeginDefinitionEdit(), 0);
        ASSERT_EQ(db->SetTransactionLogOn(1), 0);
        ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
        CDalObject::s_lastStatus = 0;
    }
    void TearDown() override {
        if (db) db->Close();
        db.reset();
    }
    CBedrockPath Path() { return CBedrockPath(File("contacts.dbf").c_str()); }
    std::unique_ptr<testkit::ChildProcess> Child() {
        auto child = std::make_unique<testkit::ChildProcess>(testkit::BinaryPath("strata_child"));
        EXPECT_EQ(child->Send("open " + File("contacts.dbf")), "0");
        return child;
    }

    // Every entry of the driver's transaction log, oldest first.
    std::vector<CVaultLogEntry> LogEntries() { return ReadLogEntries(*db); }
    // A contact with the company written and saved; its id.
    CVaultId AddContact(const char* company) { return AddContactRecord(*db, company); }

    RecordingHost host;
    std::unique_ptr<CDalDatabase> db;
};

}  // namespace strata_test
