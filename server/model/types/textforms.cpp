/*
 * Converts the data types to and from text through stream operators. Number output is built with
 * std::to_chars, given the stream's decimal separator and inserted as one string. Input operators
 * use a short-lived Input object that looks at each character in the stream's buffer before taking
 * it. The number and time operators parse into locals, check the range and only then assign, so a
 * failed read leaves the value alone. Failures collect in the Input object and reach the stream
 * when it is destroyed, at the end of the operator.
 */
#include "server/model/types/textforms.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/afx/datetime.h"
#include "server/model/types/typesettings.h"
#include "server/model/types/userlocale.h"

namespace {

constexpr int kEof = std::char_traits<char>::eof();
constexpr std::uint64_t kU32Max = 0xFFFFFFFFu;
// Digits beyond this magnitude only tell that a number is too big.
constexpr std::uint64_t kSaturated = 1'000'000'000'000'000'000ull;

char DecimalPoint(const std::ios_base& s) { return std::use_facet<std::numpunct<char>>(s.getloc()).decimal_point(); }

// ---- output ----

template <class I>
std::string IntegerText(I v)
{
    // to_chars knows no locale, so no grouping can slip in; the buffer has room for any 64-bit
    // number with its sign.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// to_chars gives a '.' and two exponent digits; the text form has the stream's separator and at
// least three.
std::string LocalizePoint(std::string text, char point)
{
    for (char& c : text)
        if (c == '.')
            c = point;
    return text;
}

// Pads the exponent to three digits: 1.5 with 7 digits comes out of to_chars as 1.5000000e+00 and
// leaves as 1.5000000e+000. An exponent such as e+100 stays as it is, and so does the text of an
// infinity, which has no exponent.
std::string ScientificText(double d, int digits, char point)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, digits);
    std::string text(buf, r.ptr);
    std::size_t e = text.find('e');
    if (e != std::string::npos && e + 2 <= text.size()) {
        std::size_t digitsAt = e + 2; // after the sign
        std::size_t count = text.size() - digitsAt;
        if (count < 3)
            text.insert(digitsAt, 3 - count, '0');
    }
    return LocalizePoint(std::move(text), point);
}

std::string FixedText(double d, int digits, char point)
{
    // Large enough for the longest double: a sign, 309 digits, the separator and the 16 fraction
    // digits used here make 327 characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, digits);
    return LocalizePoint(std::string(buf, r.ptr), point);
}

std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

// ---- input ----

// Reads straight from the stream's buffer, as the standard number readers do, so that text after
// what is taken stays unread. The stream state is set once, when the read ends.
class Input {
public:
    explicit Input(std::istream& is) : m_is(is), m_sb(is.rdbuf())
    {
        m_ok = is.good() && m_sb;
        if (!m_ok)
            is.setstate(std::ios::failbit);
    }
    // The only place where the end of input becomes visible to the caller. Reaching the end sets
    // eofbit alone when the value was complete, so a number that closes the text still succeeds.
    ~Input()
    {
        std::ios::iostate st = std::ios::goodbit;
        if (m_eof)
            st |= std::ios::eofbit;
        if (!m_ok)
            st |= std::ios::failbit;
        if (st != std::ios::goodbit)
            m_is.setstate(st);
    }
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    bool Ok() const { return m_ok; }
    // Returns false so that a reader can record the failure and report it in one statement.
    bool Fail() { return m_ok = false; }

    // Gives the character as a non-negative int or kEof, so a char to compare with must be cast to
    // unsigned char first; a separator above 127 would otherwise never match.
    int Peek()
    {
        int c = m_sb->sgetc();
        if (c == kEof)
            m_eof = true;
        return c;
    }
    // Call it only after Peek has shown a character: the end of input is neither checked nor
    // recorded here.
    char Take() { return static_cast<char>(m_sb->sbumpc()); }
    bool IsSpace(int c) const
    {
        return c != kEof &&
               std::use_facet<std::ctype<char>>(m_is.getloc()).is(std::ctype_base::space, static_cast<char>(c));
    }
    void SkipSpace()
    {
        while (IsSpace(Peek()))
            Take();
    }
    static bool IsDigit(int c) { return c >= '0' && c <= '9'; }

