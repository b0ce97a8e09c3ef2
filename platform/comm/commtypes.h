#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The value types and constants of the COM-port interface: event and error bits, purge flags, the
// 28-byte device control block and the time-outs. Numbers are the Win32 ones, so the stored device
// control block of a network definition file keeps its meaning.
namespace comm {

inline constexpr std::uint32_t MAXDWORD = 0xFFFFFFFFu;

// Communication events. Only these three are ever reported; other bits may sit in a mask.
inline constexpr std::uint32_t EV_RXCHAR = 0x0001;
inline constexpr std::uint32_t EV_TXEMPTY = 0x0004;
inline constexpr std::uint32_t EV_ERR = 0x0080;

// Error flags, as read and cleared by ClearCommError.
inline constexpr std::uint32_t CE_RXOVER = 0x0001;
inline constexpr std::uint32_t CE_OVERRUN = 0x0002;
inline constexpr std::uint32_t CE_RXPARITY = 0x0004;
inline constexpr std::uint32_t CE_FRAME = 0x0008;
inline constexpr std::uint32_t CE_BREAK = 0x0010;
inline constexpr std::uint32_t CE_TXFULL = 0x0100;
inline constexpr std::uint32_t CE_MODE = 0x8000;

inline constexpr std::uint32_t PURGE_TXABORT = 0x0001;
inline constexpr std::uint32_t PURGE_RXABORT = 0x0002;
inline constexpr std::uint32_t PURGE_TXCLEAR = 0x0004;
inline constexpr std::uint32_t PURGE_RXCLEAR = 0x0008;

inline constexpr std::uint8_t NOPARITY = 0;
inline constexpr std::uint8_t ODDPARITY = 1;
inline constexpr std::uint8_t EVENPARITY = 2;
inline constexpr std::uint8_t MARKPARITY = 3;
inline constexpr std::uint8_t SPACEPARITY = 4;

inline constexpr std::uint8_t ONESTOPBIT = 0;
inline constexpr std::uint8_t ONE5STOPBITS = 1;
inline constexpr std::uint8_t TWOSTOPBITS = 2;

inline constexpr std::uint32_t DTR_CONTROL_DISABLE = 0;
inline constexpr std::uint32_t DTR_CONTROL_ENABLE = 1;
inline constexpr std::uint32_t DTR_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint32_t RTS_CONTROL_DISABLE = 0;
inline constexpr std::uint32_t RTS_CONTROL_ENABLE = 1;
inline constexpr std::uint32_t RTS_CONTROL_HANDSHAKE = 2;
inline constexpr std::uint32_t RTS_CONTROL_TOGGLE = 3;

// Bits of DCB::Flags.
namespace DcbFlag {
inline constexpr std::uint32_t Binary = 1u << 0;
inline constexpr std::uint32_t Parity = 1u << 1; // parity checking on input
inline constexpr std::uint32_t OutxCtsFlow = 1u << 2;
inline constexpr std::uint32_t OutxDsrFlow = 1u << 3;
inline constexpr std::uint32_t DtrControlShift = 4; // two bits
inline constexpr std::uint32_t DsrSensitivity = 1u << 6;
inline constexpr std::uint32_t TXContinueOnXoff = 1u << 7;
inline constexpr std::uint32_t OutX = 1u << 8;
inline constexpr std::uint32_t InX = 1u << 9;
inline constexpr std::uint32_t ErrorChar = 1u << 10;
inline constexpr std::uint32_t Null = 1u << 11;
inline constexpr std::uint32_t RtsControlShift = 12; // two bits
inline constexpr std::uint32_t AbortOnError = 1u << 14;
} // namespace DcbFlag

// Device control block. Its stored form is 28 bytes, little-endian, in field order; ToBytes and
// FromBytes give it independently of the host's layout.
struct DCB {
    static constexpr std::size_t StoredSize = 28;

    std::uint32_t DCBlength = StoredSize;
    std::uint32_t BaudRate = 9600;
    std::uint32_t Flags = DcbFlag::Binary | (DTR_CONTROL_ENABLE << DcbFlag::DtrControlShift) |
                          (RTS_CONTROL_ENABLE << DcbFlag::RtsControlShift);
    std::uint16_t wReserved = 0;
    std::uint16_t XonLim = 2048;
    std::uint16_t XoffLim = 512;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = NOPARITY;
    std::uint8_t StopBits = ONESTOPBIT;
    char XonChar = 0x11;
    char XoffChar = 0x13;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;
    std::uint16_t wReserved1 = 0;

    std::uint32_t DtrControl() const { return (Flags >> DcbFlag::DtrControlShift) & 3u; }
    std::uint32_t RtsControl() const { return (Flags >> DcbFlag::RtsControlShift) & 3u; }

    std::array<std::uint8_t, StoredSize> ToBytes() const;
    static DCB FromBytes(const std::array<std::uint8_t, StoredSize>& bytes);

    friend bool operator==(const DCB&, const DCB&) = default;
};

struct COMMTIMEOUTS {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    friend bool operator==(const COMMTIMEOUTS&, const COMMTIMEOUTS&) = default;
};

// What GetCommProperties reports.
struct COMMPROP {
    std::uint32_t dwMaxTxQueue = 0;
    std::uint32_t dwMaxRxQueue = 0;
    std::uint32_t dwMaxBaud = 0;
    std::uint32_t dwCurrentTxQueue = 0;
    std::uint32_t dwCurrentRxQueue = 0;
};

struct COMSTAT {
    std::uint32_t cbInQue = 0;
    std::uint32_t cbOutQue = 0;
};

} // namespace comm
