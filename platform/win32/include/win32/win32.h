#pragma once
// Our Win32 layer on POSIX: the calls the components make, with the names, types,
// constants and last-error numbers they expect. Only ANSI forms exist; every text
// is single-byte Windows-1252 (paths are converted to and from UTF-8 at the file
// system). Paths accept "/" and "\" as separators and are handed back with "/".
//
// Not thread-safe beyond what a single caller thread needs; internal tables take a
// mutex so that a stray second thread cannot corrupt them.
#include <cstddef>
#include <cstdint>

// ---- basic types -------------------------------------------------------------
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t UINT_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef void* HANDLE;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef DWORD* LPDWORD;
typedef LONG* PLONG;
typedef BOOL* LPBOOL;
typedef DWORD LCID;
typedef UINT MMRESULT;
typedef int HFILE;

struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
// A window; the window table names them (its owner calls of the shell, message
// boxes and dialogs take one and may be given null).
struct HWND__;
typedef HWND__* HWND;

// The generic function pointer: casting it to and from any function type is
// allowed without warnings.
typedef void (*FARPROC)();

#define WINAPI
#define CALLBACK
#define APIENTRY

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

inline constexpr DWORD MAX_PATH = 260;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
inline constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
inline constexpr HFILE HFILE_ERROR = -1;

// An ordinal passed where a name is expected (GetProcAddress, LoadString ids).
#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE(i) MAKEINTRESOURCEA(i)
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// ---- last-error numbers ------------------------------------------------------
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD NO_ERROR = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_NO_SPOOL_SPACE = 62;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_OPEN_FAILED = 110;
inline constexpr DWORD ERROR_BUFFER_OVERFLOW = 111;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_ROOT = 144;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_LOCK_FAILED = 167;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
inline constexpr DWORD ERROR_DIRECTORY = 267;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_FILE_INVALID = 1006;
inline constexpr DWORD ERROR_IO_DEVICE = 1117;
inline constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;

DWORD GetLastError();
void SetLastError(DWORD error);

// ---- files -------------------------------------------------------------------
inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD DELETE = 0x00010000u;

inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
// Hints; accepted and not acted on, except write-through (data reaches the disk
// before WriteFile returns).
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000u;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;

inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Asynchronous I/O is not offered: every OVERLAPPED argument must be null.
struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;

struct FILETIME {
    DWORD dwLowDateTime;  // 100 ns units since 1601-01-01 UTC
    DWORD dwHighDateTime;
};

// Share modes hold between all handles, in this and in other processes.
// CREATE_NEW on an existing file fails with 80; CREATE_ALWAYS and OPEN_ALWAYS on
// an existing file succeed with last error 183. A directory cannot be opened (5).
HANDLE CreateFile(LPCSTR path, DWORD desired_access, DWORD share_mode, LPSECURITY_ATTRIBUTES security,
                  DWORD disposition, DWORD flags_and_attributes, HANDLE template_file);
BOOL CloseHandle(HANDLE handle);
// Reads and writes at the handle's own file pointer and move it. A read at or past
// the end answers TRUE with 0 bytes.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD to_read, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD to_write, LPDWORD written, LPOVERLAPPED overlapped);
// Returns the low 32 bits of the new position (the high ones through
// distance_high when given); INVALID_SET_FILE_POINTER with last error set on
// failure (131 for a position before the start).
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distance_high, DWORD method);
DWORD GetFileSize(HANDLE file, LPDWORD size_high);
// The file's times (any argument may be null); creation is the status-change time.
BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* last_access, FILETIME* last_write);
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
typedef BY_HANDLE_FILE_INFORMATION* LPBY_HANDLE_FILE_INFORMATION;
// The size, the times (as GetFileTime gives them), the link count and the
// file's identity (device and inode) in one look.
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
// Cuts or extends the file at the handle's file pointer.
BOOL SetEndOfFile(HANDLE file);
BOOL FlushFileBuffers(HANDLE file);

