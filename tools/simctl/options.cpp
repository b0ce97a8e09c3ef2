/*
 * Turns the command line into an Options value in one pass over the arguments. Each argument is
 * split into a name and an optional inline value, then matched against a chain of names whose
 * branches check their own value and store it. The first bad argument ends parsing, and the reason
 * reaches the caller through error; an empty reason stands for a request for help.
 */
#include "tools/simctl/options.h"

#include <charconv>
#include <string_view>

namespace simctl {

namespace {

// Accepts decimal digits only, up to max. from_chars takes no sign or leading space and stops at
// the first other character, so the end check refuses 12x, and an empty string fails as well.
// After a false return, out may still hold a number above max, so callers use it only on true.
bool ParseUnsigned(std::string_view s, std::uint64_t max, std::uint64_t& out)
{
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size() && out <= max;
}

} // namespace

const char* Usage()
{
    return "usage: simctl [options]\n"
           "  Simulated control on a pseudo-terminal (or --device); prints the path the server opens\n"
           "  on its first output line.\n"
           "  --device PATH        serve on this device instead of a new pseudo-terminal\n"
           "  --address A[,B...]   multidrop controls at these addresses (0-15); none: point-to-point\n"
           "  --window W           window announced in connect replies (default 1)\n"
           "  --size S             message size announced in connect replies (default 256)\n"
           "  --reorder            with W > 1, send each batch of replies in reverse order\n"
           "  --reorder-hold MS    a smaller batch goes out after MS ms (default 50)\n"
           "  --script FILE        scripted replies, lines 'REQUEST-HEX = REPLY-HEX'\n"
           "  --reply REQ=REPLY    one scripted reply (hex)\n"
           "  --values FILE        symbol table, values and identity (tools/simctl/data/values.sym)\n"
           "  --wander             every table read moves each monitor value a little\n"
           "  faults, each on a selector SEL: N[,M...] | every:N | from:N | rate:P | all\n"
           "  (data requests counted from 1 on the whole line, resends included)\n"
           "  --drop SEL           act, but send no reply\n"
           "  --garble SEL         act, send the reply with a wrong check value\n"
           "  --nak SEL            negative reply, not acted on\n"
           "  --nak-all SEL        negative reply for all outstanding requests, not acted on\n"
           "  --delay MS[@SEL]     send the reply MS ms late (default SEL all)\n"
           "  --noise SEL          random bytes on the line before the reply\n"
           "  --silent[=SEL]       alone: answer nothing, connects included; with SEL: ignore those\n"
           "  --seed N             seed of rate selectors and noise (default 1)\n"
           "  --baud N             pace output to N baud\n"
           "  --verbose            hex trace of the line on standard error\n"
           "  --exit-with-stdin    end when standard input closes\n"
           "  --demo               explain on the second output line and serve until killed\n"
           "  --memory-dump FILE   write the program memory to FILE at exit ('AAAAAAAA BB' lines)\n";
}

std::optional<Options> ParseOptions(int argc, const char* const* argv, std::string* error)
{
    Options o;
    // Filled by the helpers that parse a value, then passed to fail by the branch that called
    // them.
    std::string why;
    auto fail = [&](std::string message) -> std::optional<Options> {
        if (error)
            *error = std::move(message);
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        std::optional<std::string_view> inlineValue;
        // Split at the first equals sign only, so --reply=12=0003 gives the name --reply and the
        // value 12=0003.
        if (auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Takes the inline value, or else the next argument, and moves i on so that the loop does
        // not read that argument as an option. A call may use up an argument, so a branch calls it
        // once. The next argument is taken even if it begins with dashes.
        auto value = [&]() -> std::optional<std::string_view> {
            if (inlineValue)
                return inlineValue;
            if (i + 1 < argc)
                return std::string_view(argv[++i]);
            return std::nullopt;
        };
        // Stores the parsed selector over the earlier one, so when an option is repeated the last
        // wins. On failure it leaves the message in why for the branch to report.
        auto selector = [&](Selector& into) -> bool {
            auto v = value();
            auto s = v ? Selector::Parse(*v) : std::nullopt;
            if (!s) {
                why = std::string(name) + ": expected N[,M...], every:N, from:N, rate:P or all";
                return false;
            }
            into = *s;
            return true;
        };
        std::uint64_t n = 0;
        if (name == "--help" || name == "-h") {
            // The empty message tells main to print the usage on standard output and exit with 0.
            return fail("");
        } else if (name == "--device") {
            auto v = value();
            if (!v || v->empty())
                return fail("--device: expected a path");
            o.line.device = *v;
        } else if (name == "--address") {
            auto v = value();
            if (!v)
                return fail("--address: expected addresses 0-15");
            std::string_view rest = *v;
            // For 1,3 the first round stores 1 and leaves 3; the second finds no comma, takes the
            // whole rest and empties it. An empty piece between commas is refused by
            // ParseUnsigned, while an empty value adds nothing. A repeated --address adds to the
            // list.
            while (!rest.empty()) {
                const std::size_t comma = rest.find(',');
                if (!ParseUnsigned(rest.substr(0, comma), 15, n))
                    return fail("--address: expected addresses 0-15");
                o.sim.addresses.push_back(static_cast<int>(n));
                rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
            }
        } else if (name == "--window") {
            auto v = value();
            if (!v || !ParseUnsigned(*v, 255, n))
                return fail("--window: expected 0-255");
            o.sim.window = static_cast<std::uint8_t>(n);
        } else if (name == "--size") {
            auto v = value();
            if (!v || !ParseUnsigned(*v, 65535, n))
                return fail("--size: expected 0-65535");
            o.sim.size = static_cast<std::uint16_t>(n);
        } else if (name == "--reorder") {
            o.sim.reorder = true;
        } else if (name == "--reorder-hold") {
            auto v = value();
            if (!v || !ParseUnsigned(*v, 600000, n))
                return fail("--reorder-hold: expected milliseconds");
            o.sim.reorderHoldMs = static_cast<std::uint32_t>(n);
        } else if (name == "--script") {
            auto v = value();
            // Load puts the file name in why, so no option name is added here. Entries from
            // --script and --reply gather in one Script, and the two may be mixed and repeated.
            if (!v || !o.sim.script.Load(std::string(*v), &why))
                return fail(v ? why : "--script: expected a file");
        } else if (name == "--reply") {
            auto v = value();
            if (!v || !o.sim.script.AddLine(*v, &why))
                return fail("--reply: " + (v ? why : std::string("expected REQUEST=REPLY")));
        } else if (name == "--values") {
            auto v = value();
            auto loaded = v ? LoadValues(std::string(*v), &why) : std::nullopt;
            if (!loaded)
                return fail("--values: " + (v ? why : std::string("expected a file")));
            // A second --values replaces the first as a whole.
            o.sim.values = std::move(*loaded);
        } else if (name == "--wander") {
            o.sim.wander = true;
        } else if (name == "--drop") {
            if (!selector(o.sim.faults.drop))
                return fail(why);
        } else if (name == "--garble") {
            if (!selector(o.sim.faults.garble))
                return fail(why);
        } else if (name == "--nak") {
            if (!selector(o.sim.faults.nak))
                return fail(why);
        } else if (name == "--nak-all") {
            if (!selector(o.sim.faults.nakAll))
                return fail(why);
        } else if (name == "--noise") {
            if (!selector(o.sim.faults.noise))
                return fail(why);
        } else if (name == "--delay") {
            auto v = value();
            if (!v)
                return fail("--delay: expected MS[@SEL]");
            // In 200@every:3 the @ is at index 3, so the delay is 200 ms on the selector every:3.
            // With no @, substr takes the whole text as the delay and the selector is All.
            const std::size_t at = v->find('@');
            if (!ParseUnsigned(v->substr(0, at), 600000, n))
                return fail("--delay: expected MS[@SEL]");
            o.sim.faults.delayMs = static_cast<std::uint32_t>(n);
            auto s = at == std::string_view::npos ? std::optional(Selector::All()) : Selector::Parse(v->substr(at + 1));
            if (!s)
                return fail("--delay: bad selector");
            o.sim.faults.delay = *s;
        } else if (name == "--silent") {
            // Only the inline form can carry a selector here, because a bare --silent has a
            // meaning of its own; in --silent 3 the 3 would be read as a separate, unknown option.
            if (!inlineValue) {
                o.sim.mute = true;
            } else if (!selector(o.sim.faults.silence)) {
                return fail(why);
            }
        } else if (name == "--seed") {
            auto v = value();
            if (!v || !ParseUnsigned(*v, 0xFFFFFFFFu, n))
                return fail("--seed: expected a number");
            o.sim.seed = static_cast<std::uint32_t>(n);
        } else if (name == "--baud") {
            auto v = value();
            // Zero is refused because LineOptions uses it for no pacing. The upper limit keeps the
            // time per byte in PacedWriter at 1000 ns or more, well above the zero that would also
            // mean no pacing.
            if (!v || !ParseUnsigned(*v, 10000000, n) || n == 0)
                return fail("--baud: expected a rate");
            o.line.baud = static_cast<std::uint32_t>(n);
        } else if (name == "--verbose") {
            o.line.verbose = true;
        } else if (name == "--exit-with-stdin") {
            o.line.exitWithStdin = true;
        } else if (name == "--demo") {
            o.line.demo = true;
        } else if (name == "--memory-dump") {
            auto v = value();
            if (!v || v->empty())
                return fail("--memory-dump: expected a file");
            o.line.memoryDump = *v;
        } else {
            return fail("unknown option " + std::string(arg));
        }
    }
    return o;
}

} // namespace simctl
