// Opens a damaged blob store and reads every value it names: the store must
// answer with errors, never crash, and never size a buffer beyond the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "store/blob_store.h"

namespace {
std::string StorePath() {
    static const std::string path = "/tmp/dbfkeep_blob_fuzz_" + std::to_string(getpid()) + ".blb";
    return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = StorePath();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    {
        CBlobStore store;
        if (store.Open(path.c_str())) {
            DWORD fileSize = store.GetFileSize();
            for (LONG id = 1; id <= 80; ++id) {
                CBedrockBuffer buffer;
                if (store.Read(id, buffer)) {
                    if (buffer.GetLength() > fileSize) __builtin_trap();
                } else if (store.GetError() == BLOB_ERR_NONE) {
                    __builtin_trap();  // a failure must say why
                }
            }
            // Writing into a damaged store must fail cleanly or keep it readable.
            static const char text[] = "fuzz value that spans a few blocks";
            LONG id = store.Append(text, sizeof text);
            if (id > 0) {
                CBedrockBuffer back;
                store.Rewrite(id, text, 5);
                store.Read(id, back);
                store.Delete(id);
            }
            store.Delete(3);
            store.SwapIds(1, 2);
            CBlobTextMatcher matcher(store, "VALUE", 5, TRUE);
            matcher.Search(1);
        }
    }
    std::remove(path.c_str());
    return 0;
}
