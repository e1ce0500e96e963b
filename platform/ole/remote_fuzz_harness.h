#pragma once
// What the automation fuzz targets share: a session folder of their own
// (removed at exit), the apartment, and an object that takes what a call
// brings without calling back (so nothing waits for a peer that is only bytes).
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ole/dispatch.h"
#include "ole/oleauto.h"
#include "remote_internal.h"

namespace ole_fuzz {

inline void UseOwnSession() {
    static std::string folder;
    if (!folder.empty()) return;
    char name[] = "/tmp/ole-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    folder = name;
    setenv("COMPANION_SESSION", folder.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

inline ole::detail::Apartment* TheApartment() {
    UseOwnSession();
    HRESULT hr = S_OK;
    ole::detail::Apartment* a = ole::detail::CurrentApartment(&hr);
    if (!a) std::abort();
    return a;
}

// Sets every BYREF argument to a new value of its type and answers a copy of
// the first argument that is not BYREF.
class FuzzObject final : public IDispatch {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT Invoke(DISPID member, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                   UINT*) override {
        if (member == 2 && excep) {
            excep->wCode = 1;
            excep->bstrSource = ole::AllocAnsi("Fuzz");
            return DISP_E_EXCEPTION;
        }
        bool answered = false;
        for (UINT i = 0; i < params->cArgs; ++i) {
            VARIANT& v = params->rgvarg[i];
            if (v.vt & VT_BYREF) {
                Overwrite(v);
            } else if (!answered && result) {
                answered = SUCCEEDED(VariantCopy(result, &v));
            }
        }
        return S_OK;
    }

private:
    static void Overwrite(VARIANT& v) {
        switch (v.vt & ~VT_BYREF) {
            case VT_I2:
            case VT_BOOL: *v.piVal = static_cast<SHORT>(*v.piVal + 1); break;
            case VT_I4: *v.plVal = *v.plVal + 1; break;
            case VT_R8: *v.pdblVal = *v.pdblVal / 2; break;
            case VT_BSTR:
                SysFreeString(*v.pbstrVal);
                *v.pbstrVal = ole::AllocAnsi("written back");
                break;
            case VT_VARIANT:
                (void)VariantClear(v.pvarVal);
                v.pvarVal->vt = VT_I4;
                v.pvarVal->lVal = 42;
                break;
            default: break;  // objects and arrays go back as they came
        }
    }
    ULONG refs_ = 1;
};

inline void Discard(int fd) {
    char buf[65536];
    while (read(fd, buf, sizeof buf) > 0) {}
}

inline void WriteAll(int fd, const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) std::abort();
        at += static_cast<size_t>(n);
    }
}

// A frame: its 32-bit length, then its bytes.
inline std::string Frame(const std::string& body) {
    const uint32_t length = static_cast<uint32_t>(body.size());
    return std::string(reinterpret_cast<const char*>(&length), sizeof length) + body;
}

inline int ConnectTo(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) std::abort();
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) std::abort();
    (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

inline std::string OleFolder() { return std::string(std::getenv("COMPANION_SESSION")) + "/ole"; }

}  // namespace ole_fuzz
