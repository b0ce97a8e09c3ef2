/*
 * Turns settings text into sections of key and value pairs, and offers the file reading and number
 * parsing that go with it. ParseIni works line by line and gives up at the first malformed one, so
 * a caller gets either the whole file or an error. Sections and entries keep the order of the
 * text.
 */
#include "platform/tapi/inifile.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace tapi {

namespace {

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    // The cast matters: isspace is undefined for negative values, which a plain char above 0x7F
    // may have.
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

} // namespace

const std::string* IniSection::Find(const std::string& key) const
{
    // The result points into entries, so it is good only until that vector changes.
    for (const auto& [k, v] : entries)
        if (k == key)
            return &v;
    return nullptr;
}

std::optional<IniFile> ParseIni(const std::string& text, std::string* error)
{
    IniFile file;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const char* why) -> std::optional<IniFile> {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        std::string line = Trim(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[') {
            // The shortest header accepted is three characters, such as "[x]"; "[]" is refused.
            if (line.back() != ']' || line.size() < 3)
                return fail("bad section header");
            file.sections.push_back({Trim(line.substr(1, line.size() - 2)), lineNo, {}});
            continue;
        }
        // Only the first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected key=value");
        if (file.sections.empty())
            return fail("entry outside a section");
        std::string key = Trim(line.substr(0, eq));
        if (key.empty())
            return fail("empty key");
        // Keys must be unique within one section only. Sections of the same name are kept apart,
        // which lets a file list several [modem] blocks.
        if (file.sections.back().Find(key))
            return fail("key given twice");
        file.sections.back().entries.emplace_back(key, Trim(line.substr(eq + 1)));
    }
    return file;
}

std::optional<std::string> ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream out;
    // An empty file gives an empty string, not nullopt.
    out << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return out.str();
}

std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max)
{
    // The length is checked first, so the sum stays below 10^10, which a 64-bit unsigned long
    // holds. Leading zeros count towards the ten characters.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > max)
        return std::nullopt;
    return v;
}

} // namespace tapi
