/*
 * Progress callbacks turn into lines of text in the host, while two settable fields decide what
 * the callbacks answer. The fixture creates a new database file for a test, switches its log on
 * inside a definition edit, and then empties the recorded calls so that a test sees just its own.
 * Reopen closes and opens the same file again and clears the record in the same way.
 */
#pragma once
// A database of the real driver with an administrator logged in and the
// transaction log on (strata's activity fixture), under a host that also
// records the progress calls that reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dal_activity_test_support.h"
#include "exchange/progress_scope.h"

namespace exchange_test {

class ProgressHost : public strata_test::AdminHost {
public:
    int StartProgress(int low, int high, const char* text, int value, int flag, int) override {
        calls.push_back("start " + std::to_string(low) + " " + std::to_string(high) + " '" + text + "' " +
                        std::to_string(value) + " " + std::to_string(flag) + flags());
        return refuseStart;
    }
    // A positive cancelAtStep counts down: with 3, the first two steps answer 0 and the third
    // answers 1. The counter then rests at 0, so later steps answer 0 again.
    int StepProgress(int position, const char* text) override {
        calls.push_back("step " + std::to_string(position) + " '" + text + "'" + flags());
        return cancelAtStep > 0 && --cancelAtStep == 0 ? 1 : 0;
    }
    int EndProgress() override {
        calls.push_back("end" + flags());
        return 0;
    }
    // Each call notes whether the host's own display was off at the time.
    std::string flags() const { return (m_nFlags & VAULT_HOST_NO_PROGRESS) ? " (off)" : ""; }

    std::vector<std::string> calls;
    int refuseStart = 0;
    int cancelAtStep = 0;
};

class ExchangeDbTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        ResetCancel();
        BedrockSetPasswordHashCost(1, 8);
        db = std::make_unique<CDalDatabase>(Driver(), &host);
        ASSERT_EQ(db->Create(Path(), "Admin", "pw", nullptr), 0);
        ASSERT_EQ(db->BeginDefinitionEdit(), 0);
        ASSERT_EQ(db->SetTransactionLogOn(1), 0);
        ASSERT_EQ(db->EndDefinitionEdit(TRUE), 0);
        host.calls.clear();
        CDalObject::s_lastStatus = 0;
    }
    void TearDown() override {
        if (db) (void)db->Close();
        db.reset();
        ResetCancel();
        (void)BedrockScriptProgressCancel(0);
    }
    static CDalDriver Driver() { return CDalDriver(CBedrockPath(testkit::BinaryPath("dbfkeep.so").c_str())); }
    CBedrockPath Path() { return CBedrockPath(File("contacts.dbf").c_str()); }
    // The old object must be closed first, because the new one is constructed before the
    // assignment destroys the old.
    void Reopen() {
        ASSERT_EQ(db->Close(), 0);
        db = std::make_unique<CDalDatabase>(Driver(), &host);
        ASSERT_EQ(db->Open(Path(), "Admin", "pw", nullptr), 0);
        host.calls.clear();
    }
    CDalUser* Admin() { return db->GetUsers()->GetUser("Admin"); }
    CVaultId AddContact(const char* company) { return strata_test::AddContactRecord(*db, company); }

    // Declared before db, which holds its address, so that it is destroyed after it.
    ProgressHost host;
    std::unique_ptr<CDalDatabase> db;
};

}  // namespace exchange_test
