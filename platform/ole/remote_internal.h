#pragma once
// Calls between processes: the pieces shared by the channel (remote.cpp: the
// apartment, its connections, the wait, starting servers) and the wire form
// (marshal.cpp: values, proxies, the serving of calls). Not part of the
// layer's interface.
//
// A process talks to another over one Unix stream socket, in both directions.
// Each frame is a 32-bit length and a body whose first byte is its kind. Every
// call carries a number that its answer repeats. All of a process's remote
// work happens on one thread, its apartment: the first thread that calls or
// serves between processes.
#include <sys/types.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ole/factory.h"
#include "win32/windows.h"

namespace ole::detail {

enum class FrameKind : uint8_t {
    kCall = 1,     // call id, object id, DISPID, flags, lcid, wants a result, arguments
    kReply = 2,    // call id, HRESULT, what the kind of call answers
    kCreate = 3,   // call id, class id, interface id: a new object of the class
    kLock = 4,     // call id, class id, lock or unlock
    kRelease = 5,  // object id, count: the peer dropped that many references (no answer)
};

// A byte string written field by field in the machine's order (both ends run
// on the same machine).
class Writer {
public:
    template <typename T>
    void Put(T v) {
        bytes_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void PutBytes(const void* data, size_t size) { bytes_.append(static_cast<const char*>(data), size); }
    // Room for the frame's length, filled in by Finish.
    void BeginFrame(FrameKind kind) {
        Put<uint32_t>(0);
        Put(static_cast<uint8_t>(kind));
    }
    const std::string& bytes() const { return bytes_; }
    const std::string& Finish() {
        const uint32_t length = static_cast<uint32_t>(bytes_.size() - sizeof(uint32_t));
        bytes_.replace(0, sizeof length, reinterpret_cast<const char*>(&length), sizeof length);
        return bytes_;
    }

private:
    std::string bytes_;
};

// Reads a frame's body; any read past its end marks the reader failed and
// yields zeros, so a damaged frame is refused, never overrun.
class Reader {
public:
    explicit Reader(const std::string& bytes, size_t at = 0) : bytes_(bytes), at_(at) {}
    template <typename T>
    T Get() {
        T v{};
        GetBytes(&v, sizeof v);
        return v;
    }
    bool GetBytes(void* out, size_t size) {
        if (!ok_ || size > bytes_.size() - at_) {
            ok_ = false;
            return false;
        }
        std::memcpy(out, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }
    size_t Left() const { return bytes_.size() - at_; }
    bool ok() const { return ok_; }
    void Fail() { ok_ = false; }

private:
    const std::string& bytes_;
    size_t at_;
    bool ok_ = true;
};

class Proxy;

struct Connection {
    uint64_t id = 0;  // unique in the process, never reused
    int fd = -1;
    bool accepted = false;  // a client of this process's class objects
    std::string server;     // for a connection we made: the server socket's name
    std::string in;         // bytes read, not yet filed
    uint64_t holding = 0;   // the call whose answer was filed and not yet read
    // Objects of this process the peer holds: id -> object, and how many
    // references the peer was given.
    struct Export {
        IDispatch* object;
        ULONG refs;
    };
    std::map<uint64_t, Export> exports;
    std::map<IDispatch*, uint64_t> export_ids;
    // The peer's objects held here, by the peer's id.
    std::map<uint64_t, Proxy*> proxies;
    long server_locks = 0;  // LockServer calls of the peer not yet undone
};

struct Incoming {
    uint64_t connection;
    std::string frame;
};

class Apartment {
public:
    Apartment(std::string session, pid_t thread);
    ~Apartment();
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;

    bool Start();
    const std::string& session() const { return session_; }
    pid_t thread() const { return thread_; }
    uint64_t generation() const { return generation_; }

    // A connection that is still open.
    Connection* Find(uint64_t id);
    // Also one closed whose objects have not been let go yet.
    Connection* Lookup(uint64_t id);
    // A connection to the server socket named `name` in the session's ole
    // folder: one already open, else a new one; null when none answers.
    Connection* Connect(const std::string& name);
    // Sends a frame; false (and the connection is dropped) when it cannot go.
    bool Send(Connection* c, const std::string& frame);
    // Sends a call and waits for its answer, serving meanwhile this thread's
    // messages and the calls made to this process. RPC_E_DISCONNECTED when the
    // connection is gone before, RPC_E_CALL_FAILED when it goes during the call.
    HRESULT Call(uint64_t connection, const std::string& frame, uint64_t call, std::string* reply);
    // After the caller has read the answer to `call`: the frames that came
    // after it on its connection are taken (a release that followed an answer
    // may drop an object the answer hands back) and served with whatever else
    // waits, since nothing else would wake this thread for them.
    void Resume(uint64_t connection, uint64_t call);
    void ServeQueued();
    uint64_t NextCall() { return next_call_++; }
    uint64_t NextObject() { return next_object_++; }

