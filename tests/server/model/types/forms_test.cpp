/*
 * Checks that the data types convert to the same bytes and text as fixed reference rows, and that
 * truncated input is refused. Row() turns one value into a FormCase: the expected bytes and text
 * plus closures that do the conversions, so a single parameterised test can treat unrelated types
 * alike. That test writes the value and compares the result, then reads the reference bytes back
 * and compares the value. The plain tests after it cover truncated wire and archive input,
 * comparison order, and copying together with class identity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/afx/archive.h"
#include "server/link/core/bytestream.h"
#include "server/link/core/netexception.h"
#include "server/model/types/datatypes.h"
#include "server/model/types/textforms.h"
#include "server/model/types/wireforms.h"
#include "tests/support/valuebuilders.h"
#include "tests/support/casename.h"

namespace {

using testsupport::Handle;
using testsupport::Make;

using Bytes = std::vector<std::uint8_t>;

// One row per type: its code and the three forms of one value, each checked both ways.
struct FormCase {
    // The class name, optionally followed by a space and a label; the test compares the part
    // before the space with the runtime class name.
    std::string name;
    std::uint8_t code;
    Bytes wire;
    Bytes archive;
    std::string text;
    std::function<std::uint8_t()> typeCode;
    std::function<Bytes()> toWire;
    std::function<bool(const Bytes&)> fromWireMatches;
    std::function<Bytes()> toArchive;
    std::function<bool(const Bytes&)> fromArchiveMatches;
    std::function<std::string()> toText;
    std::function<const afx::CRuntimeClass*()> runtimeClass;
};

// GoogleTest finds this by argument-dependent lookup, so a failing row is shown by its name and
// not as a dump of the object's bytes.
void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// T must be copyable, default constructible, comparable with == and printable with <<. The
// closures capture the value by copy, so a row stays valid after the argument that made it is
// gone.
template <class T>
FormCase Row(std::string name, std::uint8_t code, T value, Bytes wire, Bytes archive, std::string text)
{
    FormCase c{std::move(name), code, std::move(wire), std::move(archive), std::move(text), {}, {}, {}, {}, {}, {}, {}};
    c.typeCode = [value] { return value.GetTypeCode(); };
    c.toWire = [value] {
        ByteStream bs;
        WireAppend(bs, value);
        return Bytes(bs.Bytes().begin(), bs.Bytes().end());
    };
    c.fromWireMatches = [value](const Bytes& bytes) {
        ByteStream bs(bytes);
        T back;
        WireExtract(bs, back);
        // An extraction that takes too few bytes leaves some behind and fails here even when the
        // value matches.
        return back == value && bs.IsEmpty();
    };
    c.toArchive = [value] {
        afx::CMemFile file;
        afx::CArchive ar(&file, afx::CArchive::store);
        // Captured values are const inside these lambdas, and Serialize also loads into its
        // object, so it gets a mutable copy.
        T copy(value);
        copy.Serialize(ar);
        // Close before taking the data, so that bytes the archive may still be buffering have
        // reached the file.
        ar.Close();
        return file.Data();
    };
    c.fromArchiveMatches = [value](const Bytes& bytes) {
        afx::CMemFile file(bytes);
        afx::CArchive ar(&file, afx::CArchive::load);
        T back;
        back.Serialize(ar);
        return back == value;
    };
    c.toText = [value] {
        std::ostringstream os;
        os.imbue(std::locale::classic());
        os << value;
        return os.str();
    };
    c.runtimeClass = [value] { return value.GetRuntimeClass(); };
    return c;
}

class TypeForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(TypeForms, CodeWireArchiveAndText)
{
    const FormCase& c = GetParam();
    EXPECT_EQ(c.typeCode(), c.code);
    EXPECT_EQ(c.toWire(), c.wire);
    EXPECT_TRUE(c.fromWireMatches(c.wire));
    EXPECT_EQ(c.toArchive(), c.archive);
    EXPECT_TRUE(c.fromArchiveMatches(c.archive));
    EXPECT_EQ(c.toText(), c.text);
    // find gives npos for a name without a space, and substr then keeps the whole name; "QBBoolean
    // 0xFF" is cut to "QBBoolean".
    EXPECT_EQ(std::string(c.runtimeClass()->m_lpszClassName), c.name.substr(0, c.name.find(' ')));
    EXPECT_TRUE(c.runtimeClass()->IsDerivedFrom(AFX_RUNTIME_CLASS(QBDataType)));
}

// Multi-byte numbers are high byte first on the wire and low byte first in the archive, and a
// two-part value swaps its halves separately: QBBmTime(93784, 21000) is 00016E58 00005208 on the
// wire and 586E0100 08520000 in the archive. Strings end in a NUL on the wire but start with a
// length byte in the archive. The QBTimer row counts quarter seconds: 25 * 14400 + 3 * 240 + 6 =
// 360726, or 25 hours, 3 minutes and 1.5 seconds.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, TypeForms,
    ::testing::Values(
        Row("QBBoolean", 0x01, QBBoolean(true), {0x01}, {0x01}, "1"),
        Row("QBBoolean 0xFF", 0x01, Make<QBBoolean>(0xFF), {0xFF}, {0xFF}, "255"),
        Row("QBChar", 0x02, Make<QBChar>(0x41), {0x41}, {0x41}, "A"),
        Row("QBShort", 0x03, Make<QBShort>(-2), {0xFF, 0xFE}, {0xFE, 0xFF}, "-2"),
        Row("QBUnsignedShort", 0x83, QBUnsignedShort(0x1234), {0x12, 0x34}, {0x34, 0x12}, "4660"),
        Row("QBInt", 0x04, Make<QBInt>(-123456789), {0xF8, 0xA4, 0x32, 0xEB}, {0xEB, 0x32, 0xA4, 0xF8}, "-123456789"),
        Row("QBUnsignedInt", 0x84, Make<QBUnsignedInt>(0xDEADBEEF), {0xDE, 0xAD, 0xBE, 0xEF}, {0xEF, 0xBE, 0xAD, 0xDE},
            "3735928559"),
        Row("QBHandle", 0x10, Handle(0x01020304), {0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}, "16909060"),
        Row("QBAddress", 0x11, Make<QBAddress>(0x80000000), {0x80, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x80},
            "2147483648"),
        Row("QBFloat", 0x20, Make<QBFloat>(1.0f), {0x3F, 0x80, 0x00, 0x00}, {0x00, 0x00, 0x80, 0x3F}, "1.0000000e+000"),
        Row("QBDouble", 0x21, Make<QBDouble>(-2.0), {0xC0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0xC0},
            "-2.000000000000000e+000"),
        Row("QBFixed", 0x30, Make<QBFixed>(0x00018000), {0x00, 0x01, 0x80, 0x00}, {0x00, 0x80, 0x01, 0x00},
            "1.5000000000000000"),
        Row("QBLongFixed", 0x31, QBLongFixed(-1, 0xC0000000), {0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0x00, 0x00, 0x00},
            {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0xC0}, "-0.2500000000000000"),
        Row("QBTimer", 0x42, Make<QBTimer>(14400 * 25 + 240 * 3 + 6), {0x00, 0x05, 0x81, 0x16},
            {0x16, 0x81, 0x05, 0x00}, "25:03:01.50"),
        Row("QBString", 0x50, QBString("abc"), {'a', 'b', 'c', 0x00}, {0x03, 'a', 'b', 'c'}, "abc"),
        Row("QBString empty", 0x50, QBString(""), {0x00}, {0x00}, ""),
        Row("QBBmTime", 0x40, QBBmTime(93784, 21000), {0x00, 0x01, 0x6E, 0x58, 0x00, 0x00, 0x52, 0x08},
            {0x58, 0x6E, 0x01, 0x00, 0x08, 0x52, 0x00, 0x00}, "1.02:03:04.021")),
    testsupport::CaseName());

// A reply too short for the type throws 37014 and leaves both the value and the stream alone
// (a string without its NUL consumes the rest).
TEST(TypeWireForms, ShortRepliesThrowAndLeaveTheValue)
{
    auto expect37014 = [](auto&& f) {
        try {
            f();
            ADD_FAILURE() << "no exception";
        } catch (const NetException& e) {
            EXPECT_EQ(e.GetMessageId(), 37014u);
        }
    };
    {
        // The type needs eight bytes. Four would fill the whole part, so this catches an
        // extraction that stores or consumes the first half before it finds the second missing.
        ByteStream bs(Bytes{0x01, 0x02, 0x03, 0x04});
        QBLongFixed v(5, 6);
        expect37014([&] { WireExtract(bs, v); });
        EXPECT_EQ(v, QBLongFixed(5, 6));
        EXPECT_EQ(bs.GetSize(), 4u);
    }
    {
        ByteStream bs(Bytes{0x01, 0x02, 0x03, 0x04, 0x05});
        QBBmTime v(7, 8);
        expect37014([&] { WireExtract(bs, v); });
        EXPECT_EQ(v, QBBmTime(7, 8));
        EXPECT_EQ(bs.GetSize(), 5u);
    }
    {
        ByteStream bs(Bytes{0x01});
        QBShort v = Make<QBShort>(9);
        expect37014([&] { WireExtract(bs, v); });
        EXPECT_EQ(v.m_value, 9);
    }
    {
        ByteStream bs(Bytes{'a', 'b'});
        QBString v("old");
        expect37014([&] { WireExtract(bs, v); });
        EXPECT_EQ(v.m_value, "old");
        EXPECT_TRUE(bs.IsEmpty());
    }
}

TEST(TypeArchiveForms, ShortArchiveThrowsEndOfFileAndLeavesTheValue)
{
    // loadKeepsValue is true only when Serialize throws and the value is unchanged; a load that
    // returns normally gives false. The exception type does not matter here; the cause is checked
    // with QBInt at the end.
    struct Case {
        const char* name;
        Bytes bytes;
        std::function<bool(afx::CArchive&)> loadKeepsValue;
    };
    // The inputs stop inside the value: 7 of 8 bytes, 4 of 8, and a string whose length byte
    // promises 5 characters but has 2.
    std::vector<Case> cases = {
        {"long fixed",
         {1, 0, 0, 0, 2, 0, 0},
         [](afx::CArchive& ar) {
             QBLongFixed v(5, 6);
             try {
                 v.Serialize(ar);
             } catch (...) {
                 return v == QBLongFixed(5, 6);
             }
             return false;
         }},
        {"time",
         {1, 0, 0, 0},
         [](afx::CArchive& ar) {
             QBBmTime v(7, 8);
             try {
                 v.Serialize(ar);
             } catch (...) {
                 return v == QBBmTime(7, 8);
             }
             return false;
         }},
        {"string",
         {5, 'a', 'b'},
         [](afx::CArchive& ar) {
             QBString v("old");
             try {
                 v.Serialize(ar);
             } catch (...) {
                 return v.m_value == "old";
             }
             return false;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        afx::CMemFile file(c.bytes);
        afx::CArchive ar(&file, afx::CArchive::load);
        EXPECT_TRUE(c.loadKeepsValue(ar));
    }
    afx::CMemFile file(Bytes{1, 2});
    afx::CArchive ar(&file, afx::CArchive::load);
    QBInt v;
    try {
        v.Serialize(ar);
        FAIL();
    } catch (const afx::CArchiveException& e) {
        EXPECT_EQ(e.m_cause, afx::CArchiveException::endOfFile);
    }
}

TEST(TypeOrder, LongFixedTimeAndUnsignedComparisons)
{
    // -0.75 < -0.5; 0 + anything > -1 + 0xFFFFFFFF.
    EXPECT_TRUE(QBLongFixed(-1, 0x40000000) <= QBLongFixed(-1, 0x80000000));
    // The whole part is compared first, as signed, then the fraction as unsigned. A signed
    // fraction would make 0x80000000 negative and turn this result round.
    EXPECT_FALSE(QBLongFixed(-1, 0x40000000) >= QBLongFixed(-1, 0x80000000));
    EXPECT_TRUE(QBLongFixed(0, 0) >= QBLongFixed(-1, 0xFFFFFFFF));
    EXPECT_FALSE(QBLongFixed(0, 0) <= QBLongFixed(-1, 0xFFFFFFFF));
    EXPECT_TRUE(QBLongFixed(-2, 0xFFFFFFFF) <= QBLongFixed(-1, 0));
    // Seconds are unsigned: 0x80000000 is after 0x7FFFFFFF; then microseconds decide.
    EXPECT_TRUE(QBBmTime(0x80000000, 0) >= QBBmTime(0x7FFFFFFF, 999999));
    EXPECT_FALSE(QBBmTime(0x80000000, 0) <= QBBmTime(0x7FFFFFFF, 999999));
    EXPECT_TRUE(QBBmTime(5, 1) >= QBBmTime(5, 0));
    EXPECT_TRUE(Make<QBUnsignedInt>(0x80000000) >= Make<QBUnsignedInt>(0x7FFFFFFF));
    EXPECT_TRUE(Make<QBInt>(-1) <= Make<QBInt>(0));
    EXPECT_TRUE(Handle(3) >= Handle(2));
    EXPECT_FALSE(kRangeChecked<QBBoolean>);
    EXPECT_TRUE(kRangeChecked<QBString>);
}

TEST(TypeCopies, AssignAndCopyKeepTheValueAndTheClass)
{
    QBString a("text");
    QBString b;
    b.Assign(a);
    // b holds its own text, so a change to a after the assignment must not show in it.
    a.m_value = "changed";
    EXPECT_EQ(b.m_value, "text");
    QBHandle h = Handle(42);
    QBHandle g;
    g.Assign(h);
    EXPECT_EQ(g.m_value, 42u);
    EXPECT_EQ(g.GetTypeCode(), 0x10);
    // QBAddress and QBHandle are separate classes: an address counts as a QBUnsignedInt but not as
    // a handle.
    QBAddress x = Make<QBAddress>(1);
    EXPECT_EQ(x.GetTypeCode(), 0x11);
    EXPECT_TRUE(x.IsKindOf(AFX_RUNTIME_CLASS(QBUnsignedInt)));
    EXPECT_FALSE(x.IsKindOf(AFX_RUNTIME_CLASS(QBHandle)));
    EXPECT_EQ(QBBoolean(false).m_value, 0);
    EXPECT_EQ(QBLongFixed().m_fraction, 0u);
}

} // namespace
