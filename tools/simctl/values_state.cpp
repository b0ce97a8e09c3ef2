/*
 * Builds the simulated value list from a text description and converts values between text and
 * their big-endian wire form. LoadValues reads the file and passes it to ParseValues, which splits
 * each line into fields, turns the type name into a code, and has ParseWireValue encode limits and
 * initial value. Values are kept as wire bytes from then on, so replies can copy them unchanged;
 * WireLength and CompareWire work on those same bytes to check a written value. The type code
 * selects the format throughout, so a new type needs its case in Width, TypeCodeOf and
 * ParseWireValue, and in CompareWire if its bytes do not compare in order.
 */
#include "tools/simctl/values_state.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace simctl {

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBig(Bytes& out, std::uint64_t v, int width)
{
    // Most significant byte first: 0x1234 with width 2 gives 12 34. Bits above the width are cut
    // off, which leaves a negative number in two's complement of that width.
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint64_t GetBig(const Bytes& b, std::size_t at, int width)
{
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v = (v << 8) | b[at + i];
    return v;
}

template <class N>
bool ParseNumber(const std::string& s, N& out)
{
    // The whole text must be consumed, so "12x", "12 " and an empty text all fail, as does a minus
    // sign when N is unsigned.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool ParseReal(const std::string& s, double& out)
{
    // For an empty text strtod would stop at its start, which is also its end, and the test below
    // would accept it as 0.
    if (s.empty())
        return false;
    char* end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

int Width(std::uint8_t type)
{
    switch (type) {
    case 0x01:
    case 0x02: return 1;
    case 0x03:
    case 0x83: return 2;
    case 0x04:
    case 0x84:
    case 0x10:
    case 0x11:
    case 0x20:
    case 0x30:
    case 0x42: return 4;
    case 0x21:
    case 0x31:
    case 0x40: return 8;
    // Zero means no fixed width: strings, whose length depends on their NUL, and unknown types.
    default: return 0;
    }
}

// Splits a line into fields; a field in double quotes may hold blanks.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size() || line[i] == '#')
            break;
        std::string field;
        if (line[i] == '"') {
            std::size_t close = line.find('"', i + 1);
            // A quote that is never closed takes the rest of the line, including any '#'.
            if (close == std::string::npos)
                close = line.size();
            field = line.substr(i + 1, close - i - 1);
            i = close + 1;
            // The opening quote stays as a mark and Unquote strips it later. An empty quoted text
            // is thus still a field, and a value named "repeat" in quotes is not taken for the
            // keyword.
            out.push_back("\"" + field);
            continue;
        }
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            field.push_back(line[i++]);
        out.push_back(field);
    }
    return out;
}

std::string Unquote(const std::string& f) { return !f.empty() && f[0] == '"' ? f.substr(1) : f; }

std::optional<std::uint8_t> AccessOf(const std::string& s)
{
    if (s == "monitor" || s == "1")
        return 1;
    if (s == "tunable" || s == "2")
        return 2;
    if (s == "configure" || s == "3")
        return 3;
    return std::nullopt;
}

const std::map<std::string, std::uint8_t>& IdentityCodes()
{
    static const std::map<std::string, std::uint8_t> codes = {
        {"protocol", 0x50},    {"system", 0x51},        {"control", 0x52},
        {"application", 0x54}, {"configuration", 0x55}, {"product", 0x57},
    };
    return codes;
}

} // namespace

// The map holds indexes, not pointers, so it stays right while the symbol vector grows. The
// returned pointer itself is good only until symbols are added.
SimSymbol* ValuesState::Find(std::uint32_t handle)
{
    auto it = byHandle.find(handle);
    return it == byHandle.end() ? nullptr : &symbols[it->second];
}

std::optional<std::uint8_t> TypeCodeOf(const std::string& name)
{
    static const std::map<std::string, std::uint8_t> codes = {
        {"bool", 0x01},  {"char", 0x02},      {"short", 0x03},   {"ushort", 0x83}, {"int", 0x04},
        {"uint", 0x84},  {"handle", 0x10},    {"address", 0x11}, {"float", 0x20},  {"double", 0x21},
        {"fixed", 0x30}, {"longfixed", 0x31}, {"time", 0x40},    {"timer", 0x42},  {"string", 0x50},
    };
    auto it = codes.find(name);
    return it == codes.end() ? std::nullopt : std::optional(it->second);
}

