// Fuzz target: arbitrary bytes as the registry file (another process, a crash
// in mid-rewrite or a damaged share may leave anything there). Every pass must
// cope, and on a file with a whole header a name can always be added, found and
// removed again.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "store/lock_registry.h"

namespace {

struct FuzzRegistry {
    FuzzRegistry() {
        folder = std::filesystem::temp_directory_path() / ("lockreg_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        if (!registry.Open(CBedrockPath((folder / "db.ddf").string().c_str()))) std::abort();
    }
    ~FuzzRegistry() {
        registry.Close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    CLockRegistry registry;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzRegistry fuzz;
    CLockRegistry& r = fuzz.registry;
    {
        std::ofstream out(fuzz.folder / "db.lck", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    CString holder;
    DWORD time = 0;
    (void)r.Find("LOCK_A", holder, time);
    if (r.EnumerateLogins("User Login")) {
        const char* text = nullptr;
        while (r.NextLogin(text, time)) {
            if (text == nullptr) std::abort();
        }
    }
    (void)r.Remove("LOCK_A");
    (void)r.RemoveLogin(2000001);

    // Nobody else holds a slot here, so with a whole header the add must work.
    const int added = r.Add("LOCK_B", "fuzz|holder");
    if (size >= 5 && !added) std::abort();
    if (added) {
        if (!r.Find("LOCK_B", holder, time) || holder != "fuzz|holder") std::abort();
        if (r.Remove("LOCK_B") != 1) std::abort();
        if (r.Find("LOCK_B", holder, time)) std::abort();
    }
    return 0;
}
