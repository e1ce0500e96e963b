// The session's clipboard: a file of (format, size, bytes) records, written by
// the process that has it open. Having it open is a flock held on a lock file
// of its own, which another process cannot take meanwhile.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "internal.h"
#include "win32/session.h"
#include "win32/user.h"

using namespace win32::detail;

namespace {

// Shares clipboard contents between processes through one file, while a flock on a second file
// decides who has the clipboard open. SetClipboardData copies a block's bytes into the file and
// GetClipboardData builds a new block from them, so no memory handle crosses processes. Setting,
// getting and emptying need a prior OpenClipboard in this process; asking whether a format is
// there does not. The mutex guards the lock descriptor and the two lists of blocks that this
// process has yet to free.
std::mutex g_mutex;
int g_open_fd = -1;                 // the held lock, while this process has the clipboard open
std::vector<HGLOBAL> g_given;       // blocks handed to SetClipboardData, freed at the next empty
std::vector<HGLOBAL> g_handed_out;  // blocks GetClipboardData made, freed at the next open

using Formats = std::map<UINT, std::string>;

Formats Parse(const std::string& bytes) {
    Formats formats;
    size_t at = 0;
    // Stops at the first record that is cut short and keeps those before it: a header that claims
    // 10 bytes with 6 left ends the loop. If a format occurs twice, the later record wins.
    while (at + 8 <= bytes.size()) {
        uint32_t format, size;
        std::memcpy(&format, bytes.data() + at, 4);
        std::memcpy(&size, bytes.data() + at + 4, 4);
        at += 8;
        if (size > bytes.size() - at) break;
        formats[format] = bytes.substr(at, size);
        at += size;
    }
    return formats;
}

std::string Serialize(const Formats& formats) {
    std::string out;
    for (const auto& [format, data] : formats) {
        // Format and size are written as two 32-bit numbers in the machine's own byte order, the 8
        // bytes that Parse copies back.
        uint32_t head[2] = {format, static_cast<uint32_t>(data.size())};
        out.append(reinterpret_cast<const char*>(head), 8);
        out += data;
    }
    return out;
}

bool ReadFormats(Formats* formats) {
    std::string path = win32::SessionPath("clipboard");
    if (path.empty()) return false;
    LockedFile file(path, LockedFile::Mode::kShared);
    std::string bytes;
    if (!file.ok() || !file.Read(&bytes)) return false;
    *formats = Parse(bytes);
    return true;
}

bool WriteFormats(const Formats& formats) {
    std::string path = win32::SessionPath("clipboard");
    if (path.empty()) return false;
    LockedFile file(path, LockedFile::Mode::kWrite);
    return file.ok() && file.Rewrite(Serialize(formats));
}

}  // namespace

BOOL OpenClipboard(HWND owner) {
    (void)owner;
    std::lock_guard<std::mutex> lock(g_mutex);
    // Opening again while open succeeds and leaves the blocks handed out earlier alone.
    if (g_open_fd >= 0) return TRUE;
    std::string path = win32::SessionPath("clipboard.lock");
    if (path.empty()) return FALSE;
    // The flock lives as long as a descriptor for this open file does. O_CLOEXEC keeps a started
    // program from inheriting one and holding the lock after CloseClipboard.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return FailErrno(errno, path);
    // LOCK_NB makes a clipboard held elsewhere an immediate ERROR_ACCESS_DENIED instead of a wait.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return Fail(ERROR_ACCESS_DENIED);
    }
    g_open_fd = fd;
    // A block from GetClipboardData thus outlives CloseClipboard and stays readable until the next
    // successful open.
    for (HGLOBAL h : g_handed_out) GlobalFree(h);
    g_handed_out.clear();
    return TRUE;
}

BOOL CloseClipboard() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open_fd < 0) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
    // Closing the descriptor is what releases the flock.
    close(g_open_fd);
    g_open_fd = -1;
    return TRUE;
}

BOOL EmptyClipboard() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open_fd < 0) return Fail(ERROR_CLIPBOARD_NOT_OPEN);
    // The file is emptied first; if that fails, the blocks given by the caller are kept.
    if (!WriteFormats({})) return FALSE;
    for (HGLOBAL h : g_given) GlobalFree(h);
    g_given.clear();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open_fd < 0) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    SIZE_T size = GlobalSize(memory);
    const char* data = static_cast<const char*>(GlobalLock(memory));
    if (data == nullptr) return nullptr;
    std::string bytes(data, size);
    (void)GlobalUnlock(memory);  // its answer only tells the lock count
    // Text ends at its first NUL, whatever the block's size: "ab", NUL, "xyz" is stored as "ab"
    // and one NUL. Text without a NUL gets one.
    if (format == CF_TEXT) bytes = bytes.substr(0, bytes.find('\0')) + '\0';
    Formats formats;
    if (!ReadFormats(&formats)) return nullptr;
    formats[format] = bytes;
    if (!WriteFormats(formats)) return nullptr;
    // The block belongs to the clipboard only from here on; after a failure above it is still the
    // caller's.
    g_given.push_back(memory);
    return memory;
}

HANDLE GetClipboardData(UINT format) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_open_fd < 0) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    Formats formats;
    if (!ReadFormats(&formats)) return nullptr;
    auto it = formats.find(format);
    if (it == formats.end()) {
        // Clears the error so that a caller can tell a format that is absent from a read that
        // failed.
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    }
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, it->second.size());
    if (!h) return nullptr;
    std::memcpy(GlobalLock(h), it->second.data(), it->second.size());
    (void)GlobalUnlock(h);  // its answer only tells the lock count
    g_handed_out.push_back(h);
    return h;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    Formats formats;
    if (!ReadFormats(&formats)) return FALSE;
    return formats.count(format) ? TRUE : FALSE;
}
