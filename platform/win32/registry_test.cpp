// The registry store: keys and values, the Parts' key paths, the file form, and
// changes seen between processes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "test_util.h"
#include "win32/registry.h"

namespace {

using win32_test::SessionTest;
using Win32Registry = SessionTest;

// Drives the registry calls against a session's store and checks results, error codes and the
// file's bytes. SetText and QueryText wrap the text calls; QueryText turns a failure into a text
// such as "error 2", so one comparison covers both outcomes. The tests count on a store without
// earlier keys: the first expects a newly created key, and the file test compares the whole of
// machine.reg. The last one sends commands to Child helpers to check changes across processes.
std::string QueryText(HKEY key, const char* name) {
    char buf[300];
    DWORD size = sizeof buf, type = 0;
    LONG e = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    if (e != ERROR_SUCCESS) return "error " + std::to_string(e);
    // The size has to count the NUL: "Word" must come back as 5.
    return type == REG_SZ && size == std::strlen(buf) + 1 ? std::string(buf) : "bad size or type";
}

LONG SetText(HKEY key, const char* name, const std::string& text) {
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>(text.size() + 1));
}

TEST_F(Win32Registry, KeysAndValuesRoundTripWithoutRegardToCase) {
    // Later counts are compared with this one, so handles already open in the process do not
    // matter.
    const size_t open_keys = win32::OpenRegistryKeyCount();
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Valcrest\\Zel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetText(key, "Spelling Dictionary File Type", "Word"), ERROR_SUCCESS);
    DWORD n = 42;
    ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
    // A REG_DWORD must be 4 bytes, and type 3 below is neither of the two types that are stored.
    // Both calls are refused before the store is opened.
    EXPECT_EQ(RegSetValueEx(key, "Bad", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 2), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueEx(key, "Bad", 0, 3, reinterpret_cast<const BYTE*>(&n), 4), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    HKEY again = nullptr;
    // The first handle is closed and the path differs in case, so the key is found through the
    // store file alone.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "SOFTWARE\\valcrest\\ZEL", 0, KEY_READ, &again), ERROR_SUCCESS);
    EXPECT_EQ(QueryText(again, "spelling dictionary file type"), "Word");
    DWORD got = 0, size = sizeof got, type = 0;
    EXPECT_EQ(RegQueryValueEx(again, "COUNT", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), ERROR_SUCCESS);
    EXPECT_EQ(got, 42u);
    EXPECT_EQ(type, REG_DWORD);
    // Sizes: asked without a buffer, too small, missing.
    size = 0;
    // Without a buffer, size is output only, so starting from 0 is no error: "Word" and its NUL
    // make 5.
    EXPECT_EQ(RegQueryValueEx(again, "Spelling Dictionary File Type", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u);
    char small[3];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueEx(again, "Spelling Dictionary File Type", nullptr, nullptr, reinterpret_cast<BYTE*>(small),
                              &size),
              ERROR_MORE_DATA);
    // The failed call still reports the 5 bytes needed, so a caller can try again with a buffer
    // that fits.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(QueryText(again, "Nothing"), "error 2");
    // Creating an existing key opens it.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "software\\VALCREST\\zel", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    // again and the new key are two handles on one key; the first handle held in key was closed
    // above.
    EXPECT_EQ(win32::OpenRegistryKeyCount(), open_keys + 2);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    // The first close took the handle out of the set, so the second no longer finds it.
    EXPECT_EQ(RegCloseKey(again), ERROR_INVALID_HANDLE);
    EXPECT_EQ(win32::OpenRegistryKeyCount(), open_keys);

    // Starts out non-null, so the check after the failed open proves that the result is cleared.
    HKEY none = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Delrina", &none), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "\\Software", &none), ERROR_BAD_PATHNAME);
    EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Valcrest\\Zel", &none), ERROR_FILE_NOT_FOUND)
        << "the user's keys are not the machine's";
}