// Fails with 32 while another handle (any process) holds the file without
// FILE_SHARE_DELETE; 5 for a directory or a read-only file.
BOOL DeleteFile(LPCSTR path);
// Fails with 183 when the destination exists, 32 while the source is held without
// delete sharing; between file systems a file is copied and its source deleted
// (a directory then fails with 17).
BOOL MoveFile(LPCSTR existing, LPCSTR new_name);
// With MOVEFILE_REPLACE_EXISTING an existing destination is replaced in one
// rename, so that at every moment the destination name holds either the old
// or the new file; 32 while the source or the destination is held without
// delete sharing, 17 between file systems (no copy is made). Without the flag
// it is MoveFile.
inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
BOOL MoveFileEx(LPCSTR existing, LPCSTR new_name, DWORD flags);
// Copies contents, permissions and the last write time.
BOOL CopyFile(LPCSTR existing, LPCSTR new_name, BOOL fail_if_exists);
// unique 0: makes "<path>/<up to 3 prefix chars><4 hex digits>.tmp", creates it
// empty and returns the number used; otherwise only formats the name.
UINT GetTempFileName(LPCSTR path, LPCSTR prefix, UINT unique, LPSTR temp_file_name);
BOOL CreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectory(LPCSTR path);

struct WIN32_FIND_DATAA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    CHAR cFileName[MAX_PATH];
    CHAR cAlternateFileName[14];
};
typedef WIN32_FIND_DATAA WIN32_FIND_DATA;
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATA;

// "*" and "?" in the last component; names compare case-sensitively as the file
// system stores them. No match: 2 (3 when the folder is missing); end: 18.
HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data);
BOOL FindNextFile(HANDLE find, LPWIN32_FIND_DATAA data);
BOOL FindClose(HANDLE find);

// Returns the length without the NUL, or the size needed (with the NUL) when the
// buffer is too small; 0 on failure. `file_part` points at the last component.
DWORD GetFullPathName(LPCSTR path, DWORD buffer_length, LPSTR buffer, LPSTR* file_part);

inline constexpr DWORD FILE_CASE_SENSITIVE_SEARCH = 0x1;
inline constexpr DWORD FILE_CASE_PRESERVED_NAMES = 0x2;
inline constexpr DWORD FILE_UNICODE_ON_DISK = 0x4;
inline constexpr DWORD FILE_PERSISTENT_ACLS = 0x8;
// Answers for the file system that holds the given folder (any folder, not only a
// root); null means the current folder.
BOOL GetVolumeInformation(LPCSTR root_path, LPSTR volume_name, DWORD volume_name_size, LPDWORD serial_number,
                          LPDWORD max_component_length, LPDWORD file_system_flags, LPSTR file_system_name,
                          DWORD file_system_name_size);
// Any existing folder is accepted; a path that is not one fails with 144, as for
// a non-root folder, so that callers cut it back to its folder.
BOOL GetDiskFreeSpace(LPCSTR root_path, LPDWORD sectors_per_cluster, LPDWORD bytes_per_sector, LPDWORD free_clusters,
                      LPDWORD total_clusters);

// Byte-range locks belong to the handle: a second handle (this or another
// process) conflicts (33); the same handle locking an overlapping range fails
// (33); unlocking anything but exactly a held range fails (158). Ranges may lie
// beyond the end of the file; offsets from 2^62 up are refused (87). A lock ends
// with its handle and with its process. Reads and writes are not checked against
// locks.
BOOL LockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high);
BOOL UnlockFile(HANDLE file, DWORD offset_low, DWORD offset_high, DWORD bytes_low, DWORD bytes_high);

// The 16-bit style open. The handle it returns works with the handle calls
// above when cast: reinterpret_cast<HANDLE>(static_cast<INT_PTR>(hfile)).
inline constexpr UINT OF_READ = 0x0000;
inline constexpr UINT OF_WRITE = 0x0001;
inline constexpr UINT OF_READWRITE = 0x0002;
inline constexpr UINT OF_SHARE_COMPAT = 0x0000;
inline constexpr UINT OF_SHARE_EXCLUSIVE = 0x0010;
inline constexpr UINT OF_SHARE_DENY_WRITE = 0x0020;
inline constexpr UINT OF_SHARE_DENY_READ = 0x0030;
inline constexpr UINT OF_SHARE_DENY_NONE = 0x0040;
inline constexpr UINT OF_CREATE = 0x1000;
inline constexpr DWORD OFS_MAXPATHNAME = 128;
struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    WORD Reserved1;
    WORD Reserved2;
    CHAR szPathName[OFS_MAXPATHNAME];
};
typedef OFSTRUCT* LPOFSTRUCT;
HFILE OpenFile(LPCSTR path, LPOFSTRUCT info, UINT style);

