#pragma once

#include <cstdint>

// Request codes and results the simulated control answers besides the protocol's own. The test-only
// codes lie outside the protocol's table, so the server never sends them by itself.
namespace simctl::code {

inline constexpr std::uint8_t Ping = 0x00;

// Test-only requests.
inline constexpr std::uint8_t Echo = 0xE0;    // reply: 00, then the request's bytes after the code
inline constexpr std::uint8_t Counter = 0xE1; // reply: 00, u32 count of Counter requests acted on
                                              // (1 for the first), so acting twice shows
inline constexpr std::uint8_t Sized = 0xE2;   // request: u16 n; reply: 00, then n bytes 0, 1, 2, ...

// Result byte of the reply to a request code nobody handles.
inline constexpr std::uint8_t UnknownResult = 0xFF;

} // namespace simctl::code
