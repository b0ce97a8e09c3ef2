/*
 * Checks the date-time class by converting between calendar fields, seconds from the start of 1970
 * and formatted text. A table of known instants runs through one parameterized test in both
 * directions; separate tests cover rejected fields, arithmetic and the remaining format codes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/afx/datetime.h"

namespace {

using afx::CDateTime;

struct CivilCase {
    int year, month, day, hour, minute, second;
    std::int64_t seconds;
    const char* text; // "%d-%b-%Y %H:%M:%S"
};

// GoogleTest finds this by argument-dependent lookup and names a failing case by its date text.
void PrintTo(const CivilCase& c, std::ostream* os) { *os << c.text; }

class DateTimeCivil : public ::testing::TestWithParam<CivilCase> {};

TEST_P(DateTimeCivil, FieldsSecondsAndTextAgree)
{
    const CivilCase& c = GetParam();
    CDateTime t(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_TRUE(t.IsValid());
    EXPECT_EQ(t.GetSecondsFromEpoch(), c.seconds);
    // Rebuilding from the table's seconds, not from t, keeps an error in one direction from
    // cancelling out in the other.
    CDateTime back = CDateTime::FromSeconds(c.seconds);
    EXPECT_EQ(back.GetYear(), c.year);
    EXPECT_EQ(back.GetMonth(), c.month);
    EXPECT_EQ(back.GetDay(), c.day);
    EXPECT_EQ(back.GetHour(), c.hour);
    EXPECT_EQ(back.GetMinute(), c.minute);
    EXPECT_EQ(back.GetSecond(), c.second);
    EXPECT_EQ(back.Format("%d-%b-%Y %H:%M:%S"), c.text);
}

// The rows sit on edges: -1 is the second before the epoch, 2147483648 is one past the signed
// 32-bit maximum, 4294967295 is the unsigned one, and years 100 and 9999 are the ends of the
// accepted range.
INSTANTIATE_TEST_SUITE_P(Dates, DateTimeCivil,
                         ::testing::Values(CivilCase{1970, 1, 1, 0, 0, 0, 0, "01-Jan-1970 00:00:00"},
                                           CivilCase{1969, 12, 31, 23, 59, 59, -1, "31-Dec-1969 23:59:59"},
                                           CivilCase{2005, 1, 12, 10, 0, 0, 1105524000, "12-Jan-2005 10:00:00"},
                                           CivilCase{2004, 2, 29, 0, 0, 0, 1078012800, "29-Feb-2004 00:00:00"},
                                           CivilCase{2038, 1, 19, 3, 14, 8, 2147483648LL, "19-Jan-2038 03:14:08"},
                                           CivilCase{2106, 2, 7, 6, 28, 15, 4294967295LL, "07-Feb-2106 06:28:15"},
                                           CivilCase{100, 1, 1, 0, 0, 0, -59011459200LL, "01-Jan-0100 00:00:00"},
                                           CivilCase{9999, 12, 31, 23, 59, 59, 253402300799LL, "31-Dec-9999 23:59:59"},
                                           CivilCase{2000, 12, 31, 12, 30, 45, 978265845, "31-Dec-2000 12:30:45"}));

TEST(DateTime, NonexistentOrOutOfRangeFieldsAreInvalid)
{
    struct Case {
        int y, mo, d, h, mi, s;
    };
    // Each row has one field out of range or a day its month lacks; 1900 is no leap year because
    // 400 does not divide it, while 2000 below is one.
    for (const Case& c : {Case{2005, 4, 31, 0, 0, 0}, Case{2005, 2, 29, 0, 0, 0}, Case{1900, 2, 29, 0, 0, 0},
                          Case{2005, 13, 1, 0, 0, 0}, Case{2005, 0, 1, 0, 0, 0}, Case{2005, 1, 0, 0, 0, 0},
                          Case{2005, 1, 1, 24, 0, 0}, Case{2005, 1, 1, 0, 60, 0}, Case{2005, 1, 1, 0, 0, 60},
                          Case{99, 12, 31, 0, 0, 0}, Case{10000, 1, 1, 0, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s);
        EXPECT_FALSE(CDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s).IsValid());
    }
    EXPECT_TRUE(CDateTime(2000, 2, 29, 0, 0, 0).IsValid());
    // One second past the last row of the table above that is still valid, 253402300799.
    EXPECT_FALSE(CDateTime::FromSeconds(253402300800LL).IsValid());
    EXPECT_EQ(CDateTime(2005, 4, 31, 0, 0, 0).Format("%Y"), "");
}

TEST(DateTime, ArithmeticAndOtherConversions)
{
    CDateTime epoch;
    // 1970 has 365 days, so this lands exactly on the next New Year.
    CDateTime t = epoch + 86400 * 365;
    EXPECT_EQ(t.Format("%d-%b-%Y"), "01-Jan-1971");
    EXPECT_EQ(t - epoch, 86400 * 365);
    EXPECT_EQ((t - 1).Format("%Y-%m-%d %H:%M:%S"), "1970-12-31 23:59:59");
    // Days count from 1 for Sunday.
    EXPECT_EQ(epoch.GetDayOfWeek(), 5); // a Thursday
    // 1 March is day 31 + 28 + 1 = 60, and an unknown code such as %q passes through unchanged.
    EXPECT_EQ(CDateTime(2005, 3, 1, 13, 5, 0).Format("%a %A %B %j %I%p %y %% %q"),
              "Tue Tuesday March 060 01PM 05 % %q");
    EXPECT_FALSE((CDateTime(9999, 12, 31, 23, 59, 59) + 1).IsValid());
    EXPECT_TRUE(CDateTime::GetCurrentTime().IsValid());
}

} // namespace
