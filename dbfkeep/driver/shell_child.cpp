// Child program for the driver shell's tests: holds files open the way another
// process that has a database open holds them.
//   hold <path>      opens the file for reading, denying others write access
//                    (as an open database holds its definition file)
//   release          closes every held file
#include <string>
#include <vector>

#include "testkit/child_loop.h"
#include "win32/win32.h"

int main() {
    std::vector<HANDLE> held;
    testkit::ChildCommands commands;
    commands["hold"] = [&](const testkit::ChildArgs& args) -> std::string {
        if (args.size() < 2) return "error usage";
        HANDLE h = CreateFileA(args[1].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
        held.push_back(h);
        return "ok";
    };
    commands["release"] = [&](const testkit::ChildArgs&) -> std::string {
        for (HANDLE h : held) CloseHandle(h);
        held.clear();
        return "ok";
    };
    return testkit::RunChildLoop(commands);
}
