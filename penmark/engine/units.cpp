// Measures in the user's unit: shown with two decimals and the country's
// decimal separator, read back to the nearest layout unit.
#include "penmark_engine/units.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "outside/weft/weft.h"

namespace {

constexpr MeasureUnit kUnits[UNIT_COUNT] = {
    {3000, 1, 1034, 1038},
    {1180, 1, 1035, 1039},
    {3000, 72, 1036, 1040},
    {3000, 6, 1037, 1041},
};
int g_measureUnit = UNIT_INCHES;

std::string DecimalSeparator() {
    char buffer[8];
    WeftGetCIString(WEFT_CI_DECIMAL, buffer, sizeof buffer);
    // An empty setting would make every number unreadable.
    return buffer[0] ? std::string(buffer) : std::string(".");
}

void ReplaceAll(std::string* text, const std::string& what, const std::string& with) {
    if (what.empty() || what == with) return;
    for (size_t at = text->find(what); at != std::string::npos; at = text->find(what, at + with.size())) {
        text->replace(at, what.size(), with);
    }
}

}  // namespace

const MeasureUnit& GetMeasureUnit(int index) { return kUnits[index >= 0 && index < UNIT_COUNT ? index : UNIT_INCHES]; }

void SetMeasureUnit(int index) {
    if (index >= 0 && index < UNIT_COUNT) g_measureUnit = index;
}

int GetMeasureUnitIndex() { return g_measureUnit; }

void FormatMeasure(std::string* text, int32_t layoutUnits) {
    const MeasureUnit& unit = GetMeasureUnit(g_measureUnit);
    double shown = static_cast<double>(layoutUnits) * 10.0 / unit.divisor * unit.multiplier;
    // A value that shows as zero shows without a sign.
    if (std::fabs(shown) < 0.005) shown = 0.0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", shown);
    *text = buffer;
    ReplaceAll(text, ".", DecimalSeparator());
}

int32_t ParseMeasure(const char* text) {
    if (!text) return -1;
    std::string copy(text);
    ReplaceAll(&copy, DecimalSeparator(), ".");
    if (copy.empty()) return 0;
    // A plain decimal number only: strtod alone would take "inf", "nan" and
    // hexadecimal forms too.
    size_t i = 0;
    while (i < copy.size() && (copy[i] == ' ' || copy[i] == '\t')) ++i;
    if (i < copy.size() && (copy[i] == '+' || copy[i] == '-')) ++i;
    size_t digits = 0;
    while (i < copy.size() && copy[i] >= '0' && copy[i] <= '9') ++i, ++digits;
    if (i < copy.size() && copy[i] == '.') {
        ++i;
        while (i < copy.size() && copy[i] >= '0' && copy[i] <= '9') ++i, ++digits;
    }
    if (digits == 0 || i != copy.size()) return -1;
    double value = std::strtod(copy.c_str(), nullptr);
    const MeasureUnit& unit = GetMeasureUnit(g_measureUnit);
    // Rounded, not truncated: "2.54" cm is 300 units again, not 299.
    double units = std::round(value * unit.divisor / unit.multiplier * 0.1);
    if (!std::isfinite(units) || units < -2147483647.0 || units > 2147483647.0) return -1;
    return static_cast<int32_t>(units);
}
