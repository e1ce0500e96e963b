// Fuzz target for the registry store reader: any bytes parse, and the store
// written back reads as the same store (written again, the same bytes).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "registry_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto tree = win32::detail::ParseRegistry(bytes);
    std::string once = win32::detail::SerializeRegistry(*tree);
    auto again = win32::detail::ParseRegistry(once);
    if (win32::detail::SerializeRegistry(*again) != once) std::abort();
    return 0;
}
