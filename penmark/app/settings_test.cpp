/*
 * Tests how the application reads and writes its settings: units, dialect, window position,
 * spelling folders, fonts and the command line switch. The settings cases run against a session
 * folder named by COMPANION_SESSION, so stored values stay out of other tests. Values that
 * start-up must see are written before Start() builds the application and reads its settings.
 * Others are written afterwards, to show that the getters look at the store again.
 */
#include <cstring>
#include <filesystem>

#include "outside/veneer/veneer.h"
#include "outside/weft/weft.h"
#include "test_penmark_app.h"
#include "win32/profile.h"
#include "win32/registry.h"
#include "win32/session.h"

namespace {

using PenmarkSettings = penmark_app_test::AppTest;

// The value as the registry store holds it, under the framework profile's key.
std::string ProfileText(const char* section, const char* entry) {
    std::string path = std::string("Software\\Valcrest\\Zel Word Processor\\") + section;
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
    // The buffer is zeroed and its last byte is kept out of the size passed on, so the text ends
    // properly even if the value was stored without a terminator. A value longer than 255 bytes
    // fails the query and gives "<no text>".
    char text[256] = {};
    DWORD type = 0;
    DWORD size = sizeof text - 1;
    LONG status = RegQueryValueEx(key, entry, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_SZ) return "<no text>";
    return text;
}

// The assertions leave this helper alone, not the test that called it. RegCreateKey opens the key
// if it exists, so several values can go under one path.
void SetDword(HKEY root, const char* path, const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(root, path, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<LPCBYTE>(&value), sizeof value), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(PenmarkSettings, UnitsPrecedence) {
    struct Case {
        const char* systemMeasure;  // WIN.INI [intl] iMeasure, null: absent
        const char* hostMeasure;    // zelwin2.ini [Prefs] WP Measure
        int profileUnits;           // -1: absent
        int expected;
    };
    // The profile's Units wins, then the host's WP Measure, then the system's iMeasure, and inches
    // when none is present. In {"1", "2", 1} the profile's 1 gives centimeters although the system
    // value alone would give inches. In {"1", "3", 4} the 4 names no unit, so the host's 3 gives
    // picas.
    const Case cases[] = {
        {nullptr, nullptr, -1, PENMARK_UNITS_INCHES},
        {"0", nullptr, -1, PENMARK_UNITS_CENTIMETERS},
        {"1", nullptr, -1, PENMARK_UNITS_INCHES},
        {"0", "3", -1, PENMARK_UNITS_PICAS},
        {"1", "0", -1, PENMARK_UNITS_INCHES},
        {"1", "2", 1, PENMARK_UNITS_CENTIMETERS},
        {"0", nullptr, 2, PENMARK_UNITS_POINTS},
        // Values that name no unit are passed over.
        {"0", "9", -1, PENMARK_UNITS_CENTIMETERS},
        {"1", "-1", -1, PENMARK_UNITS_INCHES},
        {"1", "3", 4, PENMARK_UNITS_PICAS},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case gets its own session folder, or values written by an earlier row would stand
        // in where this row has null or -1. The number is raised here, after the trace has taken
        // it, so both show the same one.
        setenv("COMPANION_SESSION", File("session" + std::to_string(n++)).c_str(), 1);
        if (c.systemMeasure) {
            ASSERT_TRUE(::WriteProfileString("intl", "iMeasure", c.systemMeasure));
        }
        if (c.hostMeasure) {
            ASSERT_TRUE(WritePrivateProfileString("Prefs", "WP Measure", c.hostMeasure, "zelwin2.ini"));
        }
        if (c.profileUnits >= 0) {
            SetDword(HKEY_CURRENT_USER, "Software\\Valcrest\\Zel Word Processor\\Settings", "Units",
                     static_cast<DWORD>(c.profileUnits));
        }
        Start();
        // The static holds what start-up read; the call reads again, and both must agree.
        EXPECT_EQ(CPenmarkApp::s_nUnits, c.expected);
        EXPECT_EQ(app->ReadMeasurementUnits(), c.expected);
        // Start() overwrites the pointer, so each round deletes its own application. Clearing it
        // keeps TearDown from deleting it twice if a later assertion ends the test early.
        delete app;
        app = nullptr;
    }
}

TEST_F(PenmarkSettings, DialectDefaultAndProfile) {
    struct Case {
        const char* englishDialect;  // null: absent
        int countryVersion;          // -1: absent
        int expected;
    };
    // With the same country version 1, the dialect values 64, 128 and 32 give 1, 0 and 2, so the
    // host's value decides when it is present. Without it, country versions 3 and 5 give 1, and
    // the others tried here, or none, give 0.
    const Case cases[] = {
        {"16", -1, 2},   {"64", 1, 1},    {"128", 1, 0},   {"32", 1, 2},    {nullptr, 3, 1},  {nullptr, 5, 1},
        {nullptr, 2, 0}, {nullptr, 4, 0}, {nullptr, 6, 0}, {nullptr, 7, 0}, {nullptr, -1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        setenv("COMPANION_SESSION", File("session" + std::to_string(n++)).c_str(), 1);
        if (c.englishDialect) {
            ASSERT_TRUE(WritePrivateProfileString("Prefs", "English Dialect", c.englishDialect, "zelwin2.ini"));
        }
        if (c.countryVersion >= 0) {
            SetDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valcrest\\Zel\\Install\\3.0", "CountryVersion",
                     static_cast<DWORD>(c.countryVersion));
        }
        Start();
        EXPECT_EQ(CPenmarkApp::DefaultDialect(), c.expected);
        EXPECT_EQ(app->GetDialect(), c.expected);
        // A dialect in the profile overrides the default, and GetDialect sees it without a
        // restart.
        ASSERT_TRUE(app->WriteProfileInt("Spelling", "Dialect", 7));
        EXPECT_EQ(app->GetDialect(), 7);
        delete app;
        app = nullptr;
    }
}

TEST_F(PenmarkSettings, WindowPosWrittenAndRead) {
    Start();
    PenmarkWindowPlacement placement{};
    // With nothing stored the read reports failure.
    EXPECT_FALSE(app->ReadWindowPlacement(placement));

    const PenmarkWindowPlacement written{2, 3, -1, -1, -8, -8, 10, 20, 500, 400};
    app->WriteWindowPlacement(written);
    EXPECT_EQ(ProfileText("Settings", "WindowPos"), "2,3,-1,-1,-8,-8,10,20,500,400");
    ASSERT_TRUE(app->ReadWindowPlacement(placement));
    EXPECT_EQ(std::memcmp(&placement, &written, sizeof placement), 0);

    const PenmarkWindowPlacement kept = placement;
    // Too few numbers, a letter in place of the first, a letter after the last, and no text at
    // all. A failed read must leave the caller's structure as it was, which the comparison with
    // kept checks.
    for (const char* bad : {"1,2,3", "a,1,0,0,0,0,0,0,0,0", "0,1,0,0,0,0,0,0,0,0x", ""}) {
        SCOPED_TRACE(bad);
        ASSERT_TRUE(app->WriteProfileString("Settings", "WindowPos", bad));
        EXPECT_FALSE(app->ReadWindowPlacement(placement));
        EXPECT_EQ(std::memcmp(&placement, &kept, sizeof placement), 0);
    }
}

TEST_F(PenmarkSettings, SpellingFolder) {
    Start();
    // Without a stored folder the result is a lone backslash; a stored folder gets one added at
    // its end.
    EXPECT_STREQ(CPenmarkApp::GetSpellingFolder(), "\\");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Valcrest\\Zel", &key), ERROR_SUCCESS);
    const char folder[] = "C:\\Zel\\Dict";
    // The size counts the terminator, as a REG_SZ value should.
    ASSERT_EQ(RegSetValueEx(key, "Spelling Dictionary File Type", 0, REG_SZ, reinterpret_cast<LPCBYTE>(folder),
                            sizeof folder),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(CPenmarkApp::GetSpellingFolder(), "C:\\Zel\\Dict\\");
}

TEST_F(PenmarkSettings, SpellingDictionaryFolder) {
    Start();
    EXPECT_TRUE(CPenmarkApp::SetSpellingDictionary());  // no value: the system's dictionaries

    std::filesystem::create_directories(dir.path() / "dict");
    // Drive D stands for the temporary folder, so "D:\dict" in the registry leads to the dict
    // folder made above.
    win32::SetDriveFolder('D', dir.path().string());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Valcrest\\Zel", &key), ERROR_SUCCESS);
    const char folder[] = "D:\\dict";
    ASSERT_EQ(RegSetValueEx(key, "Spelling Dictionary File Type", 0, REG_SZ, reinterpret_cast<LPCBYTE>(folder),
                            sizeof folder),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_FALSE(CPenmarkApp::SetSpellingDictionary());  // the folder has none
    // Hunspell needs the affix file and the word list together. They are copied from the system,
    // so this test needs the en_US dictionary installed there.
    for (const char* file : {"en_US.aff", "en_US.dic"}) {
        std::filesystem::copy_file(std::filesystem::path("/usr/share/hunspell") / file, dir.path() / "dict" / file);
    }
    EXPECT_TRUE(CPenmarkApp::SetSpellingDictionary());
    // The drive mapping and the dictionary are not part of the application object that TearDown
    // deletes, so they are reset here.
    win32::SetDriveFolder('D', "");
    VeneerSetDictionary(nullptr);
}

TEST_F(PenmarkSettings, FontListBuiltAfresh) {
    Start();
    int families = WeftCountFonts();
    ASSERT_GT(families, 0);
    EXPECT_EQ(app->m_fontList.GetSize(), families);
    // A second build must replace the list, not append to it, or the count would double.
    app->BuildFontList();
    EXPECT_EQ(app->m_fontList.GetSize(), families);
    for (int i = 0; i < app->m_fontList.GetSize(); ++i) EXPECT_FALSE(app->m_fontList[i].IsEmpty());
}

TEST(PenmarkCommandSwitch, FoundAndTakenOut) {
    struct Case {
        const char* line;
        bool found;
        const char* rest;
    };
    // The switch needs a slash or a dash and the exact case. It is cut out where it stands, so the
    // blanks on both sides remain and "x.wpa  y" has two. The match does not stop at a word's end:
    // "/Registered" leaves "ed".
    const Case cases[] = {
        {"/Register", true, ""},
        {"-Register", true, ""},
        {"x.wpa -Register y", true, "x.wpa  y"},
        {"Register", false, "Register"},
        {"/register", false, "/register"},
        {"/Registered", true, "ed"},
        {"/Automation", false, "/Automation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CString line(c.line);
        EXPECT_EQ(CPenmarkApp::FindCommandSwitch(line, "Register") != FALSE, c.found);
        EXPECT_STREQ(line, c.rest);
    }
}

}  // namespace
