// Placeholder bodies until the layer's sources land: every call fails.
#include "win32/fault_injection.h"
#include "win32/locale.h"
#include "win32/plugin_exports.h"
#include "win32/timers.h"
#include "win32/win32.h"

namespace {
thread_local DWORD g_last_error = 0;
BOOL Fail() { g_last_error = ERROR_NOT_SUPPORTED; return FALSE; }
}

DWORD GetLastError() { return g_last_error; }
void SetLastError(DWORD e) { g_last_error = e; }
HANDLE CreateFile(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) { Fail(); return INVALID_HANDLE_VALUE; }
BOOL CloseHandle(HANDLE) { return Fail(); }
BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) { return Fail(); }
BOOL WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) { return Fail(); }
DWORD SetFilePointer(HANDLE, LONG, PLONG, DWORD) { Fail(); return INVALID_SET_FILE_POINTER; }
DWORD GetFileSize(HANDLE, LPDWORD) { Fail(); return INVALID_FILE_SIZE; }
BOOL SetEndOfFile(HANDLE) { return Fail(); }
BOOL FlushFileBuffers(HANDLE) { return Fail(); }
BOOL DeleteFile(LPCSTR) { return Fail(); }
BOOL MoveFile(LPCSTR, LPCSTR) { return Fail(); }
BOOL CopyFile(LPCSTR, LPCSTR, BOOL) { return Fail(); }
UINT GetTempFileName(LPCSTR, LPCSTR, UINT, LPSTR) { Fail(); return 0; }
BOOL CreateDirectory(LPCSTR, LPSECURITY_ATTRIBUTES) { return Fail(); }
BOOL RemoveDirectory(LPCSTR) { return Fail(); }
HANDLE FindFirstFile(LPCSTR, LPWIN32_FIND_DATAA) { Fail(); return INVALID_HANDLE_VALUE; }
BOOL FindNextFile(HANDLE, LPWIN32_FIND_DATAA) { return Fail(); }
BOOL FindClose(HANDLE) { return Fail(); }
DWORD GetFullPathName(LPCSTR, DWORD, LPSTR, LPSTR*) { Fail(); return 0; }
BOOL GetVolumeInformation(LPCSTR, LPSTR, DWORD, LPDWORD, LPDWORD, LPDWORD, LPSTR, DWORD) { return Fail(); }
BOOL GetDiskFreeSpace(LPCSTR, LPDWORD, LPDWORD, LPDWORD, LPDWORD) { return Fail(); }
BOOL LockFile(HANDLE, DWORD, DWORD, DWORD, DWORD) { return Fail(); }
BOOL UnlockFile(HANDLE, DWORD, DWORD, DWORD, DWORD) { return Fail(); }
HFILE OpenFile(LPCSTR, LPOFSTRUCT, UINT) { Fail(); return HFILE_ERROR; }
DWORD GetTickCount() { return 0; }
void Sleep(DWORD) {}
MMRESULT timeGetDevCaps(LPTIMECAPS, UINT) { return TIMERR_NOCANDO; }
MMRESULT timeBeginPeriod(UINT) { return TIMERR_NOCANDO; }
MMRESULT timeEndPeriod(UINT) { return TIMERR_NOCANDO; }
MMRESULT timeSetEvent(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT) { Fail(); return 0; }
MMRESULT timeKillEvent(UINT) { return MMSYSERR_INVALPARAM; }
LCID GetUserDefaultLCID() { return 0x0409; }
BOOL IsValidLocale(LCID, DWORD) { return FALSE; }
int CompareString(LCID, DWORD, LPCSTR, int, LPCSTR, int) { Fail(); return 0; }
int LCMapString(LCID, DWORD, LPCSTR, int, LPSTR, int) { Fail(); return 0; }
HMODULE LoadLibrary(LPCSTR) { Fail(); return nullptr; }
FARPROC GetProcAddress(HMODULE, LPCSTR) { Fail(); return nullptr; }
BOOL FreeLibrary(HMODULE) { return Fail(); }
int LoadString(HINSTANCE, UINT, LPSTR, int) { Fail(); return 0; }
namespace win32 {
HMODULE RegisterStaticModule(const Win32PluginExports*) { Fail(); return nullptr; }
int PollTimers() { return 0; }
int64_t MillisecondsToNextTimer() { return -1; }
void SetUserDefaultLCID(LCID) {}
bool GetCollationInfo(LCID, CollationInfo*) { return false; }
void InjectWriteFault(const WriteFault&) {}
void ClearWriteFault() {}
uint64_t CountedWrites() { return 0; }
}
