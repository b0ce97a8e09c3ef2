#pragma once

// The command line of qbnet: qbnet [--port N] [--baud RATE] [--timeout S] FILE.
// Parsing only; nothing is opened.

#include <optional>
#include <string>

namespace qbnet {

struct QbnetOptions {
    unsigned port = 1;      // COMn, mapped through QB_COMPORTS like the server's ports
    unsigned baud = 0;      // a rate of the link settings' list; 0 keeps the stored default
    unsigned timeoutS = 60; // for the whole scan and the reading of every control
    std::string output;     // the network definition file to write
};

// The options, or none with *error set (empty for --help, whose text is Usage()).
std::optional<QbnetOptions> ParseQbnetOptions(int argc, const char* const* argv, std::string* error);
const char* Usage();

} // namespace qbnet
