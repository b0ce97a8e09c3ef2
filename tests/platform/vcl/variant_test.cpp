// Variants and the number texts of the component library, in the classic locale and in a comma
// locale.

#include "platform/vcl/sysutils.h"
#include "platform/vcl/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

using namespace vcl;

namespace {

// Sets LC_ALL for one test and puts the previous value back.
class LocaleScope {
public:
    explicit LocaleScope(const char* name)
    {
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may no longer be valid once the variable changes.
        if (const char* v = std::getenv("LC_ALL"))
            m_saved = v;
        ::setenv("LC_ALL", name, 1);
    }
    ~LocaleScope()
    {
        if (m_saved)
            ::setenv("LC_ALL", m_saved->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    // Without a value, LC_ALL was not set at all. That differs from being set to an empty text, so
    // the destructor removes the variable in that case.
    std::optional<std::string> m_saved;
};

// The test parameter is a locale name. The scope is a member, so the locale is in force before the
// test body starts and is put back after it ends, even when an assertion leaves the body early.
class VariantText : public ::testing::TestWithParam<const char*> {
protected:
    VariantText() : m_locale(GetParam()) {}
    // The text with '.' written as the locale's separator.
    static std::string L(std::string s)
    {
        // The separator is asked for at the time of the call, so L belongs inside a test body.
        // Under a comma, "1.5" becomes "1,5" and "1..2" becomes "1,,2"; a text without a point
        // comes back unchanged.
        for (char& c : s)
            if (c == '.')
                c = DecimalSeparator();
        return s;
    }

private:
    LocaleScope m_locale;
};

TEST_P(VariantText, ValuesBecomeTheTextsTheServerReads)
{
    // Numbers carry at most 15 significant digits. 123456789012345 has exactly 15 and stays plain,
    // while 1e15 would need 16 and takes the exponent form. On the small side 0.00001 is still
    // plain and -2.5e-7 is not.
    const struct {
        Variant value;
        std::string text;
    } cases[] = {
        {Variant(), ""},
        {Variant("Main pump"), "Main pump"},
        {Variant(""), ""},
        {Variant(-3), "-3"},
        {Variant(4294967295LL), "4294967295"},
        {Variant(true), "-1"},
        {Variant(false), "0"},
        {Variant(1.5), L("1.5")},
        {Variant(1234567.0), "1234567"}, // no grouping
        {Variant(1.0 / 3), L("0.333333333333333")},
        {Variant(123456789012345.0), "123456789012345"},
        {Variant(1e15), "1E15"},
        {Variant(0.00001), L("0.00001")},
        {Variant(-2.5e-7), L("-2.5E-7")},
        {Variant(0.0), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.value.AsString(), c.text) << c.text;
}

TEST_P(VariantText, EveryFormTheServerWritesReadsBack)
{
    // The forms include exponents of two lengths, blanks around the number, an explicit plus, and
    // a separator with no digit before or after it.
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"1.0000000e+000", 1.0},
        {"1.5000000000000000", 1.5},
        {"-3", -3.0},
        {"4294967295", 4294967295.0},
        {"-2.5000000e-007", -2.5e-7},
        {" 12.25 ", 12.25},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {"1E3", 1000.0},
    };
    for (const auto& c : cases) {
        // Both routes must agree on every text. The comparison allows the few units in the last
        // place that EXPECT_DOUBLE_EQ tolerates.
        EXPECT_DOUBLE_EQ(Variant(L(c.text)).AsDouble(), c.value) << c.text;
        EXPECT_DOUBLE_EQ(StrToFloat(L(c.text)), c.value) << c.text;
    }
}

TEST_P(VariantText, TextsThatAreNoNumbersRaise)
{
    // The C function strtod would take "inf", "nan" and "0x10", and would read a leading number
    // from "1.5x", so a bare call to it is not enough. "1e999" has a good form but overflows a
    // double. L is applied so that a text fails for its shape and not for a foreign separator.
    for (std::string text :
         {"", " ", "abc", "1.5x", "e5", "1e", "1e+", "--1", "+-1", "0x10", "inf", "nan", "1e999", "1 2", "1..2", "-"}) {
        EXPECT_THROW(Variant(L(text)).AsDouble(), EConvertError) << text;
        EXPECT_THROW(Variant(L(text)).AsInteger(), EConvertError) << text;
        EXPECT_THROW(Variant(L(text)).AsBoolean(), EConvertError) << text;
    }
}

TEST_P(VariantText, IntegersRoundAndStayInRange)
{
    // The largest value shows that whole numbers must not pass through a double:
    // 9223372036854775807 would round up to 9223372036854775808 there and fall out of range.
    const struct {
        std::string text;
        std::int64_t value;
    } cases[] = {
        {"4294967295", 4294967295LL},
        {"-3", -3},
        {"1.0000000e+000", 1},
        {"2.5", 2}, // halves to even
        {"3.5", 4},
        {"-2.5", -2},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Variant(L(c.text)).AsInteger(), c.value) << c.text;
    // One more than the largest 64-bit value has to raise, not wrap or stop at the limit. The next
    // two lines ask the same of an exponent text and of a stored double.
    EXPECT_THROW(Variant("9223372036854775808").AsInteger(), EConvertError);
    EXPECT_THROW(Variant(L("1.0e19")).AsInteger(), EConvertError);
    EXPECT_THROW(Variant(1e19).AsInteger(), EConvertError);
    // StrToInt64 is stricter than AsInteger: it refuses a fraction where AsInteger would round it.
    EXPECT_THROW(StrToInt64(L("1.5")), EConvertError);
    EXPECT_EQ(StrToInt64(" -42 "), -42);
}

TEST_P(VariantText, BooleansAreNonZeroNumbersOrTheirNames)
{
    // 0.5 is true although AsInteger would round it to 0, so the number is compared with zero
    // before any rounding. Names match in any case and with blanks around them.
    const struct {
        std::string text;
        bool value;
    } cases[] = {
        {"-1", true},  {"255", true},  {"0", false},     {"0.0000000e+000", false},
        {"0.5", true}, {"True", true}, {"FALSE", false}, {" true ", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Variant(L(c.text)).AsBoolean(), c.value) << c.text;
    EXPECT_THROW(Variant("yes").AsBoolean(), EConvertError);
}

// Each TEST_P above runs once per locale. An unknown locale falls back to the point, so the comma
// run means something only where de_DE.UTF-8 is installed; the next test asserts that.
INSTANTIATE_TEST_SUITE_P(Locales, VariantText, ::testing::Values("C", "de_DE.UTF-8"));

TEST(Variant, TheCommaLocaleRefusesThePoint)
{
    LocaleScope de("de_DE.UTF-8");
    ASSERT_EQ(DecimalSeparator(), ',') << "de_DE.UTF-8 is not installed";
    EXPECT_DOUBLE_EQ(Variant("1,5").AsDouble(), 1.5);
    EXPECT_THROW(Variant("1.5").AsDouble(), EConvertError);
    // This inner scope saves de_DE.UTF-8 and is destroyed first, so the two scopes unwind in the
    // right order.
    LocaleScope missing("xx_NOWHERE.UTF-8");
    EXPECT_EQ(DecimalSeparator(), '.');
    EXPECT_DOUBLE_EQ(Variant("1.5").AsDouble(), 1.5);
}

TEST(Variant, KindsConvertAmongThemselves)
{
    EXPECT_TRUE(Variant().IsEmpty());
    EXPECT_FALSE(Variant("").IsEmpty()); // an empty text is a value
    // An empty variant converts to zero, whereas a variant holding an empty text raises in the
    // number conversions.
    EXPECT_EQ(Variant().AsInteger(), 0);
    EXPECT_EQ(Variant().AsDouble(), 0.0);
    EXPECT_FALSE(Variant().AsBoolean());
    EXPECT_EQ(Variant(true).AsInteger(), -1);
    EXPECT_EQ(Variant(true).AsDouble(), -1.0);
    EXPECT_TRUE(Variant(-1).AsBoolean());
    EXPECT_FALSE(Variant(0.0).AsBoolean());
    EXPECT_EQ(Variant(2.5).AsInteger(), 2);
    EXPECT_EQ(Variant(7).AsDouble(), 7.0);
    EXPECT_EQ(Variant(7).VarType(), TVarType::varInteger);
    // The value is above the 32-bit signed range, so it would turn negative if a size_t were
    // narrowed to int.
    EXPECT_EQ(Variant(std::size_t{4294967295u}).AsString(), "4294967295");
    EXPECT_EQ(Variant(7.0).VarType(), TVarType::varDouble);
    // Equality looks at the kind as well as the number.
    EXPECT_NE(Variant(7), Variant(7.0));
    EXPECT_EQ(Variant("7"), Variant(std::string("7")));
    Variant v("x");
    v.Clear();
    EXPECT_TRUE(VarIsEmpty(v));
}

TEST(FloatToStrF, FormsTheValue)
{
    const double inf = std::numeric_limits<double>::infinity();
    // In ffFixed the value is first rounded to the precision, then written with the given
    // decimals: 12.345 at precision 2 is 12, hence "12.00". 999999999.6 at precision 9 rounds up
    // to ten integer digits and so turns to the exponent form. In ffExponent and ffGeneral the
    // last number is the least count of exponent digits, as in "1E020".
    const struct {
        double value;
        TFloatFormat format;
        int precision;
        int digits;
        const char* text;
    } cases[] = {
        {1e10, TFloatFormat::ffFixed, 9, 2, "1.00000000E+10"}, // more integer digits than the precision
        {999999999.6, TFloatFormat::ffFixed, 9, 0, "1.00000000E+09"},
        {123456789.0, TFloatFormat::ffFixed, 9, 2, "123456789.00"},
        {1.5, TFloatFormat::ffFixed, 9, 2, "1.50"},
        {3.14159, TFloatFormat::ffFixed, 9, 3, "3.142"},
        {1.23456789012, TFloatFormat::ffFixed, 9, 10, "1.2345678900"}, // rounded to the precision first
        {12.345, TFloatFormat::ffFixed, 2, 2, "12.00"},
        {59.999, TFloatFormat::ffFixed, 4, 2, "60.00"},
        {-0.001, TFloatFormat::ffFixed, 9, 2, "0.00"},
        {-1.26, TFloatFormat::ffFixed, 9, 1, "-1.3"},
        {0.0, TFloatFormat::ffFixed, 9, 2, "0.00"},
        {0.000123, TFloatFormat::ffFixed, 9, 6, "0.000123"},
        {7.0, TFloatFormat::ffFixed, 9, 0, "7"},
        {1.0, TFloatFormat::ffExponent, 8, 3, "1.0000000E+000"},
        {-0.00025, TFloatFormat::ffExponent, 3, 2, "-2.50E-04"},
        {1e20, TFloatFormat::ffGeneral, 15, 0, "1E20"},
        {1e20, TFloatFormat::ffGeneral, 15, 3, "1E020"},
        {100.0, TFloatFormat::ffGeneral, 15, 0, "100"},
        {0.1, TFloatFormat::ffGeneral, 15, 0, "0.1"},
        {std::nan(""), TFloatFormat::ffFixed, 9, 2, "NAN"},
        {inf, TFloatFormat::ffGeneral, 15, 0, "INF"},
        {-inf, TFloatFormat::ffFixed, 9, 2, "-INF"},
    };
    // The expected texts are written with a point, so the locale is fixed here whatever the
    // environment holds.
    LocaleScope c("C");
    for (const auto& k : cases)
        EXPECT_EQ(FloatToStrF(k.value, k.format, k.precision, k.digits), k.text) << k.text;
}

TEST(FloatToStrF, UsesTheLocaleSeparator)
{
    LocaleScope de("de_DE.UTF-8");
    EXPECT_EQ(FloatToStrF(1.5, TFloatFormat::ffFixed, 9, 2), "1,50");
    EXPECT_EQ(FloatToStrF(1e10, TFloatFormat::ffFixed, 9, 2), "1,00000000E+10");
    // Only the decimal separator follows the locale; no grouping mark is put between the
    // thousands.
    EXPECT_EQ(FloatToStrF(1234567.0, TFloatFormat::ffFixed, 9, 1), "1234567,0");
}

} // namespace
