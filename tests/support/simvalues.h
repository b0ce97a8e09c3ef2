#pragma once

#include "tools/simctl/simcodes.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// What the simulated control answers, and the command-line options that make it misbehave, for
// tests that start it through SimctlProcess. Options combine with operator+:
//     SimctlProcess sim(sim::Window(3) + sim::Reorder() + sim::Drop("2"));
namespace sim {

// Command-line options of simctl (a type of its own so that + finds the operator below).
struct Args : std::vector<std::string> {
    using std::vector<std::string>::vector;
};

inline Args operator+(Args a, const Args& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Defaults of a simulated control.
inline constexpr std::uint8_t kDefaultWindow = 1;
inline constexpr std::uint16_t kDefaultSize = 256;

// Request codes it answers besides the protocol's (simctl::code):
//   Echo    E0 ...      → 00 ...
//   Counter E1          → 00 + u32 count of Counter requests acted on (a resend repeats it)
//   Sized   E2 hi lo    → 00 + n bytes 00 01 02 ...
//   Ping    00          → 00
// Any other code (unless scripted) → FF.
namespace code = simctl::code;

// Line shape.
inline Args Multidrop(std::initializer_list<int> addresses)
{
    std::string list;
    for (int a : addresses)
        list += (list.empty() ? "" : ",") + std::to_string(a);
    return {"--address", list};
}
inline Args Window(unsigned w) { return {"--window", std::to_string(w)}; }
inline Args Size(unsigned s) { return {"--size", std::to_string(s)}; }
inline Args Reorder(unsigned holdMs = 50) { return {"--reorder", "--reorder-hold", std::to_string(holdMs)}; }
inline Args Baud(unsigned baud) { return {"--baud", std::to_string(baud)}; }
// A scripted reply, hex: Reply("12", "0003").
inline Args Reply(const std::string& request, const std::string& reply) { return {"--reply", request + "=" + reply}; }
inline Args Verbose() { return {"--verbose"}; }
// The symbol table and values it serves, from a symbol file (SimctlProcess::SampleValues()).
inline Args Values(const std::string& symbolFile) { return {"--values", symbolFile}; }

// Misbehaving cases. SEL picks data requests of the line by their number from 1, resends
// included: "3,7", "every:N", "from:N", "rate:P" (with Seed), "all".
inline Args Drop(const std::string& sel) { return {"--drop", sel}; }      // acted on, reply lost
inline Args Garble(const std::string& sel) { return {"--garble", sel}; }  // acted on, bad check value
inline Args Nak(const std::string& sel) { return {"--nak", sel}; }        // negative reply, not acted on
inline Args NakAll(const std::string& sel) { return {"--nak-all", sel}; } // negative reply for all
inline Args Noise(const std::string& sel) { return {"--noise", sel}; }    // random bytes before the reply
inline Args Delay(unsigned ms, const std::string& sel = "all") { return {"--delay", std::to_string(ms) + "@" + sel}; }
inline Args SilentFrom(unsigned n) { return {"--silent=from:" + std::to_string(n)}; } // goes quiet
inline Args Mute() { return {"--silent"}; } // answers nothing, not even connects
inline Args Seed(unsigned seed) { return {"--seed", std::to_string(seed)}; }

} // namespace sim
