// Child helper for the kit's own tests: appends text to a file and reads it back,
// so a parent can see a second process act on the same file.
#include <fstream>
#include <sstream>

#include "testkit/child_loop.h"

int main() {
    testkit::ChildCommands commands;
    commands["append"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 3) return std::string("error usage: append <path> <text>");
        std::ofstream(a[1], std::ios::app) << a[2] << '\n';
        return std::string("ok");
    };
    commands["lines"] = [](const testkit::ChildArgs& a) {
        if (a.size() < 2) return std::string("error usage: lines <path>");
        std::ifstream in(a[1]);
        int n = 0;
        for (std::string l; std::getline(in, l);) ++n;
        return std::to_string(n);
    };
    return testkit::RunChildLoop(commands);
}
