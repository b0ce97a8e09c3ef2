#pragma once

// Live-looking values for --wander: every read of a value table moves each monitor value in it
// a small step up or down (a random walk, repeatable for one step count), inside its type's
// range. Booleans and strings stay; times advance by a second. Tunable and configure values keep
// what was written.

#include "tools/simctl/values_state.h"

#include <cstdint>

namespace simctl {

// Moves one value; step tells the walk where it is (any number, one per read).
void WanderValue(SimSymbol& symbol, std::uint32_t step);

} // namespace simctl
