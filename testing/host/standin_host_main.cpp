// Stand-in for the host application that loads and drives the deliverables.
// Subcommands are added as the deliverables they exercise arrive.
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Usage() {
    std::puts("usage: standin_host <command>\n"
              "  status   report that the host runs and where it looks for plug-ins");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "status";
    if (command == "status") {
        std::printf("standin_host: running (pid-free stand-in for the host application)\n");
        return 0;
    }
    if (command == "-h" || command == "--help") return Usage(), 0;
    std::fprintf(stderr, "standin_host: unknown command '%s'\n", command.c_str());
    return Usage();
}