    // Decimal digits (at least one) into a saturating magnitude.
    bool Digits(std::uint64_t& magnitude)
    {
        if (!IsDigit(Peek()))
            return false;
        std::uint64_t m = 0;
        while (IsDigit(Peek())) {
            int d = Take() - '0';
            // Below the limit one more digit still fits: at most 999999999999999999 * 10 + 9,
            // under the 64-bit maximum. Once the limit is reached, further digits are taken but
            // not counted, so an overlong number is consumed whole and then fails the caller's
            // range check.
            if (m < kSaturated)
                m = m * 10 + static_cast<std::uint64_t>(d);
        }
        magnitude = m;
        return true;
    }

    // After white space: an optional sign and digits.
    bool SignedMagnitude(bool& negative, std::uint64_t& magnitude)
    {
        SkipSpace();
        negative = false;
        int c = Peek();
        // The digits must follow the sign at once: "- 5" fails, with the sign already taken.
        if (c == '-' || c == '+') {
            negative = c == '-';
            Take();
        }
        return Digits(magnitude);
    }

    // After white space: digits without a sign, at most max.
    bool Unsigned(std::uint64_t max, std::uint64_t& value)
    {
        SkipSpace();
        std::uint64_t m;
        // A sign is not a digit, so "-5" fails here without being taken.
        if (!Digits(m) || m > max)
            return false;
        value = m;
        return true;
    }

    // After white space: one character.
    bool Char(char& c)
    {
        SkipSpace();
        if (Peek() == kEof)
            return false;
        c = Take();
        return true;
    }

    // A decimal floating-point number: optional sign, digits, separator and fraction, optional
    // exponent. Out of the double's range: overflow is reported, underflow gives zero.
    bool Double(char point, double& value, bool& overflow)
    {
        SkipSpace();
        // The number is collected in the form from_chars accepts: a full stop as separator and no
        // leading plus sign.
        std::string text;
        int c = Peek();
        if (c == '-' || c == '+') {
            if (Take() == '-')
                text += '-';
        }
        std::size_t mantissaDigits = 0;
        // Counts so that the value is 0.d... times ten to this power: "123.4" gives 3 and "0.001"
        // gives -2. It only has to tell a huge number from a tiny one when from_chars reports both
        // with the same error.
        long leadingExponent = 0; // decimal exponent of the first significant digit, roughly
        bool seenSignificant = false;
        while (IsDigit(Peek())) {
            char d = Take();
            text += d;
            ++mantissaDigits;
            if (d != '0')
                seenSignificant = true;
            if (seenSignificant)
                ++leadingExponent;
        }
        if (Peek() == static_cast<unsigned char>(point)) {
            Take();
            text += '.';
            while (IsDigit(Peek())) {
                char d = Take();
                text += d;
                ++mantissaDigits;
                if (!seenSignificant) {
                    if (d != '0')
                        seenSignificant = true;
                    else
                        --leadingExponent;
                }
            }
        }
        if (mantissaDigits == 0)
            return false;
        c = Peek();
        if (c == 'e' || c == 'E') {
            Take();
            text += 'e';
            bool negative;
            std::uint64_t e;
            int s = Peek();
            if (s == '-' || s == '+') {
                negative = s == '-';
                Take();
            } else {
                negative = false;
            }
            // An "e" without digits after it fails the whole number, since the letter has been
            // taken and cannot be left for the next reader.
            if (!Digits(e))
                return false;
            if (negative)
                text += '-';
            // Capping keeps the arithmetic on long within range; an exponent of 100000 is already
            // far outside what a double holds.
            text += std::to_string(std::min<std::uint64_t>(e, 100000));
            long ev = static_cast<long>(std::min<std::uint64_t>(e, 100000));
            leadingExponent += negative ? -ev : ev;
        }
        overflow = false;
        double d = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
        // "12e400" has a leading exponent of 2 + 400 = 402 and counts as overflow; "1e-400" has 1
        // - 400 = -399 and becomes zero with its sign kept. The result is set explicitly because
        // from_chars leaves d untouched on this error.
        if (r.ec == std::errc::result_out_of_range) {
            bool neg = !text.empty() && text[0] == '-';
            if (seenSignificant && leadingExponent > 0) {
                overflow = true;
                d = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            } else {
                d = neg ? -0.0 : 0.0;
            }
        } else if (r.ec != std::errc()) {
            return false;
        }
        value = d;
        return true;
    }

