#pragma once

#include "tools/simctl/faultplan.h"
#include "tools/simctl/script.h"
#include "tools/simctl/values_state.h"

#include <cstdint>
#include <vector>

namespace simctl {

// Everything the command line sets for the simulated line and its controls.
struct SimConfig {
    std::vector<int> addresses;       // empty: one control, point-to-point; else multidrop addresses 0-15
    std::uint8_t window = 1;          // W announced in connect replies (any value, to test the master)
    std::uint16_t size = 256;         // S announced in connect replies
    bool reorder = false;             // with W > 1: send each batch of replies in reverse order
    std::uint32_t reorderHoldMs = 50; // a batch smaller than W goes out after this long
    bool mute = false;                // answer nothing at all, connect requests included
    FaultPlan faults;
    Script script;
    std::uint32_t seed = 1;
    ValuesState values;  // --values FILE: symbol table and identity of every control
    bool wander = false; // --wander: monitor values move at every table read
};

} // namespace simctl
