#pragma once

#include "tools/simctl/requesthandlers.h"

namespace simctl {

// Symbol table (21, 22), read and write value (23, 25), value tables (30, 31, 32, 33, 35, 36), run
// status (12) and the identity reads and writes (50-57). They act on ControlState::values.
void AddValueHandlers(HandlerTable& table);

} // namespace simctl
