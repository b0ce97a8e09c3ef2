#pragma once

// Reads one execute command: the name up to "(" (at most 29 characters), then the arguments one
// at a time, each ended by ")", "," or ";" (interchangeable) or by the end of the text. Numbers are
// plain decimal in the classic locale, whatever the user's settings.
//
// Failures: a reader called with `required` raises afx::CUserException on a syntax error; an
// optional one swallows it (an absent or unreadable optional integer is 0). A name of 30 or more
// characters fails every later argument. Made on the stack for one command.

#include "server/model/types/datatypes.h"

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class DdeCommandParser {
public:
    static constexpr std::size_t kMaxName = 29;

    explicit DdeCommandParser(std::string_view command);

    const std::string& ParseFunctionName();
    void ParseIntArg(std::int32_t& out, bool required);
    void ParseAddressArg(QBAddress& out, bool required);
    // Appends each number's low byte.
    void ParseByteListArg(std::vector<std::uint8_t>& bytes, bool required);
    void ExpectArgSeparator();

private:
    void ReadInt(std::int32_t& out);

    std::istringstream m_stream;
    std::string m_name;
};
