#pragma once
// Profile (INI) files, with Windows' rules: sections and keys without regard to
// case, values trimmed of blanks and of one pair of quotes, lines written with
// CR LF. A file name without a folder is looked for in the Windows folder (so
// "WIN.INI" is the session's); a null file name means WIN.INI. Each call reads
// or rewrites the whole file under a lock, so it is atomic between processes.
// Nothing is cached: a write is on disk when the call returns.
#include "win32/win32.h"

// Copies the value (or the default, trailing blanks removed, when the key is
// missing) and returns its length; truncated to size - 1. A null key lists the
// section's keys, a null section the sections: each name ends with a NUL, the
// list with one more; a list that does not fit is cut and ends with two NULs,
// and the answer is size - 2. A missing file answers the default with last
// error 2.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                              LPCSTR file_name);
// The value's leading number (a sign, decimal digits, or 0x with hex digits);
// 0 when it has none; the default when the key is missing or empty.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT default_value, LPCSTR file_name);
// Creates the file and the section as needed and sets the key (an existing key
// keeps its spelling, a new one goes after the section's last line). A null
// value deletes the key, a null key the section; all three null only flushes
// (nothing is cached, so there is nothing to do). A null section with a key
// fails with 87.
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name);

// The same on WIN.INI.
DWORD GetProfileString(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size);
UINT GetProfileInt(LPCSTR section, LPCSTR key, INT default_value);
BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value);

inline DWORD GetPrivateProfileStringA(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR b, DWORD n, LPCSTR f) {
    return GetPrivateProfileString(s, k, d, b, n, f);
}
inline UINT GetPrivateProfileIntA(LPCSTR s, LPCSTR k, INT d, LPCSTR f) { return GetPrivateProfileInt(s, k, d, f); }
inline BOOL WritePrivateProfileStringA(LPCSTR s, LPCSTR k, LPCSTR v, LPCSTR f) {
    return WritePrivateProfileString(s, k, v, f);
}
inline DWORD GetProfileStringA(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR b, DWORD n) {
    return GetProfileString(s, k, d, b, n);
}
inline BOOL WriteProfileStringA(LPCSTR s, LPCSTR k, LPCSTR v) { return WriteProfileString(s, k, v); }
