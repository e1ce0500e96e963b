#pragma once
// A fresh folder per test, removed afterwards, so tests can run in parallel.
#include <gtest/gtest.h>

#include <string>

#include "testkit/temp_folder.h"

namespace testkit {

// Fixture base: every test gets its own TempDir as `dir`.
class TempDirTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string File(const std::string& name) const { return dir.File(name); }
};

}  // namespace testkit
