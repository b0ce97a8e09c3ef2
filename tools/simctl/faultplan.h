#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace simctl {

// Which data requests a fault hits. Requests are counted from 1 over the whole line: every data
// request frame addressed to one of the simulated controls with a valid check value, first
// transmissions and resends alike.
//   "3,7"       the 3rd and 7th
//   "every:N"   every Nth (N, 2N, ...)
//   "from:N"    the Nth and all after it
//   "rate:P"    each with probability P (0..1), drawn from the simulator's seeded generator
//   "all"       every one
class Selector {
public:
    // Empty text or a malformed one → none (the caller reports the error).
    static std::optional<Selector> Parse(std::string_view text);
    static Selector All();

    bool Matches(std::uint64_t ordinal, std::mt19937& rng) const;
    bool IsNone() const { return m_type == Type::None; }

private:
    enum class Type { None, All, Ordinals, Every, From, Rate };
    Type m_type = Type::None;
    std::set<std::uint64_t> m_ordinals;
    std::uint64_t m_n = 0;
    double m_p = 0;
};

// What happens to one data request, decided before it is acted on.
struct FaultDecision {
    bool silence = false; // not acted on, no reply (a peer that is not there)
    bool nak = false;     // negative reply for this request, not acted on
    bool nakAll = false;  // negative reply for all outstanding requests, not acted on
    bool drop = false;    // acted on, the reply is lost
    bool garble = false;  // acted on, the reply's check value is wrong
    bool noise = false;   // random bytes go out before the reply
    std::uint32_t delayMs = 0;
};

// The faults the command line asked for. The first that applies of silence, negative reply for
// all, negative reply wins; drop, garble, noise and delay combine.
struct FaultPlan {
    Selector silence, nakAll, nak, drop, garble, noise, delay;
    std::uint32_t delayMs = 0;

    FaultDecision Decide(std::uint64_t ordinal, std::mt19937& rng) const;
};

} // namespace simctl
