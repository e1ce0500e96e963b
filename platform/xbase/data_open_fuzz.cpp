// Opens arbitrary bytes as a data file and walks whatever opens: a malformed
// header must give an engine error, never a read outside the file or a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "xbase/data_file.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/xbase_fuzz_XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

struct Cleanup {
    // Makes the path first, so that it outlives this and the file is removed.
    Cleanup() { ScratchPath(); }
    ~Cleanup() { std::remove(ScratchPath().c_str()); }
} g_cleanup;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = ScratchPath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, out);
    std::fclose(out);

    xbase::Engine engine;
    auto file = xbase::DataFile::Open(engine, path);
    if (!file) {
        if (engine.error() >= 0) std::abort();  // a refusal always says why
        return 0;
    }
    int32_t count = file->RecordCount();
    if (static_cast<uint64_t>(file->HeaderLength()) +
            static_cast<uint64_t>(count) * static_cast<uint64_t>(file->RecordWidth()) >
        size)
        std::abort();  // claimed records beyond the bytes
    int steps = 0;
    for (int rc = file->Top(); rc == 0 && !file->Eof() && steps < 64; rc = file->Skip(), ++steps) {
        for (const xbase::Field& f : file->Fields()) {
            (void)file->Text(f);
            (void)file->AsLong(f);
            (void)file->AsDouble(f);
        }
        (void)file->Deleted();
    }
    if (count > 0 && file->Go(count) != 0) std::abort();
    return 0;
}
