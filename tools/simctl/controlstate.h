#pragma once

#include "tools/simctl/control_actionstate.h"
#include "tools/simctl/values_state.h"

#include <cstdint>

namespace simctl {

struct SimConfig;

// What one simulated control knows and keeps between requests. Request handlers read and change
// it; the frame and connection logic never looks inside. Grow it with the control's symbol table,
// values, value tables and program memory as handlers need them.
struct ControlState {
    int address = -1;           // -1 point-to-point, else the multidrop address 0-15
    std::uint32_t counter = 0;  // the test-only Counter request
    ControlActionState actions; // run mode, programming mode, program memory
    ValuesState values;         // symbol table, values, value tables, identity (values_handlers.h)
    bool wander = false;        // --wander (wander.h)
    std::uint32_t wanderSteps = 0;
};

// Fills a new control's state from the command line (called once per control, before any request).
void InitControlState(ControlState& state, const SimConfig& config);

} // namespace simctl
