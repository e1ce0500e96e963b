// Fuzz target for the DDE memory another process sends: the first byte picks
// the message and whether it is posted, the rest is its payload, rebuilt as
// the receiving thread does and taken by a procedure that trusts it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "message_fuzz_window.h"
#include "window_internal.h"

using namespace win32::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    WireMessage m;
    // WM_DDE_INITIATE .. WM_DDE_EXECUTE; the high bit: sent, not posted.
    m.message = WM_DDE_FIRST + (data[0] & 0x0F) % (WM_DDE_LAST - WM_DDE_FIRST + 1);
    const bool posted = (data[0] & 0x80) == 0;
    m.kind = posted ? WireKind::kPost : WireKind::kSend;
    m.wparam = 0x10;
    m.lparam = (data[0] & 0x40) ? 0 : 0x1234;  // a bare number, or none
    m.payload.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!Unmarshal(&m, posted)) return 0;
    (void)win32_fuzz::TrustingProc(nullptr, m.message, static_cast<WPARAM>(m.wparam), static_cast<LPARAM>(m.lparam));
    return 0;
}
