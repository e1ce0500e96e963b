#pragma once
// The registry: a store in the session folder (registry/user.reg for the current
// user, registry/machine.reg for the local machine; the classes root is the
// machine's SOFTWARE\Classes, as on Windows 95 and NT 4). Keys and value names
// are found without regard to case and keep the spelling they were made with;
// "\" separates keys. Values are strings (REG_SZ) and numbers (REG_DWORD).
// Every call reads the store afresh under a lock and a change is written before
// it returns, so other processes see it at once. A handle names its key's path:
// when another call deletes the key, the handle's calls answer 1018.
// Results are Win32 error numbers (ERROR_SUCCESS is 0).
#include "win32/win32.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef BYTE* LPBYTE;
typedef const BYTE* LPCBYTE;
typedef LONG* PLONG;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u)))

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
// Access rights are accepted and not checked.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD ERROR_MORE_DATA = 234;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_KEY_DELETED = 1018;
inline constexpr DWORD ERROR_BADKEY = 1010;

// A null or empty subkey opens a new handle to the key itself. Missing: 2.
LONG RegOpenKey(HKEY key, LPCSTR subkey, PHKEY result);
LONG RegOpenKeyEx(HKEY key, LPCSTR subkey, DWORD options, REGSAM access, PHKEY result);
// Makes the key and the keys on its way as needed.
LONG RegCreateKey(HKEY key, LPCSTR subkey, PHKEY result);
LONG RegCreateKeyEx(HKEY key, LPCSTR subkey, DWORD reserved, LPSTR key_class, DWORD options, REGSAM access,
                    LPSECURITY_ATTRIBUTES security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// A null or empty name is the default value. With data null only the size is
// told; a buffer too small gives 234 and the size needed (a text's size counts
// its NUL). Missing: 2.
LONG RegQueryValueEx(HKEY key, LPCSTR value_name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
// REG_SZ takes the text up to its first NUL within size; REG_DWORD needs size 4
// (else 87); other types give 87.
LONG RegSetValueEx(HKEY key, LPCSTR value_name, DWORD reserved, DWORD type, LPCBYTE data, DWORD size);
// The default value of a subkey (null: of the key); a key without one answers
// an empty text. The subkey is made by RegSetValue (type REG_SZ only, else 87).
LONG RegQueryValue(HKEY key, LPCSTR subkey, LPSTR data, PLONG size);
LONG RegSetValue(HKEY key, LPCSTR subkey, DWORD type, LPCSTR data, DWORD size);
// Subkeys in order of their names without regard to case; values in the order
// they were made. Past the end: 259; a name that does not fit: 234.
LONG RegEnumKey(HKEY key, DWORD index, LPSTR name, DWORD name_size);
LONG RegEnumKeyEx(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPSTR key_class,
                  LPDWORD class_size, FILETIME* last_write);
LONG RegEnumValue(HKEY key, DWORD index, LPSTR name, LPDWORD name_size, LPDWORD reserved, LPDWORD type, LPBYTE data,
                  LPDWORD data_size);
// As on Windows NT: a key that has subkeys is not deleted (5).
LONG RegDeleteKey(HKEY key, LPCSTR subkey);
LONG RegDeleteValue(HKEY key, LPCSTR value_name);

inline LONG RegOpenKeyA(HKEY k, LPCSTR s, PHKEY r) { return RegOpenKey(k, s, r); }
inline LONG RegOpenKeyExA(HKEY k, LPCSTR s, DWORD o, REGSAM a, PHKEY r) { return RegOpenKeyEx(k, s, o, a, r); }
inline LONG RegCreateKeyA(HKEY k, LPCSTR s, PHKEY r) { return RegCreateKey(k, s, r); }
inline LONG RegQueryValueExA(HKEY k, LPCSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD s) {
    return RegQueryValueEx(k, n, r, t, d, s);
}
inline LONG RegSetValueExA(HKEY k, LPCSTR n, DWORD r, DWORD t, LPCBYTE d, DWORD s) {
    return RegSetValueEx(k, n, r, t, d, s);
}
inline LONG RegQueryValueA(HKEY k, LPCSTR s, LPSTR d, PLONG n) { return RegQueryValue(k, s, d, n); }
inline LONG RegSetValueA(HKEY k, LPCSTR s, DWORD t, LPCSTR d, DWORD n) { return RegSetValue(k, s, t, d, n); }
inline LONG RegDeleteKeyA(HKEY k, LPCSTR s) { return RegDeleteKey(k, s); }
inline LONG RegDeleteValueA(HKEY k, LPCSTR n) { return RegDeleteValue(k, n); }

namespace win32 {
// The handles this process has opened and not closed (the predefined roots do
// not count), so that tests can tell a key left open.
size_t OpenRegistryKeyCount();
}  // namespace win32
