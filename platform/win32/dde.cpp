// DDE: parameter pairs, the memory the messages carry between processes, and
// the DDE management calls over the protocol's window messages.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "internal.h"
#include "win32/dde.h"
#include "window_internal.h"

using namespace win32::detail;

namespace {

// ---- memory between processes ----
struct Origin {
    // The process that first allocated the block, which need not be the one that last sent it.
    pid_t pid;
    // The handle's value in that process. Here it is just a number to send back, not something to
    // lock or free.
    uint64_t handle;
};
// Guards the two tables below. FreeBlock takes it and it is not recursive, so a caller must let go
// of it before freeing a block.
std::mutex g_memory_mutex;
std::map<HGLOBAL, Origin> g_origins;  // copies made here of other processes' blocks
std::set<HGLOBAL> g_sent;             // blocks of this process sent to another one

// GlobalSize returns 0 both for an empty block and for a bad handle, so the error code decides.
// The thread's last error is overwritten on the way.
bool IsBlock(HGLOBAL h) {
    if (!h) return false;
    SetLastError(ERROR_SUCCESS);
    (void)GlobalSize(h);
    return GetLastError() != ERROR_INVALID_HANDLE;
}

template <typename T>
void Put(std::string* out, T v) {
    out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

template <typename T>
bool Get(const std::string& in, size_t* at, T* v) {
    // Compares with what is left rather than adding to the position, so the sum cannot overflow.
    // It needs *at to be no larger than the input.
    if (sizeof *v > in.size() - *at) return false;
    std::memcpy(v, in.data() + *at, sizeof *v);
    *at += sizeof *v;
    return true;
}

// Frees a block, made here or copied from another process.
void FreeBlock(HGLOBAL h) {
    {
        std::lock_guard<std::mutex> lock(g_memory_mutex);
        // Forgotten before the memory is freed: a later block may get the same handle value and
        // must not pass for a copy or a sent block.
        g_origins.erase(h);
        g_sent.erase(h);
    }
    GlobalFree(h);
}

// Copies the contents out, so that callers can free the block and go on with the bytes. A handle
// that is not a block gives an empty string.
std::string BlockBytes(HGLOBAL h) {
    if (!IsBlock(h)) return std::string();
    SIZE_T size = GlobalSize(h);
    const char* p = static_cast<const char*>(GlobalLock(h));
    std::string bytes(p ? p : "", p ? size : 0);
    GlobalUnlock(h);
    return bytes;
}

// ---- the management library ----
struct DataHandle {
    // DdeAccessData returns a pointer straight into this string, so it must not change while the
    // handle lives.
    std::string bytes;
    UINT format = 0;
    ATOM item = 0;
};

struct Instance;

struct Conversation {
    Instance* instance = nullptr;
    HWND window = nullptr;
    HWND partner = nullptr;
    // Tells whether blocks are shared with the partner or copied on the way, which decides who
    // frees them.
    DWORD partner_pid = 0;
    ATOM service = 0, topic = 0;
    bool client = false;
    // True during DdeConnect's broadcast only; it marks an incoming WM_DDE_ACK as the reply to
    // that broadcast.
    bool connecting = false;
    bool terminated = false;  // the partner ended it (or died)
    bool closing = false;     // this side sent WM_DDE_TERMINATE
    // The transaction a client waits for.
    UINT waiting = 0;
    // Ends WaitForAnswer. It is set for a refusal as well; status tells the two apart.
    bool answered = false;
    UINT status = 0;
    bool have_data = false;
    std::string data;
};

struct Instance {
    DWORD id = 0;
    PFNCALLBACK callback = nullptr;
    DWORD flags = 0;
    UINT last_error = DMLERR_NO_ERROR;
    HWND window = nullptr;
    std::vector<ATOM> services;
    // The live conversations of this instance. NewConversation adds to it and EndConversation
    // removes.
    std::vector<Conversation*> conversations;
};

// Guards the tables of live objects and the id counter below, not the fields of the objects
// themselves.
std::mutex g_mutex;
std::map<DWORD, Instance*> g_instances;
std::set<DataHandle*> g_data;
std::set<Conversation*> g_conversations;
// Raised before use, so the first id is 1 and 0 can mean an instance that is not initialized.
DWORD g_next_instance = 0;

constexpr char kInstanceClass[] = "DdeInstanceWindow";
constexpr char kConversationClass[] = "DdeConversationWindow";

Instance* FindInstance(DWORD id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_instances.find(id);
    return it == g_instances.end() ? nullptr : it->second;
}

Conversation* FindConversation(HCONV h) {
    // The handle is the object's address. It is looked up in the set before anything reads through
    // it, so a handle that has ended gives null instead of a stale object.
    auto* c = reinterpret_cast<Conversation*>(h);
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_conversations.count(c) ? c : nullptr;
}

DataHandle* FindData(HDDEDATA h) {
    auto* d = reinterpret_cast<DataHandle*>(h);
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_data.count(d) ? d : nullptr;
}

HDDEDATA NewData(std::string bytes, UINT format, ATOM item) {
    // The handle is registered until DdeFreeDataHandle, which has to be called once for each one
    // made here.
    auto* d = new DataHandle{std::move(bytes), format, item};
    std::lock_guard<std::mutex> lock(g_mutex);
    g_data.insert(d);
    return reinterpret_cast<HDDEDATA>(d);
}

// A string handle is the global atom itself widened to pointer size, so equal strings give equal
// handles in different processes of the session.
HSZ Hsz(ATOM a) { return reinterpret_cast<HSZ>(static_cast<uintptr_t>(a)); }
ATOM AtomOf(HSZ h) { return static_cast<ATOM>(reinterpret_cast<uintptr_t>(h)); }
HCONV Hconv(Conversation* c) { return reinterpret_cast<HCONV>(c); }

// The callback returns its DDE_ flags in the place of a data handle; the low 16 bits are the
// status word.
UINT Status(HDDEDATA answer) { return static_cast<UINT>(reinterpret_cast<uintptr_t>(answer)) & 0xFFFF; }

void Post(Conversation* c, UINT message, LPARAM lparam) {
    // If the post fails, nobody will receive the packed pair, so it is freed here. Messages that
    // carry plain words have nothing to free.
    if (!PostMessage(c->partner, message, reinterpret_cast<WPARAM>(c->window), lparam) &&
        IsDdePairMessage(message, true)) {
        FreeDDElParam(message, lparam);
    }
}

void EndConversation(Conversation* c) {
    Instance* inst = c->instance;
    if (inst) {
        auto& list = inst->conversations;
        list.erase(std::remove(list.begin(), list.end(), c), list.end());
    }
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_conversations.erase(c);
    }
    // Kept aside because the conversation is deleted before its window is destroyed.
    HWND w = c->window;
    delete c;
    DestroyWindow(w);
}

Conversation* NewConversation(Instance* inst, bool client) {
    auto* c = new Conversation;
    c->instance = inst;
    c->client = client;
    c->window =
        CreateWindowEx(0, kConversationClass, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!c->window) {
        delete c;
        return nullptr;
    }
    // Until this is set, ConversationProc finds no conversation and passes the messages of window
    // creation to DefWindowProc.
    SetWindowLongPtr(c->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
    inst->conversations.push_back(c);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_conversations.insert(c);
    return c;
}

HDDEDATA Callback(Conversation* c, UINT type, UINT format, HSZ hsz1, HSZ hsz2, HDDEDATA data) {
    Instance* inst = c->instance;
    // Without an instance or callback the answer is null, which reads as status 0, not processed,
    // or as no data.
    return inst && inst->callback ? inst->callback(type, format, Hconv(c), hsz1, hsz2, data, 0, 0) : nullptr;
}

// The server's side of one conversation's messages.
void ServerMessage(Conversation* c, UINT message, LPARAM lparam) {
    bool other_process = c->partner_pid != static_cast<DWORD>(getpid());
    switch (message) {
        case WM_DDE_EXECUTE: {
            auto commands = reinterpret_cast<HGLOBAL>(lparam);
            std::string text = BlockBytes(commands);
            // The command ends at its first NUL, and exactly one is put back for the callback,
            // whatever the block's size.
            text = text.substr(0, text.find('\0'));
            HDDEDATA data = NewData(text + '\0', 0, 0);
            UINT status = Status(Callback(c, XTYP_EXECUTE, 0, Hsz(c->topic), nullptr, data));
            // The data handle lives for the callback only; a server that needs the text later has
            // to copy it.
            DdeFreeDataHandle(data);
            // The acknowledgement names the command block itself, so that the client gets it back
            // and can free it.
            Post(c, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, status, reinterpret_cast<UINT_PTR>(commands)));
            // The client has its own block back; this copy is done with.
            if (other_process) FreeBlock(commands);
            break;
        }
        case WM_DDE_POKE: {
            UINT_PTR block = 0, item = 0;
            if (!UnpackDDElParam(message, lparam, &block, &item)) break;
            // Frees the pair alone; the data block and the item have been read out of it and are
            // still needed.
            FreeDDElParam(message, lparam);
            std::string bytes = BlockBytes(reinterpret_cast<HGLOBAL>(block));
            if (bytes.size() < kDdeDataHeader) break;
            DDEPOKE head;
            std::memcpy(&head, bytes.data(), kDdeDataHeader);
            HDDEDATA data =
                NewData(bytes.substr(kDdeDataHeader), static_cast<UINT>(head.cfFormat), static_cast<ATOM>(item));
            UINT status = Status(Callback(c, XTYP_POKE, static_cast<UINT>(head.cfFormat), Hsz(c->topic),
                                          Hsz(static_cast<ATOM>(item)), data));
            DdeFreeDataHandle(data);
            // A block from another process is a copy made here, so it is freed either way. Within
            // one process it is freed only if the sender asked for that and the callback accepted;
            // otherwise it stays with the client.
            if (other_process || (head.fRelease && (status & DDE_FACK))) FreeBlock(reinterpret_cast<HGLOBAL>(block));
            Post(c, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, status, item));
            break;
        }
        case WM_DDE_REQUEST: {
            UINT format = LOWORD(static_cast<DWORD_PTR>(lparam));
            ATOM item = HIWORD(static_cast<DWORD_PTR>(lparam));
            HDDEDATA answer = Callback(c, XTYP_REQUEST, format, Hsz(c->topic), Hsz(item), nullptr);
            DataHandle* d = FindData(answer);
            // Null, or any value that is not a live data handle, refuses the request: the client
            // gets status 0 in place of data.
            if (!d) {
                Post(c, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, 0, item));
                break;
            }
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kDdeDataHeader + d->bytes.size());
            if (!block) {
                DdeFreeDataHandle(answer);
                Post(c, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, 0, item));
                break;
            }
            auto* p = static_cast<char*>(GlobalLock(block));
            DDEDATA head{};
            head.fResponse = 1;
            // Hands the block over: ClientMessage frees it once it has copied the bytes.
            head.fRelease = 1;
            head.cfFormat = static_cast<short>(format);
            std::memcpy(p, &head, kDdeDataHeader);
            std::memcpy(p + kDdeDataHeader, d->bytes.data(), d->bytes.size());
            GlobalUnlock(block);
            // The server's handle is used up by the answer, so the callback has to return a new
            // one for each request.
            DdeFreeDataHandle(answer);
            Post(c, WM_DDE_DATA, PackDDElParam(WM_DDE_DATA, reinterpret_cast<UINT_PTR>(block), item));
            if (other_process) FreeBlock(block);  // the client has its copy
            break;
        }
        default: break;
    }
}

