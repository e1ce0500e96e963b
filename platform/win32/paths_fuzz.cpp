// Fuzz target for the path conversions and the lexical full-path completion:
// any bytes from a caller or from the file system must convert without harm.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "win32/win32.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);

    // Windows-1252 -> UTF-8 -> Windows-1252 gives the text back, separators as "/".
    std::string ansi = bytes;
    for (char& c : ansi) {
        if (c == '\\') c = '/';
    }
    if (win32::detail::AnsiFromNative(win32::detail::NativeFromAnsi(bytes)) != ansi) std::abort();

    // Any byte string from the file system becomes a text no longer than itself.
    if (win32::detail::AnsiFromNative(bytes).size() > bytes.size()) std::abort();

    // Full paths: absolute, within the buffer, and completing one changes nothing.
    std::string text = bytes.substr(0, bytes.find('\0'));
    if (!text.empty() && text[0] != '/' && text[0] != '\\') text.insert(0, "/");  // no dependence on the current folder
    if (text.empty()) return 0;
    char full[MAX_PATH];
    char* part = nullptr;
    DWORD n = GetFullPathName(text.c_str(), MAX_PATH, full, &part);
    if (n == 0 || n >= MAX_PATH) return 0;
    if (full[0] != '/' || std::strlen(full) != n) std::abort();
    if (part && (part < full || part > full + n)) std::abort();
    char again[MAX_PATH];
    if (GetFullPathName(full, MAX_PATH, again, nullptr) != n || std::strcmp(full, again) != 0) std::abort();
    return 0;
}
