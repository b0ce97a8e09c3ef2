#pragma once

#include "tools/simctl/simulator.h"

#include <string>
#include <vector>

namespace simctl {

// The program memory written into the controls, for tests to compare: one line per byte written,
// "AAAAAAAA BB" (address and byte in upper-case hex, ascending addresses). On a multidrop line
// each control's bytes follow a line "control N"; a point-to-point control has no such line.
std::string FormatProgramMemory(Simulator& sim, const std::vector<int>& addresses);

// Writes the text to a temporary file beside path and renames it over path, so a reader never
// sees half a dump. False when that fails.
bool WriteMemoryDump(const std::string& path, const std::string& text);

} // namespace simctl
