/*
 * Pins down the text form of the data types: the exact characters operator<< writes, what
 * operator>> accepts, and what it leaves unread. Table-driven helpers do the work: CheckWrites
 * compares written text with the expected one, and CheckReads starts from a sentinel so that a
 * failed read that touches the value is noticed. Two process-wide settings influence the results,
 * the LC_ALL variable and the installed TypeSettings, and scope objects set them and undo them
 * around a test. The last test feeds in cut-off and random texts to try the same rule more widely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <type_traits>
#include <sstream>
#include <string>
#include <vector>

#include "server/model/types/datatypes.h"
#include "server/model/types/textforms.h"
#include "server/model/types/typesettings.h"
#include "server/model/types/userlocale.h"
#include "tests/support/valuebuilders.h"

namespace {

using testsupport::Make;

// Sets LC_ALL for the length of a test and puts the environment back afterwards.
class ScopedLocaleEnv {
public:
    explicit ScopedLocaleEnv(const char* name)
    {
        const char* old = std::getenv("LC_ALL");
        // The value is copied at once, because the setenv below may overwrite or free the memory
        // getenv points to.
        if (old)
            m_old = old;
        setenv("LC_ALL", name, 1);
    }
    ~ScopedLocaleEnv()
    {
        if (m_old)
            setenv("LC_ALL", m_old->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    ScopedLocaleEnv(const ScopedLocaleEnv&) = delete;
    ScopedLocaleEnv& operator=(const ScopedLocaleEnv&) = delete;

private:
    // Empty means LC_ALL was not set, which differs from set to an empty text; the destructor then
    // removes the variable instead of setting it.
    std::optional<std::string> m_old;
};

class FixedSettings : public TypeSettings {
public:
    explicit FixedSettings(int days) : m_days(days) {}
    int GetMaxTimeSpanDays() const override { return m_days; }

private:
    int m_days;
};

// Installs settings for one scope.
class ScopedSettings {
public:
    // The settings are passed by address, so m_settings must stay alive while installed; it is
    // built before this body runs and destroyed after the destructor has cleared the pointer. Do
    // not nest these scopes: the end of an inner one removes the settings altogether and does not
    // bring back the outer ones.
    explicit ScopedSettings(int days) : m_settings(days) { SetTypeSettings(&m_settings); }
    ~ScopedSettings() { SetTypeSettings(nullptr); }

private:
    FixedSettings m_settings;
};

template <class T>
std::string Write(const T& v, const std::locale& loc = std::locale::classic())
{
    std::ostringstream os;
    os.imbue(loc);
    os << v;
    return os.str();
}

// The raw value that the text written for `raw` reads back as.
template <class T>
typename T::value_type ReadBack(typename T::value_type raw)
{
    std::istringstream is(Write(Make<T>(raw)));
    T back;
    is >> back;
    return back.m_value;
}

template <class T>
struct WriteCase {
    T value;
    std::string text;
};

template <class T>
void CheckWrites(const std::vector<WriteCase<T>>& cases, const std::locale& loc = std::locale::classic())
{
    for (const WriteCase<T>& c : cases)
        EXPECT_EQ(Write(c.value, loc), c.text);
}

template <class T>
struct ReadCase {
    ReadCase(std::string t, bool o, T e = T(), std::string r = std::string())
        : text(std::move(t)), ok(o), expected(std::move(e)), rest(std::move(r))
    {
    }
    std::string text;
    bool ok;
    T expected;
    std::string rest; // what the read leaves unread
};

// Each read starts from a sentinel value, which a failed read must leave as it was.
template <class T>
void CheckReads(const std::vector<ReadCase<T>>& cases, const T& sentinel,
                const std::locale& loc = std::locale::classic())
{
    for (const ReadCase<T>& c : cases) {
        SCOPED_TRACE("text \"" + c.text + "\"");
        std::istringstream is(c.text);
        is.imbue(loc);
        T v(sentinel);
        is >> v;
        // Reaching the end of the text sets eofbit, which is no failure, so fail() is tested and
        // not good().
        EXPECT_EQ(!is.fail(), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.expected);
            is.clear();
            // Reading the buffer directly keeps whitespace, which >> would skip; "12 34" must
            // leave " 34" with its space.
            std::string rest{std::istreambuf_iterator<char>(is), std::istreambuf_iterator<char>()};
            EXPECT_EQ(rest, c.rest);
        } else {
            EXPECT_EQ(v, sentinel);
        }
    }
}

TEST(BooleanText, WritesTheByteAndReadsLowEightBitsOfAnInt)
{
    CheckWrites<QBBoolean>({{Make<QBBoolean>(1), "1"}, {Make<QBBoolean>(0xFF), "255"}, {Make<QBBoolean>(0), "0"}});
    // The number is read as an int and cut to its low byte: -1 becomes 0xFF, 256 becomes 0, and
    // -2147483648 (0x80000000) also becomes 0. 2147483648 does not fit an int and fails instead of
    // being cut.
    CheckReads<QBBoolean>({{"-1", true, Make<QBBoolean>(255)},
                           {"1", true, Make<QBBoolean>(1)},
                           {"256", true, Make<QBBoolean>(0)},
                           {"  7x", true, Make<QBBoolean>(7), "x"},
                           {"true", false},
                           {"", false},
                           {"-", false},
                           {"2147483648", false},
                           {"-2147483648", true, Make<QBBoolean>(0)}},
                          Make<QBBoolean>(0x55));
}

TEST(CharText, OneRawCharacter)
{
    CheckWrites<QBChar>({{Make<QBChar>(0x41), "A"}, {Make<QBChar>(0), std::string(1, '\0')}});
    CheckReads<QBChar>({{"A", true, Make<QBChar>(0x41)},
                        {"65", true, Make<QBChar>('6'), "5"},
                        {"  B", true, Make<QBChar>('B')},
                        {" ", false},
                        {"", false}},
                       Make<QBChar>('z'));
}

TEST(IntegerText, SignedRangesFailOutside)
{
    CheckWrites<QBShort>({{Make<QBShort>(-32768), "-32768"}, {Make<QBShort>(32767), "32767"}});
    // Standard integer extraction stores the nearest limit on overflow and zero when there are no
    // digits. The sentinel must survive both, so the reader may assign only after success.
    CheckReads<QBShort>({{"40000", false},
                         {"-32768", true, Make<QBShort>(-32768)},
                         {"32767", true, Make<QBShort>(32767)},
                         {"-32769", false},
                         {"+5", true, Make<QBShort>(5)},
                         {"12.5", true, Make<QBShort>(12), ".5"},
                         {"abc", false},
                         {"", false}},
                        Make<QBShort>(77));
    CheckWrites<QBInt>({{Make<QBInt>(std::numeric_limits<std::int32_t>::min()), "-2147483648"}});
    CheckReads<QBInt>({{"2147483647", true, Make<QBInt>(2147483647)},
                       {"-2147483648", true, Make<QBInt>(std::numeric_limits<std::int32_t>::min())},
                       {"2147483648", false},
                       {"99999999999999999999999999", false},
                       {"\t\n 12 34", true, Make<QBInt>(12), " 34"}},
                      Make<QBInt>(77));
}

TEST(IntegerText, UnsignedInputNegatesModuloTwoToTheN)
{
    // The range check applies to the digits, and the sign comes afterwards: "-65535" gives 65536 -
    // 65535 = 1, while "-65536" fails because 65536 does not fit 16 bits.
    CheckReads<QBUnsignedShort>({{"-1", true, QBUnsignedShort(65535)},
                                 {"65535", true, QBUnsignedShort(65535)},
                                 {"65536", false},
                                 {"-65535", true, QBUnsignedShort(1)},
                                 {"-65536", false}},
                                QBUnsignedShort(77));
    CheckWrites<QBUnsignedInt>({{Make<QBUnsignedInt>(4294967295u), "4294967295"}});
    CheckReads<QBUnsignedInt>({{"-1", true, Make<QBUnsignedInt>(4294967295u)},
                               {"4294967295", true, Make<QBUnsignedInt>(4294967295u)},
                               {"4294967296", false},
                               {"-4294967295", true, Make<QBUnsignedInt>(1)}},
                              Make<QBUnsignedInt>(77));
    // Handles and addresses take the unsigned form.
    QBAddress a;
    std::istringstream is("-2");
    is >> a;
    EXPECT_EQ(a.m_value, 4294967294u);
    EXPECT_EQ(Write(a), "4294967294");
}

TEST(FloatText, ScientificWithThreeExponentDigits)
{
    // Singles carry seven decimals and doubles fifteen, with three exponent digits where standard
    // streams commonly give two. 1e-40 is below the normal range of float, where fewer bits of
    // precision are left, hence 9.9999461e-041.
    CheckWrites<QBFloat>({{Make<QBFloat>(1.0f), "1.0000000e+000"},
                          {Make<QBFloat>(0.1f), "1.0000000e-001"},
                          {Make<QBFloat>(-103.2173157f), "-1.0321732e+002"},
                          {Make<QBFloat>(0.0f), "0.0000000e+000"},
                          {Make<QBFloat>(3.4028235e38f), "3.4028235e+038"},
                          {Make<QBFloat>(1e-40f), "9.9999461e-041"}});
    CheckWrites<QBDouble>({{Make<QBDouble>(1.0), "1.000000000000000e+000"},
                           {Make<QBDouble>(1e-300), "1.000000000000000e-300"},
                           {Make<QBDouble>(-123456.789), "-1.234567890000000e+005"}});
    const float inf = std::numeric_limits<float>::infinity();
    // Singles and doubles differ when out of range. A single that is too large succeeds as
    // infinity, even "1e400", which no double can hold; the same text read as a double fails. A
    // number that is too small reads as zero in both. An exponent without digits ("1e") fails as a
    // whole instead of leaving the "e" unread.
    CheckReads<QBFloat>({{"1e300", true, Make<QBFloat>(inf)},
                         {"-1e300", true, Make<QBFloat>(-inf)},
                         {"1e400", true, Make<QBFloat>(inf)},
                         {"1e-400", true, Make<QBFloat>(0.0f)},
                         {"-103.2173157", true, Make<QBFloat>(-103.2173157f)},
                         {"1.0000000e-001", true, Make<QBFloat>(0.1f)},
                         {" .5", true, Make<QBFloat>(0.5f)},
                         {"2.5E+1x", true, Make<QBFloat>(25.0f), "x"},
                         {"-1,5", true, Make<QBFloat>(-1.0f), ",5"},
                         {"x", false},
                         {".", false},
                         {"1e", false},
                         {"", false}},
                        Make<QBFloat>(7.0f));
    CheckReads<QBDouble>({{"2.5", true, Make<QBDouble>(2.5)},
                          {"1e400", false},
                          {"-1e-400", true, Make<QBDouble>(-0.0)},
                          {"1.000000000000000e-300", true, Make<QBDouble>(1e-300)}},
                         Make<QBDouble>(7.0));
}

TEST(FloatText, SingleTextsDoNotAlwaysReadBack)
{
    // The text has eight significant digits, here a step of 0.00001, but neighbouring floats near
    // 103 are about 0.0000076 apart. So two floats can share a text; a float needs nine digits to
    // be sure of the round trip.
    QBFloat v = Make<QBFloat>(-103.2173157f);
    std::istringstream is(Write(v));
    QBFloat back;
    is >> back;
    EXPECT_NE(back.m_value, v.m_value);
    EXPECT_EQ(back.m_value, -103.21732f);
}

TEST(FixedText, SixteenDecimalsAndTruncatingRead)
{
    // The raw value is a count of 1/65536. That fraction has exactly sixteen decimals, so the text
    // is exact.
    CheckWrites<QBFixed>({{Make<QBFixed>(-1), "-0.0000152587890625"},
                          {Make<QBFixed>(0x00018000), "1.5000000000000000"},
                          {Make<QBFixed>(std::numeric_limits<std::int32_t>::min()), "-32768.0000000000000000"}});
    // Reading scales by 65536 and drops the remainder: 1.00001 gives about 65536.66, so 65536. The
    // limits hold before the cut: -32768.00002 gives about -2147483649.3 and fails.
    CheckReads<QBFixed>({{"0.5", true, Make<QBFixed>(32768)},
                         {"1.00001", true, Make<QBFixed>(65536)},
                         {"-1.5", true, Make<QBFixed>(-98304)},
                         {"-0.0000152587890625", true, Make<QBFixed>(-1)},
                         {"-32768", true, Make<QBFixed>(std::numeric_limits<std::int32_t>::min())},
                         {"32768", false},
                         {"-32768.00002", false},
                         {"1e10", false},
                         {"", false}},
                        Make<QBFixed>(7));
    CheckWrites<QBLongFixed>({{QBLongFixed(-1, 0xC0000000), "-0.2500000000000000"},
                              {QBLongFixed(0, 1), "0.0000000002328306"},
                              {QBLongFixed(3, 0xC0000000), "3.7500000000000000"}});
    // The value is the signed whole part plus fraction / 2^32, so "-1.25" becomes -2 and 0.75. The
    // text written for the smallest fraction, 0.0000000002328306, is a little below 2^-32 and so
    // reads as zero; a long fixed need not survive a round trip the way QBFixed does in the next
    // test.
    CheckReads<QBLongFixed>({{"-0.25", true, QBLongFixed(-1, 0xC0000000)},
                             {"3.75", true, QBLongFixed(3, 0xC0000000)},
                             {"-1.25", true, QBLongFixed(-2, 0xC0000000)},
                             {"0.0000000002328306", true, QBLongFixed(0, 0)},
                             {"-1e-30", true, QBLongFixed(0, 0)},
                             {"2147483647.5", true, QBLongFixed(2147483647, 0x80000000)},
                             {"-2147483648", true, QBLongFixed(std::numeric_limits<std::int32_t>::min(), 0)},
                             {"2147483648", false},
                             {"-2147483648.5", false}},
                            QBLongFixed(7, 7));
}

TEST(FixedText, EveryFixedTextReadsBackToTheSameRawValue)
{
    for (std::int32_t raw :
         {0, 1, -1, 0x7FFFFFFF, std::numeric_limits<std::int32_t>::min(), 0x00018000, -98304, 12345}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(ReadBack<QBFixed>(raw), raw);
    }
}

TEST(TimerText, HoursMinutesAndQuarterSeconds)
{
    // An hour is 14400 quarter seconds, a minute 240. The largest count splits into 298261 * 14400
    // + 37 * 240 + 15, and 15 quarters are 3.75 seconds.
    CheckWrites<QBTimer>({{Make<QBTimer>(1), "0:00:00.25"},
                          {Make<QBTimer>(0), "0:00:00.00"},
                          {Make<QBTimer>(14400 * 25 + 240 * 3 + 6), "25:03:01.50"},
                          {Make<QBTimer>(4294967295u), "298261:37:03.75"}});
    // Seconds are cut to whole quarters (0.3 * 4 = 1.2 gives 1), minutes and seconds may exceed
    // 59, and the separators need not be colons. The three fields are all required.
    CheckReads<QBTimer>({{"0:00:00.3", true, Make<QBTimer>(1)},
                         {"1:00:00", true, Make<QBTimer>(14400)},
                         {"0:90:00", true, Make<QBTimer>(21600)},
                         {"1-2-3", true, Make<QBTimer>(14400 + 480 + 12)},
                         {"0:00:61.75", true, Make<QBTimer>(247)},
                         {"298261:37:03.75", true, Make<QBTimer>(4294967295u)},
                         {"25:03:01.50 rest", true, Make<QBTimer>(14400 * 25 + 240 * 3 + 6), " rest"},
                         {"1:2", false},
                         {"1:", false},
                         {"abc", false},
                         {"", false}},
                        Make<QBTimer>(77));
}

TEST(TimerText, InputThatWouldWrapOrBeCutFails)
{
    // The total must fit 32 bits, not just its parts: 17895698 minutes are 4294967520 quarters,
    // past 4294967295, whereas 17895697 minutes fit. A minus sign fails here, unlike in the plain
    // unsigned types.
    CheckReads<QBTimer>({{"298261:37:04", false}, // one quarter second past the 32-bit count
                         {"4294967295:00:00", false},
                         {"0:17895698:00", false},
                         {"0:17895697:00", true, Make<QBTimer>(4294967280u)},
                         {"-1:00:00", false},
                         {"0:-1:00", false},
                         {"0:00:-1", false},
                         {"0:256:00", true, Make<QBTimer>(256 * 240)}, // minutes are not cut to 8 bits
                         {"0:300:00", true, Make<QBTimer>(300 * 240)}},
                        Make<QBTimer>(77));
}

TEST(TimerText, EveryTimerTextReadsBack)
{
    for (std::uint32_t raw : {0u, 1u, 239u, 240u, 14399u, 14400u, 360726u, 4294967295u, 123456789u}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(ReadBack<QBTimer>(raw), raw);
    }
}

TEST(StringText, UpTo127CharactersStoppingAtNul)
{
    CheckWrites<QBString>({{QBString("a b"), "a b"}, {QBString(""), ""}});
    std::string longText(200, 'x');
    // Spaces at the front belong to the string, unlike in the number types. The read stops in
    // front of a NUL and leaves it in the stream; the explicit length 5 keeps the literal from
    // ending there. Of 200 characters, 127 are taken and 73 remain.
    CheckReads<QBString>({{longText, true, QBString(std::string(127, 'x').c_str()), std::string(73, 'x')},
                          {"  lead", true, QBString("  lead")},
                          {std::string("ab\0cd", 5), true, QBString("ab"), std::string("\0cd", 3)}},
                         QBString("old"));
    // An empty text gives the empty string and reports failure.
    std::istringstream is("");
    // This stands apart from CheckReads because it breaks its rule: the read fails, yet "old" is
    // replaced.
    QBString v("old");
    is >> v;
    EXPECT_TRUE(is.fail());
    EXPECT_EQ(v.m_value, "");
}

TEST(TimeText, TheTwoFormsAroundTheDefaultThreshold)
{
    // Up to 365 days (31536000 seconds) the value is written as a duration, and one microsecond
    // more turns it into a date in 1971. That microsecond is not visible, as digits past the
    // millisecond are cut, not rounded: 999999 gives .999. The day count is left out when it is
    // zero.
    CheckWrites<QBBmTime>({{QBBmTime(31536000, 0), "365.00:00:00.000"},
                           {QBBmTime(31536000, 1), "01-Jan-1971 00:00:00.000"},
                           {QBBmTime(31536001, 0), "01-Jan-1971 00:00:01.000"},
                           {QBBmTime(1104537600, 5000), "01-Jan-2005 00:00:00.005"},
                           {QBBmTime(93784, 21000), "1.02:03:04.021"},
                           {QBBmTime(0, 0), "00:00:00.000"},
                           {QBBmTime(86399, 999999), "23:59:59.999"},
                           {QBBmTime(0x80000000, 0), "19-Jan-2038 03:14:08.000"},
                           {QBBmTime(0xFFFFFFFF, 0), "07-Feb-2106 06:28:15.000"}});
}

TEST(TimeText, ThresholdFollowsTheSetting)
{
    {
        ScopedSettings one(1);
        CheckWrites<QBBmTime>(
            {{QBBmTime(86400, 0), "1.00:00:00.000"}, {QBBmTime(86401, 0), "02-Jan-1970 00:00:01.000"}});
    }
    {
        ScopedSettings zero(0);
        CheckWrites<QBBmTime>({{QBBmTime(0, 0), "00:00:00.000"}, {QBBmTime(0, 1000), "01-Jan-1970 00:00:00.001"}});
    }
    {
        // Past 24855 days the threshold no longer fits 32 bits; it must not wrap negative.
        ScopedSettings large(40000);
        // 40000 days are 3456000000 seconds; in a signed 32-bit number that is negative, and this
        // value would be written as a date. Its 2147483648 seconds are 24855 days plus 11648
        // seconds.
        CheckWrites<QBBmTime>({{QBBmTime(0x80000000, 0), "24855.03:14:08.000"}});
    }
    CheckWrites<QBBmTime>({{QBBmTime(86401, 0), "1.00:00:01.000"}}); // defaults again
}

TEST(TimeText, ReadsAbsoluteAndDurationForms)
{
    ScopedLocaleEnv c("C");
    // Hours are limited to 23 in a date and behind a day count, but not when they come first:
    // "25:00:00" is 90000 seconds, while "1.25:00:00" fails. Month names ignore case, blanks
    // around the hyphens are allowed, and the day must exist in that month and year, so 29
    // February passes in 2004 and not in 2005.
    CheckReads<QBBmTime>({{"12-jan-2005 10:00:00", true, QBBmTime(1105524000, 0)},
                          {"12-JAN-2005 10:00:00", true, QBBmTime(1105524000, 0)},
                          {"12 - Jan - 2005 10:00:00", true, QBBmTime(1105524000, 0)},
                          {"12-Jan-2005 24:00:00", false},
                          {"31-Apr-2005 00:00:00", false},
                          {"29-Feb-2005 00:00:00", false},
                          {"29-Feb-2004 00:00:00", true, QBBmTime(1078012800, 0)},
                          {"1.25:00:00", false},
                          {"25:00:00", true, QBBmTime(90000, 0)},
                          {"2:60:00", false},
                          {"00:00:60", false},
                          {"12/Jan/2005 00:00:00", false},
                          {"12-Janx-2005 00:00:00", false},
                          {"12-Ja-2005 00:00:00", false},
                          {"12-Jan-2005", false},
                          {"1.02:03:04.021", true, QBBmTime(93784, 21000)},
                          {"365.00:00:00.000", true, QBBmTime(31536000, 0)},
                          {"00:00:12.345678", true, QBBmTime(12, 345678)},
                          {"00:00:01.5 later", true, QBBmTime(1, 500000), " later"},
                          {"", false},
                          {"x", false}},
                         QBBmTime(7, 7));
}

TEST(TimeText, FractionDigitsAreTakenExactly)
{
    ScopedLocaleEnv c("C");
    CheckReads<QBBmTime>({{"01-Jan-2005 00:00:00.005", true, QBBmTime(1104537600, 5000)},
                          {"00:00:00.021", true, QBBmTime(0, 21000)},
                          {"00:00:00.9999999", true, QBBmTime(0, 999999)},
                          {"00:00:59.000001", true, QBBmTime(59, 1)}},
                         QBBmTime(7, 7));
}

TEST(TimeText, InputThatWouldWrapFails)
{
    ScopedLocaleEnv c("C");
    // The last second that fits is 4294967295, reached here as a date, as 49710 days with 06:28:15
    // and as 1193046 hours with 28:15; one second more fails. Cut to 32 bits, a day of 4294967297
    // would become 1 and 4294967296 hours would become 0, so such fields have to fail too.
    CheckReads<QBBmTime>({{"31-Dec-1969 23:59:59", false},
                          {"01-Jan-0100 00:00:00", false},
                          {"07-Feb-2106 06:28:16", false},
                          {"07-Feb-2106 06:28:15", true, QBBmTime(0xFFFFFFFF, 0)},
                          {"19-Jan-2038 03:14:08", true, QBBmTime(0x80000000, 0)},
                          {"49710.06:28:16", false},
                          {"49710.06:28:15", true, QBBmTime(0xFFFFFFFF, 0)},
                          {"1193046:28:16", false},
                          {"1193046:28:15", true, QBBmTime(0xFFFFFFFF, 0)},
                          {"4294967296:00:00", false},
                          {"-1.00:00:00", false},
                          {"32-Jan-2005 00:00:00", false},
                          {"4294967297-Jan-2005 00:00:00", false}},
                         QBBmTime(7, 7));
}

TEST(TimeText, EveryTextTheServerWritesReadsBack)
{
    ScopedLocaleEnv c("C");
    // The times have whole milliseconds, since the text carries no more; a single microsecond
    // would come back as 0. Both sides of the 365-day limit are included.
    for (const QBBmTime& t : {QBBmTime(0, 0), QBBmTime(93784, 21000), QBBmTime(31536000, 0), QBBmTime(31536000, 1000),
                              QBBmTime(1104537600, 5000), QBBmTime(0x80000000, 999000), QBBmTime(0xFFFFFFFF, 0)}) {
        std::string text = Write(t);
        SCOPED_TRACE(text);
        std::istringstream is(text);
        QBBmTime back(7, 7);
        is >> back;
        EXPECT_FALSE(is.fail());
        EXPECT_EQ(back, t);
    }
}

// Under a real comma-decimal locale with its own month names.
class GermanLocale : public ::testing::Test {
protected:
    GermanLocale() : m_env("de_DE.UTF-8"), m_loc(UserTextLocale()) {}
    // Declared before m_loc, so that LC_ALL is already set when UserTextLocale() runs; members are
    // initialised in this order. It also keeps LC_ALL in place through the test body.
    ScopedLocaleEnv m_env;
    std::locale m_loc;
};

TEST_F(GermanLocale, NumbersUseTheCommaAndNoGrouping)
{
    // Stops the test when the locale is missing, because UserTextLocale() then falls back to the
    // classic one and the rows below would fail without saying why.
    ASSERT_EQ(std::use_facet<std::numpunct<char>>(m_loc).decimal_point(), ',') << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(std::use_facet<std::numpunct<char>>(m_loc).grouping(), "");
    CheckWrites<QBFloat>({{Make<QBFloat>(1.0f), "1,0000000e+000"}}, m_loc);
    CheckWrites<QBDouble>({{Make<QBDouble>(-0.5), "-5,000000000000000e-001"}}, m_loc);
    CheckWrites<QBFixed>({{Make<QBFixed>(0x00018000), "1,5000000000000000"}}, m_loc);
    CheckWrites<QBLongFixed>({{QBLongFixed(-1, 0xC0000000), "-0,2500000000000000"}}, m_loc);
    CheckWrites<QBTimer>({{Make<QBTimer>(1), "0:00:00,25"}}, m_loc);
    CheckWrites<QBInt>({{Make<QBInt>(1234567), "1234567"}}, m_loc);
    CheckWrites<QBUnsignedInt>({{Make<QBUnsignedInt>(4294967295u), "4294967295"}}, m_loc);
    CheckReads<QBFloat>({{"1,5", true, Make<QBFloat>(1.5f)}, {"1.5", true, Make<QBFloat>(1.0f), ".5"}},
                        Make<QBFloat>(7.0f), m_loc);
    CheckReads<QBFixed>({{"0,5", true, Make<QBFixed>(32768)}}, Make<QBFixed>(7), m_loc);
    CheckReads<QBTimer>({{"0:00:00,25", true, Make<QBTimer>(1)}, {"0:00:00.25", true, Make<QBTimer>(1)}},
                        Make<QBTimer>(7), m_loc);
    CheckReads<QBInt>({{"1.234", true, Make<QBInt>(1), ".234"}}, Make<QBInt>(7), m_loc);
}

TEST_F(GermanLocale, TimeTextsKeepTheFullStopAndEnglishMonths)
{
    CheckWrites<QBBmTime>({{QBBmTime(1104537600, 5000), "01-Jan-2005 00:00:00.005"},
                           {QBBmTime(1110585600, 0), "12-Mar-2005 00:00:00.000"},
                           {QBBmTime(93784, 21000), "1.02:03:04.021"}},
                          m_loc);
    // English and local month names are both accepted, and so are both decimal signs. "\xC3\xA4"
    // is the UTF-8 form of the a-umlaut. "Mrz" is another usual short form of the month, but it
    // matches neither set of names and fails.
    CheckReads<QBBmTime>({{"12-M\xC3\xA4r-2005 00:00:00", true, QBBmTime(1110585600, 0)},
                          {"12-Mar-2005 00:00:00", true, QBBmTime(1110585600, 0)},
                          {"01-Okt-2005 00:00:00", true, QBBmTime(1128124800, 0)},
                          {"01-Oct-2005 00:00:00", true, QBBmTime(1128124800, 0)},
                          {"01-Jan-2005 00:00:00,005", true, QBBmTime(1104537600, 5000)},
                          {"01-Jan-2005 00:00:00.005", true, QBBmTime(1104537600, 5000)},
                          {"1.02:03:04.021", true, QBBmTime(93784, 21000)},
                          {"12-Mrz-2005 00:00:00", false}},
                         QBBmTime(7, 7), m_loc);
    for (const QBBmTime& t : {QBBmTime(1110585600, 123000), QBBmTime(1128124800, 1000), QBBmTime(93784, 21000)}) {
        std::string text = Write(t, m_loc);
        SCOPED_TRACE(text);
        std::istringstream is(text);
        is.imbue(m_loc);
        QBBmTime back;
        is >> back;
        EXPECT_EQ(back, t);
    }
}

TEST(UserLocale, NamesThatAreNotInstalledFallBackToClassic)
{
    for (const char* name : {"xx_YY.NOPE", "C", "POSIX"}) {
        SCOPED_TRACE(name);
        ScopedLocaleEnv env(name);
        std::locale loc;
        // std::locale throws for a name the system does not know, and the caller must not see
        // that. loc is declared outside because the macro runs its statement in a block of its
        // own.
        ASSERT_NO_THROW(loc = UserTextLocale());
        EXPECT_EQ(std::use_facet<std::numpunct<char>>(loc).decimal_point(), '.');
        auto months = UserMonthAbbreviations();
        EXPECT_EQ(months[0], "Jan");
        EXPECT_EQ(months[11], "Dec");
    }
}

TEST(StreamState, FloatFormsLeaveNotationAndPrecisionSet)
{
    // One stream is used for both writes to show that the format settings outlast them: a number
    // written later to the same stream inherits the notation, precision and fill.
    std::ostringstream os;
    os << Make<QBFloat>(1.0f);
    EXPECT_EQ(os.flags() & std::ios::floatfield, std::ios::scientific);
    EXPECT_EQ(os.precision(), 7);
    os << Make<QBTimer>(1);
    EXPECT_EQ(os.fill(), '0');
    EXPECT_EQ(os.precision(), 2);
    // A stream already failed reads nothing.
    std::istringstream is("5");
    // With failbit set beforehand, the extraction must return without taking the text, so v keeps
    // 1 although "5" would be valid.
    is.setstate(std::ios::failbit);
    QBInt v = Make<QBInt>(1);
    is >> v;
    EXPECT_EQ(v.m_value, 1);
}

// Whatever the text, a read either succeeds or fails leaving the value as it was; a prefix of a
// valid text is just another text.
template <class T>
void CheckArbitraryTexts(const T& sentinel, const std::vector<std::string>& valid, std::mt19937& rng)
{
    std::vector<std::string> texts;
    for (const std::string& v : valid)
        for (std::size_t n = 0; n <= v.size(); ++n)
            texts.push_back(v.substr(0, n));
    // Digits, signs, separators and letters from English and German month names bring the random
    // texts close to valid ones; control characters and single UTF-8 bytes are mixed in.
    static const char alphabet[] = "0123456789 -+.,:eE/JanFebMrzOkt\t\n\x01\xC3\xA4";
    for (int i = 0; i < 400; ++i) {
        std::string t(rng() % 24, ' ');
        for (char& c : t)
            c = alphabet[rng() % (sizeof alphabet - 1)];
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        SCOPED_TRACE("text \"" + t + "\"");
        std::istringstream is(t);
        T v(sentinel);
        is >> v;
        // QBString is exempt because an empty text fails and still clears it. A successful read is
        // not examined further.
        if (is.fail() && !std::is_same_v<T, QBString>) {
            EXPECT_EQ(v, sentinel);
        }
    }
}

TEST(ArbitraryText, FailedReadsNeverChangeTheValue)
{
    ScopedLocaleEnv c("C");
    // A fixed seed makes the texts the same on each run, and the standard fixes the sequence of
    // mt19937. The generator is shared by reference, so the calls draw different texts, and adding
    // or moving a call changes those after it.
    std::mt19937 rng(99);
    CheckArbitraryTexts(Make<QBBoolean>(0x55), {"-1", "255"}, rng);
    CheckArbitraryTexts(Make<QBChar>('z'), {" A"}, rng);
    CheckArbitraryTexts(Make<QBShort>(77), {"-32768"}, rng);
    CheckArbitraryTexts(QBUnsignedShort(77), {"-65535"}, rng);
    CheckArbitraryTexts(Make<QBInt>(77), {"-2147483648"}, rng);
    CheckArbitraryTexts(Make<QBUnsignedInt>(77), {"4294967295"}, rng);
    CheckArbitraryTexts(Make<QBFloat>(7.0f), {"-1.0321732e+002"}, rng);
    CheckArbitraryTexts(Make<QBDouble>(7.0), {"-1.234567890000000e+005"}, rng);
    CheckArbitraryTexts(Make<QBFixed>(7), {"-0.0000152587890625"}, rng);
    CheckArbitraryTexts(QBLongFixed(7, 7), {"-0.2500000000000000"}, rng);
    CheckArbitraryTexts(Make<QBTimer>(77), {"298261:37:03.75"}, rng);
    CheckArbitraryTexts(QBString("old"), {"text"}, rng);
    // The three texts cover a date, a duration with days and one with hours alone.
    CheckArbitraryTexts(QBBmTime(7, 7), {"01-Jan-2005 00:00:00.005", "1.02:03:04.021", "25:00:00"}, rng);
}

} // namespace
