// Child helper for the bedrock tests: takes and releases byte locks on a file
// from a second process, and tells the system kind it started with.
#include <cstdlib>
#include <map>
#include <string>

#include "outside/bedrock/bedrock.h"
#include "testkit/child_loop.h"
#include "win32/timers.h"

int main() {
    HANDLE file = INVALID_HANDLE_VALUE;
    testkit::ChildCommands commands;
    commands["open"] = [&](const testkit::ChildArgs& a) {
        if (a.size() < 2) return std::string("error usage: open <path>");
        file = CreateFile(a[1].c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return std::string(file == INVALID_HANDLE_VALUE ? "0" : "1");
    };
    commands["lock"] = [&](const testkit::ChildArgs& a) {
        if (a.size() < 2) return std::string("error usage: lock <offset>");
        return std::to_string(BedrockLockFileRange(file, static_cast<DWORD>(std::stoul(a[1])), 1));
    };
    commands["unlock"] = [&](const testkit::ChildArgs& a) {
        if (a.size() < 2) return std::string("error usage: unlock <offset>");
        return std::to_string(UnlockFile(file, static_cast<DWORD>(std::stoul(a[1])), 0, 1, 0));
    };
    commands["setenv"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 2) return std::string("error usage: setenv <kind>");
        setenv("COMPANION_SYSTEM_KIND", a[1].c_str(), 1);
        return std::string("ok");
    };
    commands["kind"] = [](const testkit::ChildArgs&) {
        const bool polled = win32::GetTimerDelivery() == win32::TimerDelivery::Polled;
        return std::to_string(BedrockGetSystemKind()) + (polled ? " polled" : " thread");
    };
    return testkit::RunChildLoop(commands);
}
