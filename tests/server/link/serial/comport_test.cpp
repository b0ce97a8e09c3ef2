/*
 * Pins down the fixed tables and conversions of the serial layer without opening a port. Port
 * numbers are turned into names, device paths and stored codes and back, and error flags and baud
 * codes are looked up through static functions of the device class. The last test uses a device
 * that stays closed throughout and checks the message ids of its refusals.
 */
#include "server/link/core/netexception.h"
#include "server/link/serial/comport.h"
#include "server/link/serial/wincommdev.h"

#include <gtest/gtest.h>

namespace {

// Only real ports have a path: 0 is the modem entry, and -1 prints as the unsigned 32-bit value
// 4294967295. Smaller numbers are raised to -1, so -7 reads back as -1.
TEST(ComPortTest, NamesAndDevicePaths)
{
    struct Case {
        std::int32_t number;
        const char* name;
        const char* path;
    };
    const Case cases[] = {
        {12, "COM12", "\\\\.\\COM12"},
        {1, "COM1", "\\\\.\\COM1"},
        {0, "TAPI", ""},
        {-1, "COM4294967295", ""},
    };
    for (const Case& c : cases) {
        ComPort p(c.number);
        EXPECT_EQ(p.GetName(), c.name) << c.number;
        EXPECT_EQ(p.GetDevicePath(), c.path) << c.number;
    }
    EXPECT_EQ(ComPort(-7).GetNumber(), -1) << "below -1 stores -1";
    ComPort copy;
    copy = ComPort(5);
    EXPECT_EQ(copy, ComPort(5));
    EXPECT_NE(copy, ComPort::Modem);
    EXPECT_EQ(ComPort().GetNumber(), ComPort::None.GetNumber());
}

TEST(ComPortTest, StoredCodesRoundTrip)
{
    struct Case {
        ComPort port;
        std::uint32_t code;
    };
    // Code 9 belongs to the modem, so lower ports are stored as their number less one and ports
    // from 10 up as they are: COM9 gives 8, the modem 9, COM10 10.
    const Case cases[] = {
        {ComPort(1), 0},   {ComPort(3), 2},   {ComPort(9), 8},     {ComPort::Modem, 9},
        {ComPort(10), 10}, {ComPort(12), 12}, {ComPort(200), 200}, {ComPort::None, static_cast<std::uint32_t>(-2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.port.ToStoredCode(), c.code) << c.port.GetName();
        EXPECT_EQ(ComPort::FromStoredCode(c.code), c.port) << c.code;
    }
    EXPECT_EQ(ComPort::FromStoredCode(static_cast<std::uint32_t>(-9)), ComPort::None) << "junk reads as no port";
}

// Zero and the unlisted flag 0x0200 fall back to 37008. When two flags are set, the order of the
// lookup decides, not the order in the expression: a break gives way to a frame or parity error.
TEST(WinCommDevTableTest, ErrorFlagsMapToTheFirstMatchingMessage)
{
    struct Case {
        std::uint32_t flags;
        std::uint32_t id;
    };
    const Case cases[] = {
        {comm::CE_FRAME, 37048},
        {comm::CE_RXPARITY, 37057},
        {comm::CE_OVERRUN, 37009},
        {comm::CE_RXOVER, 37058},
        {comm::CE_TXFULL, 37059},
        {comm::CE_MODE, 37060},
        {comm::CE_BREAK, 37056},
        {0, 37008},
        {0x0200, 37008},
        {comm::CE_FRAME | comm::CE_BREAK, 37048},
        {comm::CE_BREAK | comm::CE_RXPARITY, 37057},
        {comm::CE_MODE | comm::CE_RXOVER, 37058},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WinCommDev::ErrorMessageId(c.flags), c.id) << std::hex << c.flags;
}

TEST(WinCommDevTableTest, BaudCodes)
{
    const std::uint32_t rates[16] = {110,   300,   600,   1200,  1800,  2400,   4800,   9600,
                                     14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    // Codes are plain indexes, so 7 means 9600 and 13 means 115200; 16, the first one past the
    // table, gives 0.
    for (std::uint32_t code = 0; code < 16; ++code)
        EXPECT_EQ(WinCommDev::BaudRateOfCode(code), rates[code]) << code;
    EXPECT_EQ(WinCommDev::BaudRateOfCode(16), 0u);
}

// Each FAIL leaves the test at once if the expected exception does not come. The refused open must
// also leave the device closed.
TEST(WinCommDevTableTest, ClosedDeviceRefusesSettingsAndModemPortIsNeverOpened)
{
    WinCommDev dev;
    EXPECT_FALSE(dev.IsOpen());
    try {
        dev.SetBaudRate(7);
        FAIL();
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37011u);
    }
    try {
        dev.Open(ComPort::Modem);
        FAIL();
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37010u);
    }
    EXPECT_FALSE(dev.IsOpen());
    dev.Close(); // harmless when closed
}

} // namespace
