// Fuzz target for the print record check: any 148 bytes (or another size) as
// the record a document file brought back. Every answer must come from a
// record whose fields are in range, or be a refusal.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "outside/weft/weft.h"
#include "win32/user.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4 * WEFT_PRINT_RECORD_SIZE) return 0;
    HGLOBAL record = WeftNewHandle(static_cast<long>(size));
    if (!record) return 0;
    if (size > 0) std::memcpy(WeftLockHandle(record), data, size);
    GlobalUnlock(record);
    WeftRect page{};
    if (WeftGetPrintInfo(record, WEFT_PRINT_PAGE_RECT, &page)) {
        if (size != static_cast<size_t>(WEFT_PRINT_RECORD_SIZE)) std::abort();
        if (page.left < 0 || page.top < 0 || page.left >= page.right || page.top >= page.bottom) std::abort();
        int32_t copies = 0, range = 0, collate = 0;
        if (!WeftGetPrintInfo(record, WEFT_PRINT_COPIES, &copies) || copies < 1 || copies > 9999) std::abort();
        if (!WeftGetPrintInfo(record, WEFT_PRINT_HAS_RANGE, &range) || (range != 0 && range != 1)) std::abort();
        if (!WeftGetPrintInfo(record, WEFT_PRINT_COLLATE, &collate) || (collate != 0 && collate != 1)) std::abort();
    }
    int32_t unused;
    if (WeftGetPrintInfo(record, 6, &unused)) std::abort();
    WeftDisposeHandle(record);
    return 0;
}