// File mappings: read-only views of a file's bytes, coherent with every
// handle's writes in this and other processes. Failures answer null, as Win32.
// A mapping has the file's size when it is made (maximum size 0) or the size
// given, which may not exceed the file's (8: a read-only mapping never grows
// the file); an empty file cannot be mapped (1006). Only PAGE_READONLY (87
// otherwise), without a name (50), of a file handle with read access (5).
// The mapping holds the file by itself, without the handle's share claim and
// locks: views stay valid after the mapping and the file handle are closed,
// and closing the file handle still ends its claim and locks.
// One difference from Win32: cutting a file below a view is not refused (Win32
// answers 1224 while the view exists), and touching the view past the file's
// new end then faults. Callers that share a file with others who cut it read
// only inside the size they learn under their own lock.
inline constexpr DWORD PAGE_READONLY = 0x02;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect, DWORD maximum_size_high,
                         DWORD maximum_size_low, LPCSTR name);
// FILE_MAP_READ only (5 otherwise); the offset a multiple of 65536 (1132); 0
// bytes maps to the mapping's end; a view reaching past the mapping gives 5.
LPVOID MapViewOfFile(HANDLE mapping, DWORD desired_access, DWORD offset_high, DWORD offset_low, SIZE_T bytes);
// Takes the address MapViewOfFile answered (487 for any other).
BOOL UnmapViewOfFile(LPCVOID base_address);

// ANSI spellings some callers use.
inline BOOL DeleteFileA(LPCSTR p) { return DeleteFile(p); }
inline BOOL MoveFileA(LPCSTR a, LPCSTR b) { return MoveFile(a, b); }
inline BOOL MoveFileExA(LPCSTR a, LPCSTR b, DWORD f) { return MoveFileEx(a, b, f); }
inline BOOL CopyFileA(LPCSTR a, LPCSTR b, BOOL f) { return CopyFile(a, b, f); }
inline HANDLE CreateFileA(LPCSTR p, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD d, DWORD f, HANDLE t) {
    return CreateFile(p, a, s, sa, d, f, t);
}
inline UINT GetTempFileNameA(LPCSTR p, LPCSTR pre, UINT u, LPSTR out) { return GetTempFileName(p, pre, u, out); }
inline BOOL CreateDirectoryA(LPCSTR p, LPSECURITY_ATTRIBUTES sa) { return CreateDirectory(p, sa); }
inline BOOL RemoveDirectoryA(LPCSTR p) { return RemoveDirectory(p); }
inline HANDLE FindFirstFileA(LPCSTR p, LPWIN32_FIND_DATAA d) { return FindFirstFile(p, d); }
inline BOOL FindNextFileA(HANDLE h, LPWIN32_FIND_DATAA d) { return FindNextFile(h, d); }
inline DWORD GetFullPathNameA(LPCSTR p, DWORD n, LPSTR b, LPSTR* f) { return GetFullPathName(p, n, b, f); }
inline BOOL GetVolumeInformationA(LPCSTR r, LPSTR v, DWORD vs, LPDWORD sn, LPDWORD mc, LPDWORD fl, LPSTR fs,
                                  DWORD fss) {
    return GetVolumeInformation(r, v, vs, sn, mc, fl, fs, fss);
}
inline BOOL GetDiskFreeSpaceA(LPCSTR r, LPDWORD a, LPDWORD b, LPDWORD c, LPDWORD d) {
    return GetDiskFreeSpace(r, a, b, c, d);
}

// ---- time --------------------------------------------------------------------
// Both go through companion::CurrentClock(), so a test's manual clock drives them.
DWORD GetTickCount();
void Sleep(DWORD milliseconds);

