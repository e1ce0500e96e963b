#pragma once
// A driver object with a recording implementation and a stand-in host in the
// test's own process, for the kit's tests.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "standin_wphost/wp_host.h"
#include "test_recording_impl.h"
#include "testkit/temp_dir.h"
#include "wpkit/driver.h"

namespace wpkit_test {

// The references an object has besides the caller's one.
inline ULONG OtherRefs(IUnknown* object) {
    object->AddRef();
    return object->Release() - 1;
}

inline std::string IdText(const char id[WPD_ID_SIZE]) { return std::string(id, strnlen(id, WPD_ID_SIZE)); }

class KitTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        setenv("COMPANION_SESSION", File("session").c_str(), 1);
        auto impl = std::make_unique<RecordingImpl>();
        impl_ = impl.get();
        driver_ = new CWPDriver(std::move(impl));
        host_ = new standin_wp::WpHost;
        client_.AttachDispatch(driver_, FALSE);
    }
    void TearDown() override {
        client_.ReleaseDispatch();
        if (driver_ != nullptr) (void)driver_->Release();  // the last reference: the driver goes
        (void)host_->Release();
        unsetenv("COMPANION_SESSION");
    }
    // wpdInitDriver through the dispatch interface, with the stand-in host.
    LONG Init(LONG flags = 0, const std::string& name = "Zel") {
        BSTR text = ole::AllocAnsi(name);
        LONG r = 0;
        client_.InvokeHelper(WPDDISP_INITDRIVER, DISPATCH_METHOD, VT_I4, &r, VTS_DISPATCH VTS_I4 VTS_PBSTR,
                             static_cast<IDispatch*>(host_), flags, &text);
        SysFreeString(text);
        return r;
    }
    LONG CallDriver(DISPID id) {
        LONG r = 0;
        client_.InvokeHelper(id, DISPATCH_METHOD, VT_I4, &r, VTS_NONE);
        return r;
    }

    RecordingImpl* impl_ = nullptr;
    CWPDriver* driver_ = nullptr;
    standin_wp::WpHost* host_ = nullptr;
    COleDispatchDriver client_;
};

}  // namespace wpkit_test
