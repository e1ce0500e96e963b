// Fuzz target for what a document filter module hands back on import: page
// setups, block selectors, text records and picture streams, through a real
// module that passes on its input. The document stays whole whatever comes.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine_test_support.h"
#include "penmark_engine/filter_modules.h"
#include "win32/session.h"

namespace {

struct Session {
    std::string folder = penmark_testing::FuzzRunFolder();
    Session() {
        std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        std::filesystem::copy_file(self / "penmark_fuzz_filter.so", std::filesystem::path(folder) / "fuzz.awf");
        win32::SetDriveFolder('F', folder);
        // Held for the whole run: libFuzzer keeps counters inside the module,
        // which must stay mapped after each import closes it.
        WeftFileSpec module;
        if (WeftMakeFileSpec("F:\\", "fuzz.awf", &module)) (void)WeftOpenCode(&module, &held);
    }
    HMODULE held = nullptr;
};
Session g_session;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(g_session.folder + "/input.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    WeftFileSpec file, module;
    if (!WeftMakeFileSpec("F:\\", "input.bin", &file) || !WeftMakeFileSpec("F:\\", "fuzz.awf", &module)) std::abort();
    CPenmarkEngine doc;
    if (!doc.NewContent()) std::abort();
    int result = doc.ImportWithFilter(&file, &module);
    if (result != DOCFILTER_OK && result != DOCFILTER_FAILED) std::abort();
    if (!penmark_testing::CheckEngineInvariants(doc).empty()) std::abort();
    return 0;
}
