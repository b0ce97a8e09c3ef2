/*
 * Maps a port number to its name, its device path and its stored code, and a stored code back to a
 * port.
 */
#include "server/link/serial/comport.h"

const ComPort ComPort::Modem(ComPort::ModemNumber);
const ComPort ComPort::None(ComPort::NoneNumber);

afx::CString ComPort::GetName() const
{
    if (IsModem())
        return "TAPI";
    afx::CString name;
    name.Format("COM%u", static_cast<unsigned>(m_number));
    return name;
}

afx::CString ComPort::GetDevicePath() const
{
    if (IsModem() || IsNone())
        return {};
    return "\\\\.\\" + GetName();
}

std::uint32_t ComPort::ToStoredCode() const
{
    if (IsModem())
        return 9;
    if (IsNone())
        return static_cast<std::uint32_t>(-2);
    // Code 9 is the modem's, so COM9 becomes 8 and COM10 stays 10.
    return static_cast<std::uint32_t>(m_number <= 9 ? m_number - 1 : m_number);
}

ComPort ComPort::FromStoredCode(std::uint32_t code)
{
    const auto v = static_cast<std::int32_t>(code);
    if (v == 9)
        return Modem;
    // -2 gives -1, no port; 8 gives COM9.
    return ComPort(v < 9 ? v + 1 : v);
}