// Multimedia timers. A timer's callback runs either only inside
// win32::PollTimers, on the polling thread, or on the layer's timer thread when
// its time comes, as win32::SetTimerDelivery (win32/timers.h) chose when the
// timer was set. The time is companion::CurrentClock()'s.
inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT TIMERR_NOCANDO = 97;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
inline constexpr UINT TIME_ONESHOT = 0x0000;
inline constexpr UINT TIME_PERIODIC = 0x0001;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000;
struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
typedef TIMECAPS* LPTIMECAPS;
typedef void (*LPTIMECALLBACK)(UINT timer_id, UINT msg, DWORD_PTR user, DWORD_PTR dw1, DWORD_PTR dw2);
MMRESULT timeGetDevCaps(LPTIMECAPS caps, UINT size);
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);
// Returns the timer id, or 0 (last error 87) for a delay outside the device's
// periods or a missing callback.
MMRESULT timeSetEvent(UINT delay, UINT resolution, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Ends a timer: no callback of it starts afterwards, and one in progress on
// another thread has returned when this does (from inside a callback it does not
// wait). A timer exists until its last callback has returned, so a one-shot
// timer can be killed during its callback. An unknown id gives 11.
MMRESULT timeKillEvent(UINT timer_id);

// ---- locale ------------------------------------------------------------------
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr DWORD LCID_INSTALLED = 0x1;
inline constexpr DWORD LCID_SUPPORTED = 0x2;
inline constexpr DWORD NORM_IGNORECASE = 0x1;
inline constexpr DWORD NORM_IGNORENONSPACE = 0x2;
inline constexpr DWORD LCMAP_LOWERCASE = 0x100;
inline constexpr DWORD LCMAP_UPPERCASE = 0x200;
inline constexpr int CSTR_LESS_THAN = 1;
inline constexpr int CSTR_EQUAL = 2;
inline constexpr int CSTR_GREATER_THAN = 3;

// A setting (win32::SetUserDefaultLCID, or the environment variable
// COMPANION_USER_LCID as hex), 0x0409 by default.
LCID GetUserDefaultLCID();
// TRUE for the locales that have a collation table here (0x0409, 0x041D).
BOOL IsValidLocale(LCID locale, DWORD flags);
// Orders texts by the locale's table: primary weights first, then accents, then
// case. A count of -1 means up to the NUL. Returns CSTR_* or 0 on failure
// (87 for an unknown locale, 1004 for flags other than NORM_IGNORECASE and
// NORM_IGNORENONSPACE).
int CompareString(LCID locale, DWORD flags, LPCSTR a, int a_count, LPCSTR b, int b_count);
// LCMAP_UPPERCASE or LCMAP_LOWERCASE by the locale's table; returns the number
// of bytes written (or needed when dest_size is 0), 0 on failure (122 when the
// destination is too small).
int LCMapString(LCID locale, DWORD flags, LPCSTR src, int src_count, LPSTR dest, int dest_size);
inline int CompareStringA(LCID l, DWORD f, LPCSTR a, int an, LPCSTR b, int bn) {
    return CompareString(l, f, a, an, b, bn);
}
inline int LCMapStringA(LCID l, DWORD f, LPCSTR s, int sn, LPSTR d, int dn) { return LCMapString(l, f, s, sn, d, dn); }

// ---- modules -----------------------------------------------------------------
// LoadLibrary opens a shared object (a bare name is looked for beside the running
// program first); loading one twice gives the same handle and a count. A plug-in
// that defines the export table of win32/plugin_exports.h has its DllMain called
// on attach and detach, its functions found by name or ordinal only through that
// table, and its string table read by LoadString. Failure: 126.
HMODULE LoadLibrary(LPCSTR file_name);
// `proc_name` is a name or MAKEINTRESOURCE(ordinal). Not found: null, 127.
FARPROC GetProcAddress(HMODULE module, LPCSTR proc_name);
BOOL FreeLibrary(HMODULE module);
// Copies the text with that id from the module's string table (at most
// buffer_size - 1 bytes and a NUL); returns its length, 0 when there is none
// (1814).
int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_size);
inline HMODULE LoadLibraryA(LPCSTR f) { return LoadLibrary(f); }

