// The add-in's reading of the result buffers WordPerfect fills: whatever the
// bytes, the text stays within the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "perfhook/command_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<BYTE> result(perfhook::WPRESULT_SIZE, 0);
    std::memcpy(result.data(), data, size < result.size() ? size : result.size());
    const std::string text = perfhook::ReadResultText(result.data());
    if (text.size() > perfhook::WPRESULT_SIZE - perfhook::WPRESULT_TEXT_OFFSET) std::abort();
    return 0;
}
