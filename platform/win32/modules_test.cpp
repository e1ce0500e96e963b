// Module loading: names and ordinals through the export table, string tables,
// DllMain and counts.
#include <gtest/gtest.h>

#include <string>

#include "testkit/binary_path.h"
#include "win32/locale.h"
#include "win32/plugin_exports.h"
#include "win32/win32.h"

namespace {

TEST(Win32Modules, LoadsBindsByOrdinalAndNameAndFrees) {
    HMODULE m = LoadLibrary(testkit::BinaryPath("win32_test_plugin.so").c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    auto version = reinterpret_cast<int (*)()>(GetProcAddress(m, MAKEINTRESOURCE(15)));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version(), 59);
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(m, "GetVaultVersion")), version);
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(m, "Zel3.0"))(), 59);  // a name no C symbol could have
    auto capacity = reinterpret_cast<int (*)(int*, int*)>(GetProcAddress(m, MAKEINTRESOURCE(10)));
    ASSERT_NE(capacity, nullptr);
    int a = 0, b = 0;
    EXPECT_EQ(capacity(&a, &b), 0);
    EXPECT_EQ(a, 50000);
    EXPECT_EQ(b, 1000);
    // Only the table counts: no other ordinal, and no C symbol outside it.
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(11)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(m, "Win32PluginExportTable"), nullptr);
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(0)), nullptr);

    // DllMain ran once with the handle and loaded a text through it; the plug-in's
    // own copy of the layer reads its table from the handle too.
    auto attaches = reinterpret_cast<int (*)()>(GetProcAddress(m, "Attaches"));
    auto at_attach = reinterpret_cast<const char* (*)()>(GetProcAddress(m, MAKEINTRESOURCE(90)));
    auto own_text = reinterpret_cast<int (*)(unsigned, char*, int)>(GetProcAddress(m, "LoadOwnText"));
    EXPECT_EQ(attaches(), 1);
    EXPECT_STREQ(at_attach(), "Zel 3.0 Database");
    char buf[64];
    EXPECT_EQ(own_text(16001, buf, sizeof buf), 13);
    EXPECT_STREQ(buf, "Caf\xe9 \xc5ngstr\xf6m");

    // The loader reads the same table by id; short buffers cut the text.
    EXPECT_EQ(LoadString(m, 16057, buf, sizeof buf), 16);
    EXPECT_STREQ(buf, "Zel 3.0 Database");
    EXPECT_EQ(LoadString(m, 16057, buf, 4), 3);
    EXPECT_STREQ(buf, "Zel");
    EXPECT_EQ(LoadString(m, 99, buf, sizeof buf), 0);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);

    // A second load, by its bare name beside the program, is the same module.
    HMODULE again = LoadLibrary("win32_test_plugin.so");
    EXPECT_EQ(again, m);
    EXPECT_EQ(attaches(), 1);
    EXPECT_TRUE(FreeLibrary(again));
    EXPECT_EQ(version(), 59);  // still loaded
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(m, "GetVaultVersion"), nullptr);
}