    // Seconds as the time forms write them: digits, then optionally a separator (the locale's or a
    // full stop) and fraction digits, taken exactly. micro holds the first six fraction digits and
    // nano9 the first nine.
    bool Seconds(char point, std::uint64_t& whole, std::uint32_t& micro, std::uint64_t& nano9)
    {
        SkipSpace();
        std::uint64_t w = 0;
        bool any = false;
        if (IsDigit(Peek())) {
            Digits(w);
            any = true;
        }
        std::string fraction;
        int c = Peek();
        if (c == static_cast<unsigned char>(point) || c == '.') {
            Take();
            while (IsDigit(Peek())) {
                char d = Take();
                // Digits past the ninth are taken but dropped, so the fraction is cut off and not
                // rounded.
                if (fraction.size() < 9)
                    fraction += d;
                // One digit on either side is enough: "5." and ".5" are both accepted, a separator
                // alone is not.
                any = true;
            }
        }
        if (!any)
            return false;
        // Filling up with zeros on the right turns the digits into billionths: "7.25" gives
        // 250000000 in nano9 and 250000 in micro.
        fraction.resize(9, '0');
        std::uint64_t f = std::stoull(fraction);
        whole = w;
        nano9 = f;
        micro = static_cast<std::uint32_t>(f / 1000);
        return true;
    }

private:
    std::istream& m_is;
    std::streambuf* m_sb;
    bool m_ok;
    bool m_eof = false;
};

// Signed input within min and max, both inclusive. The magnitude is capped before it is negated,
// so the conversion to 64 bits cannot overflow; the cap lies far outside the 16 and 32-bit ranges
// passed in, so capped numbers are still refused.
template <class T>
bool ReadSigned(std::istream& is, std::int64_t min, std::int64_t max, T& out)
{
    Input in(is);
    if (!in.Ok())
        return false;
    bool negative;
    std::uint64_t m;
    if (!in.SignedMagnitude(negative, m))
        return in.Fail();
    std::int64_t v = negative ? -static_cast<std::int64_t>(std::min<std::uint64_t>(m, kSaturated))
                              : static_cast<std::int64_t>(std::min<std::uint64_t>(m, kSaturated));
    if (v < min || v > max)
        return in.Fail();
    out = static_cast<T>(v);
    return true;
}

// Unsigned input: a leading minus sign negates modulo 2^bits; the magnitude must fit.
template <class T>
bool ReadUnsignedModulo(std::istream& is, T& out)
{
    Input in(is);
    if (!in.Ok())
        return false;
    bool negative;
    std::uint64_t m;
    if (!in.SignedMagnitude(negative, m))
        return in.Fail();
    if (m > std::numeric_limits<T>::max())
        return in.Fail();
    T v = static_cast<T>(m);
    // With 16 bits "-1" gives 65535 and "-65535" gives 1, while "65536" has already failed the
    // check above.
    out = negative ? static_cast<T>(T(0) - v) : v;
    return true;
}

// The month names the input accepts: the user's, then the English ones the output writes.
struct MonthTable {
    std::vector<std::string> names; // index % 12 is the month - 1
    // The user's list must hold twelve names starting with January, or the month numbers of the
    // English names after it would shift.
    MonthTable()
    {
        for (const std::string& n : UserMonthAbbreviations())
            names.push_back(n);
        for (const char* n : afx::kEnglishMonthAbbrev)
            names.push_back(n);
    }
    // Folds ASCII letters only and ignores the locale; accented letters in a month name have to
    // match byte for byte.
    static char Fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
    static bool StartsWith(const std::string& name, const std::string& text)
    {
        if (text.size() > name.size())
            return false;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (Fold(name[i]) != Fold(text[i]))
                return false;
        return true;
    }
    // Lets the time reader decide, one character at a time, whether a word can still become a
    // month.
    bool IsPrefix(const std::string& text) const
    {
        for (const std::string& n : names)
            if (StartsWith(n, text))
                return true;
        return false;
    }
    // Wants the whole name, so "Ja" gives 0, meaning no month. With twelve user names in front,
    // the English March sits at index 14, and 14 % 12 + 1 = 3. The user's names come first and win
    // if a name stands for different months in the two lists.
    int Month(const std::string& text) const
    {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i].size() == text.size() && StartsWith(names[i], text))
                return static_cast<int>(i % 12) + 1;
        return 0;
    }
};

