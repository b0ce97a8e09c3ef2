// Numbers shown and read by the controls.

#include "client/controls/floattext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace client;

namespace {

// Two roundings follow each other: first to nine significant digits, then to the wanted decimals
// with halves away from zero. So 1.515 becomes 1.51500000 and then 1.52, where rounding the binary
// value directly would give 1.51. A result that rounds to zero loses its minus sign.
TEST(FloatText, FixedNotationRoundsTheNineDigitFormHalvesAway)
{
    struct Case {
        double value;
        int digits;
        char sep;
        const char* text;
    };
    const Case cases[] = {
        {1.515, 2, '.', "1.52"}, // 1.51499999... in binary; shown as the nine-digit form rounds
        {0.51, 2, '.', "0.51"},
        {-0.001, 2, '.', "0.00"},
        {2.5, 0, '.', "3"},
        {-2.5, 0, '.', "-3"},
        {0.125, 2, '.', "0.13"},
        {99.995, 2, '.', "100.00"},
        {1234567.891, 2, '.', "1234567.89"},
        {-2.7, 2, '.', "-2.70"},
        {0.25, 2, ',', "0,25"},
        {7.5, 2, '.', "7.50"},
        {0, 3, '.', "0.000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatFixed(c.value, 9, c.digits, c.sep), c.text) << c.value;
}

TEST(FloatText, ReadingTakesOnlyAWholeFiniteNumberInTheLocalesNotation)
{
    struct Case {
        const char* text;
        char sep;
        bool ok;
        double value;
    };
    // Spaces around the number, a leading plus and a trailing separator are accepted. A separator
    // of the other locale, a value beyond double's range, and inf or nan are refused.
    const Case cases[] = {
        {"12.5", '.', true, 12.5}, {" -3 ", '.', true, -3},  {"+4", '.', true, 4},     {"0,25", ',', true, 0.25},
        {"0.25", ',', false, 0},   {"1e400", '.', false, 0}, {"1,2.3", '.', false, 0}, {"1,2.3", ',', false, 0},
        {"-", '.', false, 0},      {"", '.', false, 0},      {"inf", '.', false, 0},   {"nan", '.', false, 0},
        {"abc", '.', false, 0},    {"5.", '.', true, 5},     {"1e3", '.', true, 1000},
    };
    for (const Case& c : cases) {
        // A failed read must leave the output alone, so -99 has to survive it.
        double v = -99;
        EXPECT_EQ(TryTextToFloat(c.text, c.sep, v), c.ok) << c.text;
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        else
            EXPECT_EQ(v, -99) << c.text;
    }
}

// Unlike FormatFixed, which shows 2.5 as 3, this sends 22.5 to 22 and 151.5 to 152.
TEST(FloatText, RoundingTakesHalvesToTheEvenNeighbour)
{
    const std::pair<double, double> cases[] = {{151.5, 152}, {22.5, 22}, {-2.5, -2}, {102.01, 102}, {0.5, 0}};
    for (const auto& [in, out] : cases)
        EXPECT_EQ(RoundHalfEven(in), out) << in;
}

} // namespace
