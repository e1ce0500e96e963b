// The plug-in as its client sees it: loaded with LoadLibrary, its entry points
// bound by ordinal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "driver/entry_points.h"
#include "outside/vault/vault_host.h"
#include "outside/vault/vault_interfaces.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/win32.h"
#include "xbase/data_file.h"
#include "xbase/engine.h"

namespace {

// Each test gets a fresh load of the module in SetUp and a free in TearDown, so function pointers
// and database objects from the plug-in must not outlive the test body.
class Plugin : public testkit::TempDirTest {
protected:
    void SetUp() override {
        module = LoadLibraryA(testkit::BinaryPath("dbfkeep.so").c_str());
        ASSERT_NE(module, nullptr) << GetLastError();
    }
    void TearDown() override {
        // TearDown also runs after a fatal failure in SetUp, so module may still be null here.
        if (module) FreeLibrary(module);
    }
    // MAKEINTRESOURCEA packs the ordinal into the name pointer, which makes GetProcAddress look up
    // by number. The cast is unchecked: F must match the real signature behind that ordinal, and
    // an ordinal that is not exported yields a null pointer that the caller would then call.
    template <typename F>
    F Bind(WORD ordinal) {
        return reinterpret_cast<F>(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)));
    }
    HMODULE module = nullptr;
};

TEST_F(Plugin, ExportTableCarriesTheNineOrdinals) {
    const struct {
        WORD ordinal;
        const char* name;
    } exports[] = {{10, "GetCapacity"}, {15, "GetVaultVersion"},   {20, "GetOpenInfo"},
                   {25, "CanOpenDB"},   {30, "NewVaultContactDB"}, {40, "DeleteVaultContactDB"},
                   {60, "RemoveDB"},    {70, "RenameDB"},          {80, "CopyDB"}};
    for (const auto& e : exports) {
        FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal));
        // Needed besides the name comparison below, which would also hold if both lookups returned
        // null.
        EXPECT_NE(byOrdinal, nullptr) << e.ordinal;
        EXPECT_EQ(GetProcAddress(module, e.name), byOrdinal) << e.name;
    }
    for (WORD absent : {0, 1, 11, 16, 50, 81}) {
        EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(absent)), nullptr) << absent;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    }
}

TEST_F(Plugin, DescribesItself) {
    EXPECT_EQ(Bind<PFN_DBF_GET_VAULT_VERSION>(15)(), 59);
    int a = 0, b = 0;
    EXPECT_EQ(Bind<PFN_DBF_GET_CAPACITY>(10)(&a, &b), 0);
    EXPECT_EQ(a, 50000);
    EXPECT_EQ(b, 1000);
    CString extension, description;
    EXPECT_EQ(Bind<PFN_DBF_GET_OPEN_INFO>(20)(&extension, &description), 0);
    EXPECT_STREQ(extension, "dbf");
    EXPECT_STREQ(description, "Zel 3.0 Database");
    char text[64] = {};
    // LoadStringA returns the length without the terminator: "Zel 3.0 Database" has 16 characters.
    EXPECT_EQ(LoadStringA(module, 16057, text, sizeof text), 16);
    EXPECT_STREQ(text, "Zel 3.0 Database");
}

TEST_F(Plugin, WorksOnAFileSet) {
    const std::string base = File("zel");
    {
        // The inner scope ends the engine before the plug-in opens the same file.
        xbase::Engine engine;
        auto file = xbase::DataFile::Create(engine, base + ".dbf",
                                            {{"UNIQUE_ID", 'C', 12, 0}, {"CTIME", 'C', 6, 0}, {"ETIME", 'C', 6, 0}});
        ASSERT_NE(file, nullptr);
        file->Close();
    }
    const CBedrockPath path(base.c_str());
    // The path has no extension, and at this point the .dbf is the set's one file.
    EXPECT_EQ(Bind<PFN_DBF_CAN_OPEN_DB>(25)(path), 1);
    EXPECT_EQ(Bind<PFN_DBF_CAN_OPEN_DB>(25)(CBedrockPath(File("none").c_str())), 0);

    for (const char* ext : {".ddf", ".blb", ".tdb", ".tdx", ".mdx", ".adb", ".adx", ".hdb", ".hdx", ".edb", ".edx",
                            ".gdb", ".gdx", ".rel", ".rex"}) {
        // The companions hold just their own extension as text, so the calls below must treat them
        // as plain files.
        testkit::WriteFileBytes(base + ext, ext);
    }
    const CBedrockPath copy(File("copy").c_str()), moved(File("moved").c_str());
    // The order matters: the copy is renamed to "moved", so renaming the original there meets an
    // existing set and gives -80. Removing "moved" succeeds once, then gives -50 because nothing
    // is left.
    EXPECT_EQ(Bind<PFN_DBF_COPY_DB>(80)(path, copy), 0);
    EXPECT_EQ(Bind<PFN_DBF_RENAME_DB>(70)(copy, moved), 0);
    EXPECT_EQ(Bind<PFN_DBF_RENAME_DB>(70)(path, moved), -80);
    EXPECT_EQ(Bind<PFN_DBF_REMOVE_DB>(60)(moved), 0);
    EXPECT_FALSE(std::filesystem::exists(File("moved.ddf")));
    EXPECT_EQ(Bind<PFN_DBF_REMOVE_DB>(60)(moved), -50);

    struct Host : CVaultHost {
        int InitializeNewDatabase() override { return 1; }
        int OnDatabaseOpened() override { return 1; }
    } host;
    // host is declared before db is created and db is deleted inside this scope, so the host
    // outlives the database that points to it.
    CVaultDatabase* db = nullptr;
    ASSERT_EQ(Bind<PFN_DBF_NEW_VAULT_CONTACT_DB>(30)(&db, &host), 0);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->GetHost(), &host);
    EXPECT_EQ(Bind<PFN_DBF_DELETE_VAULT_CONTACT_DB>(40)(db), 0);
    EXPECT_EQ(Bind<PFN_DBF_DELETE_VAULT_CONTACT_DB>(40)(nullptr), 0);
}

}  // namespace