struct Clock {
    std::uint64_t hours = 0, minutes = 0, seconds = 0;
    std::uint32_t micro = 0;
};

// Reads [hours:]minutes:seconds, with white space allowed before each part. Without hours the
// field keeps its 0, because the caller has already read that number. The clock may be partly
// filled when the result is false.
bool ReadClock(Input& in, char point, bool withHours, Clock& clock)
{
    char c;
    if (withHours) {
        if (!in.Unsigned(kU32Max, clock.hours) || clock.hours > 23)
            return false;
        if (!in.Char(c) || c != ':')
            return false;
    }
    if (!in.Unsigned(kU32Max, clock.minutes) || clock.minutes > 59)
        return false;
    if (!in.Char(c) || c != ':')
        return false;
    std::uint64_t nano9;
    if (!in.Seconds(point, clock.seconds, clock.micro, nano9) || clock.seconds >= 60)
        return false;
    return true;
}

// A number in the stream's own decimal point; a stream already failed, or text that holds no
// number, leaves the read failed.
bool ReadReal(Input& in, std::istream& is, double& value, bool& overflow)
{
    if (!in.Ok())
        return false;
    // Overflow is no failure at this level: the value is then an infinity, and each operator
    // decides what its type makes of it.
    if (!in.Double(DecimalPoint(is), value, overflow))
        return in.Fail();
    return true;
}

} // namespace

// ---- output operations ----

std::ostream& operator<<(std::ostream& os, const QBBoolean& v) { return os << IntegerText(unsigned{v.m_value}); }

// Written as a character, not as the number it holds.
std::ostream& operator<<(std::ostream& os, const QBChar& v) { return os << static_cast<char>(v.m_value); }

std::ostream& operator<<(std::ostream& os, const QBShort& v) { return os << IntegerText(v.m_value); }

std::ostream& operator<<(std::ostream& os, const QBUnsignedShort& v) { return os << IntegerText(v.m_value); }

std::ostream& operator<<(std::ostream& os, const QBInt& v) { return os << IntegerText(v.m_value); }

std::ostream& operator<<(std::ostream& os, const QBUnsignedInt& v) { return os << IntegerText(v.m_value); }

std::ostream& operator<<(std::ostream& os, const QBFloat& v)
{
    // These settings do not shape the text, which is complete before it is inserted; they are only
    // left behind on the stream.
    os.setf(std::ios::scientific, std::ios::floatfield);
    os.precision(7);
    return os << ScientificText(static_cast<double>(v.m_value), 7, DecimalPoint(os));
}

std::ostream& operator<<(std::ostream& os, const QBDouble& v)
{
    os.setf(std::ios::scientific, std::ios::floatfield);
    os.precision(15);
    return os << ScientificText(v.m_value, 15, DecimalPoint(os));
}

// The value counts 1/65536ths, so 98304 is written as 1.5000000000000000. Sixteen fraction digits
// show any multiple of 2^-16 exactly.
std::ostream& operator<<(std::ostream& os, const QBFixed& v)
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(16);
    return os << FixedText(std::ldexp(static_cast<double>(v.m_value), -16), 16, DecimalPoint(os));
}

std::ostream& operator<<(std::ostream& os, const QBLongFixed& v)
{
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(16);
    // The fraction counts upward from the integer part, also below zero: -1.25 is held as -2 and
    // 3221225472, which is 0.75 * 2^32.
    double d = static_cast<double>(v.m_integer) + std::ldexp(static_cast<double>(v.m_fraction), -32);
    return os << FixedText(d, 16, DecimalPoint(os));
}

