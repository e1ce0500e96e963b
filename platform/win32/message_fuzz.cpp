// Fuzz target for datagrams from another process: decoded, rebuilt by their
// kind as the receiving thread does, and delivered to a procedure that trusts
// them; a send's answer goes back and into the sender's buffer, bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "message_fuzz_window.h"
#include "window_internal.h"

using namespace win32::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WireMessage m;
    if (!DecodeWire(std::string(reinterpret_cast<const char*>(data), size), &m)) return 0;
    // The sender's side of an answer: its own buffer of 8 bytes behind guards.
    char buffer[24];
    std::memset(buffer, '#', sizeof buffer);
    auto copy_back = [&buffer](UINT message, const std::string& answer, int64_t result) {
        const int64_t n = CopyAnswer(message, 8, reinterpret_cast<LPARAM>(buffer + 8), answer, result);
        if (message == WM_GETTEXT && (n < 0 || n > 7 || buffer[8 + n] != '\0')) std::abort();
        for (int i = 0; i < 8; ++i) {
            if (buffer[i] != '#' || buffer[16 + i] != '#') std::abort();
        }
    };
    if (m.kind == WireKind::kReply) {
        copy_back(m.message, m.payload, m.result);
        return 0;
    }
    const bool posted = m.kind == WireKind::kPost;
    if (!Unmarshal(&m, posted)) return 0;
    const LRESULT result =
        win32_fuzz::TrustingProc(nullptr, m.message, static_cast<WPARAM>(m.wparam), static_cast<LPARAM>(m.lparam));
    if (!posted) {
        const std::string answer = AnswerPayload(m);
        if (answer.size() > m.wparam) std::abort();
        copy_back(m.message, answer, result);
    }
    return 0;
}
