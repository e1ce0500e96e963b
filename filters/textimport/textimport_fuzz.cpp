// Fuzz target for the delimited-text filter: any bytes as a .csv file, opened,
// read whole and previewed forward and back. Groups must nest, progress must
// stay within 0..100 without going back and end at 100, and the preview must
// move exactly over the lines counted at open.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "text_filter.h"
#include "win32/plugin_exports.h"

// Drives the filter through open, full read and preview on one input, and aborts at the first
// broken rule so that the fuzzer sees a crash. The export table declared here is registered once,
// by FuzzFile, before the first Open. The read and the preview get separate CheckingSink objects,
// because each sink carries its own group and progress state.
extern "C" const Win32PluginResourceExports Win32PluginExportTable;

namespace {

class CheckingSink : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        if (item.type == ITEM_TEXT && (item.length < 0 || (item.length > 0 && !item.text))) std::abort();
        // Progress belongs between records, so it is refused inside a group; last starts at 0,
        // which also rules out negative values.
        if (item.tag == TAG_PROGRESS && !item.flag) {
            if (inGroup || item.value < last || item.value > 100) std::abort();
            last = item.value;
        } else if (!inGroup || !item.flag || item.tag < 0) {
            std::abort();
        }
        return 1;
    }
    int BeginGroup(int kind) override {
        if (inGroup || kind != GRP_RECORD) std::abort();
        inGroup = true;
        return 1;
    }
    int EndGroup() override {
        if (!inGroup) std::abort();
        inGroup = false;
        return 1;
    }
    int OnMark(int, int, int) override { std::abort(); }
    bool inGroup = false;
    int last = 0;
};

struct FuzzFile {
    FuzzFile() {
        // The process id keeps fuzzers running in parallel from overwriting each other's input.
        folder = std::filesystem::temp_directory_path() / ("textimport_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        path = (folder / "input.csv").string();
        if (!win32::RegisterStaticModule(&Win32PluginExportTable)) std::abort();
    }
    ~FuzzFile() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFile file;
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Open reads it.
    std::ofstream(file.path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CTextImportFilter filter;
    if (!filter.Open(file.path.c_str())) std::abort();
    CheckingSink records;
    if (filter.ReadRecords(&records) != 1 || records.inGroup || records.last != 100) std::abort();
    CheckingSink preview;
    int lines = filter.GetLineCount();
    int moves = 0;
    while (filter.NextRecord(&preview)) {
        // The bound also ends a preview that would go on moving forever.
        if (++moves > lines || preview.inGroup) std::abort();
    }
    if (moves != lines) std::abort();
    int back = 0;
    while (filter.PreviousRecord(&preview)) {
        if (++back > lines) std::abort();
    }
    // From the last of n lines there are n - 1 moves back. A single line is exempt, since there
    // the preview can also step before it.
    if (lines > 1 && back != lines - 1) std::abort();
    filter.Close();
    return 0;
}
