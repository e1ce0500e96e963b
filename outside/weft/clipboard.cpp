// Text and pictures on the win32 layer's clipboard, and whether what this
// process put there last is still there.
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "outside/weft/weft.h"
#include "outside/weft/weft_canvas.h"
#include "win32/user.h"

namespace {

std::mutex g_mutex;
std::string g_mark;  // the owner mark this process put last
unsigned g_puts = 0;

UINT PictureFormat() { return RegisterClipboardFormat("Weft Picture"); }
UINT OwnerFormat() { return RegisterClipboardFormat("Weft Clipboard Owner"); }

HGLOBAL Block(const std::string& bytes) {
    HGLOBAL h = GlobalAlloc(GHND, bytes.size());
    if (!h) return nullptr;
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    (void)GlobalUnlock(h);  // answers the lock count
    return h;
}

// Empties the clipboard and puts `bytes` in `format` with this process's mark.
BOOL Put(HWND owner, UINT format, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!OpenClipboard(owner)) return FALSE;
    std::string mark = std::to_string(getpid()) + ":" + std::to_string(++g_puts);
    HGLOBAL data = Block(bytes), markBlock = Block(mark);
    bool ok = data && markBlock && EmptyClipboard() && SetClipboardData(format, data) &&
              SetClipboardData(OwnerFormat(), markBlock);
    if (!ok) {
        // Blocks the clipboard did not take stay ours to free.
        if (data && !IsClipboardFormatAvailable(format)) GlobalFree(data);
        if (markBlock && !IsClipboardFormatAvailable(OwnerFormat())) GlobalFree(markBlock);
    }
    (void)CloseClipboard();  // it was open: closing cannot fail
    if (ok) g_mark = mark;
    return ok ? TRUE : FALSE;
}

// The bytes of a format, or false when it is not there.
bool Get(UINT format, std::string* bytes) {
    if (!OpenClipboard(nullptr)) return false;
    HANDLE h = GetClipboardData(format);
    bool ok = false;
    if (h) {
        const char* p = static_cast<const char*>(GlobalLock(h));
        if (p) {
            bytes->assign(p, GlobalSize(h));
            ok = true;
        }
        (void)GlobalUnlock(h);  // as above
    }
    (void)CloseClipboard();  // as above
    return ok;
}

long Append(void* data, long length, void* user) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), static_cast<size_t>(length));
    return length;
}

}  // namespace

BOOL WeftPutClipText(HWND owner, const char* text, long length) {
    if (!text || length < 0) return FALSE;
    std::string bytes(text, static_cast<size_t>(length));
    bytes = bytes.substr(0, bytes.find('\0'));  // the format ends at its first NUL
    return Put(owner, CF_TEXT, bytes + '\0');
}

BOOL WeftPutClipPicture(HWND owner, WeftGraphic graphic) {
    std::string bytes;
    if (!graphic || WeftWriteGraphicStream(graphic, Append, &bytes) != 0) return FALSE;
    return Put(owner, PictureFormat(), bytes);
}

BOOL WeftIsClipTypeAvail(int type) {
    if (type == WEFT_CLIP_TEXT) return IsClipboardFormatAvailable(CF_TEXT);
    if (type == WEFT_CLIP_PICTURE) return IsClipboardFormatAvailable(PictureFormat());
    return FALSE;
}

HGLOBAL WeftGetClipText() {
    std::string bytes;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!Get(CF_TEXT, &bytes)) return nullptr;
    }
    bytes = bytes.substr(0, bytes.find('\0'));  // another program's block may end anywhere
    HGLOBAL h = WeftNewHandle(static_cast<long>(bytes.size() + 1));
    if (!h) return nullptr;
    std::memcpy(WeftLockHandle(h), bytes.c_str(), bytes.size() + 1);
    (void)GlobalUnlock(h);  // answers the lock count
    return h;
}

WeftGraphic WeftGetClipPicture() {
    std::string bytes;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!Get(PictureFormat(), &bytes)) return nullptr;
    }
    struct Source {
        const std::string& bytes;
        size_t at;
    } source{bytes, 0};
    WeftGraphic g = WeftReadGraphicStream(
        [](void* data, long length, void* user) -> long {
            auto* s = static_cast<Source*>(user);
            if (length < 0 || static_cast<size_t>(length) > s->bytes.size() - s->at) return -1;
            std::memcpy(data, s->bytes.data() + s->at, static_cast<size_t>(length));
            s->at += static_cast<size_t>(length);
            return length;
        },
        &source);
    if (g && source.at != bytes.size()) {  // trailing bytes: not a picture we know
        WeftDisposeGraphic(g);
        return nullptr;
    }
    return g;
}

BOOL WeftOwnsClipboard() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_mark.empty()) return FALSE;
    std::string mark;
    return Get(OwnerFormat(), &mark) && mark == g_mark ? TRUE : FALSE;
}
