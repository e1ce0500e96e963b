// Opens arbitrary bytes as a compound index file and works on whatever
// opens: walks, seeks, counts and one change per tag. A damaged file gives
// an engine error, never a crash, a read outside the file or an endless walk.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "index_test_support.h"
#include "xbase/index.h"

namespace {

const std::string& ScratchPath() {
    static const std::string path = [] {
        char name[] = "/tmp/xbase_index_fuzz_XXXXXX";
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

    static xbase::testing::MemorySource source({{"NAME", 'C', 20}, {"N", 'N', 3}});
    if (source.Count() == 0) {
        auto rec = source.Blank();
        source.Set(rec, "NAME", "middle");
        source.Set(rec, "N", "5");
        source.Append(rec);
    }
    xbase::Engine engine;
    auto index = xbase::IndexFile::Open(engine, source, path, xbase::IndexOptions{16});
    if (!index) {
        if (engine.error() >= 0) std::abort();  // a refusal always says why
        return 0;
    }
    for (xbase::Tag* tag : index->Tags()) {
        int64_t moved = 0;
        if (tag->Top() == xbase::kSeekFound) {
            for (int i = 0; i < 200 && tag->Skip(1, &moved) == 0 && moved == 1; ++i) {
                if (tag->CurrentKey().size() != tag->key_length()) std::abort();
            }
        }
        tag->Bottom();
        tag->Skip(-1000000, &moved);
        tag->Seek("m");
        tag->SeekEntry("middle", 3);
        tag->Count();
        tag->CountRange("a", "n");
        tag->GoToOrdinal(7);
    }
    auto rec = source.Blank();
    source.Set(rec, "NAME", "zzz");
    source.At(1) = rec;
    index->RecordStored(1, nullptr, rec.data());
    return 0;
}
