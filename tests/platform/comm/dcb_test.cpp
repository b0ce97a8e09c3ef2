/*
 * Checks that a DCB converts to and from its 28-byte stored image without loss, and that the DTR
 * and RTS modes are extracted from the flag word.
 */
#include "platform/comm/commtypes.h"

#include <gtest/gtest.h>

namespace {

TEST(DcbTest, StoredFormIsTheLittleEndianFieldImage)
{
    comm::DCB d;
    d.DCBlength = 0x1C;
    d.BaudRate = 0x0001C200; // 115200
    d.Flags = 0x00005091;
    // Two different bytes, so a swapped order would show: 0xA1A2 is stored as A2 A1.
    d.wReserved = 0xA1A2;
    d.XonLim = 0x0800;
    d.XoffLim = 0x0200;
    d.ByteSize = 7;
    d.Parity = comm::MARKPARITY;
    d.StopBits = comm::TWOSTOPBITS;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    d.ErrorChar = '?';
    d.EofChar = 0x1A;
    d.EvtChar = '\n';
    d.wReserved1 = 0xBEEF;
    const std::array<std::uint8_t, 28> expected = {0x1C, 0x00, 0x00, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x91, 0x50,
                                                   0x00, 0x00, 0xA2, 0xA1, 0x00, 0x08, 0x00, 0x02, 0x07, 0x03,
                                                   0x02, 0x11, 0x13, '?',  0x1A, '\n', 0xEF, 0xBE};
    EXPECT_EQ(d.ToBytes(), expected);
    EXPECT_EQ(comm::DCB::FromBytes(expected), d);
}

TEST(DcbTest, FlagFieldsDecode)
{
    comm::DCB d;
    d.Flags = 0x1011; // binary, DTR enable, RTS enable
    EXPECT_EQ(d.DtrControl(), comm::DTR_CONTROL_ENABLE);
    EXPECT_EQ(d.RtsControl(), comm::RTS_CONTROL_ENABLE);
    // The two fields get different values, 2 and 3, so reading one in place of the other would
    // fail.
    d.Flags = (2u << comm::DcbFlag::DtrControlShift) | (3u << comm::DcbFlag::RtsControlShift);
    EXPECT_EQ(d.DtrControl(), comm::DTR_CONTROL_HANDSHAKE);
    EXPECT_EQ(d.RtsControl(), comm::RTS_CONTROL_TOGGLE);
}

} // namespace
