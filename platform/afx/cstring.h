#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace afx {

// The framework's string: single-byte characters, no NUL inside when it goes to the archive or the
// wire. A std::string with the few operations the server uses.
class CString : public std::string {
public:
    using std::string::string;
    CString() = default;
    CString(const std::string& s) : std::string(s) {}
    CString(std::string&& s) noexcept : std::string(std::move(s)) {}
    CString(std::string_view s) : std::string(s) {}

    int GetLength() const { return static_cast<int>(size()); }
    bool IsEmpty() const { return empty(); }
    void Empty() { clear(); }
    const char* GetString() const { return c_str(); }

    // printf-style formatting into this string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

} // namespace afx
