// Stand-ins for toolkit services that Weft does not offer yet.
#include "weft_adapter.h"

#include <cstring>
#include <ctime>

#include "clock/clock.h"
#include "win32/profile.h"

namespace penmark_engine {

std::string DecimalSeparator() {
    char buffer[8];
    (void)GetProfileString("intl", "sDecimal", ".", buffer, sizeof buffer);
    // An empty setting would make every number unreadable.
    return buffer[0] ? std::string(buffer) : std::string(".");
}

// The time comes from the process clock, so a clock installed by a test decides the date as well.
void CurrentDateTime(WeftDateTime* when) {
    std::time_t now = static_cast<std::time_t>(companion::CurrentClock().UnixSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    // The C library counts years from 1900 and months from 0, so 96 and 2 become 1996 and 3.
    when->year = static_cast<int16_t>(local.tm_year + 1900);
    when->month = static_cast<int16_t>(local.tm_mon + 1);
    when->day = static_cast<int16_t>(local.tm_mday);
    when->hour = static_cast<int16_t>(local.tm_hour);
    when->minute = static_cast<int16_t>(local.tm_min);
    when->second = static_cast<int16_t>(local.tm_sec);
}

std::string ShortDateText(const WeftDateTime& when) {
    char buffer[WEFT_STRING_SIZE];
    WeftDateTimeToString(&when, "MDdDyy", buffer, sizeof buffer);
    return buffer;
}

std::string LongDateText(const WeftDateTime& when) {
    char month[WEFT_STRING_SIZE];
    WeftGetMonthString(when.month, 1, month, sizeof month);
    return std::string(month) + " " + std::to_string(when.day) + ", " + std::to_string(when.year);
}

std::string TimeText(const WeftDateTime& when) {
    char buffer[WEFT_STRING_SIZE];
    WeftGetTimeString(&when, buffer, sizeof buffer);
    return buffer;
}

namespace {
// Gives the capital of a Windows-1252 letter: 0xE9 becomes 0xC9. 0xF7 is left alone because it is
// the division sign, and 32 below it is the multiplication sign. The capital of 0xFF lies outside
// that pattern, at 0x9F.
unsigned char Fold1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
    if (c == 0x9A || c == 0x9C || c == 0x9E) return static_cast<unsigned char>(c - 16);  // s, oe, z with caron
    if (c == 0xFF) return 0x9F;
    return c;
}
}  // namespace

// A terminator in just one name counts as a difference, so "Arial" and "Arial Black" differ at the
// sixth byte. A name that fills all 64 bytes needs no terminator, and nothing is read beyond them.
bool SameFontName(const char* a, const char* b) {
    for (int i = 0; i < 64; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (Fold1252(x) != Fold1252(y)) return false;
        if (x == 0) return true;
    }
    return true;
}

bool IsAlphanumeric1252(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    switch (c) {
        case 0x83:
        case 0x8A:
        case 0x8C:
        case 0x8E:
        case 0x9A:
        case 0x9C:
        case 0x9E:
        case 0x9F:
        case 0xAA:
        case 0xB5:
        case 0xBA: return true;
        default: break;
    }
    // From 0xC0 up all are letters but the multiplication and division signs.
    return c >= 0xC0 && c != 0xD7 && c != 0xF7;
}

WeftGraphic DuplicateGraphic(WeftGraphic /*graphic*/) {
    // Weft has no way yet to copy a graphic (its graphic stream is to come):
    // a copy that holds a picture fails and undoes itself.
    return nullptr;
}

}  // namespace penmark_engine
