#pragma once
// Measures as the user sees and types them, in the current unit, against the
// layout units (1/300 inch) the document stores.
#include <cstdint>
#include <string>

inline constexpr int UNIT_INCHES = 0;
inline constexpr int UNIT_CENTIMETERS = 1;
inline constexpr int UNIT_POINTS = 2;
inline constexpr int UNIT_PICAS = 3;
inline constexpr int UNIT_COUNT = 4;

struct MeasureUnit {
    int32_t divisor;
    int32_t multiplier;
    int shortNameId;  // string ids of the application: "inches", "cm", "pt", "pi"
    int longNameId;   // "Inches", "Centimeters", "Points", "Picas"
};
// The units by index; shown value = layout units x 10 / divisor x multiplier.
const MeasureUnit& GetMeasureUnit(int index);

// The application-wide unit (UNIT_INCHES at first); an index out of range is ignored.
void SetMeasureUnit(int index);
int GetMeasureUnitIndex();

// The value in the current unit with two decimals and the country's decimal separator.
void FormatMeasure(std::string* text, int32_t layoutUnits);
// Layout units of a text in the current unit, rounded to the nearest, so that
// a value shown and read back stays as shown; -1 when the text is not a number
// (or one outside the layout range). An empty text is 0.
int32_t ParseMeasure(const char* text);
