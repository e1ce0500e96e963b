#pragma once
// Class factories and the registry's class entries:
//   HKEY_CLASSES_ROOT\<ProgID>\CLSID            = "{class id}"
//   HKEY_CLASSES_ROOT\CLSID\{class id}\ProgID   = "<ProgID>"
//   HKEY_CLASSES_ROOT\CLSID\{class id}\LocalServer32 = the server program
//   (an entry named LocalServer is taken when LocalServer32 is missing)
// CoGetClassObject and CoCreateInstance find the class objects this process
// registered first; with CLSCTX_LOCAL_SERVER they then find a server of the
// class running in another process of the session, or start the registered
// program (with " -Embedding" after its command line) and wait until it has
// registered its class objects. Objects of another process are used through
// proxies: calls travel over a Unix stream socket in the session folder, and
// while a call waits for its answer the calling thread serves its window
// messages and the calls made back into its process.
//
// All of a process's calls between processes are made and served on one
// thread, the first that used them (others get RPC_E_WRONG_THREAD).
#include <functional>
#include <string>

#include "ole/dispatch.h"

inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = static_cast<HRESULT>(0x80080005u);
// A server object failed in a way that is not a dispatch exception.
inline constexpr HRESULT RPC_E_SERVERFAULT = static_cast<HRESULT>(0x80010105u);
// The object's process has gone (or left the session).
inline constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);
inline constexpr HRESULT RPC_E_WRONG_THREAD = static_cast<HRESULT>(0x8001010Eu);
inline constexpr HRESULT RPC_E_INVALID_DATA = static_cast<HRESULT>(0x8001010Fu);
inline constexpr DWORD RPC_S_CALL_FAILED = 1726;
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
    return error == 0 ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}
// The answer of a call during which the object's process went away.
inline constexpr HRESULT RPC_E_CALL_FAILED = HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_SERVER = 0x5;
inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case; returns the characters
// written with the NUL, 0 when size is below 39.
int StringFromGUID2(REFGUID guid, LPOLESTR out, int size);
// The braced form, either case. CO_E_CLASSSTRING for anything else.
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid);
// The ProgID's CLSID entry; CO_E_CLASSSTRING when the ProgID has none.
HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid);

// The process's table of class objects. The table holds a reference to each.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, LPDWORD cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
// REGDB_E_CLASSNOTREG for a class neither registered here nor in the registry.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

// The application's server state: a count of locks (LockServer and live
// objects made by factories) and whether the user controls it. A process that
// has served clients in other processes ends its message loop (WM_QUIT to the
// thread that serves them) when nothing holds it any more: its last object
// released, or its last client gone, unless the user controls it.
BOOL AfxOleInit();
void AfxOleSetUserCtrl(BOOL user_control);
BOOL AfxOleGetUserCtrl();
void AfxOleLockApp();
void AfxOleUnlockApp();
BOOL AfxOleCanExitApp();

// A server's factory for one class: its class id, its ProgID and how to make an
// object. Every factory made joins a list for RegisterAll and UpdateRegistryAll.
class COleObjectFactory : public IClassFactory {
public:
    using Creator = std::function<IDispatch*()>;
    COleObjectFactory(REFCLSID clsid, std::string prog_id, Creator create);
    virtual ~COleObjectFactory();
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;

    // Adds this process's class object, also for the session's other processes
    // (all objects are served by one server).
    BOOL Register();
    void Revoke();
    BOOL IsRegistered() const { return cookie_ != 0; }
    // Writes the ProgID and class id entries, with server_path as LocalServer32.
    BOOL UpdateRegistry(LPCSTR server_path);
    static BOOL RegisterAll();
    static void RevokeAll();
    static BOOL UpdateRegistryAll(LPCSTR server_path);

    const CLSID& GetClassID() const { return clsid_; }
    const std::string& ProgID() const { return prog_id_; }

    HRESULT QueryInterface(REFIID iid, void** object) override;
    // The factory is owned by its maker (a static in the server), not by counts.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(BOOL lock) override;

private:
    CLSID clsid_;
    std::string prog_id_;
    Creator create_;
    DWORD cookie_ = 0;
};

namespace ole {
// An object made by a factory holds the application until its last release.
class ServerObject : public DispatchObject {
protected:
    ServerObject() { AfxOleLockApp(); }
    ~ServerObject() override { AfxOleUnlockApp(); }
};
}  // namespace ole
