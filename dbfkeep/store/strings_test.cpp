#include "store/strings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "mfc/resource.h"
#include "store/resource.h"

namespace {

BOOL KeepHandle(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) SetDbfModuleHandle(instance);
    if (reason == DLL_PROCESS_DETACH) SetDbfModuleHandle(nullptr);
    return TRUE;
}

TEST(StringTable, IdsAreTheDriversAndUnique) {
    std::set<UINT> ids;
    UINT previous = 0;
    for (const Win32StringEntry& e : g_dbfStringTable) {
        EXPECT_GE(e.id, 16001u);
        EXPECT_LE(e.id, 16064u);
        EXPECT_GT(e.id, previous);
        previous = e.id;
        ASSERT_NE(e.text, nullptr);
        EXPECT_GT(std::string(e.text).size(), 0u);
        ids.insert(e.id);
    }
    EXPECT_EQ(ids.size(), DBF_STRING_COUNT);
}

TEST(StringTable, ExactTexts) {
    struct Row {
        UINT id;
        const char* text;
    } rows[] = {
        {16001, "Starting sort"},
        {16004, "Creating database"},
        {16027, "User defined field #%d"},
        {16033, "'%s' is an invalid 8.3 file system name"},
        {16034, "This full path of '%s' exceeds %d characters."},
        {16036,
         "An error occurred while opening this database.  It may be damaged, or missing a component.  Do you "
         "want to try to restore the database?"},
        {16037, "Can't Remove open '%s' Database "},
        {16038, "Can't Remove open '%s' Database "},
        {16039, "Cannot copy '%s': Source and destination are the same"},
        {16047, "Database has unsupported language. Do you want to convert in user default language?"},
        {16050, "Searching Notes/History Database"},
        {16057, "Zel 3.0 Database"},
        {16060, "This record has been deleted from the database. Your current view will update to reflect the change."},
        {16061,
         "This record has changed since you last viewed it.  Your current view will update to reflect the "
         "change."},
        {16063, "Record cannot be deleted.  A note or activity is locked."},
        {16064, "The list of users could not be recovered.  The first user to log in becomes the database's user."},
    };
    for (const Row& r : rows) EXPECT_STREQ(FindDbfString(r.id), r.text) << r.id;
    EXPECT_EQ(FindDbfString(16000), nullptr);
    EXPECT_EQ(FindDbfString(16065), nullptr);
}

// Texts come from the driver's module, never from the program's own resources,
// and the framework's resource module is put back afterwards.
TEST(StringTable, LoadedInsideAResourceScope) {
    static const Win32StringEntry programStrings[] = {{16057, "the host's own text"}};
    static const Win32PluginExports program = {WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, programStrings, 1, nullptr};
    static const Win32PluginExports driver = {
        WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &KeepHandle};
    const HMODULE host = win32::RegisterStaticModule(&program);
    const HMODULE module = win32::RegisterStaticModule(&driver);
    ASSERT_NE(host, nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(DbfModuleHandle(), module);

    AfxSetResourceHandle(host);
    EXPECT_STREQ(DbfLoadString(16057), "Zel 3.0 Database");
    EXPECT_STREQ(DbfLoadString(16062), "Repairing database");
    EXPECT_EQ(AfxGetResourceHandle(), host);
    {
        CDbfResourceScope scope;
        EXPECT_EQ(AfxGetResourceHandle(), module);
    }
    EXPECT_EQ(AfxGetResourceHandle(), host);
    EXPECT_STREQ(DbfLoadString(16035), "");  // an id the table does not hold
    AfxSetResourceHandle(nullptr);
    FreeLibrary(module);
    FreeLibrary(host);
    EXPECT_EQ(DbfModuleHandle(), nullptr);
}

}  // namespace