// Returns the wire bytes of a text, or nothing if the text does not parse completely or does not
// fit the type.
std::optional<Bytes> ParseWireValue(std::uint8_t type, const std::string& text)
{
    Bytes out;
    switch (type) {
    case 0x01:
    case 0x02: {
        unsigned v = 0;
        if (!ParseNumber(text, v) || v > 0xFF)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(v));
        return out;
    }
    case 0x03:
    case 0x04:
    case 0x30: {
        double d = 0;
        std::int64_t v = 0;
        if (type == 0x30) {
            if (!ParseReal(text, d))
                return std::nullopt;
            // Sixteen fraction bits: 1.5 becomes 1.5 * 65536 = 98304, sent as 00 01 80 00.
            v = static_cast<std::int64_t>(std::llround(d * 65536.0));
        } else if (!ParseNumber(text, v)) {
            return std::nullopt;
        }
        const int width = Width(type);
        // For a width of 2 this gives -32768 to 32767. Computing in 64 bits lets an oversized
        // number be seen and refused before PutBig would cut it.
        const std::int64_t lo = -(std::int64_t{1} << (8 * width - 1));
        const std::int64_t hi = (std::int64_t{1} << (8 * width - 1)) - 1;
        if (v < lo || v > hi)
            return std::nullopt;
        PutBig(out, static_cast<std::uint64_t>(v), width);
        return out;
    }
    case 0x83:
    case 0x84:
    case 0x10:
    case 0x11:
    case 0x42: {
        std::uint64_t v = 0;
        const int width = Width(type);
        // The shift leaves the largest value of the width: for 2 bytes, 64 - 16 = 48 bits go and
        // 0xFFFF remains.
        if (!ParseNumber(text, v) || v > (~std::uint64_t{0} >> (64 - 8 * width)))
            return std::nullopt;
        PutBig(out, v, width);
        return out;
    }
    case 0x20:
    case 0x21: {
        double d = 0;
        if (!ParseReal(text, d))
            return std::nullopt;
        if (type == 0x20) {
            float f = static_cast<float>(d);
            std::uint32_t bits;
            std::memcpy(&bits, &f, 4);
            PutBig(out, bits, 4);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &d, 8);
            PutBig(out, bits, 8);
        }
        return out;
    }
    case 0x31: {
        double d = 0;
        // Written as a negated "less than" so that a NaN, for which every comparison is false, is
        // refused as well.
        if (!ParseReal(text, d) || !(std::fabs(d) < 2147483648.0))
            return std::nullopt;
        // Rounding down keeps the fraction positive for negative numbers too: -1.25 is -2 + 0.75,
        // sent as FF FF FF FE C0 00 00 00. CompareWire relies on this to order the two fields as
        // one number.
        const double integer = std::floor(d);
        const auto fraction = static_cast<std::uint32_t>((d - integer) * 4294967296.0);
        PutBig(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(integer)), 4);
        PutBig(out, fraction, 4);
        return out;
    }
    case 0x40: {
        // seconds, optionally ".microseconds" (six digits at most)
        const std::size_t dot = text.find('.');
        // The digits after the dot are a count of microseconds, not a decimal fraction: "3.5"
        // means 3 seconds and 5 microseconds. A dot with nothing after it is refused.
        std::uint32_t seconds = 0, micro = 0;
        if (!ParseNumber(text.substr(0, dot), seconds))
            return std::nullopt;
        if (dot != std::string::npos &&
            (text.size() - dot - 1 > 6 || !ParseNumber(text.substr(dot + 1), micro) || micro > 999999))
            return std::nullopt;
        PutBig(out, seconds, 4);
        PutBig(out, micro, 4);
        return out;
    }
    case 0x50: {
        std::string s = Unquote(text);
        // A NUL inside the text would end the string early on the wire, and the bytes after it
        // would be read as the next field.
        if (s.find('\0') != std::string::npos)
            return std::nullopt;
        out.assign(s.begin(), s.end());
        out.push_back(0);
        return out;
    }
    default: return std::nullopt;
    }
}

// Tells how many bytes the value at the front of the data takes, with a string's NUL counted: 'a'
// 'b' 0 gives 3. Bytes beyond that are no error here; a caller that wants an exact fit compares
// the result with its size.
std::optional<std::size_t> WireLength(std::uint8_t type, const std::uint8_t* data, std::size_t size)
{
    if (type == 0x50) {
        const void* nul = std::memchr(data, 0, size);
        if (!nul)
            return std::nullopt;
        return static_cast<const std::uint8_t*>(nul) - data + 1;
    }
    const int width = Width(type);
    if (width == 0 || size < std::size_t(width))
        return std::nullopt;
    return width;
}

