// The execute command grammar: names, separators, the three argument readers and their errors.

#include "platform/afx/exception.h"
#include "server/dde/ddecommandparser.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A text and the required reads that must refuse it.
struct Case {
    const char* text;
    const char* name;
    std::function<void(DdeCommandParser&)> read;
};


// Reads an integer that may be absent. A missing or unreadable number must give 0 without
// throwing, so the tests also use this to check that nothing is left to read.
std::int32_t OptionalInt(DdeCommandParser& p)
{
    // No row expects -7, so a reader that returned without writing v would show up instead of
    // passing as the default 0.
    std::int32_t v = -7;
    EXPECT_NO_THROW(p.ParseIntArg(v, false));
    return v;
}

TEST(DdeCommandParser, NamesAndOptionalIntegers)
{
    struct Row {
        const char* text;
        const char* name;
        std::int32_t value;
    };
    // The end of the text closes a number just as a parenthesis does, so "Reset(1" gives 1. The
    // name runs up to the opening parenthesis or the end of the text, and blanks and square
    // brackets stay part of it.
    const Row rows[] = {
        {"Reset", "Reset", 0},
        {"Reset(1)", "Reset", 1},
        {"Reset(1", "Reset", 1},
        {"Reset(", "Reset", 0},
        {"Reset( -12 )", "Reset", -12},
        {"Reset(x)", "Reset", 0},
        {"Reset(4294967296)", "Reset", 0}, // beyond 32 bits counts as unreadable
        {"Reset(1 2)", "Reset", 0},        // no separator after the number
        {" Reset(1)", " Reset", 1},
        {"[Reset](1)", "[Reset]", 1},
        {"", "", 0},
    };
    for (const Row& r : rows) {
        DdeCommandParser p(r.text);
        EXPECT_EQ(p.ParseFunctionName(), r.name) << r.text;
        EXPECT_EQ(OptionalInt(p), r.value) << r.text;
    }
}

TEST(DdeCommandParser, NamesAreCutAt29CharactersAndALongerNameFailsItsArguments)
{
    const std::string n29(29, 'a');
    DdeCommandParser whole(n29 + "(5)");
    EXPECT_EQ(whole.ParseFunctionName(), n29);
    std::int32_t v = 0;
    whole.ParseIntArg(v, true);
    EXPECT_EQ(v, 5);

    // The thirtieth character is not swallowed with the name. The next read meets "b(5)" where it
    // expects an argument, so a required read throws and an optional one gives 0.
    DdeCommandParser cut(n29 + "b(5)");
    EXPECT_EQ(cut.ParseFunctionName(), n29);
    EXPECT_THROW(cut.ParseIntArg(v, true), afx::CUserException);
    EXPECT_EQ(OptionalInt(cut), 0);
}

TEST(DdeCommandParser, AddressesWithEitherSeparator)
{
    // In the last text the closing parenthesis acts as the separator, so the digits after it are
    // read as the second address.
    for (const char* text : {"B(1024;2047)", "B(1024,2047)", "B( 1024 ; 2047 )", "B(1024)2047"}) {
        DdeCommandParser p(text);
        p.ParseFunctionName();
        QBAddress a;
        QBAddress b;
        p.ParseAddressArg(a, true);
        p.ParseAddressArg(b, true);
        EXPECT_EQ(a.m_value, 1024u) << text;
        EXPECT_EQ(b.m_value, 2047u) << text;
        EXPECT_EQ(OptionalInt(p), 0) << text;
    }
}

TEST(DdeCommandParser, RequiredArgumentsRaiseTheUserException)
{
    const Case cases[] = {
        {"B(1024)", "missing second address",
         [](DdeCommandParser& p) {
             QBAddress a;
             p.ParseAddressArg(a, true);
             p.ParseAddressArg(a, true);
         }},
        {"B(4294967296;1)", "address beyond 32 bits",
         [](DdeCommandParser& p) {
             // 4294967296 is 2 to the 32nd, one more than an unsigned 32-bit address can hold.
             QBAddress a;
             p.ParseAddressArg(a, true);
         }},
        {"B(12 x)", "wrong separator",
         [](DdeCommandParser& p) {
             QBAddress a;
             p.ParseAddressArg(a, true);
         }},
        {"B(12 ", "blank and end instead of a separator",
         [](DdeCommandParser& p) {
             QBAddress a;
             p.ParseAddressArg(a, true);
         }},
        {"W(4096;1 2 3 )", "blank before the separator after a byte list",
         [](DdeCommandParser& p) {
             QBAddress a;
             Bytes b;
             p.ParseAddressArg(a, true);
             p.ParseByteListArg(b, true);
         }},
        {"W(4096;)", "empty byte list",
         [](DdeCommandParser& p) {
             QBAddress a;
             Bytes b;
             p.ParseAddressArg(a, true);
             p.ParseByteListArg(b, true);
         }},
        {"W(4096;1 99999999999)", "byte beyond 32 bits",
         [](DdeCommandParser& p) {
             QBAddress a;
             Bytes b;
             p.ParseAddressArg(a, true);
             p.ParseByteListArg(b, true);
         }},
        {"W(4096", "missing byte list",
         [](DdeCommandParser& p) {
             QBAddress a;
             Bytes b;
             p.ParseAddressArg(a, true);
             p.ParseByteListArg(b, true);
         }},
    };
    for (const Case& c : cases) {
        DdeCommandParser p(c.text);
        p.ParseFunctionName();
        EXPECT_THROW(c.read(p), afx::CUserException) << c.name;
    }
}

TEST(DdeCommandParser, ByteListsKeepLowBytesAndEndAtASeparator)
{
    struct Row {
        const char* text;
        Bytes bytes;
        std::int32_t next;
    };
    // Numbers are cut to their low byte: -1 becomes 0xFF and 256 becomes 0x00. A comma or
    // semicolon ends the list and leaves the rest for the next reader, so "1,2" gives one byte and
    // then the integer 2.
    const Row rows[] = {
        {"W(1 2 3)", {1, 2, 3}, 0}, {"W(1\t2  3)", {1, 2, 3}, 0}, {"W(255 -1 256)", {0xFF, 0xFF, 0x00}, 0},
        {"W(1,2)", {1}, 2},         {"W(7;1)", {7}, 1},           {"W(9", {9}, 0},
    };
    for (const Row& r : rows) {
        DdeCommandParser p(r.text);
        p.ParseFunctionName();
        Bytes b{0xAA};
        p.ParseByteListArg(b, true);
        Bytes expected{0xAA};
        expected.insert(expected.end(), r.bytes.begin(), r.bytes.end());
        EXPECT_EQ(b, expected) << r.text << ": appended to what was there";
        EXPECT_EQ(OptionalInt(p), r.next) << r.text;
    }
}

TEST(DdeCommandParser, NumbersIgnoreTheUserLocale)
{
    // Installing the classic locale first is a way to get hold of the previous global one before
    // the named locale is built, since that constructor throws when the system lacks the locale.
    std::locale previous = std::locale::global(std::locale::classic());
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::exception&) {
        // The skip leaves the function, so without this the rest of the process would go on with
        // the classic locale.
        std::locale::global(previous);
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    DdeCommandParser p("B(1024;2047)");
    p.ParseFunctionName();
    QBAddress a;
    p.ParseAddressArg(a, true);
    EXPECT_EQ(a.m_value, 1024u);
    // The global locale is shared by the whole process, so later tests depend on it being put
    // back.
    std::locale::global(previous);
}

} // namespace
