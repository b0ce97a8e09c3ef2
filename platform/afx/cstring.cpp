/*
 * Formats in two passes, one to measure the text and one to write it.
 */
#include "platform/afx/cstring.h"

#include <cstdarg>
#include <cstdio>

namespace afx {

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n < 0) {
        va_end(again);
        clear();
        return;
    }
    // The extra byte takes vsnprintf's terminator and is cut off again below.
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, again);
    va_end(again);
    out.resize(static_cast<std::size_t>(n));
    assign(std::move(out));
}

} // namespace afx
