// Fuzz target for merge templates, which come from document files: the text
// is scanned for field references and each is replaced by a value taken from
// the input too. The scan ends, no value is read as a reference again, and
// the content holds together with no control byte from a value stored.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine_test_support.h"

namespace {

// Its session, made before the first input.
[[maybe_unused]] const std::string& g_folder = penmark_testing::FuzzRunFolder();

// A field's value: the input after the first NUL, or the name reversed.
class CInputRecord : public CPenmarkFieldSource {
public:
    explicit CInputRecord(std::string value) : m_value(std::move(value)) {}
    BOOL GetFieldValue(const std::string& name, std::string* value) override {
        if (name == "missing") return FALSE;
        *value = name.size() % 2 ? m_value : std::string(name.rbegin(), name.rend());
        return TRUE;
    }

private:
    std::string m_value;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    std::string text = input.substr(0, nul);
    CInputRecord record(nul == std::string::npos ? std::string() : input.substr(nul + 1));

    CPenmarkEngine doc;
    if (!doc.NewContent()) std::abort();
    CHandleLock<TextBlock> body(doc.body);
    if (!doc.InsertOutsideText(body.Get(), 0, static_cast<int32_t>(text.size()), text.data())) std::abort();
    body->selStart = body->selEnd = body->length / 2;
    int32_t position = 0, referenceStart = 0, steps = 0;
    std::string name;
    while (doc.FindFieldReference(body.Get(), &referenceStart, &position, &name) == PENMARK_FIELD_FOUND) {
        if (name.size() > PENMARK_FIELD_NAME_MAX || referenceStart < 0 || position > body->length) std::abort();
        const int32_t before = position;
        if (doc.SubstituteField(&record, body.Get(), referenceStart, &position, name) != PENMARK_FIELD_FOUND) {
            position = before;  // a value that cannot be had: go on after the reference
        } else {
            for (int32_t i = referenceStart; i < position; ++i) {
                const unsigned char c = doc.CharAt(body.Get(), i);
                if (c < 32 && c != CH_TAB && c != CH_PARAGRAPH) std::abort();
            }
        }
        // Every step leaves a reference behind: the scan cannot outlast the text.
        if (++steps > static_cast<int32_t>(text.size())) std::abort();
    }
    if (body->selStart < 0 || body->selStart > body->length || body->selEnd > body->length) std::abort();
    const std::string fault = penmark_testing::CheckEngineInvariants(doc);
    if (!fault.empty()) {
        std::fprintf(stderr, "%s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
