// The stored forms of connections and network managers, from managers that scanned the simulated
// control: the bytes, and loaded managers that connect again on the reopened port.

#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/net/multidropnet.h"
#include "server/link/net/pointtopointnet.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/devicedriver.h"
#include "tests/support/simline.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::SimLine;

// The device is written ahead of the manager, so its class record takes number 1 and the device
// itself number 2, and the manager's pointer to it becomes the short tag 02 00 instead of a second
// copy. The archive is closed before the file's bytes are taken, so that nothing is left in its
// buffer.
Bytes Store(const WinCommDev& device, const NetMgr& net)
{
    afx::CMemFile file;
    afx::CArchive ar(&file, afx::CArchive::store);
    ar << static_cast<const afx::CObject*>(&device) << static_cast<const afx::CObject*>(&net);
    ar.Close();
    return file.Data();
}

// What a file's loader owns; the manager goes first (its streams use the device).
template <class Net>
struct Loaded {
    // Members are destroyed in reverse order of declaration, so the device must stay first here to
    // outlive the manager.
    std::unique_ptr<WinCommDev> device;
    std::unique_ptr<Net> net;
};

// Reads in the order Store wrote: device, then manager. Each object is claimed from the archive
// before a unique_ptr takes it, and a refused claim becomes a badIndex exception. On failure the
// archive is aborted and the exception passed on; a device already in the result is freed with it.
template <class Net>
Loaded<Net> Load(const Bytes& bytes)
{
    afx::CMemFile file(bytes);
    afx::CArchive ar(&file, afx::CArchive::load);
    Loaded<Net> out;
    try {
        WinCommDev* device = nullptr;
        ar >> device;
        if (!ar.ClaimObject(device))
            throw afx::CArchiveException(afx::CArchiveException::badIndex);
        out.device.reset(device);
        Net* net = nullptr;
        ar >> net;
        if (!ar.ClaimObject(net))
            throw afx::CArchiveException(afx::CArchiveException::badIndex);
        out.net.reset(net);
    } catch (...) {
        ar.Abort();
        throw;
    }
    return out;
}

// The device's events to a loaded manager, messages pumped until done.
using Driver = testsupport::DeviceDriver<NetMgr, &NetMgr::OnCommEvent>;

// Counts finished connects without looking at which connection reported, so one object can serve
// several: the multidrop test hands it to three connections and waits for a count of 3.
class Connected : public Connection::ConnectDoneDispatch {
public:
    void Invoke(Connection*) override { ++count; }
    int count = 0;
};

std::size_t Count(const Bytes& hay, const std::string& text)
{
    const Bytes needle(text.begin(), text.end());
    std::size_t n = 0;
    // Each search resumes one byte after the start of the last match, so overlapping matches count
    // too.
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it)
        ++n;
    return n;
}

TEST(NetStore, PointToPointManagerReconnectsAfterLoad)
{
    SimLine line(sim::Window(3) + sim::Size(300));
    auto& net = line.Start<PointToPointNet>();
    line.ScanPointToPoint(net);
    Connection& live = *net.GetConnection();
    ASSERT_EQ(live.GetLinkState(), Connection::Connected);
    // These two values are looked for twice: in the stored tail, where 2250 is 0x08CA and reads CA
    // 08 00 00, and in the loaded connection.
    live.SetTimeOut(2250);
    live.SetRetries(4);
    const Bytes bytes = Store(line.Device(), net);

    // Device 2, then the manager's class 3 and the manager 4, whose connection (class 5, object 6)
    // is written in full and refers back to its owner.
    const Bytes tail = {0xCA, 0x08, 0x00, 0x00, 0x04, 0x2C, 0x01, 0x04, 0x00, 0x01, 0x00, 0x03};
    // Without this check the iterator subtraction below would step before the start of a file
    // shorter than the tail.
    ASSERT_GE(bytes.size(), tail.size());
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(tail.size()), bytes.end()), tail)
        << "time-out, retries, message size, owner, running, window";
    const Bytes head = {0x02, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x16, 0x00};
    // The head ends with 0x16, the length of the 22-letter name PointToPointConnection; that name
    // and the 12 tail bytes must fill the rest of the file exactly. A head that is not found gives
    // the file's size as its position, which fails the comparison too.
    EXPECT_EQ(std::search(bytes.begin(), bytes.end(), head.begin(), head.end()) - bytes.begin(),
              static_cast<std::ptrdiff_t>(bytes.size() - tail.size() - head.size() - 22))
        << "the manager part (the device), then the connection's class record";

    line.Device().Close(); // the file's port must be free for the load
    auto loaded = Load<PointToPointNet>(bytes);
    ASSERT_TRUE(loaded.device->IsOpen());
    PointToPointConnection* c = loaded.net->GetConnection();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetOwner(), loaded.net.get());
    // The connection was connected when it was stored, but the link state does not come back with
    // the load, so the test has to connect again below.
    EXPECT_EQ(c->GetLinkState(), Connection::NotConnected);
    EXPECT_EQ(c->GetTimeOut(), 2250u);
    EXPECT_EQ(c->GetRetries(), 4);
    EXPECT_EQ(c->GetMaxMessage(), 300);
    EXPECT_EQ(c->GetCredit(), 300) << "the whole message size";
    EXPECT_EQ(c->GetWindow(), 3);
    EXPECT_EQ(c->GetModulus(), 6);
    EXPECT_TRUE(c->IsRunning());
    EXPECT_NE(loaded.net->GetTransmitBuffer(), nullptr) << "streams opened on the open device";
    // Only the length is compared: a second store of the loaded pair must neither drop nor add a
    // field.
    EXPECT_EQ(Store(*loaded.device, *loaded.net).size(), bytes.size());

    Driver drive(*loaded.device, *loaded.net);
    Connected done;
    c->Connect(&done);
    ASSERT_TRUE(drive.RunUntil([&] { return done.count > 0; }));
    EXPECT_EQ(c->GetLinkState(), Connection::Connected);
    EXPECT_EQ(c->GetWindow(), 3);
}

