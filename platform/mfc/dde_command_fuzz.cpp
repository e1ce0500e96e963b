// DDE execute texts come from any program of the session: every text must
// parse or be refused, and what parses must consist of what the text holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mfc/dde_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CDDECommandCall> calls;
    if (!AfxParseDDECommand(text, &calls)) return 0;
    size_t bytes = 0;
    for (const CDDECommandCall& c : calls) {
        if (c.name.empty()) __builtin_trap();
        bytes += c.name.size() + 2;  // at least [ and ]
        for (const std::string& a : c.args) bytes += a.size();
    }
    if (calls.empty() || bytes > text.size()) __builtin_trap();
    return 0;
}
