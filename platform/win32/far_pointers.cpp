// The selector table behind far pointers.
#include <mutex>
#include <vector>

#include "win32/far_pointers.h"

namespace {

struct Segment {
    const void* address = nullptr;
    size_t size = 0;
};

// Selectors as a 16-bit local descriptor table gives them out: index * 8,
// table bit and privilege 3 set, so that none is 0 and a stray small number
// is no selector.
constexpr DWORD kSelectorBits = 0x7;
constexpr size_t kMaxSegments = 0x2000;

std::mutex g_mutex;
std::vector<Segment>& g_segments = *new std::vector<Segment>;  // by index; never destroyed

}  // namespace

namespace win32 {

DWORD MakeFarPointer(const void* address, size_t size) {
    if (address == nullptr || size == 0 || size > 0x10000) return 0;
    std::lock_guard<std::mutex> lock(g_mutex);
    size_t index = 1;
    while (index < g_segments.size() && g_segments[index].address != nullptr) ++index;
    if (index >= kMaxSegments) return 0;
    if (index >= g_segments.size()) g_segments.resize(index + 1);
    g_segments[index] = {address, size};
    return static_cast<DWORD>((index << 3) | kSelectorBits) << 16;
}

void* ResolveFarPointer(DWORD far_pointer, size_t* bytes_left) {
    if (bytes_left != nullptr) *bytes_left = 0;
    const DWORD selector = far_pointer >> 16;
    const size_t offset = far_pointer & 0xFFFF;
    if ((selector & kSelectorBits) != kSelectorBits) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t index = selector >> 3;
    if (index == 0 || index >= g_segments.size()) return nullptr;
    const Segment& s = g_segments[index];
    if (s.address == nullptr || offset >= s.size) return nullptr;
    if (bytes_left != nullptr) *bytes_left = s.size - offset;
    return const_cast<char*>(static_cast<const char*>(s.address)) + offset;
}

void FreeFarPointer(DWORD far_pointer) {
    const DWORD selector = far_pointer >> 16;
    if ((selector & kSelectorBits) != kSelectorBits) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    const size_t index = selector >> 3;
    if (index == 0 || index >= g_segments.size()) return;
    g_segments[index] = {};
}

}  // namespace win32
