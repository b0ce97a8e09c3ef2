/*
 * Reads scripted replies from text and finds the one for a request. Load passes each line to
 * AddLine, which uses ParseHex on both sides of the equals sign and stores the pair; Find then
 * searches the pairs by prefix.
 */
#include "tools/simctl/script.h"

#include <fstream>

namespace simctl {

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::vector<std::uint8_t>> ParseHex(std::string_view text)
{
    std::vector<std::uint8_t> out;
    // The first digit of a byte still waiting for its second, or -1. Blanks do not clear it, so 0
    // A is the byte 0A.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t')
            continue;
        const int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        if (high < 0) {
            high = d;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return out;
}

bool Script::AddLine(std::string_view line, std::string* error)
{
    if (auto hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    // A line that is blank or holds only a comment succeeds without adding an entry.
    if (line.find_first_not_of(" \t\r") == std::string_view::npos)
        return true;
    const std::size_t eq = line.find('=');
    auto fail = [&](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (eq == std::string_view::npos)
        return fail("expected REQUEST = REPLY");
    auto prefix = ParseHex(line.substr(0, eq));
    auto reply = ParseHex(line.substr(eq + 1));
    if (!prefix || !reply)
        return fail("bytes must be pairs of hex digits");
    // An empty prefix would match every request. An empty reply is accepted.
    if (prefix->empty())
        return fail("the request needs at least its code byte");
    m_entries.push_back({std::move(*prefix), std::move(*reply)});
    return true;
}

bool Script::Load(const std::string& path, std::string* error)
{
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = path + ": cannot be read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string why;
        // Entries added before the bad line stay in the script.
        if (!AddLine(line, &why)) {
            if (error)
                *error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
    }
    return true;
}

const std::vector<std::uint8_t>* Script::Find(std::span<const std::uint8_t> request) const
{
    const Entry* best = nullptr;
    for (const Entry& e : m_entries) {
        // std::equal reads as many request bytes as the prefix has, so a longer prefix must be
        // skipped first.
        if (e.prefix.size() > request.size())
            continue;
        if (!std::equal(e.prefix.begin(), e.prefix.end(), request.begin()))
            continue;
        // Strictly longer, so among equal prefixes the first one added wins.
        if (!best || e.prefix.size() > best->prefix.size())
            best = &e;
    }
    return best ? &best->reply : nullptr;
}

} // namespace simctl
