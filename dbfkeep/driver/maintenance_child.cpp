// The other process of the maintenance and restore tests, driven one command
// per line:
//   open <base>              -> the status of Open (the database stays open)
//   close                    -> the status of Close
//   hold <path> <share>      -> opens a file for reading and writing with the
//                               share letters given ("-" none, r, w, d): ok or
//                               the last error; release drops it again
//   maintain <base> <reindex> <compress> <pause> <marker>
//                            -> runs Maintain; at progress step number
//                               <pause> (counted from 1, 0 for none) it
//                               creates <marker> and sleeps, to be killed there
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "driver/database.h"
#include "driver/entry_points.h"
#include "outside/vault/vault_host.h"
#include "store/strings.h"
#include "testkit/child_loop.h"
#include "win32/plugin_exports.h"
#include "win32/win32.h"

namespace {

class ChildHost : public CVaultHost {
public:
    int InitializeNewDatabase() override { return 1; }
    int OnDatabaseOpened() override { return 1; }
    int StepProgress(int, const char*) override {
        if (++steps_ == pause_ && pause_ > 0) {
            HANDLE marker =
                CreateFile(marker_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
            std::this_thread::sleep_for(std::chrono::seconds(60));
        }
        return 0;
    }
    void PauseAt(int step, const std::string& marker) {
        steps_ = 0;
        pause_ = step;
        marker_ = marker;
    }

private:
    int steps_ = 0;
    int pause_ = 0;
    std::string marker_;
};

DWORD ShareFrom(const std::string& letters) {
    DWORD share = 0;
    for (char c : letters) {
        if (c == 'r') share |= FILE_SHARE_READ;
        if (c == 'w') share |= FILE_SHARE_WRITE;
        if (c == 'd') share |= FILE_SHARE_DELETE;
    }
    return share;
}

}  // namespace

int main() {
    static const Win32PluginExports table = {
        WIN32_PLUGIN_EXPORTS_VERSION, nullptr, 0, g_dbfStringTable, DBF_STRING_COUNT, &DbfDllMain};
    HMODULE module = win32::RegisterStaticModule(&table);
    ChildHost host;
    host.m_nFlags = VAULT_HOST_NO_DRIVER_MESSAGES;
    auto db = std::make_unique<CDbfDatabase>(&host);
    HANDLE held = INVALID_HANDLE_VALUE;

    testkit::ChildCommands commands;
    auto arg = [](const testkit::ChildArgs& args, size_t i) { return i < args.size() ? args[i] : std::string(); };
    commands["open"] = [&](const testkit::ChildArgs& args) {
        return std::to_string(db->Open(CBedrockPath(arg(args, 1).c_str())));
    };
    commands["close"] = [&](const testkit::ChildArgs&) { return std::to_string(db->Close()); };
    commands["hold"] = [&](const testkit::ChildArgs& args) {
        held = CreateFile(arg(args, 1).c_str(), GENERIC_READ | GENERIC_WRITE, ShareFrom(arg(args, 2)), nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return held == INVALID_HANDLE_VALUE ? std::to_string(GetLastError()) : std::string("ok");
    };
    commands["release"] = [&](const testkit::ChildArgs&) {
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
        return std::string("ok");
    };
    commands["maintain"] = [&](const testkit::ChildArgs& args) {
        MaintenanceRequest request;
        std::memset(&request, 0, sizeof request);
        request.reindex = std::stoi(arg(args, 2));
        request.compress = std::stoi(arg(args, 3));
        host.PauseAt(std::stoi(arg(args, 4)), arg(args, 5));
        return std::to_string(db->Maintain(CBedrockPath(arg(args, 1).c_str()), &request));
    };
    const int code = testkit::RunChildLoop(commands);
    db->Close();
    db.reset();
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    FreeLibrary(module);
    return code;
}
