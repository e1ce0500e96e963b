#pragma once
// A real child process that performs commands sent to it one line at a time and
// answers each with one line. Used to test behaviour between processes (locks,
// shared files, polling) without pretending with threads.
#include <sys/types.h>

#include <string>
#include <vector>

namespace testkit {

class ChildProcess {
public:
    // Starts `program` (a path, see BinaryPath) with `args`.
    explicit ChildProcess(const std::string& program, const std::vector<std::string>& args = {});
    ~ChildProcess();  // kills the child if still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends one command line and returns the child's one-line answer, without the
    // newline. Throws std::runtime_error when the child dies or does not answer
    // within `timeout_ms`.
    std::string Send(const std::string& command, int timeout_ms = 30000);

    pid_t pid() const { return pid_; }
    // SIGKILL and reap; the child gets no chance to clean up.
    void Kill();
    // Closes the child's input (it exits at end of input) and returns its exit status.
    int Wait();
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string pending_;
};

}  // namespace testkit
