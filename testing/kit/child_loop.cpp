#include "testkit/child_loop.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testkit {

const std::string& Arg(const ChildArgs& args, size_t i) {
    if (i >= args.size()) throw std::runtime_error("missing argument");
    return args[i];
}

int IntArg(const ChildArgs& args, size_t i) { return std::atoi(Arg(args, i).c_str()); }

int RunChildLoop(const ChildCommands& commands) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        ChildArgs args;
        for (std::string w; words >> w;) args.push_back(w);
        if (args.empty()) continue;
        std::string answer;
        const std::string& name = args[0];
        try {
            if (auto it = commands.find(name); it != commands.end()) {
                answer = it->second(args);
            } else if (name == "ping") {
                answer = "pong";
            } else if (name == "pid") {
                answer = std::to_string(getpid());
            } else if (name == "sleep" && args.size() > 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
                answer = "ok";
            } else if (name == "echo") {
                for (size_t i = 1; i < args.size(); ++i) answer += (i > 1 ? " " : "") + args[i];
            } else if (name == "exit") {
                std::cout.flush();
                std::exit(args.size() > 1 ? std::stoi(args[1]) : 0);
            } else {
                answer = "error unknown command " + name;
            }
        } catch (const std::exception& e) {
            answer = std::string("error ") + e.what();
        }
        std::cout << answer << '\n' << std::flush;
    }
    return 0;
}

}  // namespace testkit
