#pragma once

// The settings and data files of the telephony layer: "[section]" headers and "key=value" lines;
// blank lines and lines starting with ';' or '#' are comments. Keys and values are trimmed.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tapi {

struct IniSection {
    std::string name;
    int line = 0; // line number of the header, for error texts
    std::vector<std::pair<std::string, std::string>> entries;

    const std::string* Find(const std::string& key) const;
};

struct IniFile {
    std::vector<IniSection> sections;
};

// Parses the text; nullopt with *error set (line number and reason) on a malformed line.
std::optional<IniFile> ParseIni(const std::string& text, std::string* error);

// Reads a whole file; nullopt when it does not exist or cannot be read.
std::optional<std::string> ReadTextFile(const std::string& path);

// Parses a decimal number that must fit the range; nullopt otherwise.
std::optional<unsigned long> ParseNumber(const std::string& text, unsigned long max);

} // namespace tapi