// The client's side: acknowledgements and data for the transaction it waits for.
void ClientMessage(Conversation* c, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DDE_ACK && c->connecting) {
        // The answer of a server to the broadcast WM_DDE_INITIATE (sent, with
        // atoms in lParam); a second server is let go at once.
        HWND server = reinterpret_cast<HWND>(wparam);
        // The first server to answer wins. Its process is noted at once, because the ownership
        // rules depend on it.
        if (!c->partner) {
            c->partner = server;
            GetWindowThreadProcessId(server, &c->partner_pid);
        } else {
            PostMessage(server, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(c->window), 0);
        }
        return;
    }
    // Drops messages from windows other than the partner, such as a server that was turned away
    // while connecting.
    if (reinterpret_cast<HWND>(wparam) != c->partner) return;
    if (message == WM_DDE_ACK) {
        UINT_PTR status = 0, high = 0;
        if (!UnpackDDElParam(message, lparam, &status, &high)) return;
        FreeDDElParam(message, lparam);
        // An acknowledgement that nobody waits for, say after a time-out, is dropped, but only
        // after its pair has been freed.
        if (!c->waiting) return;
        c->status = static_cast<UINT>(status);
        c->answered = true;
    } else if (message == WM_DDE_DATA) {
        UINT_PTR block = 0, item = 0;
        if (!UnpackDDElParam(message, lparam, &block, &item)) return;
        FreeDDElParam(message, lparam);
        std::string bytes = BlockBytes(reinterpret_cast<HGLOBAL>(block));
        DDEDATA head{};
        // A block too short for its header leaves the flags at zero, so it is neither acknowledged
        // nor freed, and it does not answer the request.
        if (bytes.size() >= kDdeDataHeader) std::memcpy(&head, bytes.data(), kDdeDataHeader);
        if (head.fAckReq) Post(c, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, item));
        if (head.fRelease) FreeBlock(reinterpret_cast<HGLOBAL>(block));
        // Tested after the acknowledgement and the release, so that data arriving too late is
        // still acknowledged and freed as its header asks.
        if (c->waiting != XTYP_REQUEST || bytes.size() < kDdeDataHeader) return;
        c->data = bytes.substr(kDdeDataHeader);
        c->have_data = true;
        // Data carries no status of its own; a positive one is filled in so that the caller sees
        // success.
        c->status = DDE_FACK;
        c->answered = true;
    }
}

