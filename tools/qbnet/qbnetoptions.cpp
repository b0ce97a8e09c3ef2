/*
 * Turns the argument vector into a QbnetOptions in one left-to-right pass, stopping at the first
 * thing it cannot accept. Numbers go through ParseUnsigned, and each refusal leaves through one
 * lambda that fills the caller's error text and returns no options. Rules on the file name that
 * need the whole line are checked after the loop.
 */
#include "tools/qbnet/qbnetoptions.h"

#include <charconv>
#include <string_view>

namespace qbnet {

namespace {

// Accepts digits only, and all of the text: from_chars takes no sign or leading space for an
// unsigned, "12x" stops short of the end, and a value too large for unsigned sets ec.
bool ParseUnsigned(std::string_view text, unsigned& out)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && ptr == end;
}

} // namespace

const char* Usage()
{
    return "usage: qbnet [--port N] [--baud RATE] [--timeout S] FILE\n"
           "  Writes a point-to-point network definition file: opens COMn (QB_COMPORTS maps it),\n"
           "  scans the line, reads every control found and saves the document as FILE.\n"
           "  --port N      the COM port (1-255, default 1)\n"
           "  --baud RATE   a rate of the link settings (default: the stored default)\n"
           "  --timeout S   seconds for the scan and the reading of the controls (default 60)\n"
           "  Exit status 0 written, 1 failed (the reason on standard error), 2 bad use.\n";
}

std::optional<QbnetOptions> ParseQbnetOptions(int argc, const char* const* argv, std::string* error)
{
    QbnetOptions o;
    auto fail = [&](std::string why) -> std::optional<QbnetOptions> {
        if (error)
            *error = std::move(why);
        return std::nullopt;
    };
    bool haveOutput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h")
            return fail({});
        if (arg == "--port" || arg == "--baud" || arg == "--timeout") {
            unsigned value = 0;
            // The bound is tested first, so an option in last place never reads past the
            // arguments. A repeated option simply overwrites the earlier value.
            if (i + 1 >= argc || !ParseUnsigned(argv[i + 1], value))
                return fail(std::string(arg) + ": expected a number");
            ++i;
            if (arg == "--port") {
                if (value < 1 || value > 255)
                    return fail("--port: expected 1-255");
                o.port = value;
            } else if (arg == "--baud") {
                if (value == 0)
                    return fail("--baud: expected a rate");
                o.baud = value;
            } else {
                if (value == 0)
                    return fail("--timeout: expected at least 1 second");
                o.timeoutS = value;
            }
            continue;
        }
        // A lone "-" is not an option here; it falls through and is taken as the file name.
        if (arg.starts_with("-") && arg.size() > 1)
            return fail("unknown option " + std::string(arg));
        if (haveOutput)
            return fail("one file only");
        o.output = std::string(arg);
        haveOutput = true;
    }
    // An empty argument sets haveOutput yet names no file, hence both tests.
    if (!haveOutput || o.output.empty())
        return fail("no file given");
    return o;
}

} // namespace qbnet
