#pragma once
// Shared pieces of the layer's sources; not part of its interface.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "win32/user.h"
#include "win32/win32.h"

namespace win32::detail {

// The session folder's path, neither made nor checked (SessionFolder does both).
std::string SessionName();

// ---- errors ----
// The one translation from errno to Win32 last-error numbers.
DWORD ErrorFromErrno(int e);
// ENOENT splits into 2 (the folder exists) and 3 (it does not).
DWORD MissingFileError(const std::string& native_path);
// Sets the last error from errno (with the 2/3 split for `native_path`); returns FALSE.
BOOL FailErrno(int e, const std::string& native_path = std::string());
inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

// ---- file times ----
// A file system time as FILETIME: 100 ns units since 1601-01-01.
FILETIME FileTimeFrom(const struct timespec& ts);

// ---- paths ----
enum class PathKind { kPath, kPattern };
// Converts a Windows-1252 path to the file system's UTF-8 form with "/"
// separators. Checks the length (206) and the characters Win32 refuses in names
// (123; "*" and "?" are allowed in the last component of a pattern).
bool NativePath(LPCSTR path, std::string* native, PathKind kind = PathKind::kPath);
// UTF-8 name from the file system back to Windows-1252 ('?' for what it lacks).
std::string AnsiFromNative(const std::string& native);
std::string NativeFromAnsi(const std::string& ansi);
// The Windows-1252 byte of a Unicode code point, -1 when the code page lacks it.
int AnsiByteForCodePoint(uint32_t cp);
// The Unicode code point of a Windows-1252 byte.
uint32_t CodePointForAnsiByte(unsigned char c);
// Windows-1252 upper case of one byte, and comparison without regard to case
// (section, key, value and atom names, file names where looked up so).
unsigned char FoldUpper(unsigned char c);
bool EqualNoCase(const std::string& a, const std::string& b);

// ---- share-mode bookkeeping (between handles and processes) ----
// The access and the share mode a handle declares; the file's reserved lock bytes
// record them (see README.md).
struct ShareClaim {
    bool read = false, write = false, del = false;                 // access held
    bool share_read = true, share_write = true, share_del = true;  // what others may do
    // A descriptor opened read-only (the file allows no writing) cannot hold the
    // write-locked bytes: its denials of read and write go unrecorded.
    bool read_only_fd = false;
};
// Places the claim's locks on `fd`; a lock that conflicts is a handle whose
// claim conflicts. Retries briefly to let a racing opener finish; false with 32
// on a conflict (other errors as mapped).
bool ClaimShare(int fd, const ShareClaim& claim);
// Start of the reserved range; LockFile refuses offsets from here up.
inline constexpr uint64_t kReservedLockBase = uint64_t{1} << 62;

// ---- fault injection ----
// What this write (to `native_path`) is to do; for kFail the error is set.
enum class WriteFaultAction { kNone, kFail, kKill, kKillTorn };
WriteFaultAction WriteFaultHits(const std::string& native_path);
// True when a growing SetEndOfFile is to fail (a sticky fault); error set.
bool ExtendFaultHits(const std::string& native_path);

// ---- file handles (used by the path operations too) ----
int FileDescriptor(HANDLE h);
const std::string* FilePath(HANDLE h);
// Whether the caller opened the handle with read access.
bool FileReadable(HANDLE h);
// Mapping handles of CreateFileMapping close here; false when unknown.
bool CloseMappingHandle(HANDLE h);
// Handles that are not files (processes) close here; false when unknown.
bool CloseOtherHandle(HANDLE h);
// The process id behind a process handle of CreateProcess, 0 when it is none.
int ProcessOfHandle(HANDLE h);

// ---- atoms ----
// A name in the session's atom table, or with `clipboard_formats` in its table
// of clipboard format names; `add` adds it (an atom counts once more).
ATOM AtomLookup(bool clipboard_formats, LPCSTR name, bool add);

// ---- session files ----
// A whole file read and written for the layer's own stores (profiles, the
// registry, atoms, the clipboard). The lock is flock on a descriptor of its
// own, so it holds between processes and between threads alike.
class LockedFile {
public:
    // kRead: shared, the file must exist; kShared: shared, made when missing
    // (a lock file); kWrite: exclusive, made when missing.
    enum class Mode { kRead, kShared, kWrite };
    // Opens and locks the file, waiting for other holders. ok() false with the
    // last error set when it cannot.
    LockedFile(const std::string& native_path, Mode mode, int create_mode = 0600);
    ~LockedFile();
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;
    bool ok() const { return fd_ >= 0; }
    bool exists() const { return exists_; }
    // The whole file; false with the last error set on a failed read.
    bool Read(std::string* bytes);
    // Replaces the contents in place (the lock keeps readers out meanwhile).
    bool Rewrite(const std::string& bytes);

private:
    int fd_ = -1;
    bool exists_ = false;
};

}  // namespace win32::detail
