#include "testkit/binary_path.h"

#include <cstdlib>
#include <filesystem>

namespace testkit {

std::string BinaryPath(const std::string& name) {
    if (const char* dir = std::getenv("COMPANION_BIN_DIR"); dir && *dir) {
        return (std::filesystem::path(dir) / name).string();
    }
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

}  // namespace testkit