    // The listening socket for other processes' clients ("ole/<pid>").
    bool Listen();
    void StopListening();
    const std::string& listen_name() const { return listen_name_; }
    bool served_clients() const { return served_clients_; }
    // A process that serves objects to others is called while it waits in
    // its own message loop too: its connections come as a message to the
    // apartment's window.
    void NeedWatcher();

    // Reads what waits on every connection; serves what came in.
    void ServeWaiting();
    HWND window() const { return window_; }
    // Drops every connection (the process leaves the session).
    void Shutdown();

private:
    bool ReadAll();
    bool ReadConnection(Connection* c);
    bool Parse(Connection* c);
    void Accept();
    void Drop(uint64_t id);
    void ServeOne();

    std::string session_;
    pid_t thread_;
    uint64_t generation_;
    int epoll_ = -1;
    int listener_ = -1;
    std::string listen_name_;
    std::string folder_;  // the session's ole folder
    HWND window_ = nullptr;
    bool served_clients_ = false;
    std::map<uint64_t, std::unique_ptr<Connection>> connections_;
    std::map<int, uint64_t> by_fd_;
    std::map<uint64_t, std::string> replies_;
    std::map<uint64_t, uint64_t> awaited_;  // calls waiting for their answer -> their connection
    std::deque<Incoming> incoming_;
    std::deque<uint64_t> dropped_;  // connections closed, their objects not yet let go
    uint64_t next_call_ = 1;
    uint64_t next_object_ = 1;
    bool watched_ = false;
};

// The process's apartment for the current session, made on first use; null
// with *hr set when called on another thread than the apartment's (or when
// it cannot be made).
Apartment* CurrentApartment(HRESULT* hr);
// The apartment if it is still the one of `generation` (proxies outlive it).
Apartment* LiveApartment(uint64_t generation);

// ---- marshal.cpp ----
// The wire form of one value of type `vt` (without VT_BYREF) stored at `at`
// (the address of a VARIANT's value, or what a BYREF points to).
// Objects go as ids: the sender's own (a proxy is made for it) or the
// receiver's (handed back through a proxy; the receiver finds the original).
// `c` is open: objects are registered with it.
HRESULT PutValue(Writer* w, Apartment* a, Connection* c, VARTYPE vt, const void* at);
// Reads one value of type `vt` into the storage at `at`, which holds nothing.
// Proxies are made for the connection numbered `connection` (a proxy of one
// closed meanwhile answers RPC_E_DISCONNECTED).
HRESULT GetValue(Reader* r, Apartment* a, uint64_t connection, VARTYPE vt, void* at);
HRESULT PutVariant(Writer* w, Apartment* a, Connection* c, const VARIANT& v);
// A VARIANT; a BYREF one gets its value in *holder, which *v then points at
// (holder null: BYREF is refused).
HRESULT GetVariant(Reader* r, Apartment* a, uint64_t connection, VARIANT* v, VARIANT* holder);
// Serves one incoming frame of kind call, create, lock or release. Serving a
// call may wait for calls of its own, during which connections may close.
void ServeFrame(Apartment* a, uint64_t connection, const std::string& frame);
// Lets go of what a dropped connection held: the peer's references to this
// process's objects and its locks; its proxies answer RPC_E_DISCONNECTED.
void ReleaseConnection(Connection* c);
// The class object proxy of a class served by another process.
IClassFactory* NewRemoteFactory(REFCLSID clsid, uint64_t connection, uint64_t generation);

// ---- remote.cpp, for factory.cpp ----
// The class object of a class whose server runs in another process, started
// from the class's LocalServer32 (or LocalServer) entry when none runs.
HRESULT RemoteClassObject(REFCLSID clsid, REFIID iid, void** object);
// A connection to the running server of the class, started when none runs.
HRESULT ConnectToClass(REFCLSID clsid, Apartment* a, uint64_t* connection);
// Makes this process's class object of `clsid` known to the session's other
// processes, and withdraws it.
HRESULT PublishClass(REFCLSID clsid);
void WithdrawClass(REFCLSID clsid);
// The application lock count fell to nothing (and the user does not control
// it): a process that has served clients ends its message loop.
void ApplicationReleased();

std::string GuidText(REFGUID g);

}  // namespace ole::detail
