#pragma once

#include <cstdint>

// Thin calls on a terminal descriptor, kept in one file because the kernel's termios2 (for any baud
// rate) cannot share a translation unit with the C library's <termios.h>. Functions return 0 or an
// errno value unless stated.
namespace comm::tty {

struct LineSettings {
    std::uint32_t baud = 9600;
    std::uint8_t byteSize = 8; // 5..8
    std::uint8_t parity = 0;   // NOPARITY .. SPACEPARITY
    std::uint8_t stopBits = 0; // ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS
    bool parityCheck = false;
    bool ctsFlow = false;
    bool xonOut = false;
    bool xonIn = false;
    char xonChar = 0x11;
    char xoffChar = 0x13;
};

// Input, output and local processing off, receiver on, modem lines ignored; character size, parity,
// stop bits and speed are kept. Reads never block in the driver (we poll).
int MakeRaw(int fd);
int GetLine(int fd, LineSettings& out);
// Applies the settings and reads them back; when the driver did not take them all the previous
// settings are put back and EINVAL is returned.
int ApplyLine(int fd, const LineSettings& in);
// Raises or drops DTR and RTS; lines a driver does not have (pseudo-terminals) are no error.
void SetModemLines(int fd, bool dtr, bool rts);
// Bytes received by the driver and not read yet, or 0 when it cannot tell.
int InputQueued(int fd);
// Bytes still in the driver's output queue, or -1 when it cannot tell.
int OutputQueued(int fd);
// 1 when the UART's transmitter has sent its last bit, 0 while it still sends, -1 when the driver
// cannot tell (pseudo-terminals, many USB adapters).
int TransmitterEmpty(int fd);
int FlushInput(int fd);
int FlushOutput(int fd);
int SetExclusive(int fd, bool on);

struct LineCounters {
    std::uint32_t frame = 0, parity = 0, overrun = 0, brk = 0, bufOverrun = 0;
};
// False when the driver keeps no error counters (pseudo-terminals, many USB adapters).
bool GetCounters(int fd, LineCounters& out);

} // namespace comm::tty
