/*
 * Checks how a serial device is written to an archive and rebuilt from it. Store and Load pass a
 * device through an in-memory file, and the tests compare the raw bytes as well as the device that
 * comes back. A full record is four little-endian 32-bit values (open flag, port, receive and
 * transmit queue size) followed by a 28-byte line block. A closed device stores just the flag, and
 * a modem line leaves out the block. Loading a full record opens the port, so each test maps the
 * port's path first.
 */
#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "platform/comm/portmap.h"
#include "server/link/core/netexception.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/simctlprocess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Store(WinCommDev& dev)
{
    afx::CMemFile file;
    afx::CArchive ar(&file, afx::CArchive::store);
    dev.Serialize(ar);
    // Close flushes the archive's buffer into the file, so it has to come before Data() is read.
    ar.Close();
    return file.Data();
}

void Load(WinCommDev& dev, const Bytes& bytes)
{
    afx::CMemFile file(bytes);
    afx::CArchive ar(&file, afx::CArchive::load);
    dev.Serialize(ar);
}

std::uint32_t Dword(const Bytes& b, std::size_t at)
{
    // The top byte is widened first because shifting an int of 0x80 or more left by 24 would
    // overflow. Bytes 00 50 00 00 give 0x5000, which is 20480. Nothing checks bounds here: at + 3
    // must lie inside b.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

TEST(WinCommDevStoredTest, OpenDeviceRoundTripsPortQueuesAndBlock)
{
    testsupport::SimctlProcess sim;
    sim.MapComPort(4);
    Bytes stored;
    comm::DCB before;
    {
        // This device gets its own scope so that it has released COM4 before the loaded one opens
        // the same port.
        WinCommDev dev;
        dev.Open(ComPort(4));
        dev.SetQueueSizes(20480, 2560);
        dev.SetBaudRate(9);
        dev.SetParity(comm::ODDPARITY);
        dev.SetStopBits(comm::TWOSTOPBITS);
        // Taken after the last setter, so comparing it with the stored block covers baud rate,
        // parity and stop bits.
        dev.GetState(before);
        stored = Store(dev);
    }
    ASSERT_EQ(stored.size(), 16u + 28u);
    EXPECT_EQ(Dword(stored, 0), 1u);
    EXPECT_EQ(Dword(stored, 4), 3u) << "COM4 is stored as 3";
    EXPECT_EQ(Dword(stored, 8), 20480u);
    EXPECT_EQ(Dword(stored, 12), 2560u);
    const auto block = before.ToBytes();
    EXPECT_TRUE(std::equal(block.begin(), block.end(), stored.begin() + 16));

    WinCommDev loaded;
    Load(loaded, stored);
    ASSERT_TRUE(loaded.IsOpen());
    EXPECT_EQ(loaded.GetPort(), ComPort(4));
    EXPECT_EQ(loaded.GetReceiveQueueSize(), 20480u);
    EXPECT_EQ(loaded.GetTransmitQueueSize(), 2560u);
    comm::DCB after;
    loaded.GetState(after);
    EXPECT_EQ(after.ToBytes(), block);
    EXPECT_EQ(Store(loaded), stored);
}

TEST(WinCommDevStoredTest, StoredBlockGivesOnlyLineSettingsTheRestIsTheRawRule)
{
    testsupport::SimctlProcess sim;
    sim.MapComPort(4);
    comm::DCB odd;
    odd.BaudRate = 2400;
    odd.ByteSize = 7;
    odd.Parity = comm::EVENPARITY;
    odd.StopBits = comm::ONESTOPBIT;
    // With nearly every flag set, a load that copied the stored flags would be caught; they have
    // to be rebuilt, with the parity flag following the Parity field.
    odd.Flags = 0xFFFFFFFFu & ~comm::DcbFlag::Parity; // flow control, abort on error, ...
    // Flag 1, port 3 (COM4), then 0x5000 = 20480 and 0x0A00 = 2560, low byte first.
    Bytes stored = {1, 0, 0, 0, 3, 0, 0, 0, 0, 0x50, 0, 0, 0, 0x0A, 0, 0};
    const auto block = odd.ToBytes();
    stored.insert(stored.end(), block.begin(), block.end());
    WinCommDev dev;
    Load(dev, stored);
    comm::DCB d;
    dev.GetState(d);
    EXPECT_EQ(d.BaudRate, 2400u);
    EXPECT_EQ(d.ByteSize, 7);
    EXPECT_EQ(d.Parity, comm::EVENPARITY);
    EXPECT_EQ(d.Flags & 0x6F6C, 0u) << "no flow control, no abort on error";
    EXPECT_EQ(d.Flags & 0x1011, 0x1011u);
    EXPECT_TRUE(d.Flags & comm::DcbFlag::Parity) << "parity checking follows the parity";
}

TEST(WinCommDevStoredTest, ClosedAndModemDevicesStoreNoBlockAndOpenNothing)
{
    WinCommDev closed;
    EXPECT_EQ(Store(closed), (Bytes{0, 0, 0, 0}));
    WinCommDev stillClosed;
    Load(stillClosed, {0, 0, 0, 0});
    EXPECT_FALSE(stillClosed.IsOpen());

    testsupport::SimctlProcess sim;
    const int fd = ::open(sim.PtyPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    WinCommDev modem;
    modem.Attach(fd, ComPort::Modem);
    modem.SetQueueSizes(20480, 2560);
    const Bytes stored = Store(modem);
    EXPECT_EQ(stored, (Bytes{1, 0, 0, 0, 9, 0, 0, 0, 0, 0x50, 0, 0, 0, 0x0A, 0, 0}));
    WinCommDev loaded;
    Load(loaded, stored);
    EXPECT_FALSE(loaded.IsOpen()) << "a modem line is attached when the call is made";
    EXPECT_TRUE(loaded.GetPort().IsModem());
}

TEST(WinCommDevStoredTest, PortThatCannotBeOpenedFailsTheLoad)
{
    comm::SetComPortPath(6, "/dev/no-such-line");
    Bytes stored = {1, 0, 0, 0, 5, 0, 0, 0, 0, 0x50, 0, 0, 0, 0x0A, 0, 0};
    // Brings the record to its full 44 bytes with a zeroed block.
    stored.resize(stored.size() + 28);
    WinCommDev dev;
    try {
        Load(dev, stored);
        FAIL();
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37010u);
    }
    // The port map outlives the test, so the entry is emptied again.
    comm::SetComPortPath(6, "");
    EXPECT_FALSE(dev.IsOpen());
}

TEST(WinCommDevStoredTest, ArchiveCreatesTheDeviceByItsClassName)
{
    afx::CMemFile file;
    {
        WinCommDev dev;
        afx::CArchive ar(&file, afx::CArchive::store);
        ar.WriteObject(&dev);
        ar.Close();
    }
    afx::CMemFile in(file.Data());
    afx::CArchive ar(&in, afx::CArchive::load);
    std::unique_ptr<afx::CObject> obj(ar.ReadObject(AFX_RUNTIME_CLASS(WinCommDev)));
    ASSERT_TRUE(obj);
    ASSERT_TRUE(ar.ClaimObject(obj.get()));
    EXPECT_TRUE(obj->IsKindOf(AFX_RUNTIME_CLASS(WinCommDev)));
    const std::string record(file.Data().begin(), file.Data().end());
    EXPECT_NE(record.find("WinCommDev"), std::string::npos);
}

} // namespace