LRESULT ConversationProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* c = reinterpret_cast<Conversation*>(GetWindowLongPtr(window, GWLP_USERDATA));
    // Everything but DDE messages gets default handling, and so does everything that comes before
    // the conversation is attached or to a window without one.
    if (!c || message < WM_DDE_FIRST || message > WM_DDE_LAST) return DefWindowProc(window, message, wparam, lparam);
    if (message == WM_DDE_TERMINATE) {
        if (reinterpret_cast<HWND>(wparam) != c->partner) return 0;
        // This side began the ending, so the message is the reply. Answering it would start
        // another round, and DdeDisconnect still uses the conversation and ends it itself.
        if (c->closing) {
            c->terminated = true;  // the answer to our own WM_DDE_TERMINATE
            return 0;
        }
        PostMessage(c->partner, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(window), 0);
        c->terminated = true;
        // A server's conversation ends here. A client's stays, marked as terminated, because a
        // transaction may be waiting on it and its owner still holds the handle until
        // DdeDisconnect.
        if (!c->client) {
            Callback(c, XTYP_DISCONNECT, 0, nullptr, nullptr, nullptr);
            EndConversation(c);
        }
        return 0;
    }
    if (c->client) {
        ClientMessage(c, message, wparam, lparam);
    } else if (reinterpret_cast<HWND>(wparam) == c->partner) {
        ServerMessage(c, message, lparam);
    }
    return 0;
}