TEST(Win32Modules, MissingLibrariesFailWith126) {
    EXPECT_EQ(LoadLibrary(testkit::BinaryPath("no_such_plugin.so").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibrary("no_such_plugin.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

int Seven() { return 7; }
int g_static_attach = 0;
BOOL StaticMain(HINSTANCE, DWORD reason, LPVOID) {
    g_static_attach += reason == DLL_PROCESS_ATTACH ? 1 : reason == DLL_PROCESS_DETACH ? -1 : 0;
    return TRUE;
}
const Win32ExportEntry kStaticExports[] = {{3, "Seven", WIN32_EXPORT_PROC(Seven)}};
const Win32StringEntry kStaticStrings[] = {{1, "one"}};
const Win32PluginExports kStaticTable = {
    WIN32_PLUGIN_EXPORTS_VERSION, kStaticExports, 1, kStaticStrings, 1, StaticMain};

TEST(Win32Modules, AStaticallyLinkedTableGetsAModuleHandle) {
    HMODULE m = win32::RegisterStaticModule(&kStaticTable);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(g_static_attach, 1);
    EXPECT_EQ(win32::RegisterStaticModule(&kStaticTable), m);
    EXPECT_EQ(reinterpret_cast<int (*)()>(GetProcAddress(m, MAKEINTRESOURCE(3)))(), 7);
    char buf[8];
    EXPECT_EQ(LoadString(m, 1, buf, sizeof buf), 3);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(g_static_attach, 1);
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_EQ(g_static_attach, 0);
}

const Win32ExportEntry kUpperExports[] = {{0, "ZELADD", WIN32_EXPORT_PROC(Seven)}};
const Win32PluginExports kExactTable = {WIN32_PLUGIN_EXPORTS_VERSION, kUpperExports, 1, nullptr, 0, nullptr};
const Win32PluginExports kAnyCaseTable = {
    WIN32_PLUGIN_EXPORTS_VERSION | WIN32_PLUGIN_NAMES_ANY_CASE, kUpperExports, 1, nullptr, 0, nullptr};

TEST(Win32Modules, NamesAreFoundWithoutRegardToCaseOnlyWhereTheTableSaysSo) {
    HMODULE exact = win32::RegisterStaticModule(&kExactTable);
    HMODULE any = win32::RegisterStaticModule(&kAnyCaseTable);
    ASSERT_NE(exact, nullptr);
    ASSERT_NE(any, nullptr);
    for (const char* name : {"ZELADD", "zelAdd", "zeladd"}) {
        const bool upper = std::string(name) == "ZELADD";
        EXPECT_EQ(GetProcAddress(exact, name) != nullptr, upper) << name;
        EXPECT_NE(GetProcAddress(any, name), nullptr) << name;
    }
    EXPECT_EQ(GetProcAddress(any, "zelAdds"), nullptr);
    EXPECT_TRUE(FreeLibrary(exact));
    EXPECT_TRUE(FreeLibrary(any));
}

TEST(Win32Modules, DataResourcesAreFoundByTypeNameAndLanguage) {
    win32::SetUserDefaultLCID(0x0409);
    HMODULE m = LoadLibrary(testkit::BinaryPath("win32_test_plugin.so").c_str());
    ASSERT_NE(m, nullptr) << GetLastError();
    auto text = [&](WORD id, WORD language) -> std::string {
        HRSRC r = FindResourceExA(m, RT_RCDATA, MAKEINTRESOURCE(id), language);
        if (!r) return "error " + std::to_string(GetLastError());
        HGLOBAL g = LoadResource(m, r);
        const char* bytes = static_cast<const char*>(LockResource(g));
        return std::string(bytes, SizeofResource(m, r) - 1);
    };
    struct Case {
        WORD id;
        WORD language;
        std::string expected;
    };
    const Case cases[] = {
        {5, 0, "english"},                             // language 0: the user's default language
        {5, 0x041D, "svenska"},                        // an exact language
        {5, 0x0407, "error 1814"}, {6, 0, "neutral"},  // language 0 falls back to the neutral entry
        {7, 0, "error 1814"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.id, c.language), c.expected) << c.id << " " << c.language;
    win32::SetUserDefaultLCID(0x041D);
    EXPECT_EQ(text(5, 0), "svenska");
    win32::SetUserDefaultLCID(0);
    EXPECT_EQ(FindResourceExA(m, RT_VERSION, MAKEINTRESOURCE(1), 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(m));
}

TEST(Win32CodePages, WideTextBecomesWindows1252) {
    const WCHAR wide[] = u"Caf\u00e9 \u20ac \u4e2d";
    char out[16] = {};
    BOOL defaulted = FALSE;
    // Counting first, then converting with the NUL.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 9);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, sizeof out, nullptr, &defaulted), 9);
    EXPECT_EQ(std::string(out), "Caf\xe9 \x80 ?");
    EXPECT_TRUE(defaulted);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 4, out, sizeof out, nullptr, &defaulted), 4);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(WideCharToMultiByte(65001, 0, wide, -1, out, sizeof out, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// Every byte comes back unchanged through UTF-16, the undefined five included.
TEST(Win32CodePages, EveryWindows1252ByteRoundTripsThroughWideText) {
    char bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
    WCHAR wide[256] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes + 1, 255, nullptr, 0), 255);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, bytes + 1, 255, wide, 255), 255);
    EXPECT_EQ(wide[0x80 - 1], 0x20AC);
    EXPECT_EQ(wide[0x81 - 1], 0x0081);
    EXPECT_EQ(wide[0x9F - 1], 0x0178);
    EXPECT_EQ(wide[0xE9 - 1], 0x00E9);
    char back[256] = {};
    BOOL defaulted = TRUE;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, 255, back, 255, nullptr, &defaulted), 255);
    EXPECT_FALSE(defaulted);
    EXPECT_EQ(std::string(back, 255), std::string(bytes + 1, 255));
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(wide[3], 0);
}

}  // namespace