std::ostream& operator<<(std::ostream& os, const QBTimer& v)
{
    // The value counts quarter seconds, 240 to a minute and 14400 to an hour: 14893 is written as
    // 1:02:03.25. The seconds never exceed 59.75, so rounding to two digits cannot produce 60.00.
    std::uint32_t raw = v.m_value;
    std::uint32_t hours = raw / 14400;
    std::uint32_t minutes = raw % 14400 / 240;
    float seconds = static_cast<float>(raw % 240) * 0.25f;
    std::string text = IntegerText(hours);
    text += ':';
    text += Padded(IntegerText(minutes), 2);
    text += ':';
    text += Padded(FixedText(seconds, 2, DecimalPoint(os)), 5);
    os.fill('0');
    os.setf(std::ios::fixed, std::ios::floatfield);
    os.precision(2);
    return os << text;
}

std::ostream& operator<<(std::ostream& os, const QBString& v)
{
    return os << static_cast<const std::string&>(v.m_value);
}

std::ostream& operator<<(std::ostream& os, const QBBmTime& v)
{
    // The count is taken as unsigned everywhere, so times after 2038 are written as dates too and
    // a threshold above 24855 days cannot overflow.
    std::int64_t threshold = static_cast<std::int64_t>(GetTypeSettings().GetMaxTimeSpanDays()) * 86400;
    std::int64_t s = v.m_seconds;
    std::uint32_t u = v.m_microseconds;
    std::string text;
    // A span of exactly the threshold is still written as a span; one microsecond more makes it a
    // date.
    if (s > threshold || (s == threshold && u != 0)) {
        text = afx::CDateTime::FromSeconds(s).Format("%d-%b-%Y %H:%M:%S");
        // The milliseconds follow a full stop whatever the locale, and they are cut off, not
        // rounded: 999999 microseconds give 999 and never carry into the seconds.
        text += '.';
        text += Padded(IntegerText(u / 1000), 3);
    } else {
        std::uint32_t secs = v.m_seconds;
        std::uint32_t days = secs / 86400;
        // Days appear only when there are some: 93784 seconds become 1.02:03:04.000, and 7384
        // seconds become 02:03:04.000. The reader tells the two forms apart by the character after
        // the first number.
        if (days > 0) {
            text += IntegerText(days);
            text += '.';
        }
        text += Padded(IntegerText(secs % 86400 / 3600), 2);
        text += ':';
        text += Padded(IntegerText(secs % 3600 / 60), 2);
        text += ':';
        text += Padded(IntegerText(secs % 60), 2);
        text += '.';
        text += Padded(IntegerText(u / 1000), 3);
    }
    os.fill('0');
    return os << text;
}

// ---- input operations ----

std::istream& operator>>(std::istream& is, QBBoolean& v)
{
    std::int32_t n;
    // Accepts the full 32-bit range and keeps the low byte, so -1 is stored as 255.
    if (ReadSigned(is, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), n))
        v.m_value = static_cast<std::uint8_t>(static_cast<std::uint32_t>(n) & 0xFF);
    return is;
}

std::istream& operator>>(std::istream& is, QBChar& v)
{
    Input in(is);
    char c;
    if (in.Ok()) {
        // White space is skipped first, so a blank cannot be read as the value.
        if (in.Char(c))
            v.m_value = static_cast<std::uint8_t>(c);
        else
            in.Fail();
    }
    return is;
}

std::istream& operator>>(std::istream& is, QBShort& v)
{
    std::int16_t n;
    if (ReadSigned(is, -32768, 32767, n))
        v.m_value = n;
    return is;
}

std::istream& operator>>(std::istream& is, QBUnsignedShort& v)
{
    std::uint16_t n;
    if (ReadUnsignedModulo(is, n))
        v.m_value = n;
    return is;
}

std::istream& operator>>(std::istream& is, QBInt& v)
{
    std::int32_t n;
    if (ReadSigned(is, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), n))
        v.m_value = n;
    return is;
}

std::istream& operator>>(std::istream& is, QBUnsignedInt& v)
{
    std::uint32_t n;
    if (ReadUnsignedModulo(is, n))
        v.m_value = n;
    return is;
}

