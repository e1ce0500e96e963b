// Fuzz target for what the engine reads from outside: measure texts typed in
// any unit, and values or pasted text stored through InsertOutsideText. A
// number read back shows as it was read; stored text keeps the content whole.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine_test_support.h"
#include "penmark_engine/units.h"

namespace {

// The session the separator is read from, made once and removed at the end.
[[maybe_unused]] const std::string& g_folder = penmark_testing::FuzzRunFolder();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    SetMeasureUnit(data[0] % UNIT_COUNT);
    std::string zeroEnded = text.substr(0, text.find('\0'));
    int32_t value = ParseMeasure(zeroEnded.c_str());
    if (value != -1) {
        std::string shown, again;
        FormatMeasure(&shown, value);
        int32_t back = ParseMeasure(shown.c_str());
        FormatMeasure(&again, back);
        if (again != shown) std::abort();
    }

    CPenmarkEngine doc;
    if (!doc.NewContent()) std::abort();
    {
        CHandleLock<TextBlock> body(doc.body);
        if (!doc.InsertText(body.Get(), 0, 3, "a\rb")) std::abort();
        int32_t at = data[0] % 4;
        if (!doc.InsertOutsideText(body.Get(), at, static_cast<int32_t>(text.size()), text.data())) std::abort();
        if (!penmark_testing::CheckEngineInvariants(doc).empty()) std::abort();
        doc.DeleteText(body.Get(), at, body->length / 2 + at);
        if (!penmark_testing::CheckEngineInvariants(doc).empty()) std::abort();
    }
    return 0;
}
