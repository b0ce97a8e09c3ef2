#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/object.h"

#include <cstdint>

// The name of a serial port: 0 = the modem (telephony) pseudo-port, -1 = no port, n >= 1 = COMn.
// A number below -1 is stored as -1. A value type.
class ComPort : public afx::CObject {
public:
    static constexpr std::int32_t ModemNumber = 0;
    static constexpr std::int32_t NoneNumber = -1;
    static const ComPort Modem;
    static const ComPort None;

    ComPort() = default;
    explicit ComPort(std::int32_t number) { SetNumber(number); }
    ComPort(const ComPort& other) : afx::CObject(), m_number(other.m_number) {}
    ComPort& operator=(const ComPort& other)
    {
        SetNumber(other.m_number);
        return *this;
    }

    std::int32_t GetNumber() const { return m_number; }
    void SetNumber(std::int32_t number) { m_number = number < NoneNumber ? NoneNumber : number; }
    bool IsModem() const { return m_number == ModemNumber; }
    bool IsNone() const { return m_number == NoneNumber; }

    // "TAPI" for the modem port, otherwise "COM%u" of the number.
    afx::CString GetName() const;
    // Empty for the modem port and no port; otherwise "\\.\" and the name (\\.\COM12).
    afx::CString GetDevicePath() const;

    // The port code of the network definition file: COM1-COM9 as 0-8, the modem port as 9, COM10
    // and up as their number, no port as -2.
    std::uint32_t ToStoredCode() const;
    static ComPort FromStoredCode(std::uint32_t code);

    friend bool operator==(const ComPort& a, const ComPort& b) { return a.m_number == b.m_number; }
    friend bool operator!=(const ComPort& a, const ComPort& b) { return a.m_number != b.m_number; }

private:
    std::int32_t m_number = NoneNumber;
};
