#pragma once
#include <string>

namespace testkit {
// Full path of a program or plug-in built into the same output folder as the
// running test (every target of the build lands in one bin folder).
std::string BinaryPath(const std::string& name);
}  // namespace testkit
