#pragma once

#include "platform/vcl/exception.h"

#include <string>

namespace clientrig {

// Runs a command and tells how it ended: "" for success, the exception's text, or "abort".
template <class F>
std::string Outcome(F command)
{
    try {
        command();
        return "";
    } catch (const vcl::EAbort&) {
        return "abort";
    } catch (const vcl::Exception& e) {
        return e.Message();
    }
}

} // namespace clientrig
