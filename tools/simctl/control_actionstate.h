#pragma once

#include <cstdint>
#include <map>

namespace simctl {

// What the control actions change in one simulated control: its run mode, programming mode and
// the program memory written so far (kept byte by byte so a test can compare it).
struct ControlActionState {
    static constexpr std::uint8_t kRunning = 0;
    static constexpr std::uint8_t kIoLock = 1;

    std::uint8_t runStatus = kRunning;
    bool programming = false;
    std::uint32_t programStart = 0; // the range given by begin programming, both ends included
    std::uint32_t programEnd = 0;
    std::map<std::uint32_t, std::uint8_t> programMemory;
    std::uint32_t resets = 0;
    std::uint32_t shutdowns = 0;
    std::uint32_t saves = 0;
};

// Result bytes of the control actions besides 0 (success).
namespace actionresult {
inline constexpr std::uint8_t NotLocked = 0x01;      // programming asks for the I/O lock
inline constexpr std::uint8_t NotProgramming = 0x02; // a write or end outside programming mode
inline constexpr std::uint8_t OutOfRange = 0x03;     // a block outside the range begun
inline constexpr std::uint8_t Malformed = 0xFE;      // the request's length does not match
} // namespace actionresult

} // namespace simctl