// Gives -1, 0 or 1 for a below, equal to or above b. Both must already be complete values of this
// type, as the lengths are not checked; nothing is returned when a NaN leaves them without an
// order.
std::optional<int> CompareWire(std::uint8_t type, const Bytes& a, const Bytes& b)
{
    auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (type) {
    case 0x20:
    case 0x21: {
        double x, y;
        if (type == 0x20) {
            std::uint32_t bx = std::uint32_t(GetBig(a, 0, 4)), by = std::uint32_t(GetBig(b, 0, 4));
            float fx, fy;
            std::memcpy(&fx, &bx, 4);
            std::memcpy(&fy, &by, 4);
            x = fx;
            y = fy;
        } else {
            std::uint64_t bx = GetBig(a, 0, 8), by = GetBig(b, 0, 8);
            std::memcpy(&x, &bx, 8);
            std::memcpy(&y, &by, 8);
        }
        if (std::isnan(x) || std::isnan(y))
            return std::nullopt;
        return sign(x, y);
    }
    case 0x03:
    case 0x04:
    case 0x30:
    case 0x31: {
        // Signed first field: flip its sign bit and the bytes compare in order.
        Bytes x = a, y = b;
        // As two-byte numbers, -1 is FF FF and 1 is 00 01, which compares the wrong way round;
        // flipped they are 7F FF and 80 01, and -1 comes first.
        x[0] ^= 0x80;
        y[0] ^= 0x80;
        return sign(std::memcmp(x.data(), y.data(), x.size()), 0);
    }
    case 0x50: {
        // The closing NUL is left out of the comparison, so both strings must have one; an empty
        // vector would break the iterator arithmetic.
        const std::string x(a.begin(), a.end() - 1), y(b.begin(), b.end() - 1);
        return sign(x.compare(y), 0);
    }
    default: // unsigned, big-endian: the bytes compare in order
        return sign(std::memcmp(a.data(), b.data(), a.size()), 0);
    }
}

// Reads one definition per line and stops at the first bad one, with its line number in the error.
// Nothing of the partly built state is returned then.
std::optional<ValuesState> ParseValues(const std::string& text, std::string* error)
{
    ValuesState state;
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) -> std::optional<ValuesState> {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the text as an editor shows it.
        ++lineNo;
        std::vector<std::string> f = Fields(line);
        if (f.empty())
            continue;
        if (f[0] == "identity") {
            if (f.size() != 3 || !IdentityCodes().count(f[1]))
                return fail("expected: identity protocol|system|control|application|configuration|product TEXT");
            state.identity[IdentityCodes().at(f[1])] = Unquote(f[2]);
            continue;
        }
        std::uint32_t repeat = 1;
        bool numbered = false;
        if (f[0] == "repeat") {
            if (f.size() < 2 || !ParseNumber(f[1], repeat) || repeat > 100000)
                return fail("expected: repeat N name type access minimum maximum initial");
            // Once the keyword and count are removed, a repeated line has the same six fields as a
            // plain one and takes the same path.
            f.erase(f.begin(), f.begin() + 2);
            numbered = true;
        }
        if (f.size() != 6)
            return fail("expected: name type access minimum maximum initial");
        auto type = TypeCodeOf(f[1]);
        if (!type)
            return fail("unknown type \"" + f[1] + "\"");
        auto access = AccessOf(f[2]);
        if (!access)
            return fail("access must be monitor, tunable or configure");
        // The same condition decides in the symbol table records whether limits are sent, so both
        // places must change together.
        const bool limits = *access != 1 && *type != 0x01;
        SimSymbol symbol;
        symbol.access = *access;
        symbol.type = *type;
        if (limits) {
            auto minimum = ParseWireValue(*type, f[3]);
            auto maximum = ParseWireValue(*type, f[4]);
            if (!minimum || !maximum)
                return fail("limits do not read as " + f[1]);
            // Equal limits are allowed and pin the value. A NaN as limit has no order and is
            // refused with the same message.
            auto order = CompareWire(*type, *minimum, *maximum);
            if (!order || *order > 0)
                return fail("minimum above maximum");
            symbol.minimum = *minimum;
            symbol.maximum = *maximum;
        } else if (f[3] != "-" || f[4] != "-") {
            return fail("monitor and boolean values take '-' for their limits");
        }
        auto initial = ParseWireValue(*type, f[5]);
        if (!initial)
            return fail("initial value does not read as " + f[1]);
        symbol.value = *initial;
        // The fields are parsed once and copied for each repetition; "repeat 3 Axis{n} ..." adds
        // Axis0, Axis1 and Axis2. Only the first {n} in a name is replaced, and without one all
        // copies share the name but not the handle.
        for (std::uint32_t n = 0; n < repeat; ++n) {
            SimSymbol s = symbol;
            s.name = Unquote(f[0]);
            if (numbered)
                if (auto at = s.name.find("{n}"); at != std::string::npos)
                    s.name.replace(at, 3, std::to_string(n));
            // Handles follow the position in the list: the first value gets 0x1000, the third
            // 0x1002. Inserting a line therefore shifts the handles of all values after it.
            s.handle = 0x1000 + static_cast<std::uint32_t>(state.symbols.size());
            // The limit of 65535 values keeps the count and every index within the 16-bit fields
            // of the symbol table replies.
            if (s.name.empty() || state.symbols.size() >= 0xFFFF)
                return fail("too many values, or an empty name");
            state.byHandle[s.handle] = state.symbols.size();
            state.symbols.push_back(std::move(s));
        }
    }
    return state;
}

std::optional<ValuesState> LoadValues(const std::string& path, std::string* error)
{
    std::ifstream file(path);
    if (!file) {
        if (error)
            *error = "cannot read " + path;
        return std::nullopt;
    }
    std::stringstream text;
    text << file.rdbuf();
    auto state = ParseValues(text.str(), error);
    if (!state && error)
        *error = path + ": " + *error;
    return state;
}

} // namespace simctl
