#include "store/encoding.h"

#include <cstdio>
#include <cstdlib>

std::array<uint8_t, 4> IntToBytes4(int value) {
    const uint32_t v = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

int BytesToInt4(const uint8_t* bytes) {
    const uint32_t v =
        (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    return static_cast<int>(v);
}

std::string EncodeInt6(int value) {
    // Six groups of 6 bits cover 36 bits; the top group holds only bits 30 and 31.
    const uint64_t v = static_cast<uint32_t>(value);
    std::string out(6, ' ');
    for (int i = 0; i < 6; ++i) {
        out[i] = static_cast<char>(32 + ((v >> (30 - 6 * i)) & 0x3F));
    }
    return out;
}

int DecodeInt6(std::string_view text) {
    uint32_t sum = 0;  // wraps like the 32-bit value it came from
    for (size_t i = 0; i < 6 && i < text.size() && text[i] != '\0'; ++i) {
        const uint32_t digit = (static_cast<uint8_t>(text[i]) + 32u) % 64u;
        sum += digit << (6 * (5 - i));
    }
    // A shorter text counts its missing characters as zero groups at the end,
    // which is what reading a NUL-terminated text of that length would give.
    return static_cast<int>(sum);
}

std::string FormatDateTimeKey(int date, int time) {
    if (date == 0) return {};
    const int year = date / 10000;
    const int absDate = std::abs(date);
    const int month = absDate / 100 % 100;
    const int day = absDate % 100;
    const int hour = time / 3600;
    const int minute = time / 60 % 60;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4.4d%2.2d%2.2d%2.2d%2.2d", year, month, day, hour, minute);
    return buf;
}

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Lays out the integer part (the text before the point, sign included) and the
// fraction into `width` characters with `pad` on the left.
std::string LayOutNumber(std::string_view number, int width, int decimals, char pad) {
    if (width <= 0) return {};
    if (decimals < 0) decimals = 0;
    number = TrimBlanks(number);
    const size_t point = number.find('.');
    const std::string_view integer = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);

    // A layout too narrow for its point and decimals keeps only the integer part.
    int intWidth = width - decimals - 1;
    if (decimals == 0 || intWidth < 0) {
        intWidth = width;
        decimals = 0;
    }

    std::string out(static_cast<size_t>(width), pad);
    // Integer part from the right; digits that do not fit are cut on the left.
    const size_t take = std::min(integer.size(), static_cast<size_t>(intWidth));
    const std::string_view kept = integer.substr(integer.size() - take);
    out.replace(static_cast<size_t>(intWidth) - take, take, kept);
    if (decimals > 0) {
        out[static_cast<size_t>(intWidth)] = '.';
        for (int i = 0; i < decimals; ++i) {
            out[static_cast<size_t>(intWidth + 1 + i)] =
                static_cast<size_t>(i) < fraction.size() ? fraction[static_cast<size_t>(i)] : '0';
        }
    }
    return out;
}

}  // namespace

std::string FormatNumberKey(std::string_view number, int width, int decimals) {
    std::string out = LayOutNumber(number, width, decimals, ' ');
    if (!out.empty() && number.find('-') != std::string_view::npos && out.find('-') == std::string::npos) {
        out[0] = '-';
    }
    return out;
}

std::string FormatSignedNumberKey(std::string_view number, int width, int decimals) {
    std::string out = LayOutNumber(number, width, decimals, '0');
    for (char& c : out) {
        if (c == '-') c = '0';
    }
    if (!out.empty() && number.find('-') != std::string_view::npos) out[0] = '-';
    return out;
}

std::string TrimNumberText(std::string_view number) {
    std::string s(number.substr(0, std::min<size_t>(number.size(), 30)));
    if (const size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    if (s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }
    const size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : s.substr(first);
}
