#pragma once
// Test pieces shared by the tests of the whole driver: the driver's string table
// registered as a module for each test, a database made on disk, and records
// appended through an open table's engine handle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "standin/standin_host.h"
#include "store/strings.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "xbase/data_file.h"

namespace driver_test {

// A fresh folder per test, with the driver's strings loadable through its module.
class DriverModuleTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        static const Win32PluginExports table = {
            WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
        module_ = win32::RegisterStaticModule(&table);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }

    HMODULE module_ = nullptr;
};

// A new database at the path, closed again.
inline void MakeDatabaseAt(const std::string& base) {
    standin::StandinHost host;
    CDbfDatabase db(&host);
    ASSERT_EQ(db.Create(CBedrockPath(base.c_str())), DAL_OK);
    ASSERT_EQ(db.Close(), DAL_OK);
}

// Appends one record to an open table through its engine handle (its index
// follows), marked deleted when asked; its record number. `values` holds
// (engine field name, text) pairs.
template <class Values>
int32_t AppendRecord(CDbfDatabase& db, int table, const Values& values, bool deleted = false) {
    xbase::DataFile* data = db.GetDataSlot(table)->get();
    EXPECT_NE(data, nullptr);
    if (!data) return 0;
    xbase::RecordImage image = data->NewImage();
    xbase::ScopedImage scope(*data, image);
    data->AppendStart();
    data->Blank();
    for (const auto& [name, text] : values) {
        const xbase::Field* field = data->FieldByName(name);
        EXPECT_NE(field, nullptr) << name;
        if (field) data->AssignText(*field, text);
    }
    if (deleted) data->Delete();
    EXPECT_EQ(data->Append(), 0);
    return data->RecordNumber();
}

}  // namespace driver_test
