// Fuzz target for the native document reader: any bytes as a ".wpa" file. A
// file is refused with a code, or it loads into content that holds together
// and that a save and a second load give back unchanged.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine_test_support.h"
#include "outside/weft/weft_canvas.h"

namespace {

// The toolkit's files live in a session folder of the fuzzer's own.
std::string Session() { return penmark_testing::FuzzRunFolder() + "/session"; }

int Open(const char* name, int mode) {
    WeftFileSpec spec;
    if (!WeftMakeFileSpec("C:\\", name, &spec)) std::abort();
    if ((mode & WEFT_OPEN_WRITE) && WeftCreateFile(&spec) != 0) std::abort();
    int file = WeftOpenFile(&spec, mode);
    if (file <= 0) std::abort();
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = Session() + "/input.wpa";
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) std::abort();

    penmark_testing::CRecordingEngine doc;
    if (!doc.NewContent()) std::abort();
    int file = Open("input.wpa", WEFT_OPEN_READ);
    int result = doc.ReadNative(file);
    (void)WeftCloseFile(file);
    if (result < 0 || result > 3) std::abort();
    if (result != 0) return 0;
    std::string fault = penmark_testing::CheckEngineInvariants(doc);
    if (!fault.empty()) {
        std::fprintf(stderr, "accepted a document that does not hold together: %s\n", fault.c_str());
        std::abort();
    }
    // What a file holds also goes through the layout (indents, spacing, tabs).
    static WeftRecordingCanvas metrics(600);
    WeftCanvas* before = WeftSetPrinterMetrics(&metrics);
    if (!doc.LayoutAll()) std::abort();
    (void)WeftSetPrinterMetrics(before);
    fault = penmark_testing::CheckEngineInvariants(doc);
    if (!fault.empty()) {
        std::fprintf(stderr, "layout left a document that does not hold together: %s\n", fault.c_str());
        std::abort();
    }

    file = Open("again.wpa", WEFT_OPEN_WRITE);
    if (doc.WriteNative(file) != 0) std::abort();
    (void)WeftCloseFile(file);
    penmark_testing::CRecordingEngine again;
    if (!again.NewContent()) std::abort();
    file = Open("again.wpa", WEFT_OPEN_READ);
    if (again.ReadNative(file) != 0) std::abort();
    (void)WeftCloseFile(file);
    if (penmark_testing::ContentImage(again) != penmark_testing::ContentImage(doc)) std::abort();
    return 0;
}
