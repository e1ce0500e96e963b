// The [Fill] cache of a command file another process wrote: the input up to
// its first zero byte is the field text the macro asks for, the rest the
// command file. The lookup answers one of its kinds, with no crash, and a
// value it hands out is the text before the type character.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "fill_value.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/wpcall_fill_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    return path;
}

struct Cleanup {
    Cleanup() { ScratchPath(); }
    ~Cleanup() { std::remove(ScratchPath().c_str()); }
} g_cleanup;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = size > 0 ? std::memchr(text, 0, size) : nullptr;
    const size_t fieldSize = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : 0;
    const std::string field(text, fieldSize);
    {
        std::ofstream out(ScratchPath(), std::ios::binary | std::ios::trunc);
        const size_t from = zero ? fieldSize + 1 : 0;
        if (size > from) out.write(text + from, static_cast<std::streamsize>(size - from));
    }
    std::string value = "left over";
    const wpcall::FillLookup kind = wpcall::ReadFillValue(ScratchPath(), field, &value);
    if ((kind == wpcall::FillLookup::kNotCached || kind == wpcall::FillLookup::kEmpty) && !value.empty()) abort();
    if (value.size() > size) abort();  // never more than the file held
    return 0;
}
