// Measures shown and read in every unit, with either decimal separator.
#include <string>

#include "penmark_engine/units.h"
#include "test_engine_fixture.h"
#include "win32/profile.h"

namespace penmark_testing {
namespace {

// The chosen unit is one value for the whole process, so it goes back to inches after each test;
// the first test relies on finding it there.
class Units : public EngineTest {
protected:
    void TearDown() override {
        SetMeasureUnit(UNIT_INCHES);
        EngineTest::TearDown();
    }
    // The separator is looked up on every format and parse, so a new one counts from the next
    // call.
    void Separator(const char* s) { ASSERT_TRUE(WriteProfileString("intl", "sDecimal", s)); }
    // The unit stays selected after the call.
    std::string Shown(int unit, int32_t value) {
        SetMeasureUnit(unit);
        std::string text;
        FormatMeasure(&text, value);
        return text;
    }
};

TEST_F(Units, TheTableOfUnits) {
    EXPECT_EQ(GetMeasureUnitIndex(), UNIT_INCHES);
    const int ids[UNIT_COUNT][2] = {{1034, 1038}, {1035, 1039}, {1036, 1040}, {1037, 1041}};
    for (int u = 0; u < UNIT_COUNT; ++u) {
        EXPECT_EQ(GetMeasureUnit(u).shortNameId, ids[u][0]);
        EXPECT_EQ(GetMeasureUnit(u).longNameId, ids[u][1]);
    }
    SetMeasureUnit(7);
    EXPECT_EQ(GetMeasureUnitIndex(), UNIT_INCHES) << "an unknown index is ignored";
}

TEST_F(Units, ValuesShowWithTheCountrysSeparator) {
    struct Case {
        int unit;
        int32_t value;
        const char *point, *comma;
    };
    const Case cases[] = {
        {UNIT_INCHES, 375, "1.25", "1,25"},    {UNIT_CENTIMETERS, 375, "3.18", "3,18"},
        {UNIT_POINTS, 375, "90.00", "90,00"},  {UNIT_PICAS, 375, "7.50", "7,50"},
        {UNIT_INCHES, 0, "0.00", "0,00"},      {UNIT_CENTIMETERS, 118, "1.00", "1,00"},
        {UNIT_INCHES, -150, "-0.50", "-0,50"}, {UNIT_POINTS, 1, "0.24", "0,24"},
    };
    for (const Case& c : cases) {
        Separator(".");
        EXPECT_EQ(Shown(c.unit, c.value), c.point) << c.unit << " " << c.value;
        Separator(",");
        EXPECT_EQ(Shown(c.unit, c.value), c.comma) << c.unit << " " << c.value;
    }
}

// Reading "1.5" inches gives 1.5 * 3000 * 0.1 = 450. The separator not in force makes a text
// invalid, as do trailing blanks and unit names, while leading blanks pass. An empty text is 0 but
// a lone "." is -1, and "99999999" inches is beyond 32 bits.
TEST_F(Units, TextsReadBackInEachUnit) {
    struct Case {
        const char* separator;
        int unit;
        const char* text;
        int32_t value;
    };
    const Case cases[] = {
        {".", UNIT_INCHES, "1.5", 450},     {",", UNIT_INCHES, "1,5", 450},     {".", UNIT_INCHES, "1,5", -1},
        {",", UNIT_INCHES, "2", 600},       {".", UNIT_CENTIMETERS, "1", 118},  {".", UNIT_INCHES, "1", 300},
        {".", UNIT_POINTS, "72", 300},      {".", UNIT_PICAS, "6", 300},        {".", UNIT_INCHES, "", 0},
        {".", UNIT_INCHES, "1 inches", -1}, {".", UNIT_CENTIMETERS, "2cm", -1}, {".", UNIT_INCHES, "abc", -1},
        {".", UNIT_INCHES, ".", -1},        {".", UNIT_INCHES, "inf", -1},      {".", UNIT_INCHES, "0x10", -1},
        {".", UNIT_INCHES, "1e3", -1},      {".", UNIT_INCHES, "99999999", -1}, {".", UNIT_INCHES, "-0.5", -150},
        {".", UNIT_INCHES, " 2", 600},      {".", UNIT_INCHES, "2 ", -1},       {".", UNIT_CENTIMETERS, "2.54", 300},
        {".", UNIT_INCHES, "2.01", 603},    {".", UNIT_POINTS, "4.56", 19},     {",", UNIT_PICAS, "0,5", 25},
    };
    for (const Case& c : cases) {
        Separator(c.separator);
        SetMeasureUnit(c.unit);
        EXPECT_EQ(ParseMeasure(c.text), c.value) << c.separator << " " << c.unit << " \"" << c.text << "\"";
    }
}

TEST_F(Units, AValueShownReadsBackAsShown) {
    for (const char* separator : {".", ","}) {
        Separator(separator);
        for (int unit = 0; unit < UNIT_COUNT; ++unit) {
            SetMeasureUnit(unit);
            // A unit finer than a hundredth of the shown unit gives back the
            // layout value itself; a coarser one the text that was shown.
            const bool exact = unit == UNIT_POINTS || unit == UNIT_PICAS;
            // Steps of 1 up to 3000 take in the negative values and zero; from there steps of 37
            // keep the run short.
            for (int32_t value = -3000; value <= 40000; value += value < 3000 ? 1 : 37) {
                std::string text;
                FormatMeasure(&text, value);
                int32_t back = ParseMeasure(text.c_str());
                if (exact) {
                    ASSERT_EQ(back, value) << separator << " unit " << unit << " " << text;
                } else {
                    std::string again;
                    FormatMeasure(&again, back);
                    ASSERT_EQ(again, text) << separator << " unit " << unit << " " << value;
                }
            }
        }
    }
    // 300 units are 2.542 cm and show as "2.54", which reads as 299.72 and has to round up.
    SetMeasureUnit(UNIT_CENTIMETERS);
    Separator(".");
    EXPECT_EQ(ParseMeasure("2.54"), 300) << "a default margin in centimetres is unchanged";
}

}  // namespace
}  // namespace penmark_testing