TEST_F(Win32Registry, ClassesRootIsTheMachinesClassesAndDefaultValuesReadAsRegQueryValue) {
    // The size of 0 has no effect, as the text's own length is stored. SOFTWARE\Classes and the
    // levels below it are made on the way.
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, "Word.Document.6\\shell\\open\\command", REG_SZ,
                          "C:\\WINWORD\\WINWORD.EXE /n", 0),
              ERROR_SUCCESS);
    HKEY shell = nullptr;
    // Opening the full path under HKEY_LOCAL_MACHINE shows that both roots lead to the same key.
    ASSERT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\Word.Document.6\\shell\\open", &shell), ERROR_SUCCESS);
    char buf[261];
    LONG size = sizeof buf;
    ASSERT_EQ(RegQueryValue(shell, "command", buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "C:\\WINWORD\\WINWORD.EXE /n");
    // The text has 25 characters, and the NUL makes 26.
    EXPECT_EQ(size, 26);
    // A key without a default value reads as an empty text; a missing one fails.
    size = sizeof buf;
    // A null subkey means the open key itself; the size of 1 is the NUL alone.
    EXPECT_EQ(RegQueryValue(shell, nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(size, 1);
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "WPWin6.1\\shell\\open", buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValue(HKEY_CLASSES_ROOT, "Word.Document.6\\shell\\print", buf, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(shell), ERROR_SUCCESS);
}

TEST_F(Win32Registry, EnumeratesAndDeletesAsWindowsNtDoes) {
    HKEY apps = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_CLASSES_ROOT, "WPConfig\\Apps", &apps), ERROR_SUCCESS);
    // The second name makes two levels at once and leaves wpwin60 with a subkey, which the deletes
    // below depend on.
    for (const char* sub : {"WPWin61", "wpwin60\\Normal", "WPWin6X"}) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKey(apps, sub, &k), ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    }
    std::vector<std::string> names;
    char name[32];
    for (DWORD i = 0;; ++i) {
        LONG e = RegEnumKey(apps, i, name, sizeof name);
        // Just ERROR_NO_MORE_ITEMS ends the loop; another error fails the test and does not pass
        // as a short list.
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        names.push_back(name);
    }
    // Sorted, not in the order made: without regard to case the names agree up to the last
    // character, where 0, 1 and X decide. The spelling used at creation is kept.
    EXPECT_EQ(names, (std::vector<std::string>{"wpwin60", "WPWin61", "WPWin6X"}));
    // wpwin60 needs 8 bytes with its NUL, and 4 are offered.
    EXPECT_EQ(RegEnumKey(apps, 0, name, 4), ERROR_MORE_DATA);

    ASSERT_EQ(SetText(apps, "Zeta", "z"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(apps, "Alpha", "a"), ERROR_SUCCESS);
    ASSERT_EQ(SetText(apps, nullptr, "default"), ERROR_SUCCESS);
    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        // Both sizes are set anew in each round because the call overwrites them with the lengths
        // it found.
        DWORD name_size = sizeof name, type = 0;
        char data[32];
        DWORD data_size = sizeof data;
        LONG e = RegEnumValue(apps, i, name, &name_size, nullptr, &type, reinterpret_cast<BYTE*>(data), &data_size);
        if (e == ERROR_NO_MORE_ITEMS) break;
        ASSERT_EQ(e, ERROR_SUCCESS);
        EXPECT_EQ(name_size, std::strlen(name));
        values.push_back(std::string(name) + "=" + data);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"Zeta=z", "Alpha=a", "=default"})) << "in the order made";
    EXPECT_EQ(RegDeleteValue(apps, "ALPHA"), ERROR_SUCCESS);
    // The delete above ignored case, so the value is gone under its own spelling too.
    EXPECT_EQ(RegDeleteValue(apps, "Alpha"), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(RegDeleteKey(apps, "WPWin60"), ERROR_ACCESS_DENIED) << "it has a subkey";
    HKEY normal = nullptr;
    // Opened before the delete and kept open, to check below what a handle does once its key is
    // gone.
    ASSERT_EQ(RegOpenKey(apps, "WPWin60\\Normal", &normal), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(apps, "WPWin60\\Normal"), ERROR_SUCCESS);
    // Succeeds now that Normal, its one subkey, is gone.
    EXPECT_EQ(RegDeleteKey(apps, "WPWin60"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(apps, "WPWin60"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryText(normal, "x"), "error 1018") << "the handle's key was deleted";
    // Writing through the old handle must fail, or it would bring the deleted key back.
    EXPECT_EQ(SetText(normal, "x", "y"), static_cast<LONG>(ERROR_KEY_DELETED));
    // The handle itself is still registered, so closing it succeeds.
    EXPECT_EQ(RegCloseKey(normal), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(apps), ERROR_SUCCESS);
}

TEST_F(Win32Registry, TheStoreIsATextFileOfTheSession) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Valcrest\\Zel\\Install\\3.0", &k), ERROR_SUCCESS);
    ASSERT_EQ(SetText(k, "CountryVersion", "Say \"hi\" C:\\x"), ERROR_SUCCESS);
    DWORD n = 0x2A;
    ASSERT_EQ(RegSetValueEx(k, "N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    // The whole file is compared: parents have sections of their own though they hold no values,
    // quotes and backslashes are escaped, and 0x2A is written as eight digits.
    EXPECT_EQ(testkit::ReadFileBytes(session + "/registry/machine.reg"),
              "[SOFTWARE]\n[SOFTWARE\\Valcrest]\n[SOFTWARE\\Valcrest\\Zel]\n[SOFTWARE\\Valcrest\\Zel\\Install]\n"
              "[SOFTWARE\\Valcrest\\Zel\\Install\\3.0]\n\"CountryVersion\"=\"Say \\\"hi\\\" C:\\\\x\"\n"
              "\"N\"=dword:0000002a\n");
}

TEST_F(Win32Registry, ChangesAreSeenByOtherProcesses) {
    win32_test::Child child;
    EXPECT_EQ(child.Send("reg-set HKCU Software\\Delrina\\WinFax\\7.0\\General PreviewFax dword 1"), "ok");
    HKEY k = nullptr;
    // The key was made by the child, so this open succeeds only if the change came over through
    // the store file.
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Delrina\\WinFax\\7.0\\General", &k), ERROR_SUCCESS);
    DWORD v = 0, size = 4;
    EXPECT_EQ(RegQueryValueEx(k, "PreviewFax", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 1u);
    ASSERT_EQ(SetText(k, "Mode", "fine"), ERROR_SUCCESS);
    // The other direction: the child reads a value set here, with path and name in another case.
    EXPECT_EQ(child.Send("reg-get HKCU software\\delrina\\winfax\\7.0\\general mode"), "fine");
    EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    EXPECT_EQ(child.Send("reg-get HKCU Software\\Nothing x"), "error 2");

    // Two processes adding keys at once lose none of them.
    win32_test::Child other;
    // Sent from a thread of its own, so that the two fills can overlap.
    std::thread t([&] { EXPECT_EQ(other.Send("reg-fill HKCU Software\\Race b 150", 120000), "ok"); });
    EXPECT_EQ(child.Send("reg-fill HKCU Software\\Race a 150", 120000), "ok");
    // Both fills must be finished before the keys are counted.
    t.join();
    HKEY race = nullptr;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Race", &race), ERROR_SUCCESS);
    char name[16];
    DWORD count = 0;
    while (RegEnumKey(race, count, name, sizeof name) == ERROR_SUCCESS) ++count;
    // 150 keys from each process. If the lock did not cover both the read and Save, one process
    // could write back a tree without the other's newest key, and the count would fall short.
    EXPECT_EQ(count, 300u);
    EXPECT_EQ(RegCloseKey(race), ERROR_SUCCESS);
}

}  // namespace
