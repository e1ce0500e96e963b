// Texts the shell reads from files: number texts of stored fields, six-character
// stamps, date-time keys and the replacement path of a move marker.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/entry_points.h"
#include "store/encoding.h"
#include "store/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int width = data[0] % 40;
    const int decimals = data[1] % 12;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const std::string key = FormatNumberKey(text, width, decimals);
    if (key.size() != static_cast<size_t>(width)) std::abort();
    const std::string signedKey = FormatSignedNumberKey(text, width, decimals);
    if (signedKey.size() != static_cast<size_t>(width)) std::abort();
    const std::string trimmed = TrimNumberText(text);
    if (trimmed.size() > 30) std::abort();

    const int decoded = DecodeInt6(text);
    if (text.size() >= 6 && text.substr(0, 6).find('\0') == std::string::npos) {
        // Every six characters decode to a value whose encoding decodes the same.
        if (DecodeInt6(EncodeInt6(decoded)) != decoded) std::abort();
    }
    ParseDateTimeKey(text.c_str());

    static const CBedrockPath database("/data/zel/contacts");
    IsOwnRebuildSet(database, text.c_str());
    return 0;
}
