// The settings store: numbers and texts of a key below the current user, read
// afresh on every call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "outside/bedrock/bedrock.h"
#include "testkit/temp_dir.h"
#include "win32/registry.h"

namespace {

// Writes values into a registry key and reads them back through one settings object that was made
// before the key existed. The fixture points an environment variable at a file of the temporary
// directory before each test and removes it afterwards. Set creates or opens the key and stores
// raw bytes, and SetText builds on it for strings. Since writes and reads alternate on the same
// object, a value cached by the object would fail the test.
class BedrockSettings : public testkit::TempDirTest {
protected:
    void SetUp() override { setenv("COMPANION_SESSION", File("session").c_str(), 1); }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }
    static void Set(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Test\\Settings", &key), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    static void SetText(const char* name, const std::string& text) {
        // The size counts the terminating zero, which belongs to the data of a REG_SZ value.
        Set(name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
    }
};

TEST_F(BedrockSettings, NumbersAndTextsWithTheirDefaults) {
    CBedrockSettings settings("Software\\Test\\Settings", 0);
    EXPECT_EQ(settings.GetInt("Count", 5, 1), 5) << "no key yet";
    DWORD n = 0xFFFFFFFF;
    Set("Count", REG_DWORD, &n, 4);
    SetText("Text", "C:\\trace.log");
    const struct {
        const char* text;
        int value;
    } numbers[] = {{"42", 42}, {"-7", -7}, {"", 9}, {"12x", 9}, {"x", 9}};
    EXPECT_EQ(settings.GetInt("count", 5, 1), -1) << "read afresh, the name without regard to case";
    for (const auto& c : numbers) {
        SetText("Number", c.text);
        EXPECT_EQ(settings.GetInt("Number", 9, 1), c.value) << c.text;
    }
    CString value("old");
    EXPECT_EQ(settings.GetString("Text", CString("d"), value, 0, 1), 12);
    EXPECT_EQ(value, "C:\\trace.log");
    EXPECT_EQ(settings.GetString("Count", CString("dflt"), value, 0, 1), 4) << "a number is not a text";
    EXPECT_EQ(value, "dflt");
    EXPECT_EQ(settings.GetString("Missing", CString(""), value, 0, 1), 0);
    EXPECT_EQ(value, "");
}

}  // namespace
