#pragma once

#include <cctype>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// "01 a2 ff" for a test's message.
inline std::string Hex(const Bytes& bytes)
{
    std::ostringstream s;
    s << std::hex;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        s << (i ? " " : "") << (bytes[i] < 16 ? "0" : "") << int(bytes[i]);
    return s.str();
}

// The bytes of a hex text written out by hand: "A9 60 07 FF 9C 2E A9"; white space is ignored,
// anything else that is not a pair of hex digits throws std::invalid_argument.
inline Bytes FromHex(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not hex: " + std::string(text));
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10);
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0)
        throw std::invalid_argument("odd number of hex digits: " + std::string(text));
    return out;
}

} // namespace testsupport