// The instance window answers WM_DDE_INITIATE for the instance's services.
LRESULT InstanceProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* inst = reinterpret_cast<Instance*>(GetWindowLongPtr(window, GWLP_USERDATA));
    if (!inst || message != WM_DDE_INITIATE) return DefWindowProc(window, message, wparam, lparam);
    if ((inst->flags & APPCMD_CLIENTONLY) || !inst->callback) return 0;
    HWND client = reinterpret_cast<HWND>(wparam);
    ATOM app = LOWORD(static_cast<DWORD_PTR>(lparam));
    ATOM topic = HIWORD(static_cast<DWORD_PTR>(lparam));
    // A client has to name its topic; a service of 0, on the other hand, matches each registered
    // service below.
    if (topic == 0) return 0;
    // Works on a copy, since the callback may register or unregister services while the loop runs.
    std::vector<ATOM> services = inst->services;
    for (ATOM service : services) {
        if (app != 0 && app != service) continue;
        // Asked before a conversation exists, hence the null handle. A refusal moves on to the
        // next matching service.
        if (!inst->callback(XTYP_CONNECT, 0, nullptr, Hsz(topic), Hsz(service), nullptr, 0, 0)) continue;
        Conversation* c = NewConversation(inst, false);
        if (!c) return 0;
        c->partner = client;
        GetWindowThreadProcessId(client, &c->partner_pid);
        c->service = service;
        c->topic = topic;
        // Sent, not posted: the client accepts this only until its broadcast returns. A sent
        // WM_DDE_ACK carries the two atoms in lParam directly, with no packed pair to free.
        SendMessage(client, WM_DDE_ACK, reinterpret_cast<WPARAM>(c->window), MAKELPARAM(service, topic));
        inst->callback(XTYP_CONNECT_CONFIRM, 0, Hconv(c), Hsz(topic), Hsz(service), nullptr, 0, 0);
        // One initiate gives at most one conversation per instance, even when the client left the
        // service open.
        return 0;
    }
    return 0;
}

bool RegisterClasses() {
    WNDCLASS wc{};
    wc.lpfnWndProc = InstanceProc;
    wc.lpszClassName = kInstanceClass;
    WNDCLASS existing;
    // An earlier DdeInitialize may have registered the classes already, which counts as success.
    if (!GetClassInfo(nullptr, kInstanceClass, &existing) && !RegisterClass(&wc)) return false;
    wc.lpfnWndProc = ConversationProc;
    wc.lpszClassName = kConversationClass;
    return GetClassInfo(nullptr, kConversationClass, &existing) || RegisterClass(&wc);
}

// Pumps the calling thread's messages until the transaction is answered, the
// partner goes, or the time-out passes.
bool WaitForAnswer(Conversation* c, DWORD timeout_ms) {
    auto start = std::chrono::steady_clock::now();
    auto checked = start;
    for (;;) {
        MSG m;
        // The flags are tested before each message, so that messages queued behind the answer are
        // left for the caller's own loop.
        while (!c->answered && !c->terminated && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));  // kept for the caller's own loop
                break;
            }
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (c->answered) return true;
        if (c->terminated) return false;
        auto now = std::chrono::steady_clock::now();
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
        if (waited >= static_cast<long long>(timeout_ms)) return false;
        // A partner that died sends no WM_DDE_TERMINATE, so its window is looked up about every
        // 200 ms and its loss is treated as an ending.
        if (now - checked >= std::chrono::milliseconds(200)) {
            checked = now;
            if (!IsWindow(c->partner)) {
                c->terminated = true;
                return false;
            }
        }
        // Sleeps no longer than the time left and at most 200 ms: with a time-out of 1000 and 900
        // passed, it waits 100.
        WaitForThreadInput(static_cast<int>(std::min<long long>(timeout_ms - waited, 200)));
    }
}

}  // namespace

