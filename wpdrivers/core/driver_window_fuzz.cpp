// The driver window's command file and fax queue, as another process writes
// them: the input up to its first zero byte is the command file, the rest the
// queue file, and every request is posted to the window. Each must be
// answered or refused, in bounded time, with no crash.
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "standin_wphost/wp_host.h"
#include "test_driver_window_support.h"
#include "win32/session.h"
#include "win32/ui_script.h"
#include "win32/win32.h"
#include "wpcore/driver_window.h"
#include "wpkit/host_dispatch.h"

namespace {

using namespace wpcore;

class Requests : public CDriverRequests {
public:
    LONG GetFieldReplacement(const std::string& reference, bool, std::string& out) override {
        out = reference.substr(0, 64);
        return 0;
    }
    LONG ShowFieldsDialog(int) override { return 0; }
    LONG BuildMergeFile(std::string& path) override {
        path.clear();
        return 0;
    }
};

// One session folder, host, driver and window for the run; the folder goes at exit.
struct World {
    std::string session;
    std::string temp;        // the driver's temp folder as Windows names it
    std::string nativeTemp;  // and as the file system does
    standin_wp::WpHost* host = nullptr;
    CWPDriver* driver = nullptr;
    Requests requests;
    std::unique_ptr<CDriverWnd> window;

    World() {
        char name[] = "/tmp/wpcore_fuzz_XXXXXX";
        if (mkdtemp(name) == nullptr) abort();
        session = name;
        setenv("COMPANION_SESSION", session.c_str(), 1);
        host = new standin_wp::WpHost;
        host->Script("faxprinter \"Fax\" \"FAXDRV\" \"FAX:\"");
        driver = new CWPDriver(std::make_unique<wpcore_test::QuietImpl>("Fuzz WP-Driver"));
        wpcore_test::DriverTemp folders;
        if (!wpcore_test::MakeDriverTemp(folders)) abort();
        temp = folders.windows;
        nativeTemp = folders.native;
        (void)CDriverWnd::RegisterWindowClass("fuzzsteer");
        window = wpcore_test::StartDriverWindow(*driver, host, 0, requests, temp, "fuzzsteer", "            ");
        if (!window) abort();
    }
    ~World() {
        window.reset();
        (void)driver->Release();
        (void)host->Release();
        std::error_code ec;
        std::filesystem::remove_all(session, ec);
    }
};

World& TheWorld() {
    static World world;
    return world;
}

struct Early {
    Early() { TheWorld(); }
} g_early;

void WriteAll(const std::string& path, const char* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (size > 0) out.write(data, static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& w = TheWorld();
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = size > 0 ? std::memchr(text, 0, size) : nullptr;
    const size_t commandSize = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
    const std::string commandFile = win32::NativeFileName(w.window->GetCommandFilePath().c_str());
    WriteAll(commandFile, text, commandSize);
    if (zero) WriteAll(w.nativeTemp + "/FaxQue.log", text + commandSize + 1, size - commandSize - 1);
    for (UINT message = WM_DRV_EMAILCLIPBOARD; message <= WM_DRV_BUILDMERGEFILE; ++message) {
        if (!PostMessage(w.window->GetHwnd(), message, 0, 0)) abort();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) (void)DispatchMessage(&msg);
    }
    w.host->ClearCalls();
    win32::ClearUiLog();
    // What the requests left in the temp folder goes, so no run sees another's.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(w.nativeTemp, ec))
        std::filesystem::remove_all(entry.path(), ec);
    return 0;
}
