#pragma once
// Weft, the maker's portable toolkit: the services its callers use so far
// (memory handles, texts and alerts, cursors, preferences, international
// settings with date and time texts, files). Every function is a plain
// exported function, imported by name.
#include <cstdint>

#include "win32/win32.h"

// ---- start ------------------------------------------------------------------------
// The application's module: its string table names the preference sections and
// keys, and DLLGetStrResource reads it when given no module.
BOOL WeftSetResourceInstance(HINSTANCE module);
HINSTANCE WeftGetResourceInstance();
// The owner of the toolkit's alerts.
void WeftSetMainWindow(HWND window);

// ---- memory -----------------------------------------------------------------------
// Movable blocks are global memory handles, zeroed when made; a locked block is
// released with GlobalUnlock.
HGLOBAL WeftNewHandle(long size);
void* WeftLockHandle(HGLOBAL handle);
long WeftGetHandleSize(HGLOBAL handle);
void WeftDisposeHandle(HGLOBAL handle);
void WeftDisposeIfHandle(HGLOBAL handle);  // accepts 0
// Fixed, zeroed blocks; 0 when there is no memory.
void* WeftNewPointer(long size);
void WeftDisposePointer(void* pointer);

// ---- texts, alerts, cursors ---------------------------------------------------------
inline constexpr int WEFT_STRING_SIZE = 256;
// Loads string `id` of `module` (0: the resource instance) into `buffer`, which
// holds WEFT_STRING_SIZE bytes; answers its length, 0 (empty text) when absent.
int DLLGetStrResource(char* buffer, int id, HINSTANCE module);
// A stop alert with an OK button, owned by the main window.
void WeftStopAlert(const char* text);
inline constexpr int WEFT_CURSOR_ARROW = 0;
inline constexpr int WEFT_CURSOR_IBEAM = 2;
inline constexpr int WEFT_CURSOR_BUSY = 3;
void WeftSetCursor(int cursor);
int WeftGetCursor();

// ---- preferences ----------------------------------------------------------------------
// Sections and keys are named by string ids of the resource instance (an id
// without a text is named "#<id>"). They live in one profile file, by default
// "weft.ini" in the Windows folder.
void WeftSetPrefsFile(const char* path);  // null: the default
// Copies the value (cut to size - 1) and answers its length; -1 with the
// default copied when the key is missing.
int WeftGetPrefsString(int section, int key, const char* default_value, char* buffer, int size);
BOOL WeftWritePrefsString(int section, int key, const char* value);
int WeftGetPrefsInt(int section, int key, int default_value);

// ---- international settings ---------------------------------------------------------------
// Country settings by number, from WIN.INI [intl].
inline constexpr int WEFT_CI_MEASURE = 12;  // iMeasure: 0 metric, 1 US (default)
inline constexpr int WEFT_CI_CLOCK = 13;    // iTime: 0 twelve-hour (default), 1 24-hour
int WeftGetCIInt(int which);
inline constexpr int WEFT_CI_DATE_SEPARATOR = 1;  // sDate, "/"
inline constexpr int WEFT_CI_TIME_SEPARATOR = 2;  // sTime, ":"
inline constexpr int WEFT_CI_AM = 3;              // s1159, "AM"
inline constexpr int WEFT_CI_PM = 4;              // s2359, "PM"
int WeftGetCIString(int which, char* buffer, int size);

struct WeftDateTime {
    int16_t year;  // four digits
    int16_t month;
    int16_t day;
    int16_t hour;
    int16_t minute;
    int16_t second;
};
// Date text by a format: "M" month, "d" day, "yy" two-digit year, "yyyy"
// the whole year, "D" the date separator; anything else is copied.
// ("MDdDyy" gives "3/7/96".) Answers the length.
int WeftDateTimeToString(const WeftDateTime* when, const char* format, char* buffer, int size);
// Hours and minutes by the clock setting ("9:05 AM", or "09:05" on a 24-hour clock).
int WeftGetTimeString(const WeftDateTime* when, char* buffer, int size);

// ---- files ------------------------------------------------------------------------------
// A file specification is a whole Windows path. File calls answer a negative
// value on failure (-(last error)).
struct WeftFileSpec {
    char path[MAX_PATH];
};
BOOL WeftMakeFileSpec(const char* folder, const char* name, WeftFileSpec* spec);
// A name that no file in `folder` (null: the temp folder) has, with or without
// an extension; the file is not made. FALSE when the folder is missing.
BOOL WeftCreateUniqueFileName(const char* folder, WeftFileSpec* spec);
// Appends "." and the extension (a leading dot in `ext` is skipped).
BOOL WeftAppendFileExt(WeftFileSpec* spec, const char* ext);
// Makes an empty file (an existing one is emptied); 0 or negative.
int WeftCreateFile(const WeftFileSpec* spec);
// Open modes: bits of WEFT_OPEN_READ / WEFT_OPEN_WRITE, and WEFT_OPEN_SHARED to
// let others read and write meanwhile. Callers pass 34 (write, shared).
inline constexpr int WEFT_OPEN_READ = 0x01;
inline constexpr int WEFT_OPEN_WRITE = 0x02;
inline constexpr int WEFT_OPEN_SHARED = 0x20;
// A file number above 0, or negative.
int WeftOpenFile(const WeftFileSpec* spec, int mode);
inline constexpr int WEFT_FROM_START = 0;
inline constexpr int WEFT_FROM_CURRENT = 1;
inline constexpr int WEFT_FROM_END = 2;
long WeftSetFilePos(int file, int from, long offset);         // the new position
long WeftWriteFile(int file, const void* data, long length);  // bytes written
long WeftReadFile(int file, void* data, long length);         // bytes read
int WeftCloseFile(int file);
int WeftDeleteFile(const WeftFileSpec* spec);
