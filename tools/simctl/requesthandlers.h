#pragma once

#include "tools/simctl/controlstate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace simctl {

// A handler acts on one data request (request[0] is its code) and returns the reply's bytes
// (result byte first). It runs once per request: resends are answered from the connection's copy
// of the earlier reply and never reach it.
using Handler = std::function<std::vector<std::uint8_t>(ControlState&, std::span<const std::uint8_t> request)>;

class HandlerTable {
public:
    void Set(std::uint8_t code, Handler handler) { m_handlers[code] = std::move(handler); }
    const Handler* Find(std::uint8_t code) const { return m_handlers[code] ? &m_handlers[code] : nullptr; }

private:
    std::array<Handler, 256> m_handlers;
};

// The table every simulated control starts with: request code → handler (requesthandlers.cpp).
HandlerTable MakeHandlerTable();

} // namespace simctl
