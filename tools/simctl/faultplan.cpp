/*
 * Parses the texts that pick which requests a fault hits, and decides the faults for one request.
 * Parse turns a text into a Selector of one kind; Decide then puts the request's ordinal to each
 * selector of the plan and settles conflicts among the answers. The random generator belongs to
 * the caller and is advanced only by "rate:" selectors.
 */
#include "tools/simctl/faultplan.h"

#include <charconv>

namespace simctl {

namespace {

// Zero is refused because ordinals start at 1 and because "every:0" would make Matches divide by
// zero.
std::optional<std::uint64_t> ParseCount(std::string_view s)
{
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v == 0)
        return std::nullopt;
    return v;
}

} // namespace

Selector Selector::All()
{
    Selector s;
    s.m_type = Type::All;
    return s;
}

std::optional<Selector> Selector::Parse(std::string_view text)
{
    Selector s;
    if (text == "all")
        return All();
    auto withCount = [&](std::string_view prefix, Type type) -> std::optional<Selector> {
        auto n = ParseCount(text.substr(prefix.size()));
        if (!n)
            return std::nullopt;
        s.m_type = type;
        s.m_n = *n;
        return s;
    };
    if (text.starts_with("every:"))
        return withCount("every:", Type::Every);
    if (text.starts_with("from:"))
        return withCount("from:", Type::From);
    if (text.starts_with("rate:")) {
        // stod throws when there is no number or it is out of range, and it ignores trailing text,
        // which the used count catches: "0.5x" uses 3 of 4 characters.
        try {
            std::size_t used = 0;
            const std::string p(text.substr(5));
            s.m_p = std::stod(p, &used);
            if (used != p.size() || s.m_p < 0 || s.m_p > 1)
                return std::nullopt;
        } catch (const std::exception&) {
            return std::nullopt;
        }
        s.m_type = Type::Rate;
        return s;
    }
    // Without this, empty text would skip the loop and yield a list that matches nothing instead
    // of an error.
    if (text.empty())
        return std::nullopt;
    // "3,7" takes 3, leaves "7", then takes 7 and ends. Repeats merge in the set; an empty item,
    // as in "3,,7", is refused.
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        auto n = ParseCount(text.substr(0, comma));
        if (!n)
            return std::nullopt;
        s.m_ordinals.insert(*n);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    }
    s.m_type = Type::Ordinals;
    return s;
}

bool Selector::Matches(std::uint64_t ordinal, std::mt19937& rng) const
{
    switch (m_type) {
    case Type::None: return false;
    case Type::All: return true;
    case Type::Ordinals: return m_ordinals.count(ordinal) != 0;
    case Type::Every: return ordinal % m_n == 0;
    case Type::From: return ordinal >= m_n;
    case Type::Rate: return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < m_p;
    }
    return false;
}

FaultDecision FaultPlan::Decide(std::uint64_t ordinal, std::mt19937& rng) const
{
    // Every selector is asked, in a fixed order, so that one seed gives one run.
    FaultDecision d;
    d.silence = silence.Matches(ordinal, rng);
    d.nakAll = nakAll.Matches(ordinal, rng);
    d.nak = nak.Matches(ordinal, rng);
    d.drop = drop.Matches(ordinal, rng);
    d.garble = garble.Matches(ordinal, rng);
    d.noise = noise.Matches(ordinal, rng);
    if (delay.Matches(ordinal, rng))
        d.delayMs = delayMs;
    // Settled only after all the draws, so precedence does not change how many random numbers a
    // request uses. Drop, garble, noise and delay stay as drawn, even beside silence.
    if (d.silence)
        d.nakAll = d.nak = false;
    else if (d.nakAll)
        d.nak = false;
    return d;
}

} // namespace simctl