std::istream& operator>>(std::istream& is, QBFloat& v)
{
    Input in(is);
    double d;
    bool overflow;
    if (!ReadReal(in, is, d, overflow))
        return is;
    // Rounds to the nearest single; at or past half a unit above the largest single it is infinite.
    constexpr double kHalfUlpAboveMax = 0x1.ffffffp127;
    // Casting a double this large to float would be undefined, so infinity is assigned directly.
    // Overflow from ReadReal arrives here as an infinity too, which is why "1e400" reads as
    // infinity without failing.
    if (std::fabs(d) >= kHalfUlpAboveMax)
        v.m_value = std::signbit(d) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    else
        v.m_value = static_cast<float>(d);
    return is;
}

std::istream& operator>>(std::istream& is, QBDouble& v)
{
    Input in(is);
    double d;
    bool overflow;
    if (!ReadReal(in, is, d, overflow))
        return is;
    // Unlike the single type, a number too large for a double fails; one too small has become zero
    // and is accepted.
    if (overflow) {
        in.Fail();
        return is;
    }
    v.m_value = d;
    return is;
}

std::istream& operator>>(std::istream& is, QBFixed& v)
{
    Input in(is);
    double d;
    bool overflow;
    if (!ReadReal(in, is, d, overflow))
        return is;
    // Cuts toward zero: "1.5" gives 98304 and "-0.00001" gives 0. "32768" gives 2147483648, one
    // too many, while "-32768" just fits.
    double scaled = std::trunc(d * 65536.0);
    // Outside the 16.16 range the read fails rather than wrapping.
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) {
        in.Fail();
        return is;
    }
    v.m_value = static_cast<std::int32_t>(scaled);
    return is;
}

std::istream& operator>>(std::istream& is, QBLongFixed& v)
{
    Input in(is);
    double d;
    bool overflow;
    if (!ReadReal(in, is, d, overflow))
        return is;
    // Rounding down keeps the fraction non-negative: "-1.25" splits into -2 and 0.75. An
    // overflowed number is infinite and fails the range check that follows.
    double integer = std::floor(d);
    if (!(integer >= -2147483648.0 && integer <= 2147483647.0)) {
        in.Fail();
        return is;
    }
    double fraction = std::trunc((d - integer) * 4294967296.0);
    std::int64_t ip = static_cast<std::int64_t>(integer);
    // For "-1e-20" the integer part is -1 and the difference rounds to exactly 1, so the scaled
    // fraction would not fit 32 bits; it becomes 0 with no fraction.
    if (fraction >= 4294967296.0) { // a tiny negative number whose difference rounded up to 1
        ++ip;
        fraction = 0;
        if (ip > std::numeric_limits<std::int32_t>::max()) {
            in.Fail();
            return is;
        }
    }
    v.m_integer = static_cast<std::int32_t>(ip);
    v.m_fraction = static_cast<std::uint32_t>(fraction);
    return is;
}

std::istream& operator>>(std::istream& is, QBTimer& v)
{
    is.setf(std::ios::dec, std::ios::basefield);
    Input in(is);
    if (!in.Ok())
        return is;
    std::uint64_t hours, minutes, whole, nano9;
    std::uint32_t micro;
    // The separators are not checked; each must follow its number directly.
    if (!in.Unsigned(kU32Max, hours) || in.Peek() == kEof) {
        in.Fail();
        return is;
    }
    // Takes whatever character follows the hours; the check before it guarantees that there is
    // one.
    in.Take();
    if (!in.Unsigned(kU32Max, minutes) || in.Peek() == kEof) {
        in.Fail();
        return is;
    }
    in.Take();
    if (!in.Seconds(DecimalPoint(is), whole, micro, nano9)) {
        in.Fail();
        return is;
    }
    // Anything that would not fit the 32-bit count fails rather than wrapping.
    std::uint64_t quarters = std::min<std::uint64_t>(whole, kSaturated / 8) * 4 + nano9 * 4 / 1'000'000'000;
    // Minutes and seconds may exceed 59 and simply add up: "0:90:00" gives 21600, the same as
    // "1:30:00". Fractions are cut to whole quarters, so 3.30 seconds count as 13. With hours and
    // minutes at most 32 bits and the seconds capped, the sum stays well inside 64 bits.
    std::uint64_t raw = (hours * 60 + minutes) * 240 + quarters;
    if (raw > kU32Max) {
        in.Fail();
        return is;
    }
    v.m_value = static_cast<std::uint32_t>(raw);
    return is;
}