TEST(NetStore, MultidropManagerKeepsItsListAndGivesTheFirstTheTurn)
{
    SimLine line(sim::Multidrop({2, 6, 11}));
    auto& net = line.Start<MultidropNet>();
    line.ScanMultidrop(net);
    ASSERT_EQ(net.GetConnectionCount(), 3u);
    const Bytes bytes = Store(line.Device(), net);
    EXPECT_EQ(Count(bytes, "MultidropConnection"), 1u) << "one class record; the others carry its tag";
    // Device 2, manager class 3 and manager 4: its part refers back to the device and counts three;
    // the first connection brings the class record (5), the next two carry its tag 0x8005.
    const Bytes list = {0x02, 0x00, 0x03, 0x00, 0xFF, 0xFF, 0x01, 0x00, 0x13, 0x00};
    // The bytes after the count of three announce a new class; the closing 0x13 is the length of
    // the 19-letter name MultidropConnection.
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), list.begin(), list.end()), bytes.end());
    std::size_t tags = 0;
    // Tag 0x8005 is stored low byte first, as 05 80. Every byte offset is tried because tags have
    // no fixed alignment, and the bound i + 1 keeps the pair inside the vector.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        tags += bytes[i] == 0x05 && bytes[i + 1] == 0x80 ? 1 : 0;
    EXPECT_EQ(tags, 2u);

    line.Device().Close();
    auto loaded = Load<MultidropNet>(bytes);
    ASSERT_EQ(loaded.net->GetConnectionCount(), 3u);
    std::vector<int> addresses;
    for (std::size_t i = 0; i < 3; ++i) {
        addresses.push_back(loaded.net->GetConnectionAt(i)->GetAddress());
        EXPECT_EQ(loaded.net->GetConnectionAt(i)->GetOwner(), loaded.net.get());
    }
    EXPECT_EQ(addresses, (std::vector<int>{2, 6, 11}));
    EXPECT_EQ(loaded.net->GetTurn(), loaded.net->GetConnectionAt(0));
    EXPECT_EQ(loaded.net->GetSendsLeft(), MultidropNet::TurnSends);

    // Every control answers its own connection again.
    Driver drive(*loaded.device, *loaded.net);
    Connected done;
    for (std::size_t i = 0; i < 3; ++i)
        loaded.net->GetConnectionAt(i)->Connect(&done);
    ASSERT_TRUE(drive.RunUntil([&] { return done.count == 3; }));
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(loaded.net->GetConnectionAt(i)->GetLinkState(), Connection::Connected) << i;
}

// This device was never opened, so no port has to be freed before the load. The manager must still
// point at the loaded device, but has no transmit buffer, unlike the reconnect test, where the
// loaded device is open.
TEST(NetStore, ManagerOnAClosedDeviceOpensNoStreams)
{
    WinCommDev device;
    PointToPointNet net(&device);
    net.SetConnection(std::make_unique<PointToPointConnection>());
    auto loaded = Load<PointToPointNet>(Store(device, net));
    EXPECT_FALSE(loaded.device->IsOpen());
    EXPECT_EQ(loaded.net->GetDevice(), loaded.device.get());
    EXPECT_EQ(loaded.net->GetTransmitBuffer(), nullptr) << "a modem link opens them when it starts";
}

// Fields of the connection part the loader must not take as they come.
struct BadPart {
    const char* name;
    // Counts back from the end of the file, so 1 is the last byte; 0 would index past the end.
    std::size_t offsetFromEnd; // of the byte to change
    std::uint8_t value;
};

class NetStoreRefusal : public testing::TestWithParam<BadPart> {};

// With a single connection, its window and address are the last two bytes of the file. The device
// has been loaded by the time they are read, so the throw also has to unwind an object that is
// already owned.
TEST_P(NetStoreRefusal, FailsTheLoadAndLeaksNothing)
{
    WinCommDev device;
    MultidropNet net(&device);
    net.AddConnection(std::make_unique<MultidropConnection>(nullptr, 4));
    Bytes bytes = Store(device, net);
    bytes[bytes.size() - GetParam().offsetFromEnd] = GetParam().value;
    EXPECT_THROW(Load<MultidropNet>(bytes), afx::CArchiveException);
}

// The window is the second byte from the end and the address the last; 16 is the first address
// that needs a fifth bit. The names become part of the test names, so they must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(Table, NetStoreRefusal,
                         testing::Values(BadPart{"WindowZero", 2, 0}, BadPart{"WindowNine", 2, 9},
                                         BadPart{"AddressSixteen", 1, 16}, BadPart{"AddressFF", 1, 0xFF}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
