#pragma once
// The host's desktop commands as a user runs them: each a process of
// standin_host of its own, in a fresh session folder of the test's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"

namespace host_test {

struct Ran {
    int status = -1;     // the exit status
    std::string output;  // standard output and error together
};

class DesktopTest : public testkit::TempDirTest {
protected:
    void SetUp() override { setenv("COMPANION_SESSION", File("session").c_str(), 1); }
    void TearDown() override { unsetenv("COMPANION_SESSION"); }

    // standin_host with the words (each quoted for the shell).
    Ran Host(const std::vector<std::string>& words) const {
        std::string line = Quoted(testkit::BinaryPath("standin_host"));
        for (const std::string& w : words) line += " " + Quoted(w);
        return Run(line);
    }
    // A shell command line; its status and what it wrote. The output goes
    // to a file, not a pipe: the word processor a merge starts stays and
    // keeps what it inherited.
    Ran Run(const std::string& line) const {
        const std::string out = File("output.txt");
        const int status = std::system((line + " > " + Quoted(out) + " 2>&1").c_str());
        Ran ran;
        ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(out, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        ran.output = text.str();
        return ran;
    }
    // A database of the test's with its administrator "Pat".
    std::string Database() const {
        const std::string folder = File("db");
        const Ran made = Host({"create", folder, "Pat"});
        EXPECT_EQ(made.status, 0) << made.output;
        return folder;
    }
    // Adds a contact; its id.
    std::string Contact(const std::string& folder, const std::vector<std::string>& fields) const {
        std::vector<std::string> words = {"add", folder, "Pat"};
        words.insert(words.end(), fields.begin(), fields.end());
        const Ran added = Host(words);
        EXPECT_EQ(added.status, 0) << added.output;
        const size_t at = added.output.rfind(' ');
        std::string id = added.output.substr(at == std::string::npos ? 0 : at + 1);
        while (!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
        return id;
    }

    static std::string Quoted(const std::string& word) {
        std::string out = "'";
        for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
};

}  // namespace host_test
