// Fuzz target for the plug-in list's list file: any bytes as "dal.lst" (a
// crash in mid-write of an old version, another program's file). The list must
// come out of the folder's files whatever the list file holds, and the list
// file it writes back must give the same list again without describing any
// file anew.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "outside/bedrock/bedrock.h"

namespace {

// The files' last write time is fixed, so seeds can name them as known.
constexpr time_t kFileTime = 1577836800;  // 2020-01-01 00:00 UTC

int g_made = 0;

// An entry is the file's contents; "skip.so" is left out by its owner.
void* Make(const char* path) {
    ++g_made;
    if (std::filesystem::path(path).filename() == "skip.so") return nullptr;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return new CString(text.c_str());
}
void* Read(CArchive& ar) {
    auto* text = new CString;
    try {
        ar >> *text;
    } catch (...) {
        delete text;
        throw;
    }
    return text;
}
void Write(CArchive& ar, void* entry) { ar << *static_cast<CString*>(entry); }
void Delete(void* entry) { delete static_cast<CString*>(entry); }

struct FuzzFolder {
    FuzzFolder() {
        folder = std::filesystem::temp_directory_path() / ("plugin_list_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        for (const auto& [name, text] : {std::pair{"a.so", "alpha"}, {"b.so", "beta"}, {"skip.so", "left out"}}) {
            const std::string path = (folder / name).string();
            std::ofstream(path, std::ios::binary) << text;
            const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
            if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) std::abort();
        }
        list = (folder / "dal.lst").string();
    }
    ~FuzzFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::string list;
};

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The entries as "file=text", in the list's order.
std::vector<std::string> Load(const FuzzFolder& fuzz) {
    CBedrockPluginList list(&Make, &Read, &Write, &Delete);
    if (!list.Init(fuzz.folder.string().c_str(), "*.so", "dal.lst")) std::abort();
    std::vector<std::string> out;
    for (int i = 0; i < list.GetCount(); ++i) {
        CBedrockPath path;
        if (!list.GetInfo(i, path) || list.GetAt(i) == nullptr) std::abort();
        const std::string name(path.GetFileName());
        if (name != "a.so" && name != "b.so" && name != "skip.so") std::abort();
        out.push_back(name + "=" + std::string(static_cast<CString*>(list.GetAt(i))->GetString()));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFolder fuzz;
    {
        std::ofstream out(fuzz.list, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    g_made = 0;
    const std::vector<std::string> first = Load(fuzz);
    for (size_t i = 1; i < first.size(); ++i)
        if (first[i - 1] >= first[i]) std::abort();  // name order, each file once
    const std::string written = ReadBytes(fuzz.list);

    // What the first pass wrote is known to the second in full.
    g_made = 0;
    if (Load(fuzz) != first || g_made != 0) std::abort();
    if (ReadBytes(fuzz.list) != written) std::abort();
    return 0;
}