// Data resources of a module (the resource table of win32/plugin_exports.h).
// Type and name are MAKEINTRESOURCE ids. Language 0 takes the entry of the
// user's default language (GetUserDefaultLCID), else a neutral one, else the
// first of that type and name; another language must match exactly. Not found:
// null with 1814 (1813 when the module has no resource of that type).
struct HRSRC__;
typedef HRSRC__* HRSRC;
typedef void* HGLOBAL;
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_VERSION MAKEINTRESOURCE(16)
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
HRSRC FindResourceEx(HMODULE module, LPCSTR type, LPCSTR name, WORD language);
inline HRSRC FindResourceExA(HMODULE m, LPCSTR t, LPCSTR n, WORD l) { return FindResourceEx(m, t, n, l); }
// The resource's bytes stay where the module keeps them while it is loaded;
// LoadResource and LockResource only hand out their address.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL loaded);
DWORD SizeofResource(HMODULE module, HRSRC resource);

// COM-style results of the resource readers.
typedef LONG HRESULT;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// ---- code pages ----------------------------------------------------------------
// The ANSI code page is Windows-1252 here (CP_ACP and 1252 name it).
typedef char16_t WCHAR;
typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_1252 = 1252;
// UTF-16 to the ANSI code page. wide_count -1 converts up to and including the
// NUL. A character the code page lacks becomes default_char (or '?') and sets
// *used_default. Returns the bytes written, or with out_size 0 the bytes
// needed; 0 on failure (122 when out is too small, 87 for bad arguments or a
// code page other than CP_ACP and 1252).
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR wide, int wide_count, LPSTR out, int out_size,
                        LPCSTR default_char, LPBOOL used_default);
// The ANSI code page to UTF-16; every byte has a character (the five bytes
// Windows-1252 leaves undefined become the C1 controls of the same value).
// byte_count -1 converts up to and including the NUL. Returns the characters
// written, or with out_size 0 the characters needed; 0 on failure (as above).
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR bytes, int byte_count, LPWSTR out, int out_size);
inline int LoadStringA(HINSTANCE h, UINT id, LPSTR b, int n) { return LoadString(h, id, b, n); }

inline constexpr DWORD DLL_PROCESS_DETACH = 0;
inline constexpr DWORD DLL_PROCESS_ATTACH = 1;
inline constexpr DWORD DLL_THREAD_ATTACH = 2;
inline constexpr DWORD DLL_THREAD_DETACH = 3;

// ---- folders of the session --------------------------------------------------
// The Windows folder of the session (win32/session.h), without a trailing
// separator. Returns the length, or the size needed (with the NUL) when the
// buffer is too small; 0 on failure.
UINT GetWindowsDirectory(LPSTR buffer, UINT size);
// TMP, else TEMP (made full paths, drive letters mapped), else the session's
// temp folder; always with a trailing separator. Answers as GetWindowsDirectory.
DWORD GetTempPath(DWORD size, LPSTR buffer);
// The file of a module (null: the running program). A path that does not fit is
// cut to size - 1 with a NUL; the answer is then size, with last error 122.
DWORD GetModuleFileName(HMODULE module, LPSTR buffer, DWORD size);
// File systems here keep no short names: the path itself, when it exists (2 or
// 3 otherwise). Answers as GetWindowsDirectory.
DWORD GetShortPathName(LPCSTR long_path, LPSTR short_path, DWORD size);
inline UINT GetWindowsDirectoryA(LPSTR b, UINT n) { return GetWindowsDirectory(b, n); }
inline DWORD GetTempPathA(DWORD n, LPSTR b) { return GetTempPath(n, b); }
inline DWORD GetModuleFileNameA(HMODULE m, LPSTR b, DWORD n) { return GetModuleFileName(m, b, n); }
inline DWORD GetShortPathNameA(LPCSTR l, LPSTR s, DWORD n) { return GetShortPathName(l, s, n); }
