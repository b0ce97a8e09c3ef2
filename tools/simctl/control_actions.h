#pragma once

#include "tools/simctl/control_actionstate.h"
#include "tools/simctl/requesthandlers.h"

namespace simctl {

// Reset, shutdown, save values, begin and end programming, write program memory, and the read of
// program memory that only tests send (46, u32 address, u16 count → 00 and the bytes; a byte never
// written reads FF).
void AddControlActionHandlers(HandlerTable& table);

} // namespace simctl