namespace win32::detail {

// Tells whether lParam is a block holding two values rather than two 16-bit words. WM_DDE_ACK has
// both forms: posted it carries a block, sent in reply to WM_DDE_INITIATE it carries atoms.
bool IsDdePairMessage(UINT message, bool posted) {
    return (message == WM_DDE_ACK && posted) || message == WM_DDE_ADVISE || message == WM_DDE_DATA ||
           message == WM_DDE_POKE;
}

std::string PackBlock(HGLOBAL block) {
    Origin origin{getpid(), reinterpret_cast<uint64_t>(block)};
    {
        std::lock_guard<std::mutex> lock(g_memory_mutex);
        auto it = g_origins.find(block);
        if (it != g_origins.end()) {
            // A copy travels under its first owner's name, which lets an execute's block find its
            // way home. Process 100 sends block H, the server packs its copy as (100, H) in the
            // acknowledgement, and UnpackBlock in process 100 returns H itself.
            origin = it->second;
        } else {
            // Remembered so that UnpackBlock recognizes the handle when it comes back.
            g_sent.insert(block);
        }
    }
    std::string bytes = BlockBytes(block);
    std::string out;
    // The layout is a 4-byte process id, an 8-byte handle, an 8-byte size and then the bytes;
    // UnpackBlock reads the same order.
    Put(&out, static_cast<int32_t>(origin.pid));
    Put(&out, origin.handle);
    Put(&out, static_cast<uint64_t>(bytes.size()));
    out += bytes;
    return out;
}

HGLOBAL UnpackBlock(const std::string& in, size_t* at) {
    int32_t pid = 0;
    uint64_t handle = 0, size = 0;
    // Null for input that is cut short. The position may have moved past the fields already read,
    // so the caller cannot go on from it.
    if (!Get(in, at, &pid) || !Get(in, at, &handle) || !Get(in, at, &size) || size > in.size() - *at) return nullptr;
    std::string bytes = in.substr(*at, size);
    *at += size;
    auto original = reinterpret_cast<HGLOBAL>(handle);
    if (pid == getpid()) {
        // Only a block this process sent out comes back as itself: any other
        // number is nobody's block here, however it is dressed.
        std::lock_guard<std::mutex> lock(g_memory_mutex);
        if (g_sent.count(original) && IsBlock(original)) return original;
    }
    HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size());
    if (!copy) return nullptr;
    if (!bytes.empty()) {
        std::memcpy(GlobalLock(copy), bytes.data(), bytes.size());
        GlobalUnlock(copy);
    }
    std::lock_guard<std::mutex> lock(g_memory_mutex);
    // Marks the block as a copy, which lets PackBlock restore its origin and FreeCopiedBlock tell
    // it from this process's own blocks.
    g_origins[copy] = Origin{pid, handle};
    return copy;
}

void FreeCopiedBlock(HGLOBAL block) {
    {
        std::lock_guard<std::mutex> lock(g_memory_mutex);
        // Blocks that were allocated here, or came back as themselves, are left alone; they belong
        // to whoever made them.
        if (!g_origins.count(block)) return;
    }
    FreeBlock(block);
}

}  // namespace win32::detail

LPARAM PackDDElParam(UINT message, UINT_PTR low, UINT_PTR high) {
    if (!IsDdePairMessage(message, true)) {
        return MAKELPARAM(static_cast<WORD>(low), static_cast<WORD>(high));
    }
    // Two pointer-sized values do not fit in lParam, so they go into a block whose handle is sent.
    // Whoever receives the message frees it with FreeDDElParam; if the post fails, the sender
    // does.
    HGLOBAL pair = GlobalAlloc(GMEM_MOVEABLE, 2 * sizeof(UINT_PTR));
    if (!pair) return 0;
    auto* p = static_cast<UINT_PTR*>(GlobalLock(pair));
    p[0] = low;
    p[1] = high;
    GlobalUnlock(pair);
    return reinterpret_cast<LPARAM>(pair);
}

BOOL UnpackDDElParam(UINT message, LPARAM lparam, UINT_PTR* low, UINT_PTR* high) {
    UINT_PTR lo = 0, hi = 0;
    if (IsDdePairMessage(message, true)) {
        auto pair = reinterpret_cast<HGLOBAL>(lparam);
        // The handle arrives in a message, so its kind and size are checked before two values are
        // read from it.
        if (!IsBlock(pair) || GlobalSize(pair) < 2 * sizeof(UINT_PTR)) return FALSE;
        auto* p = static_cast<UINT_PTR*>(GlobalLock(pair));
        lo = p[0];
        hi = p[1];
        GlobalUnlock(pair);
    } else {
        lo = LOWORD(static_cast<DWORD_PTR>(lparam));
        hi = HIWORD(static_cast<DWORD_PTR>(lparam));
    }
    // Either output may be null when the caller needs just one half. The pair itself is not freed
    // here.
    if (low) *low = lo;
    if (high) *high = hi;
    return TRUE;
}

