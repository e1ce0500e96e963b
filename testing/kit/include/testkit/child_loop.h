#pragma once
// The command loop of a child helper program. A module's child program registers
// its own commands and calls RunChildLoop from main. Each input line is split on
// blanks; the first word picks the command, which returns the answer line.
// Built in: "ping" -> "pong", "pid" -> the process id, "sleep <ms>" -> "ok",
// "echo <words...>" -> the words, "exit <code>" -> ends the process.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testkit {

using ChildArgs = std::vector<std::string>;
using ChildCommand = std::function<std::string(const ChildArgs& args)>;
using ChildCommands = std::map<std::string, ChildCommand>;

// The i-th word of a command (0 is the command's name); throws when it is missing,
// so the loop answers "error missing argument".
const std::string& Arg(const ChildArgs& args, size_t i);
// The same word read as a decimal integer.
int IntArg(const ChildArgs& args, size_t i);

// Reads commands from standard input until it ends; returns the exit code.
// A command that throws answers "error <what>".
int RunChildLoop(const ChildCommands& commands);

}  // namespace testkit
