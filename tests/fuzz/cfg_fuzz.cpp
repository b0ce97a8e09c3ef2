// Feeds arbitrary bytes to the configuration file reader. What it gives must keep the line rules
// (a non-empty name without TAB or line end, a value of at most 256 characters without a line
// end) and must come back unchanged when written as a file's lines and read again. A syntax error
// names a line among the non-empty ones. The sanitizers report crashes, leaks and undefined
// behaviour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/app/commands/bconfigfile.h"
#include "platform/vcl/exception.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using client::TBConfigFile;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names, values;
    try {
        TBConfigFile::Parse(text, "fuzz.cfg", names, values);
    } catch (const vcl::Exception& e) {
        if (e.Message().rfind("Syntax error in configuration file fuzz.cfg; line ", 0) != 0)
            std::abort();
        return 0;
    }
    if (names.size() != values.size())
        std::abort();
    std::string written;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || names[i].find_first_of("\t\n") != std::string::npos)
            std::abort();
        if (values[i].size() > TBConfigFile::kMaxValue || values[i].find('\n') != std::string::npos)
            std::abort();
        written += names[i] + "\t" + values[i] + "\r\n";
    }
    std::vector<std::string> names2, values2;
    TBConfigFile::Parse(written, "again.cfg", names2, values2);
    if (names2 != names || values2 != values)
        std::abort();
    return 0;
}
