#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace simctl {

// Scripted replies: a data request whose bytes start with a given prefix gets a given reply. The
// longest matching prefix wins; a request no entry matches goes to the request handlers.
//
// Text form, one entry a line, bytes in hex (spaces optional), '#' starts a comment:
//     12 = 00 03          # get run status: result 0, status 3
//     23 00000007 = 00 2A
class Script {
public:
    struct Entry {
        std::vector<std::uint8_t> prefix;
        std::vector<std::uint8_t> reply;
    };

    // Adds one "REQUEST = REPLY" entry; false (with *error) when it is malformed.
    bool AddLine(std::string_view line, std::string* error = nullptr);
    // Reads a whole script; false with "file:line: why" in *error.
    bool Load(const std::string& path, std::string* error);
    const std::vector<std::uint8_t>* Find(std::span<const std::uint8_t> request) const;
    bool Empty() const { return m_entries.empty(); }

private:
    std::vector<Entry> m_entries;
};

// "0A 1b" or "0a1B" → bytes; none when a character is not hex or the digits are odd.
std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text);

} // namespace simctl
