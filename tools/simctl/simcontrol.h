#pragma once

#include "tools/simctl/controlstate.h"
#include "tools/simctl/requesthandlers.h"
#include "tools/simctl/script.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace simctl {

// The control side of one connection: answers connect requests with its window W and size S and
// data requests through the script and the handler table, and recognises a resent request.
//
// Resends: the master numbers requests modulo 2W, sends new ones in order and keeps at most W in
// flight. The control follows the newest sequence number it has seen (the frontier): a number up
// to W ahead of it is a new request and moves it, which retires the W numbers after the new one
// (their requests have all been answered); any other number is a resend of one of the W requests
// that may still be in flight. The control keeps its last reply per sequence number: a resend whose
// number still holds a reply gets that reply again and is not acted on twice; a resend without one
// (its first transmission was refused or lost) is acted on now.
class SimControl {
public:
    SimControl(int address, std::uint8_t window, std::uint16_t size, const HandlerTable& handlers,
               const Script& script);

    // The connect reply's data (W, S high, S low); every kept reply is forgotten.
    std::vector<std::uint8_t> OnConnect();

    struct DataResult {
        std::vector<std::uint8_t> reply;
        bool resend = false;
    };
    // Every data request the control receives, refused or not, before OnData.
    void OnSequence(std::uint8_t sequence);
    DataResult OnData(std::uint8_t sequence, std::span<const std::uint8_t> request);
    // True when a request with this sequence number would be answered as a resend.
    bool HoldsReply(std::uint8_t sequence) const { return m_slots[sequence % (2 * EffectiveWindow())].has_value(); }

    int Address() const { return m_state.address; }
    std::uint8_t Window() const { return m_window; }
    ControlState& State() { return m_state; }

    std::uint32_t Connects() const { return m_connects; }
    std::uint32_t Acted() const { return m_acted; }
    std::uint32_t Resends() const { return m_resends; }

private:
    std::vector<std::uint8_t> Act(std::span<const std::uint8_t> request);
    unsigned EffectiveWindow() const;

    ControlState m_state;
    std::uint8_t m_window;
    std::uint16_t m_size;
    const HandlerTable& m_handlers;
    const Script& m_script;
    std::array<std::optional<std::vector<std::uint8_t>>, 16> m_slots;
    unsigned m_frontier = 0; // the master's first request after a connect carries 1
    std::uint32_t m_connects = 0, m_acted = 0, m_resends = 0;
};

} // namespace simctl
