#pragma once
// The real driver under the database object for strata tests: dbfkeep loaded
// as a plug-in and bound by ordinal, a database created or opened in the
// test's folder with strata's own host object, and the driver's definition
// edit bracketed the way the database object brackets it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "strata/strata.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"

namespace strata_test {

// The database object over a driver database the test made and keeps.
class DriverDatabase : public CDalDatabase {
public:
    explicit DriverDatabase(CVaultDatabase* driver) : CDalDatabase(driver) {}
};

class RealDriverTest : public testkit::TempDirTest {
protected:
    using NewDbFn = int (*)(CVaultDatabase**, CVaultHost*);
    using DeleteDbFn = int (*)(CVaultDatabase*);

    void SetUp() override {
        CDalObject::s_lastStatus = 0;
        module = LoadLibraryA(testkit::BinaryPath("dbfkeep.so").c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
        newDb = reinterpret_cast<NewDbFn>(GetProcAddress(module, MAKEINTRESOURCEA(30)));
        deleteDb = reinterpret_cast<DeleteDbFn>(GetProcAddress(module, MAKEINTRESOURCEA(40)));
        ASSERT_NE(newDb, nullptr);
        ASSERT_NE(deleteDb, nullptr);
        // The driver's own messages stay silent; statuses are what the tests read.
        host.m_nFlags = VAULT_HOST_NO_MESSAGES | VAULT_HOST_NO_DRIVER_MESSAGES;
    }
    void TearDown() override {
        Close();
        if (module) FreeLibrary(module);
    }

    CBedrockPath Path() const { return CBedrockPath(File("contacts.ddf").c_str()); }

    int Bind() {
        driver = nullptr;
        int status = newDb(&driver, &host);
        if (status != 0) return status;
        db = std::make_unique<DriverDatabase>(driver);
        host.SetDatabase(db.get());
        return 0;
    }
    // A new database: the driver calls the host, which gives it the defaults.
    int Create() {
        if (int status = Bind(); status != 0) return status;
        return driver->Create(Path());
    }
    int Open() {
        if (int status = Bind(); status != 0) return status;
        return driver->Open(Path());
    }
    void Close() {
        if (!driver) return;
        db->FreeDefinitions();
        driver->Close();
        host.SetDatabase(nullptr);
        db.reset();
        deleteDb(driver);
        driver = nullptr;
    }
    int Reopen() {
        Close();
        return Open();
    }

    // The definition edit: the exclusive hold, the driver's edit and the
    // table definitions' side of it.
    int BeginEdit() {
        if (int status = driver->BeginTransaction(); status != 0) return status;
        if (int status = driver->LockExclusive(); status != 0) return status;
        if (int status = driver->BeginDefinitionEdit(); status != 0) return status;
        db->BeginTableDefEdits();
        return 0;
    }
    int EndEdit(BOOL commit) {
        const BOOL ended = db->EndTableDefEdits(commit);
        int status = ended ? driver->EndDefinitionEdit(commit) : -1;
        driver->UnlockExclusive();
        driver->EndTransaction();
        return status;
    }

    CDalTableDef* Table(int code) const { return db->GetTableDef(code); }
    CDalStdFieldDef* Field(int code, int32_t id) const {
        return dynamic_cast<CDalStdFieldDef*>(Table(code)->GetFieldDef(id));
    }

    HMODULE module = nullptr;
    NewDbFn newDb = nullptr;
    DeleteDbFn deleteDb = nullptr;
    CDalCallback host;
    CVaultDatabase* driver = nullptr;
    std::unique_ptr<DriverDatabase> db;
};

}  // namespace strata_test
