#pragma once
// What the driver window's tests and its fuzz target both set up: a driver
// object whose implementation does nothing, the driver's temp folder in the
// session, and the window made over the driver once the driver has its host.
#include <filesystem>
#include <memory>
#include <string>

#include "win32/session.h"
#include "win32/win32.h"
#include "wpcore/driver_window.h"
#include "wpkit/driver.h"

namespace wpcore_test {

// A driver implementation that answers every operation with success.
class QuietImpl : public CWPDriverImpl {
public:
    explicit QuietImpl(const char* description = "Test WP-Driver") : description_(description) {}
    void Initialize() override { GetDriver()->SetDescription(description_, "DOC", "Doc", "ADT", "Tpl"); }
    void DeleteObjects() override {}
    LONG Init(const std::string&) override { return 0; }
    LONG Close() override { return 0; }
    LONG NewDocument() override { return 0; }
    LONG NewTemplate() override { return 0; }
    LONG EditDocument(const std::string&) override { return 0; }
    LONG EditTemplate(const std::string&) override { return 0; }
    LONG FillTemplate(const std::string&, LONG, LONG, const std::string&) override { return 0; }
    LONG SetPrinterDriver(const std::string&, const std::string&, const std::string&) override { return 0; }
    LONG RestorePrinterDriver() override { return 0; }
    LONG PrintFile(const std::string&) override { return 0; }
    LONG OnFieldMapLoaded() override { return 0; }
    LONG InsertMergeField(const std::string&) override { return 0; }

private:
    const char* description_;
};

// The driver's temp folder as Windows names it (no trailing separator) and
// as the file system does, made in the current session; false when the
// session has no temp path.
struct DriverTemp {
    std::string windows;
    std::string native;
};
inline bool MakeDriverTemp(DriverTemp& out) {
    char path[MAX_PATH] = "";
    if (GetTempPath(sizeof path, path) == 0) return false;
    out.windows = path;
    if (!out.windows.empty() && (out.windows.back() == '\\' || out.windows.back() == '/')) out.windows.pop_back();
    out.native = win32::SessionTempFolder();
    std::error_code ec;
    std::filesystem::create_directories(out.native, ec);
    return !ec;
}

// Gives the driver its host (as the host's InitDriver does) and makes its
// window of the class, titled with the id; null when either fails.
inline std::unique_ptr<wpcore::CDriverWnd> StartDriverWindow(CWPDriver& driver, IDispatch* host, LONG flags,
                                                             wpcore::CDriverRequests& requests, const std::string& temp,
                                                             const char* windowClass, const char* id) {
    BSTR name = ole::AllocAnsi("Zel");
    const LONG initialised = driver.wpdInitDriver(host, flags, &name);
    SysFreeString(name);
    if (initialised != 0) return nullptr;
    auto window = std::make_unique<wpcore::CDriverWnd>(driver, requests, temp, "OpusApp");
    if (!window->Create(windowClass, id)) return nullptr;
    return window;
}

}  // namespace wpcore_test
