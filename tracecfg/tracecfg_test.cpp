// The diagnostics reader as the host binds it: gated reads, defaults before
// initialisation, re-initialisation and termination, the key names.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "mfc/cstring.h"
#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "win32/plugin_exports.h"
#include "win32/registry.h"

namespace {

using GetIntProc = int (*)(const char*, int);
using GetStringProc = int (*)(const char*, const CString&, CString&, int);
using InitializeProc = int (*)(const CString&);
using TerminateProc = int (*)();

constexpr const char* kBase = "Software\\Valcrest\\Zel";
constexpr const char* kKey = "Software\\Valcrest\\Zel\\Diagnostics";

class Tracecfg : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        module = LoadLibrary(testkit::BinaryPath("tracecfg.so").c_str());
        ASSERT_NE(module, nullptr);
        getInt = reinterpret_cast<GetIntProc>(GetProcAddress(module, "GetInt"));
        getString = reinterpret_cast<GetStringProc>(GetProcAddress(module, "GetString"));
        initialize = reinterpret_cast<InitializeProc>(GetProcAddress(module, MAKEINTRESOURCE(3)));
        terminate = reinterpret_cast<TerminateProc>(GetProcAddress(module, MAKEINTRESOURCE(4)));
        ASSERT_TRUE(getInt && getString && initialize && terminate);
    }
    void TearDown() override {
        if (module) (void)FreeLibrary(module);  // the test's last use of it
        unsetenv("COMPANION_SESSION");
    }

    void SetNumber(const char* name, DWORD value) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    void SetText(const char* name, const std::string& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, kKey, &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1)),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    HMODULE module = nullptr;
    GetIntProc getInt = nullptr;
    GetStringProc getString = nullptr;
    InitializeProc initialize = nullptr;
    TerminateProc terminate = nullptr;
};

TEST_F(Tracecfg, BeforeInitialisationEveryReadAnswersItsDefault) {
    SetNumber("DiagnosticsOn", 1);
    SetNumber("IdleTimer", 30);
    SetText("TraceOutputFile", "C:\\trace.log");
    EXPECT_EQ(getInt("IdleTimer", 7), 7);
    CString value("stale");
    EXPECT_EQ(getString("TraceOutputFile", CString("none.log"), value, 0), 8);
    EXPECT_EQ(value, "none.log");
}

TEST_F(Tracecfg, TheMasterSwitchGatesEveryReadAndIsReadAgainEachTime) {
    SetNumber("TraceWPDriver", 1);
    SetText("TraceOutputFile", "C:\\trace.log");
    ASSERT_EQ(initialize(CString(kBase)), 1);

    // Absent, then 0: the defaults, whatever the store holds.
    EXPECT_EQ(getInt("TraceWPDriver", 0), 0);
    SetNumber("DiagnosticsOn", 0);
    EXPECT_EQ(getInt("TraceWPDriver", 0), 0);
    CString value;
    EXPECT_EQ(getString("TraceOutputFile", CString("x"), value, 0), 1);
    EXPECT_EQ(value, "x");

    SetNumber("DiagnosticsOn", 1);
    EXPECT_EQ(getInt("TraceWPDriver", 0), 1);
    EXPECT_EQ(getInt("LogTransactions", 5), 5) << "a missing value still answers the default";
    EXPECT_EQ(getString("TraceOutputFile", CString("x"), value, 0), 12);
    EXPECT_EQ(value, "C:\\trace.log");
    EXPECT_EQ(getString("Missing", CString("dflt"), value, 0), 4);
    EXPECT_EQ(value, "dflt");

    SetNumber("DiagnosticsOn", 0);
    EXPECT_EQ(getInt("TraceWPDriver", 0), 0);
    EXPECT_EQ(terminate(), 1);
}

TEST_F(Tracecfg, TheStoreLivesUnderTheHostsBasePath) {
    SetNumber("DiagnosticsOn", 1);
    SetNumber("IdleTimer", 30);
    ASSERT_EQ(initialize(CString("Software\\Other")), 1);
    EXPECT_EQ(getInt("IdleTimer", 7), 7);
    ASSERT_EQ(initialize(CString(kBase)), 1) << "a second initialisation replaces the first store";
    EXPECT_EQ(getInt("IdleTimer", 7), 30);
    EXPECT_EQ(terminate(), 1);
}

TEST_F(Tracecfg, TerminateTwiceAnswersOneAndLeavesTheDefaults) {
    SetNumber("DiagnosticsOn", 1);
    SetNumber("IdleTimer", 30);
    ASSERT_EQ(initialize(CString(kBase)), 1);
    EXPECT_EQ(getInt("IdleTimer", 7), 30);
    EXPECT_EQ(terminate(), 1);
    EXPECT_EQ(terminate(), 1);
    EXPECT_EQ(getInt("IdleTimer", 7), 7);
    ASSERT_EQ(initialize(CString(kBase)), 1) << "the library starts again after a terminate";
    EXPECT_EQ(getInt("IdleTimer", 7), 30);
    // Left initialised on purpose: unloading terminates (the address sanitizer
    // build reports the store if it does not).
}

TEST_F(Tracecfg, KeyNamesAreExportedByNameAndOrdinal) {
    const struct {
        WORD ordinal;
        const char* name;
        const char* text;
    } cases[] = {
        {5, "g_pAddSeedDataKey", "AddSeedData"},      {6, "g_pIdleTimer", "IdleTimer"},
        {7, "g_pLogTransactions", "LogTransactions"}, {8, "g_pMaintenanceSave", "MaintenanceSave"},
        {9, "g_pTraceOutputFile", "TraceOutputFile"}, {10, "g_pTraceWPDriver", "TraceWPDriver"},
    };
    for (const auto& c : cases) {
        FARPROC byName = GetProcAddress(module, c.name);
        ASSERT_NE(byName, nullptr) << c.name;
        EXPECT_EQ(byName, GetProcAddress(module, MAKEINTRESOURCE(c.ordinal))) << c.name;
        const char* const* pointer = reinterpret_cast<const char* const*>(reinterpret_cast<void*>(byName));
        EXPECT_STREQ(*pointer, c.text);
    }
}

TEST_F(Tracecfg, OnlyTheExportTableIsVisibleToTheLinker) {
    // The host's own GetInt and GetString must not be bound to ours.
    void* handle = dlopen(testkit::BinaryPath("tracecfg.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_EQ(dlsym(handle, "GetInt"), nullptr);
    EXPECT_EQ(dlsym(handle, "GetString"), nullptr);
    EXPECT_EQ(dlsym(handle, "g_pIdleTimer"), nullptr);
    EXPECT_NE(dlsym(handle, WIN32_PLUGIN_EXPORTS_SYMBOL), nullptr);
    dlclose(handle);
}

}  // namespace
