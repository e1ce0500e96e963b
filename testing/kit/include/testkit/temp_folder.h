#pragma once
// A fresh folder, removed with everything in it when the object goes, so that
// tests and benchmarks can run side by side. Needs no test framework.
#include <filesystem>
#include <string>

namespace testkit {

class TempDir {
public:
    // Made under $TMPDIR (else /tmp) as <stem>-XXXXXX; throws std::runtime_error
    // when it cannot be made. With KEEP_TEST_DIRS set it is left behind.
    explicit TempDir(const std::string& stem = "companion");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Path of `name` inside the folder, as a string for APIs that take text.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Writes `bytes` to `path`, replacing it; reads a whole file back.
void WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

}  // namespace testkit