BOOL FreeDDElParam(UINT message, LPARAM lparam) {
    // Plain words hold no memory, so there is nothing to free and the call succeeds.
    if (!IsDdePairMessage(message, true)) return TRUE;
    auto pair = reinterpret_cast<HGLOBAL>(lparam);
    if (!IsBlock(pair)) return FALSE;
    FreeBlock(pair);
    return TRUE;
}

LPARAM ReuseDDElParam(LPARAM lparam, UINT message_in, UINT message_out, UINT_PTR low, UINT_PTR high) {
    bool in_pair = IsDdePairMessage(message_in, true);
    // The old block can be kept only if both messages carry a pair. Otherwise it is freed and the
    // values are packed afresh, so the caller must use the returned lParam from then on.
    if (in_pair && IsDdePairMessage(message_out, true) && IsBlock(reinterpret_cast<HGLOBAL>(lparam))) {
        auto* p = static_cast<UINT_PTR*>(GlobalLock(reinterpret_cast<HGLOBAL>(lparam)));
        p[0] = low;
        p[1] = high;
        GlobalUnlock(reinterpret_cast<HGLOBAL>(lparam));
        return lparam;
    }
    if (in_pair) FreeDDElParam(message_in, lparam);
    return PackDDElParam(message_out, low, high);
}

UINT DdeInitialize(LPDWORD instance, PFNCALLBACK callback, DWORD flags, DWORD reserved) {
    (void)reserved;
    // An id other than 0 would mean initializing again, which is refused.
    if (!instance || *instance != 0 || !callback) return DMLERR_INVALIDPARAMETER;
    if (!RegisterClasses()) return DMLERR_DLL_NOT_INITIALIZED;
    auto* inst = new Instance;
    inst->callback = callback;
    inst->flags = flags;
    inst->window = CreateWindowEx(0, kInstanceClass, "", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    if (!inst->window) {
        delete inst;
        return DMLERR_DLL_NOT_INITIALIZED;
    }
    SetWindowLongPtr(inst->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(inst));
    std::lock_guard<std::mutex> lock(g_mutex);
    inst->id = ++g_next_instance;
    g_instances[inst->id] = inst;
    *instance = inst->id;
    return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD instance) {
    Instance* inst = FindInstance(instance);
    if (!inst) return FALSE;
    // A copy, because DdeDisconnect takes each conversation out of the instance's own list while
    // the loop runs.
    std::vector<Conversation*> conversations = inst->conversations;
    for (Conversation* c : conversations) DdeDisconnect(Hconv(c));
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_instances.erase(instance);
    }
    DestroyWindow(inst->window);
    delete inst;
    return TRUE;
}

UINT DdeGetLastError(DWORD instance) {
    Instance* inst = FindInstance(instance);
    if (!inst) return DMLERR_DLL_NOT_INITIALIZED;
    UINT e = inst->last_error;
    // Reading the error clears it, so a second call returns DMLERR_NO_ERROR.
    inst->last_error = DMLERR_NO_ERROR;
    return e;
}

