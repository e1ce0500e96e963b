#pragma once
// A fresh folder per test, removed afterwards, so tests can run in parallel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testkit {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of `name` inside the folder, as a string for APIs that take text.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Fixture base: every test gets its own TempDir as `dir`.
class TempDirTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string File(const std::string& name) const { return dir.File(name); }
};

// Writes `bytes` to `path`, replacing it; reads a whole file back.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace testkit
