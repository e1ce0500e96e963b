// Fuzz target for the answers a server process sends a client: the first
// byte picks the call (a dispatch call with BYREF arguments of each kind, a
// create, a lock), the rest is the answer's body after its call number,
// which arrives on the connection from a peer that is only bytes.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ole/factory.h"
#include "remote_fuzz_harness.h"

using namespace ole::detail;

namespace {

constexpr const char* kPeerName = "fuzzpeer";

struct Client {
    Apartment* apartment = nullptr;
    int listener = -1;
    int peer = -1;
    uint64_t connection = 0;
    IDispatch* proxy = nullptr;
};

// A connection to a peer whose end this target holds, and a proxy for the
// peer's object 7 on it.
void Connect(Client* s) {
    if (s->proxy) (void)s->proxy->Release();
    s->proxy = nullptr;
    if (s->peer >= 0) close(s->peer);
    Connection* c = s->apartment->Connect(kPeerName);
    if (!c) std::abort();
    s->connection = c->id;
    s->peer = accept4(s->listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (s->peer < 0) std::abort();
    uint64_t id = 7;
    const std::string wire = std::string(1, '\1') + std::string(reinterpret_cast<const char*>(&id), sizeof id);
    Reader r(wire);
    if (FAILED(GetValue(&r, s->apartment, s->connection, VT_DISPATCH, &s->proxy)) || !s->proxy) std::abort();
}

Client& TheClient() {
    static Client s = [] {
        Client made;
        made.apartment = ole_fuzz::TheApartment();
        const std::string folder = ole_fuzz::OleFolder();
        std::filesystem::create_directories(folder);
        const std::string path = folder + "/" + kPeerName;
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        made.listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (made.listener < 0 || bind(made.listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(made.listener, 4) != 0) {
            std::abort();
        }
        Connect(&made);
        return made;
    }();
    return s;
}

void FreeException(EXCEPINFO* e) {
    SysFreeString(e->bstrSource);
    SysFreeString(e->bstrDescription);
    SysFreeString(e->bstrHelpFile);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 16)) return 0;
    Client& s = TheClient();
    Apartment* a = s.apartment;
    if (!a->Find(s.connection)) Connect(&s);  // a damaged answer closed it
    // The call about to be made takes the next number.
    const uint64_t call = a->NextCall() + 1;
    std::string body(1, static_cast<char>(FrameKind::kReply));
    body.append(reinterpret_cast<const char*>(&call), sizeof call);
    body.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    ole_fuzz::WriteAll(s.peer, ole_fuzz::Frame(body));

    switch (data[0] % 3) {
        case 0: {
            // rgvarg is last first: a BYREF of each kind the answer may write back.
            BSTR text = ole::AllocAnsi("before");
            LONG number = 1;
            SHORT flag = 0;
            double real = 1.5;
            IDispatch* object = nullptr;
            SAFEARRAY* array = nullptr;
            VARIANT any;
            VariantInit(&any);
            VARIANT args[7];
            for (VARIANT& v : args) VariantInit(&v);
            args[0].vt = VT_BSTR | VT_BYREF;
            args[0].pbstrVal = &text;
            args[1].vt = VT_I4 | VT_BYREF;
            args[1].plVal = &number;
            args[2].vt = VT_BOOL | VT_BYREF;
            args[2].piVal = &flag;
            args[3].vt = VT_R8 | VT_BYREF;
            args[3].pdblVal = &real;
            args[4].vt = VT_DISPATCH | VT_BYREF;
            args[4].ppdispVal = &object;
            args[5].vt = VT_ARRAY | VT_UI1 | VT_BYREF;
            args[5].pparray = &array;
            args[6].vt = VT_VARIANT | VT_BYREF;
            args[6].pvarVal = &any;
            DISPPARAMS params = {args, nullptr, 7, 0};
            VARIANT result;
            VariantInit(&result);
            EXCEPINFO excep{};
            UINT arg_err = 0;
            const HRESULT hr = s.proxy->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &excep, &arg_err);
            if (hr == DISP_E_EXCEPTION) FreeException(&excep);
            (void)VariantClear(&result);
            (void)VariantClear(&any);
            SysFreeString(text);
            if (object) (void)object->Release();
            if (array) (void)SafeArrayDestroy(array);
            break;
        }
        case 1:
        case 2: {
            IClassFactory* factory = NewRemoteFactory(IID_IDispatch, s.connection, a->generation());
            if (data[0] % 3 == 1) {
                void* made = nullptr;
                if (SUCCEEDED(factory->CreateInstance(nullptr, IID_IDispatch, &made)) && made) {
                    (void)static_cast<IDispatch*>(made)->Release();
                }
            } else {
                (void)factory->LockServer(TRUE);
            }
            (void)factory->Release();
            break;
        }
    }
    a->ServeWaiting();
    ole_fuzz::Discard(s.peer);
    return 0;
}
