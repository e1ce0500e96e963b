// A document filter module that hands the engine whatever its input file
// holds, for the fuzz target. The file is a list of commands, each a byte:
//   0 S S     the next block, selector S (int16)
//   1 R...    a text record of the following 748 bytes (short: zeros)
//   2 L... B  a picture: a 32-bit length and as many bytes for the callback;
//             its token goes into the next record
//   3         a page setup answer from the next 28 bytes
// A READ or NEXTBLOCK call takes commands until one answers it; the end of the
// file answers 0.
#include <algorithm>
#include <cstring>
#include <string>

#include "penmark_engine/filter_modules.h"
#include "win32/plugin_exports.h"

namespace {

std::string g_data;
size_t g_at = 0;
uint32_t g_token = 0;

size_t Take(void* out, size_t length) {
    size_t n = std::min(length, g_data.size() - g_at);
    std::memcpy(out, g_data.data() + g_at, n);
    g_at += n;
    return n;
}

int32_t FuzzEntry(int32_t opcode, DocFilterCallback callback, void* buffer, int32_t /*parameter*/, void* /*userData*/) {
    if (opcode == DOCFILTER_IMPORT_OPEN) {
        int file = WeftOpenFile(static_cast<const WeftFileSpec*>(buffer), WEFT_OPEN_READ);
        if (file <= 0) return 0;
        g_data.clear();
        char piece[4096];
        long n;
        while ((n = WeftReadFile(file, piece, sizeof piece)) > 0) g_data.append(piece, static_cast<size_t>(n));
        WeftCloseFile(file);
        g_at = 0;
        g_token = 0;
        return 1;
    }
    if (opcode != DOCFILTER_IMPORT_NEXTBLOCK && opcode != DOCFILTER_IMPORT_READ &&
        opcode != DOCFILTER_IMPORT_PAGESETUP) {
        return 1;
    }
    while (g_at < g_data.size()) {
        unsigned char command = static_cast<unsigned char>(g_data[g_at++]) % 4;
        if (command == 0) {
            int16_t selector = 0;
            Take(&selector, sizeof selector);
            if (opcode != DOCFILTER_IMPORT_NEXTBLOCK) return 0;  // the block's records end
            *static_cast<int16_t*>(buffer) = selector;
            return 1;
        }
        if (command == 1 && opcode == DOCFILTER_IMPORT_READ) {
            auto* record = static_cast<DocFilterText*>(buffer);
            Take(record, sizeof *record);
            if (g_token) record->picture.token = g_token;
            g_token = 0;
            return 1;
        }
        if (command == 2 && callback) {
            uint32_t length = 0;
            Take(&length, sizeof length);
            length = std::min<uint32_t>(length, static_cast<uint32_t>(g_data.size() - g_at));
            g_token = static_cast<uint32_t>(callback(static_cast<int32_t>(length), g_data.data() + g_at));
            g_at += length;
            continue;
        }
        if (command == 3 && opcode == DOCFILTER_IMPORT_PAGESETUP) {
            Take(buffer, 7 * sizeof(int32_t));
            return 1;
        }
    }
    return 0;
}

const Win32ExportEntry kExports[] = {{1, "FuzzEntry", WIN32_EXPORT_PROC(FuzzEntry)}};
const Win32StringEntry kStrings[] = {{1, "fuzz filter"}};

}  // namespace

WIN32_PLUGIN_EXPORTS(kExports, kStrings, nullptr);