HSZ DdeCreateStringHandle(DWORD instance, LPCSTR text, int code_page) {
    Instance* inst = FindInstance(instance);
    if (!inst) return nullptr;
    if (!text || (code_page != 0 && code_page != CP_WINANSI)) {
        inst->last_error = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    // An empty string gives a null handle without setting an error.
    if (!*text) return nullptr;
    // Each handle made adds one use to the atom and DdeFreeStringHandle takes one away, so the two
    // calls have to be paired.
    ATOM a = GlobalAddAtom(text);
    if (!a) inst->last_error = DMLERR_INVALIDPARAMETER;
    return Hsz(a);
}

BOOL DdeFreeStringHandle(DWORD instance, HSZ hsz) {
    if (!FindInstance(instance) || !hsz) return FALSE;
    return GlobalDeleteAtom(AtomOf(hsz)) == 0 ? TRUE : FALSE;
}

DWORD DdeQueryString(DWORD instance, HSZ hsz, LPSTR buffer, DWORD size, int code_page) {
    (void)code_page;
    if (!FindInstance(instance) || !hsz) return 0;
    // Holds the longest name the atom table accepts, 255 characters, and its NUL.
    char name[256];
    UINT n = GlobalGetAtomName(AtomOf(hsz), name, sizeof name);
    // Without a buffer the call reports the length, not counting the NUL.
    if (!buffer) return n;
    if (size == 0) return 0;
    DWORD copied = std::min<DWORD>(n, size - 1);
    std::memcpy(buffer, name, copied);
    buffer[copied] = '\0';
    return copied;
}

// Orders by atom number, not by alphabet; only a result of 0 says something about the text, namely
// that it is the same apart from case.
int DdeCmpStringHandles(HSZ a, HSZ b) {
    ATOM x = AtomOf(a), y = AtomOf(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ reserved, UINT command) {
    (void)reserved;
    Instance* inst = FindInstance(instance);
    if (!inst) return nullptr;
    if (inst->flags & APPCMD_CLIENTONLY) {
        inst->last_error = 0x4004;  // DMLERR_DLL_USAGE
        return nullptr;
    }
    ATOM a = AtomOf(service);
    auto& list = inst->services;
    if (command & DNS_REGISTER) {
        if (!a) {
            inst->last_error = DMLERR_INVALIDPARAMETER;
            return nullptr;
        }
        // Registering a service twice leaves one entry, so a single unregister removes it.
        if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
    } else if (command & DNS_UNREGISTER) {
        if (a) {
            list.erase(std::remove(list.begin(), list.end(), a), list.end());
        } else {
            // Unregistering with a null name withdraws all of the instance's services.
            list.clear();
        }
    }
    return reinterpret_cast<HDDEDATA>(1);
}

HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context) {
    (void)context;
    Instance* inst = FindInstance(instance);
    if (!inst) return nullptr;
    Conversation* c = NewConversation(inst, true);
    if (!c) {
        inst->last_error = DMLERR_NO_CONV_ESTABLISHED;
        return nullptr;
    }
    c->service = AtomOf(service);
    c->topic = AtomOf(topic);
    c->connecting = true;
    // The answers come in during this call: servers send their WM_DDE_ACK to the conversation
    // window, and ClientMessage fills in the partner. The window and its conversation must
    // therefore exist before the broadcast.
    SendMessage(HWND_BROADCAST, WM_DDE_INITIATE, reinterpret_cast<WPARAM>(c->window), MAKELPARAM(c->service, c->topic));
    c->connecting = false;
    if (!c->partner) {
        EndConversation(c);
        inst->last_error = DMLERR_NO_CONV_ESTABLISHED;
        return nullptr;
    }
    return Hconv(c);
}

BOOL DdeDisconnect(HCONV conversation) {
    Conversation* c = FindConversation(conversation);
    if (!c) return FALSE;
    if (!c->terminated && IsWindow(c->partner)) {
        // Set before the post, so that ConversationProc takes the partner's WM_DDE_TERMINATE as
        // the reply and leaves the conversation for this function to end.
        c->closing = true;
        c->waiting = 0;
        PostMessage(c->partner, WM_DDE_TERMINATE, reinterpret_cast<WPARAM>(c->window), 0);
        (void)WaitForAnswer(c, 1000);  // the partner's own WM_DDE_TERMINATE ends the wait
    }
    if (!c->client) Callback(c, XTYP_DISCONNECT, 0, nullptr, nullptr, nullptr);
    EndConversation(c);
    return TRUE;
}

HDDEDATA DdeClientTransaction(LPBYTE data, DWORD data_length, HCONV conversation, HSZ item, UINT format, UINT type,
                              DWORD timeout, LPDWORD result) {
    if (result) *result = 0;
    Conversation* c = FindConversation(conversation);
    if (!c || !c->client) return nullptr;
    Instance* inst = c->instance;
    if (c->terminated || !IsWindow(c->partner)) {
        inst->last_error = DMLERR_NO_CONV_ESTABLISHED;
        return nullptr;
    }
    if (timeout == TIMEOUT_ASYNC || (type != XTYP_EXECUTE && type != XTYP_POKE && type != XTYP_REQUEST)) {
        inst->last_error = DMLERR_INVALIDPARAMETER;
        return nullptr;
    }
    std::string bytes;
    // A length of -1 says that data is a data handle and not a pointer. Its bytes are copied and
    // the handle stays with the caller.
    if (data_length == static_cast<DWORD>(-1)) {
        DataHandle* d = FindData(reinterpret_cast<HDDEDATA>(data));
        if (!d) {
            inst->last_error = DMLERR_INVALIDPARAMETER;
            return nullptr;
        }
        bytes = d->bytes;
    } else if (data) {
        bytes.assign(reinterpret_cast<const char*>(data), data_length);
    }
    c->waiting = type;
    // Cleared before the post, because WaitForAnswer returns at once when it finds answered set.
    c->answered = c->have_data = false;
    c->status = 0;
    bool same_process = c->partner_pid == static_cast<DWORD>(getpid());
    HGLOBAL block = nullptr;
    ATOM atom = AtomOf(item);
    UINT timeout_error = DMLERR_EXECACKTIMEOUT;
    BOOL posted = FALSE;
    if (type == XTYP_EXECUTE) {
        // One byte more for the NUL that ends the command string.
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size() + 1);
        if (block) {
            auto* p = static_cast<char*>(GlobalLock(block));
            std::memcpy(p, bytes.data(), bytes.size());
            p[bytes.size()] = '\0';
            GlobalUnlock(block);
            posted = PostMessage(c->partner, WM_DDE_EXECUTE, reinterpret_cast<WPARAM>(c->window),
                                 reinterpret_cast<LPARAM>(block));
        }
    } else if (type == XTYP_POKE) {
        timeout_error = DMLERR_POKEACKTIMEOUT;
        block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, kDdeDataHeader + bytes.size());
        if (block) {
            auto* p = static_cast<char*>(GlobalLock(block));
            DDEPOKE head{};
            // Offers the block to the server, which within this process frees it when it accepts
            // the poke.
            head.fRelease = 1;
            head.cfFormat = static_cast<short>(format);
            std::memcpy(p, &head, kDdeDataHeader);
            std::memcpy(p + kDdeDataHeader, bytes.data(), bytes.size());
            GlobalUnlock(block);
            LPARAM pair = PackDDElParam(WM_DDE_POKE, reinterpret_cast<UINT_PTR>(block), atom);
            posted = PostMessage(c->partner, WM_DDE_POKE, reinterpret_cast<WPARAM>(c->window), pair);
            if (!posted) FreeDDElParam(WM_DDE_POKE, pair);
        }
    } else {
        timeout_error = DMLERR_DATAACKTIMEOUT;
        posted = PostMessage(c->partner, WM_DDE_REQUEST, reinterpret_cast<WPARAM>(c->window),
                             PackDDElParam(WM_DDE_REQUEST, format, atom));
    }
    if (!posted) {
        // Nothing was delivered, so the block is still ours; a poke's pair has already been freed
        // above.
        if (block) FreeBlock(block);
        c->waiting = 0;
        inst->last_error = DMLERR_POSTMSG_FAILED;
        return nullptr;
    }
    bool answered = WaitForAnswer(c, timeout);
    c->waiting = 0;
    // The execute's block comes back with its acknowledgement; a poke's is freed
    // by a server in this process that accepted it, else it is ours to free.
    if (block && (type == XTYP_EXECUTE || !same_process || !answered || !(c->status & DDE_FACK))) FreeBlock(block);
    if (!answered) {
        // Tells a partner that ended or vanished from one that is merely slow.
        inst->last_error = c->terminated ? DMLERR_SERVER_DIED : timeout_error;
        return nullptr;
    }
    if (result) *result = c->status;
    // The caller owns the new handle and frees it with DdeFreeDataHandle.
    if (type == XTYP_REQUEST && c->have_data) return NewData(std::move(c->data), format, atom);
    if (!(c->status & DDE_FACK)) {
        inst->last_error = (c->status & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED;
        return nullptr;
    }
    // Stands for success without data. It is not a data handle, so FindData does not know it.
    return reinterpret_cast<HDDEDATA>(1);
}

