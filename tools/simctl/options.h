#pragma once

#include "tools/simctl/simulator.h"

#include <optional>
#include <string>

namespace simctl {

struct LineOptions {
    std::string device;         // empty: open a pseudo-terminal
    std::uint32_t baud = 0;     // pace output to this rate (10 bits a byte); 0 = as fast as it goes
    bool verbose = false;       // hex trace of the line on standard error
    bool exitWithStdin = false; // end when standard input reaches its end (the parent went away)
    bool demo = false;
    std::string memoryDump; // --memory-dump: program memory written to this file at exit
};

struct Options {
    SimConfig sim;
    LineOptions line;
};

// Parses the command line (argv[0] is the program). None, with the reason in *error, when it is
// malformed; "--help" gives none with an empty error.
std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string* error);
const char* Usage();

} // namespace simctl
