#pragma once

#include <cstdint>

// Message ids the serial device raises (NetException).
namespace SerialMsg {
inline constexpr std::uint32_t DeviceError = 37008;     // "Unspecified device error."
inline constexpr std::uint32_t Overrun = 37009;         // "Input buffer overrun."
inline constexpr std::uint32_t CannotOpen = 37010;      // "Device cannot be opened."
inline constexpr std::uint32_t CannotConfigure = 37011; // "Unable to configure device with desired settings."
inline constexpr std::uint32_t Framing = 37048;         // "Device framing error."
inline constexpr std::uint32_t Break = 37056;           // "Received break."
inline constexpr std::uint32_t Parity = 37057;          // "Parity error."
inline constexpr std::uint32_t Overflow = 37058;        // "Input buffer overflow."
inline constexpr std::uint32_t OutputFull = 37059;      // "Output buffer capacity exceeded."
inline constexpr std::uint32_t Mode = 37060;            // "Mode error?"
} // namespace SerialMsg
