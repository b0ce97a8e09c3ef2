#pragma once

// The DDE client library's exception and the texts of the DDE management library's error codes.

#include "platform/ddeml/ddeml.h"
#include "platform/win/dde.h"
#include "platform/vcl/exception.h"

#include <string>

namespace client {

class EDdeError : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// The text of a DDEML error code; "Error code not in list of error values." for any other code.
std::string DdeErrorText(ddeml::UINT code);

// The kind of a transaction type as error reports name it, whatever flag bits it carries
// ("Start Advise", "Request", "Execute", "Poke", "Stop Advise"; anything else "?").
std::string DdeTransactionKind(ddeml::UINT type);

} // namespace client
