// Class ids, the process's class objects, server factories and the
// application's locks.
#include "ole/factory.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "remote_internal.h"
#include "win32/registry.h"

namespace {

using ole::detail::GuidText;

// Gives 0 to 15, or -1 for any other character. The terminating NUL counts as such a character, so
// ReadHex stops at the end of a short text instead of running past it.
int HexDigit(OLECHAR c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` hex digits at *at, moving past them.
bool ReadHex(LPCOLESTR text, size_t* at, int digits, uint32_t* value) {
    // Each digit shifts the earlier ones up by four bits: "3F" gives 3, then 0x3F. Eight digits
    // just fill the 32 bits. *value is written only when all digits were read.
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) {
        const int d = HexDigit(text[*at]);
        if (d < 0) return false;
        v = v << 4 | static_cast<uint32_t>(d);
        ++*at;
    }
    *value = v;
    return true;
}

bool ReadChar(LPCOLESTR text, size_t* at, char c) {
    if (text[*at] != c) return false;
    ++*at;
    return true;
}

// The default value of a key under HKEY_CLASSES_ROOT; false when it is missing.
bool ClassesValue(const std::string& subkey, std::string* value) {
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CLASSES_ROOT, subkey.c_str(), &key) != ERROR_SUCCESS) return false;
    char buf[512];
    LONG size = sizeof buf;
    const LONG e = RegQueryValue(key, nullptr, buf, &size);
    (void)RegCloseKey(key);  // the handle only served this read
    if (e != ERROR_SUCCESS) return false;
    *value = buf;
    return true;
}

// Lets CoGetClassObject tell a class that is registered but has no class object to offer from one
// that is unknown altogether.
bool ClassKeyExists(REFCLSID clsid) {
    HKEY key = nullptr;
    if (RegOpenKey(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidText(clsid)).c_str(), &key) != ERROR_SUCCESS) return false;
    (void)RegCloseKey(key);  // opened only to see that it exists
    return true;
}

bool SetClassesValue(const std::string& subkey, const std::string& value) {
    // The size passed is the text's length without its NUL.
    return RegSetValue(HKEY_CLASSES_ROOT, subkey.c_str(), REG_SZ, value.c_str(), static_cast<DWORD>(value.size())) ==
           ERROR_SUCCESS;
}

struct ClassEntry {
    DWORD cookie;
    CLSID clsid;
    // A counted reference, taken in CoRegisterClassObject and given back in CoRevokeClassObject.
    IUnknown* object;
    bool published;  // also for the session's other processes
};

struct ClassTable {
    std::mutex lock;
    std::vector<ClassEntry> entries;
    // Starts at 1 because COleObjectFactory keeps 0 in cookie_ to mean not registered.
    DWORD next_cookie = 1;
};

ClassTable& Classes() {
    static ClassTable table;
    return table;
}

struct FactoryList {
    std::mutex lock;
    std::vector<COleObjectFactory*> factories;
};

FactoryList& Factories() {
    // Built on first use, inside the first factory's constructor. A static factory can therefore
    // join from any source file, and the list is destroyed only after the factories that joined
    // it.
    static FactoryList list;
    return list;
}

// Raised and lowered by LockServer and by the constructor and destructor of ole::ServerObject, so
// one count covers explicit locks and live objects alike.
std::atomic<long> g_app_locks{0};
std::atomic<bool> g_user_control{false};

}  // namespace

int StringFromGUID2(REFGUID guid, LPOLESTR out, int size) {
    // 39 is 32 hex digits, 4 dashes, 2 braces and the NUL. With less room nothing is written.
    if (out == nullptr || size < 39) return 0;
    const std::string text = GuidText(guid);
    for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<OLECHAR>(text[i]);
    out[text.size()] = 0;
    return static_cast<int>(text.size() + 1);
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) {
    if (text == nullptr || clsid == nullptr) return E_INVALIDARG;
    size_t at = 0;
    uint32_t d1, d2, d3, b;
    CLSID g{};
    // The checks run left to right and stop at the first mismatch, so no character after an early
    // NUL is read.
    if (!ReadChar(text, &at, '{') || !ReadHex(text, &at, 8, &d1) || !ReadChar(text, &at, '-') ||
        !ReadHex(text, &at, 4, &d2) || !ReadChar(text, &at, '-') || !ReadHex(text, &at, 4, &d3) ||
        !ReadChar(text, &at, '-')) {
        return CO_E_CLASSSTRING;
    }
    // The last two groups are the eight bytes of Data4 in text order. The dash between them comes
    // after the second byte, hence the check at i == 2: "9A4E-00A0..." gives 9A, 4E, then 00, A0.
    for (int i = 0; i < 8; ++i) {
        if (i == 2 && !ReadChar(text, &at, '-')) return CO_E_CLASSSTRING;
        if (!ReadHex(text, &at, 2, &b)) return CO_E_CLASSSTRING;
        g.Data4[i] = static_cast<BYTE>(b);
    }
    // The text must end right after the brace. Up to here only the local g was filled, so a failed
    // parse leaves the caller's *clsid untouched.
    if (!ReadChar(text, &at, '}') || text[at] != 0) return CO_E_CLASSSTRING;
    g.Data1 = d1;
    // Four hex digits are at most 0xFFFF, so the narrowing loses nothing.
    g.Data2 = static_cast<WORD>(d2);
    g.Data3 = static_cast<WORD>(d3);
    *clsid = g;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR prog_id, CLSID* clsid) {
    if (prog_id == nullptr || clsid == nullptr) return E_INVALIDARG;
    BSTR copy = SysAllocString(prog_id);
    const std::string name = ole::ToAnsi(copy);
    SysFreeString(copy);
    std::string text;
    // An empty name would otherwise ask for the key "\CLSID". A CLSID entry that is present but
    // malformed also ends in CO_E_CLASSSTRING, through CLSIDFromString below.
    if (name.empty() || !ClassesValue(name + "\\CLSID", &text)) return CO_E_CLASSSTRING;
    BSTR wide = ole::AllocAnsi(text);
    const HRESULT hr = CLSIDFromString(wide, clsid);
    SysFreeString(wide);
    return hr;
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* object, DWORD context, DWORD flags, LPDWORD cookie) {
    (void)flags;
    if (object == nullptr || cookie == nullptr) return E_INVALIDARG;
    const bool publish = (context & CLSCTX_LOCAL_SERVER) != 0;
    // Publishing comes before the table entry: if it fails, nothing was added, no reference was
    // taken and *cookie is unchanged, so the caller may simply try again. Without
    // CLSCTX_LOCAL_SERVER the entry stays private to this process.
    if (publish) {
        const HRESULT hr = ole::detail::PublishClass(clsid);
        if (FAILED(hr)) return hr;
    }
    ClassTable& t = Classes();
    std::lock_guard<std::mutex> hold(t.lock);
    object->AddRef();
    t.entries.push_back({t.next_cookie, clsid, object, publish});
    *cookie = t.next_cookie++;
    return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
    IUnknown* object = nullptr;
    bool withdraw = false;
    CLSID clsid{};
    {
        ClassTable& t = Classes();
        std::lock_guard<std::mutex> hold(t.lock);
        auto it =
            std::find_if(t.entries.begin(), t.entries.end(), [&](const ClassEntry& e) { return e.cookie == cookie; });
        if (it == t.entries.end()) return E_INVALIDARG;
        object = it->object;
        clsid = it->clsid;
        withdraw = it->published;
        t.entries.erase(it);
        // One class may be registered more than once. With published entries 1 and 2 of the same
        // class, revoking 1 leaves the class published, and only revoking 2 withdraws it.
        for (const ClassEntry& e : t.entries) {
            if (e.published && e.clsid == clsid) withdraw = false;
        }
    }
    // Both this call and the Release below run after the table's lock is gone. The mutex is not
    // recursive, so a Release that led back into the table would otherwise deadlock.
    if (withdraw) ole::detail::WithdrawClass(clsid);
    (void)object->Release();  // the table's reference; the count left is the owner's business
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object) {
    (void)reserved;
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IUnknown* found = nullptr;
    {
        ClassTable& t = Classes();
        std::lock_guard<std::mutex> hold(t.lock);
        // The loop runs to the end on purpose of the result it gives: of several entries for one
        // class, the one registered last is used.
        for (const ClassEntry& e : t.entries) {
            if (e.clsid == clsid) found = e.object;
        }
        // Taken while the lock is held, so that a revoke on another thread cannot drop the last
        // reference before QueryInterface is called.
        if (found) found->AddRef();
    }
    if (found == nullptr) {
        // Reached only when this process has no class object of its own, even if the caller asked
        // for a local server.
        if (context & CLSCTX_LOCAL_SERVER) return ole::detail::RemoteClassObject(clsid, iid, object);
        return ClassKeyExists(clsid) ? CO_E_SERVER_EXEC_FAILURE : REGDB_E_CLASSNOTREG;
    }
    const HRESULT hr = found->QueryInterface(iid, object);
    (void)found->Release();  // the reference taken under the lock
    return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    void* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, &factory);
    if (FAILED(hr)) return hr;
    auto* f = static_cast<IClassFactory*>(factory);
    // The new object carries its own reference, so the factory can be released whether or not this
    // succeeded.
    hr = f->CreateInstance(nullptr, iid, object);
    (void)f->Release();  // the factory was needed for this one object
    return hr;
}

BOOL AfxOleInit() { return TRUE; }
void AfxOleSetUserCtrl(BOOL user_control) { g_user_control = user_control != FALSE; }
BOOL AfxOleGetUserCtrl() { return g_user_control ? TRUE : FALSE; }
void AfxOleLockApp() { ++g_app_locks; }
void AfxOleUnlockApp() {
    // The decrement is atomic, so just one thread sees the count reach zero. While the user is in
    // control the application is not reported as released.
    if (--g_app_locks == 0 && !g_user_control) ole::detail::ApplicationReleased();
}
BOOL AfxOleCanExitApp() { return g_app_locks <= 0 && !g_user_control ? TRUE : FALSE; }

COleObjectFactory::COleObjectFactory(REFCLSID clsid, std::string prog_id, Creator create)
    : clsid_(clsid), prog_id_(std::move(prog_id)), create_(std::move(create)) {
    FactoryList& list = Factories();
    std::lock_guard<std::mutex> hold(list.lock);
    // The list keeps a bare pointer, not a reference. The destructor must take it out again.
    list.factories.push_back(this);
}

COleObjectFactory::~COleObjectFactory() {
    // Revoked first, so the class table stops handing out this factory before it leaves the list
    // and its members go.
    Revoke();
    FactoryList& list = Factories();
    std::lock_guard<std::mutex> hold(list.lock);
    std::erase(list.factories, this);
}

BOOL COleObjectFactory::Register() {
    if (cookie_ != 0) return TRUE;
    // A failed registration leaves cookie_ at 0, so a later Register tries again, while a second
    // call after success adds no second entry.
    return SUCCEEDED(CoRegisterClassObject(clsid_, this, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_));
}

void COleObjectFactory::Revoke() {
    if (cookie_ == 0) return;
    (void)CoRevokeClassObject(cookie_);  // our own cookie, known to the table
    cookie_ = 0;
}

BOOL COleObjectFactory::UpdateRegistry(LPCSTR server_path) {
    const std::string id = GuidText(clsid_);
    // Writes both directions, ProgID to class id and back, and stops at the first failure. A null
    // server_path leaves any LocalServer32 entry as it is.
    bool ok = SetClassesValue(prog_id_ + "\\CLSID", id) && SetClassesValue("CLSID\\" + id + "\\ProgID", prog_id_);
    if (ok && server_path) ok = SetClassesValue("CLSID\\" + id + "\\LocalServer32", server_path);
    return ok ? TRUE : FALSE;
}

BOOL COleObjectFactory::RegisterAll() {
    FactoryList& list = Factories();
    std::lock_guard<std::mutex> hold(list.lock);
    bool ok = true;
    // Register stands left of && so that every factory is tried even after one has failed. The
    // list's lock is held throughout and the class table's is taken inside it; keep that order,
    // and make or destroy no factory from within.
    for (COleObjectFactory* f : list.factories) ok = f->Register() && ok;
    return ok ? TRUE : FALSE;
}

void COleObjectFactory::RevokeAll() {
    FactoryList& list = Factories();
    std::lock_guard<std::mutex> hold(list.lock);
    for (COleObjectFactory* f : list.factories) f->Revoke();
}

BOOL COleObjectFactory::UpdateRegistryAll(LPCSTR server_path) {
    FactoryList& list = Factories();
    std::lock_guard<std::mutex> hold(list.lock);
    bool ok = true;
    // As in RegisterAll, one factory's failure does not keep the others from being written.
    for (COleObjectFactory* f : list.factories) ok = f->UpdateRegistry(server_path) && ok;
    return ok ? TRUE : FALSE;
}

HRESULT COleObjectFactory::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    // No AddRef here: the counts of a factory are fixed numbers and its maker decides how long it
    // lives.
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // The creator hands over an object with one reference. An empty creator and a null result are
    // both answered as out of memory.
    IDispatch* made = create_ ? create_() : nullptr;
    if (made == nullptr) return E_OUTOFMEMORY;
    // If the interface is refused, the Release below drops the only reference and the new object
    // goes away at once, along with any application lock it held.
    const HRESULT hr = made->QueryInterface(iid, object);
    (void)made->Release();  // the maker's reference; the caller holds its own now
    return hr;
}

HRESULT COleObjectFactory::LockServer(BOOL lock) {
    // Calls must come in pairs: each TRUE adds one lock, and the FALSE that takes the last one may
    // report the application as released.
    if (lock) {
        AfxOleLockApp();
    } else {
        AfxOleUnlockApp();
    }
    return S_OK;
}
