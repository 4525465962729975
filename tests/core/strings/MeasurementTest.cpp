// Lengths with units in 1/254000 inch: whole numbers and numbers with a point take their own
// roads, with their own precision and clamps.
#include "core/strings/Measurement.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace
{

struct MeasurementCase
{
    const char* text;
    bool parsed;
    int32_t length;
};

TEST(ParseMeasurement, ConvertsEachUnitOnBothRoads)
{
    constexpr MeasurementCase Cases[] = {
        {"1.5in", true, 381000},
        {"1.5 inches", true, 381000},
        {"1.5 IN", true, 381000},
        {"10 in", true, 2540000},
        {"  10\tinch \r\n", true, 2540000},
        {"2.54 cm", true, 254000},
        {"1 cm", true, 100000},
        {"0.5mm", true, 5000},
        {"25.4mm", true, 254000},
        {"1.23456 mm", true, 12340}, // fraction digits beyond three are dropped, not rounded
        {"72pt", true, 254000},
        {"1 pt", true, 3528}, // rounded to the nearest
        {"0.5 pt", true, 1764},
        {"2 Points", true, 7056},
        {"3.9 mils", true, 762}, // the fraction of mils is ignored
        {"3 mils", true, 762},
        {"-0.5 in", true, -127000}, // the sign of a whole part that reads as 0
        {"-1.5 in", true, -381000},
        {"+2 mm", true, 20000},
        {"0 mm", true, 0},
        {"0.0 pt", true, 0},
        {".5 in", true, 127000},
        {"1.5.7 in", true, 381000}, // a second point ends the fraction
    };
    for (const auto& [text, parsed, length] : Cases)
    {
        int32_t result = -99;
        EXPECT_EQ(ParseMeasurement(result, text), parsed) << text;
        EXPECT_EQ(result, length) << text;
    }
}

TEST(ParseMeasurement, ClampsFromTheThresholdOn)
{
    constexpr MeasurementCase Cases[] = {
        {"8454 in", true, INT_MAX}, // would still fit, but reaches the threshold
        {"-8454 in", true, INT_MIN},
        {"8453 in", true, 2147062000},
        {"8454.659 in", true, 2147483386},
        {"8454.660 in", true, INT_MAX},
        {"214747 mm", true, 2147470000},
        {"214748 mm", true, INT_MAX},
        {"21474.7 cm", true, 2147470000},
        {"21474.8 cm", true, 2147480000},
        {"21474.9 cm", true, INT_MAX},
        {"21474 cm", true, 2147400000},
        {"21475 cm", true, INT_MAX}, // decided on the tenfold value
        {"608687 pt", true, 2147312472},
        {"608688 pt", true, INT_MAX},
        {"8454660 mils", true, INT_MAX},
        {"99999999999 mm", true, INT_MAX}, // saturates rather than wrapping into a negative
        {"-99999999999 mm", true, INT_MIN},
        {"99999999999.5 mm", true, INT_MAX},
        {"608688.5 pt", true, 2147317764}, // points with a point have no clamp
        {"608735.522 pt", true, INT_MAX},
        {"608735.523 pt", true, -1}, // MulDiv's -1 when it does not fit
        {"-608735.523 pt", true, -1},
        {"100000000.5 pt", true, -1},
    };
    for (const auto& [text, parsed, length] : Cases)
    {
        int32_t result = -99;
        EXPECT_EQ(ParseMeasurement(result, text), parsed) << text;
        EXPECT_EQ(result, length) << text;
    }
}

TEST(ParseMeasurement, MissingOrUnknownPartsGiveFalseAndZero)
{
    for (const char* text : {"12", "mm", "12 furlongs", "", "   ", "12 i", "12 m", "12 mmm"})
    {
        int32_t result = -99;
        EXPECT_FALSE(ParseMeasurement(result, text)) << text;
        EXPECT_EQ(result, 0) << text;
    }
}

TEST(SplitNumberAndUnit, SplitsAfterTheLeadingNumberAndItsWhiteSpace)
{
    struct Case
    {
        const char* text;
        const char* number;
        const char* unit;
    };
    constexpr Case Cases[] = {
        {" 1.5 in ", "1.5", "in"}, {"-+.1x y", "-+.1", "x y"}, {"mm", "", "mm"},
        {"12", "12", ""},          {"\t\r\n", "", ""},
    };
    for (const auto& [text, number, unit] : Cases)
    {
        OString n = "stale";
        OString u = "stale";
        SplitNumberAndUnit(text, n, u);
        EXPECT_STREQ(n.GetNarrowText(), number) << text;
        EXPECT_STREQ(u.GetNarrowText(), unit) << text;
    }
}

TEST(ParseScaledDecimal, KeepsDigitsFractionDigits)
{
    EXPECT_EQ(ParseScaledDecimal("1.5", 3), 1500);
    EXPECT_EQ(ParseScaledDecimal("1.23456", 3), 1234);
    EXPECT_EQ(ParseScaledDecimal("2.5x9", 3), 2500);
    EXPECT_EQ(ParseScaledDecimal("-0.25", 2), -25);
    EXPECT_EQ(ParseScaledDecimal("7.9", 0), 7);
    EXPECT_EQ(ParseScaledDecimal("12", 2), 1200);
}

} // namespace
