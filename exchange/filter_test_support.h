#pragma once
// A folder of fixture filter modules for the filter list and selector tests,
// with the log the fixtures write their creates, opens and destroys to.
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testkit/binary_path.h"
#include "testkit/temp_dir.h"
#include "testkit/temp_folder.h"

namespace exchange_test {

class FilterFolderTest : public testkit::TempDirTest {
protected:
    void SetUp() override {
        log_ = File("fixture.log");
        setenv("FILTER_FIXTURE_LOG", log_.c_str(), 1);
        std::filesystem::create_directories(Folder());
    }
    void TearDown() override { unsetenv("FILTER_FIXTURE_LOG"); }

    std::string Folder() const { return (dir.path() / "filters").string() + "/"; }
    std::string ModulePath(const std::string& as) const { return Folder() + as + ".flt"; }
    // Copies a fixture module into the folder, under another name when given.
    void Put(const std::string& fixture, const std::string& as = "") const {
        std::filesystem::copy_file(testkit::BinaryPath("exchange_filters/" + fixture + ".flt"),
                                   ModulePath(as.empty() ? fixture : as),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // What the fixtures logged since the last call, one line each.
    std::string Log() {
        std::string text = std::filesystem::exists(log_) ? testkit::ReadFileBytes(log_) : std::string();
        std::filesystem::remove(log_);
        return text;
    }
    // Whether the module file is mapped in this process.
    bool Mapped(const std::string& as) const {
        void* handle = dlopen(ModulePath(as).c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (handle) dlclose(handle);
        return handle != nullptr;
    }

    std::string log_;
};

}  // namespace exchange_test
