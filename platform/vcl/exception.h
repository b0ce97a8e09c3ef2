#pragma once

// The component library's exceptions: a message text each. EAbort is the silent one: the
// application's exception handler shows no box for it.

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that does not convert to the wanted value.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Ends an operation without an error box.
class EAbort : public Exception {
public:
    explicit EAbort(const std::string& message = "Aborted.") : Exception(message) {}
};

// An object handed over where another class was required.
class EInvalidCast : public Exception {
public:
    explicit EInvalidCast(const std::string& message = "Invalid cast.") : Exception(message) {}
};

} // namespace vcl
