#pragma once

#include "server/link/core/messageids.h"

#include <cstdint>

// Message ids the serial device raises (NetException).
namespace SerialMsg {
inline constexpr std::uint32_t DeviceError = MsgId::DeviceError; // "Unspecified device error."
inline constexpr std::uint32_t Overrun = MsgId::Overrun;         // "Input buffer overrun."
inline constexpr std::uint32_t CannotOpen = MsgId::CannotOpen;   // "Device cannot be opened."
inline constexpr std::uint32_t CannotConfigure =
    MsgId::CannotConfigure;                                    // "Unable to configure device with desired settings."
inline constexpr std::uint32_t Framing = MsgId::Framing;       // "Device framing error."
inline constexpr std::uint32_t Break = MsgId::Break;           // "Received break."
inline constexpr std::uint32_t Parity = MsgId::Parity;         // "Parity error."
inline constexpr std::uint32_t Overflow = MsgId::Overflow;     // "Input buffer overflow."
inline constexpr std::uint32_t OutputFull = MsgId::OutputFull; // "Output buffer capacity exceeded."
inline constexpr std::uint32_t Mode = MsgId::Mode;             // "Mode error?"
} // namespace SerialMsg