std::istream& operator>>(std::istream& is, QBString& v)
{
    Input in(is);
    if (!in.Ok())
        return is;
    std::string text;
    // White space is neither skipped nor a stop, so blanks become part of the string. A zero
    // character ends it and stays unread, as does text beyond the limit.
    while (text.size() < kMaxStringInput) {
        int c = in.Peek();
        if (c == kEof || c == 0)
            break;
        text += in.Take();
    }
    v.m_value = std::move(text);
    if (v.m_value.empty())
        in.Fail();
    return is;
}

std::istream& operator>>(std::istream& is, QBBmTime& v)
{
    MonthTable months;
    Input in(is);
    if (!in.Ok())
        return is;
    char point = DecimalPoint(is);
    std::uint64_t n;
    char c;
    // The character after the first number chooses the form: '-' a date whose day was just read,
    // '.' a span with days, ':' a span starting with hours.
    if (!in.Unsigned(kU32Max, n) || !in.Char(c)) {
        in.Fail();
        return is;
    }
    Clock clock;
    std::uint64_t s = 0;
    if (c == '-') {
        in.SkipSpace();
        std::string word;
        for (;;) {
            int p = in.Peek();
            if (p == kEof || in.IsSpace(p))
                break;
            // A character is taken only if some month name still starts with the longer word. In
            // "Jan-2020" the word stops at "Jan", and the dash stays for the check below.
            std::string longer = word + static_cast<char>(p);
            if (!months.IsPrefix(longer))
                break;
            in.Take();
            word = std::move(longer);
        }
        int month = months.Month(word);
        std::uint64_t year;
        char dash;
        // The order of the tests is the order of the text, since each one takes its part from the
        // stream: dash, year, then clock. The day is only held to 31 here; whether the date exists
        // is left to IsValid.
        if (month == 0 || !in.Char(dash) || dash != '-' || !in.Unsigned(99999, year) ||
            !ReadClock(in, point, true, clock) || n > 31) {
            in.Fail();
            return is;
        }
        afx::CDateTime t(static_cast<int>(year), month, static_cast<int>(n), static_cast<int>(clock.hours),
                         static_cast<int>(clock.minutes), static_cast<int>(clock.seconds));
        // A date the 32-bit count cannot hold (before 1970 or after early 2106) fails.
        if (!t.IsValid() || t.GetSecondsFromEpoch() < 0 ||
            static_cast<std::uint64_t>(t.GetSecondsFromEpoch()) > kU32Max) {
            in.Fail();
            return is;
        }
        s = static_cast<std::uint64_t>(t.GetSecondsFromEpoch());
    } else if (c == '.') {
        if (!ReadClock(in, point, true, clock)) {
            in.Fail();
            return is;
        }
        // The first number can be any 32-bit value, and even that many days fits 64 bits; the
        // check after the branches refuses what the 32-bit count cannot hold. "1.02:03:04.5" gives
        // 93784 seconds and 500000 microseconds.
        s = n * 86400 + clock.hours * 3600 + clock.minutes * 60 + clock.seconds;
    } else if (c == ':') {
        if (!ReadClock(in, point, false, clock)) {
            in.Fail();
            return is;
        }
        // Hours are not limited to 23 in this form: "30:15:00" gives 108900 seconds.
        s = n * 3600 + clock.minutes * 60 + clock.seconds;
    } else {
        in.Fail();
        return is;
    }
    if (s > kU32Max) {
        in.Fail();
        return is;
    }
    // Both fields are set together after the last check, so seconds and microseconds never come
    // from different reads.
    v.m_seconds = static_cast<std::uint32_t>(s);
    v.m_microseconds = clock.micro;
    return is;
}