HDDEDATA DdeCreateDataHandle(DWORD instance, LPBYTE source, DWORD length, DWORD offset, HSZ item, UINT format,
                             UINT flags) {
    (void)flags;
    if (!FindInstance(instance)) return nullptr;
    std::string bytes =
        source ? std::string(reinterpret_cast<const char*>(source) + offset, length) : std::string(length, '\0');
    return NewData(std::move(bytes), format, AtomOf(item));
}

DWORD DdeGetData(HDDEDATA data, LPBYTE destination, DWORD size, DWORD offset) {
    DataHandle* d = FindData(data);
    if (!d) return 0;
    if (!destination) return static_cast<DWORD>(d->bytes.size());
    if (offset >= d->bytes.size()) return 0;
    // Copies what is left from the offset on: with 10 bytes, offset 8 and size 5, it copies and
    // returns 2.
    DWORD n = std::min<DWORD>(size, static_cast<DWORD>(d->bytes.size() - offset));
    std::memcpy(destination, d->bytes.data() + offset, n);
    return n;
}

LPBYTE DdeAccessData(HDDEDATA data, LPDWORD size) {
    DataHandle* d = FindData(data);
    if (!d) return nullptr;
    if (size) *size = static_cast<DWORD>(d->bytes.size());
    // Points into the handle's own bytes, so it is valid until DdeFreeDataHandle; DdeUnaccessData
    // releases nothing.
    return reinterpret_cast<LPBYTE>(d->bytes.data());
}

BOOL DdeUnaccessData(HDDEDATA data) { return FindData(data) ? TRUE : FALSE; }

BOOL DdeFreeDataHandle(HDDEDATA data) {
    DataHandle* d = FindData(data);
    if (!d) return FALSE;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // Taken out of the set before it is deleted, so that a second free finds nothing and
        // returns FALSE.
        g_data.erase(d);
    }
    delete d;
    return TRUE;
}
