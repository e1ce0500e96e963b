// Fuzz target for the dBASE filter: any bytes as a table and its memo file
// (the first two bytes give the table's length, the rest after the table is
// the memo file), opened, its columns and records read and previewed forward
// and back. Every item must lie in a group of its own kind, and the preview
// must never pass a record twice in one direction.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf_filter.h"
#include "win32/plugin_exports.h"

extern "C" const Win32PluginResourceExports Win32PluginExportTable;

namespace {

class CheckingSink : public CItemSink {
public:
    int OnItem(const TaggedItem& item) override {
        if (item.type == ITEM_TEXT && (item.length < 0 || (item.length > 0 && !item.text))) std::abort();
        if (item.type == ITEM_TEXT && item.length > 0) {
            volatile char first = item.text[0];
            volatile char last = item.text[item.length - 1];
            (void)first;
            (void)last;
        }
        if (item.tag == TAG_PROGRESS && !item.flag) {
            if (inGroup >= 0 || item.value < 0 || item.value > 100) std::abort();
        } else if (inGroup < 0) {
            std::abort();
        }
        return 1;
    }
    int BeginGroup(int kind) override {
        if (inGroup >= 0) std::abort();
        inGroup = kind;
        ++groups;
        return 1;
    }
    int EndGroup() override {
        if (inGroup < 0) std::abort();
        inGroup = -1;
        return 1;
    }
    int OnMark(int, int, int) override { std::abort(); }
    int inGroup = -1;
    int groups = 0;
};

struct FuzzFiles {
    FuzzFiles() {
        folder = std::filesystem::temp_directory_path() / ("dbfimport_fuzz_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        table = (folder / "input.dbf").string();
        memo = (folder / "input.dbt").string();
        if (!win32::RegisterStaticModule(&Win32PluginExportTable)) std::abort();
    }
    ~FuzzFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    std::string table, memo;
};

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzFiles files;
    if (size < 2) return 0;
    size_t tableSize = std::min<size_t>(static_cast<size_t>(data[0] | data[1] << 8), size - 2);
    WriteBytes(files.table, data + 2, tableSize);
    std::error_code ignored;
    std::filesystem::remove(files.memo, ignored);
    if (size - 2 > tableSize) WriteBytes(files.memo, data + 2 + tableSize, size - 2 - tableSize);

    CDbfImportFilter filter;
    if (!filter.Open(files.table.c_str())) return 0;
    CheckingSink sink;
    filter.WriteColumns(&sink);
    if (sink.groups != filter.GetColumnCount(0)) std::abort();
    if (filter.ReadRecords(&sink) != 1 || sink.inGroup >= 0) std::abort();
    int records = filter.GetRecordCount();
    int forward = 0;
    while (filter.NextRecord(&sink)) {
        if (++forward > records) std::abort();
    }
    int back = 0;
    while (filter.PreviousRecord(&sink)) {
        if (++back > records) std::abort();
    }
    if (forward > 0 && back != forward - 1) std::abort();
    if (filter.Close() != 1) std::abort();
    return 0;
}
