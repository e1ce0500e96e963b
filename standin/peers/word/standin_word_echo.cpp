// A library for the stand-in Word's tests: an export that a macro calls with
// a text and a buffer, as the macro bridge's exports are called.
#include <cstring>

extern "C" __attribute__((visibility("default"))) int StandinEcho(const char* text, char* out, int size) {
    const int length = static_cast<int>(std::strlen(text));
    if (size <= 0) return -1;
    std::strncpy(out, text, static_cast<size_t>(size) - 1);
    out[size - 1] = '\0';
    return length;
}
