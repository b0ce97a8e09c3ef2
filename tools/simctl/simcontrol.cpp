/*
 * Answers the requests of one connection and keeps one reply per sequence number, so that a resend
 * repeats the reply instead of acting again. OnConnect clears the slots. After that, OnSequence
 * must see a number before OnData does: it empties the slot of a new number, and OnData takes a
 * filled slot as a resend.
 */
#include "tools/simctl/simcontrol.h"

#include "tools/simctl/simcodes.h"

#include <algorithm>

namespace simctl {

SimControl::SimControl(int address, std::uint8_t window, std::uint16_t size, const HandlerTable& handlers,
                       const Script& script)
    : m_window(window), m_size(size), m_handlers(handlers), m_script(script)
{
    m_state.address = address;
}

std::vector<std::uint8_t> SimControl::OnConnect()
{
    ++m_connects;
    for (auto& slot : m_slots)
        slot.reset();
    m_frontier = 0;
    return {m_window, static_cast<std::uint8_t>(m_size >> 8), static_cast<std::uint8_t>(m_size)};
}

unsigned SimControl::EffectiveWindow() const
{
    // A window the master cannot use (it refuses such a connect) still numbers something sane here.
    return std::clamp<unsigned>(m_window, 1, 8);
}

void SimControl::OnSequence(std::uint8_t sequence)
{
    const unsigned w = EffectiveWindow();
    const unsigned modulus = 2 * w;
    const unsigned s = sequence % modulus;
    // With W = 2 and the frontier at 3, number 0 is (0 + 4 - 3) % 4 = 1 ahead and new, while
    // number 2 is 3 ahead and so a resend.
    const unsigned ahead = (s + modulus - m_frontier) % modulus;
    if (ahead < 1 || ahead > w)
        return; // a resend
    m_frontier = s;
    for (unsigned k = 1; k <= w; ++k)
        m_slots[(s + k) % modulus].reset();
}

SimControl::DataResult SimControl::OnData(std::uint8_t sequence, std::span<const std::uint8_t> request)
{
    const std::uint8_t s = sequence % (2 * EffectiveWindow());
    if (m_slots[s]) {
        ++m_resends;
        return {*m_slots[s], true};
    }
    DataResult r{Act(request), false};
    m_slots[s] = r.reply;
    return r;
}

std::vector<std::uint8_t> SimControl::Act(std::span<const std::uint8_t> request)
{
    ++m_acted;
    if (request.empty())
        return {code::UnknownResult};
    // The script goes first, so a scripted reply overrides the handler and leaves the state
    // untouched.
    if (const auto* scripted = m_script.Find(request))
        return *scripted;
    if (const Handler* h = m_handlers.Find(request[0]))
        return (*h)(m_state, request);
    return {code::UnknownResult};
}

} // namespace simctl
