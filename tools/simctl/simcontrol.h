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
// Resends: the master numbers requests modulo 2W and keeps at most W in flight, so when a new
// request with sequence s arrives, those with the W sequence numbers after s (modulo 2W) have all
// been answered. The control keeps its last reply per sequence number and forgets those W slots on
// every new request; a request whose slot still holds a reply is a resend and gets that reply again
// without being acted on twice.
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
    DataResult OnData(std::uint8_t sequence, std::span<const std::uint8_t> request);
    // True when a request with this sequence number would be answered as a resend.
    bool HoldsReply(std::uint8_t sequence) const { return m_slots[sequence & 0x0F].has_value(); }

    int Address() const { return m_state.address; }
    std::uint8_t Window() const { return m_window; }
    ControlState& State() { return m_state; }

    std::uint32_t Connects() const { return m_connects; }
    std::uint32_t Acted() const { return m_acted; }
    std::uint32_t Resends() const { return m_resends; }

private:
    std::vector<std::uint8_t> Act(std::span<const std::uint8_t> request);

    ControlState m_state;
    std::uint8_t m_window;
    std::uint16_t m_size;
    const HandlerTable& m_handlers;
    const Script& m_script;
    std::array<std::optional<std::vector<std::uint8_t>>, 16> m_slots;
    std::uint32_t m_connects = 0, m_acted = 0, m_resends = 0;
};

} // namespace simctl
