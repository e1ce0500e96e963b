// Fuzz target for the version-block readers: any bytes as a module file (a
// damaged or foreign file in the plug-in folder). Reading must fail cleanly or
// give a block whose every answer lies inside it, also when the caller's copy
// of the block is cut short.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "win32/version_info.h"

namespace {

struct FuzzFile {
    FuzzFile() {
        folder = std::filesystem::temp_directory_path() / ("win32_version_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "module.so").string();
    }
    ~FuzzFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::string path;
};

DWORD Word(const std::vector<char>& b, size_t at) {
    DWORD v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Answers must point into the block; texts end with their NUL.
void Query(const std::vector<char>& block, const std::string& sub_block, bool text) {
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValue(block.data(), sub_block.c_str(), &value, &length)) {
        const DWORD error = GetLastError();
        if (error != ERROR_RESOURCE_NAME_NOT_FOUND && error != ERROR_RESOURCE_TYPE_NOT_FOUND) std::abort();
        return;
    }
    const char* begin = block.data();
    const char* p = static_cast<const char*>(value);
    if (p < begin || length == 0 || static_cast<size_t>(p - begin) + length > block.size()) std::abort();
    if (text && p[length - 1] != '\0') std::abort();
}

// Every question a caller asks: the fixed information, the translation and
// texts of the translation's table, one of them a key the block holds.
void QueryAll(const std::vector<char>& block) {
    Query(block, "\\", false);
    Query(block, "/VarFileInfo/Translation", false);
    LPVOID value = nullptr;
    UINT length = 0;
    if (!VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length)) return;
    WORD language, code_page;
    std::memcpy(&language, value, 2);
    std::memcpy(&code_page, static_cast<const char*>(value) + 2, 2);
    char table[40];
    std::snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04X\\", language, code_page);
    Query(block, std::string(table) + "FileVersion", true);
    Query(block, std::string(table) + "internalname", true);
    Query(block, std::string(table), true);
    if (block.size() > 68 && Word(block, 0) > 68) {
        // The first key, when the block ends it.
        const size_t limit = Word(block, 0);
        std::string key;
        for (size_t i = 68; i < limit && block[i] != '\0'; ++i) key += block[i];
        if (68 + key.size() < limit) Query(block, std::string(table) + key, true);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFile fuzz;
    {
        std::ofstream out(fuzz.path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    DWORD handle = 1;
    const DWORD need = GetFileVersionInfoSize(fuzz.path.c_str(), &handle);
    if (handle != 0) std::abort();
    std::vector<char> block(need > 0 ? need : 68);
    const BOOL read = GetFileVersionInfo(fuzz.path.c_str(), 0, static_cast<DWORD>(block.size()), block.data());
    if (need == 0) {
        if (read || GetLastError() != ERROR_RESOURCE_TYPE_NOT_FOUND) std::abort();
        return 0;
    }
    if (!read || need < 68 || need > (1u << 20)) std::abort();
    if (Word(block, 0) != need || Word(block, 4) != WIN32_VERSION_MARK) std::abort();
    QueryAll(block);

    // A caller's buffer shorter than the block: every answer stays inside the copy.
    for (DWORD cut : {4u, 7u, 67u, 68u, need / 2, need - 1}) {
        if (cut < 4 || cut >= need) continue;
        std::vector<char> part(cut);
        if (!GetFileVersionInfo(fuzz.path.c_str(), 0, cut, part.data())) std::abort();
        if (Word(part, 0) != cut) std::abort();
        QueryAll(part);
    }
    return 0;
}
