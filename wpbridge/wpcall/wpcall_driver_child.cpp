// A driver for the bridge's tests, in a process of its own: the driver core
// with its hidden window, a word processor that only notes what it is asked,
// and the stand-in host in this process. It serves its window's messages
// whenever no command is being run, so the macro side's requests are answered
// while the test's process waits in the bridge.
//
// Commands (one line each, one answer line each):
//   host <script line>         a line of the stand-in host's script
//   start <class> <flags>      wpdInitDriver; answers "<window> <title>"
//   fill <set> <destination>   FillTemplate of C:\TPL\letter.adt with that record set
//   edit                       EditTemplate of C:\TPL\letter.adt (shows the fields dialog)
//   calls                      the host's call log, lines joined by \x1f
//   deaf                       stops serving messages (the driver hangs)
//   close                      wpdCloseDriver
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "standin_wphost/wp_host.h"
#include "win32/plugin_exports.h"
#include "win32/windows.h"
#include "wpcore/driver_core.h"
#include "wpkit/merge_fields_dialog.h"

namespace {

using namespace wpcore;

class NotingApplication : public CWPApplication {
public:
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    bool Activate(bool) override { return true; }
    bool NewDocument() override { return true; }
    bool NewTemplate() override { return true; }
    bool NewDocumentFromTemplate(const std::string&) override { return true; }
    bool OpenTemplate(const std::string&) override { return true; }
    bool OpenDocument(const std::string&) override { return true; }
    bool InsertMergeField(const std::string&) override { return true; }
    void GetProgramPath(std::string& path) override { path = "C:\\WP\\wp.exe"; }
};

const Win32ResourceEntry kResources[] = {MergeFieldsDialogResource()};
const Win32PluginResourceExports kTable = {
    {WIN32_PLUGIN_RESOURCE_EXPORTS_VERSION, nullptr, 0, nullptr, 0, nullptr}, kResources, 1};

class ChildCore : public CWPDriverCore {
public:
    ChildCore(std::string temp, std::string windowClass)
        : CWPDriverCore(std::move(temp), "C:\\WP\\STARTUP"), m_strClass(std::move(windowClass)) {}
    void Initialize() override {
        GetDriver()->SetDescription("Test WP-Driver", "DOC", "Test Document", "ADT", "Test Template");
        CWPDriverCore::Initialize();
    }
    LONG Init(const std::string& name) override {
        if (!CreateDriverWindow(m_strClass.c_str(), "OpusApp")) return -1;
        SetApplication(std::make_unique<NotingApplication>());
        SetResourceModule(win32::RegisterStaticModule(&kTable));
        return CWPDriverCore::Init(name);
    }

private:
    std::string m_strClass;
};

standin_wp::WpHost* g_host = nullptr;
CWPDriver* g_driver = nullptr;
ChildCore* g_core = nullptr;
bool g_serving = true;

std::string TempFolder() {
    char temp[MAX_PATH] = "";
    std::string folder(temp, GetTempPath(sizeof temp, temp));
    if (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

std::string Run(const std::string& line) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (name == "host") {
        g_host->Script(rest);
        return "ok";
    }
    if (name == "start") {
        std::istringstream args(rest);
        std::string cls;
        LONG flags = 0;
        args >> cls >> flags;
        (void)CDriverWnd::RegisterWindowClass(cls.c_str());  // there already after a close
        auto core = std::make_unique<ChildCore>(TempFolder(), cls);
        g_core = core.get();
        g_driver = new CWPDriver(std::move(core));
        BSTR driverName = ole::AllocAnsi("Zel");
        const LONG r = g_driver->wpdInitDriver(g_host, flags, &driverName);
        SysFreeString(driverName);
        if (r != 0) return "error " + std::to_string(r);
        g_driver->LoadFieldMap(0);
        CDriverWnd* window = g_core->GetDriverWindow();
        return std::to_string(reinterpret_cast<uintptr_t>(window->GetHwnd())) + " " + window->GetTitle();
    }
    if (name == "fill") {
        std::istringstream args(rest);
        LONG set = 0, destination = 0;
        args >> set >> destination;
        return std::to_string(g_driver->GetImpl().FillTemplate("C:\\TPL\\letter.adt", set, destination, "filled"));
    }
    if (name == "edit") return std::to_string(g_driver->GetImpl().EditTemplate("C:\\TPL\\letter.adt"));
    if (name == "calls") {
        std::string text = standin_wp::WpHost::FormatCalls(g_host->calls());
        for (char& c : text)
            if (c == '\n') c = '\x1f';
        return text;
    }
    if (name == "deaf") {
        g_serving = false;
        return "ok";
    }
    if (name == "hear") {  // requests posted meanwhile are served from the next wait on
        g_serving = true;
        return "ok";
    }
    if (name == "close") return std::to_string(g_driver->wpdCloseDriver());
    if (name == "ping") return "pong";
    return "error unknown command " + name;
}

}  // namespace

int main() {
    g_host = new standin_wp::WpHost;
    MSG msg;
    (void)PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the wait below
    std::string pending;
    for (;;) {
        const DWORD woke = g_serving ? win32::MsgWaitForDescriptor(STDIN_FILENO, INFINITE) : WAIT_OBJECT_0;
        if (woke == WAIT_OBJECT_0 + 1) {
            while (g_serving && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                (void)TranslateMessage(&msg);
                (void)DispatchMessage(&msg);
            }
            continue;
        }
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n <= 0) break;
        if (c != '\n') {
            pending += c;
            continue;
        }
        std::string answer;
        try {
            answer = Run(pending);
        } catch (const std::exception& e) {
            answer = std::string("error ") + e.what();
        }
        pending.clear();
        std::printf("%s\n", answer.c_str());
        std::fflush(stdout);
    }
    if (g_driver != nullptr) (void)g_driver->Release();
    (void)g_host->Release();
    return 0;
}
