// The stored forms of networks of controls with live connections on the simulated control: the
// controls, their value sets and table managers come back on their own connection, which the
// network takes its errors from only when it was connected.

#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/link/serial/wincommdev.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbmultidropnetwork.h"
#include "server/model/control/qbpointtopointnetwork.h"
#include "server/model/values/readablevalue.h"
#include "server/model/values/valuefactories.h"
#include "server/model/values/valuetablemgr.h"
#include "tests/support/devicedriver.h"
#include "tests/support/recorders.h"
#include "tests/support/samplevalues.h"
#include "tests/support/simline.h"
#include "tests/support/simnetwork.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::SimLine;
using ResultRecorder = testsupport::FunctionRecorder;
using Call = testsupport::Result;

class Counter : public Event {
public:
    void Invoke() override { ++count; }
    int count = 0;
};

// Writes the three objects into one archive and returns its bytes. Load must read them back in the
// same order.
Bytes Store(const CServerMsgBox& box, const WinCommDev& device, const QBNetwork& network)
{
    // Store and Load both begin with a reset, so objects known from an earlier archive have no
    // part in this one. The comparison of two stored forms byte by byte relies on that.
    Dynamic::ResetObjectMap();
    ValueFactories factories;
    afx::CMemFile file;
    afx::CArchive ar(&file, afx::CArchive::store);
    // The box and the device go ahead of the network that points to them. Once loaded, the
    // network's pointers must lead to these same two objects, which ExpectSameControls checks. The
    // casts choose the archive's operator for object pointers.
    ar << static_cast<const afx::CObject*>(&box) << static_cast<const afx::CObject*>(&device)
       << static_cast<const afx::CObject*>(&network);
    // Closing flushes what the archive still buffers, so it has to come before the file's data is
    // read.
    ar.Close();
    return file.Data();
}

// What the document owns after a load; the network goes before the device and the box.
struct Loaded {
    // Members are destroyed from last to first, so this order is what lets the network go while
    // its device and box still exist.
    std::unique_ptr<CServerMsgBox> box;
    std::unique_ptr<WinCommDev> device;
    std::unique_ptr<QBNetwork> network;
};

// Reads the next object and takes it over from the archive. If the archive does not release the
// object, the load fails here, because a second owner would delete it twice.
template <class T>
std::unique_ptr<T> Take(afx::CArchive& ar)
{
    T* object = nullptr;
    ar >> object;
    if (!ar.ClaimObject(object))
        throw afx::CArchiveException(afx::CArchiveException::badIndex);
    return std::unique_ptr<T>(object);
}

Loaded Load(const Bytes& bytes)
{
    Dynamic::ResetObjectMap();
    ValueFactories factories;
    afx::CMemFile file(bytes);
    afx::CArchive ar(&file, afx::CArchive::load);
    Loaded out;
    try {
        out.box = Take<CServerMsgBox>(ar);
        out.device = Take<WinCommDev>(ar);
        out.network = Take<QBNetwork>(ar);
    } catch (...) {
        // Abort shuts the archive without a regular close, so the first exception is the one that
        // reaches the caller. Whatever was already taken into out is freed as the exception
        // leaves.
        ar.Abort();
        throw;
    }
    return out;
}

// The loaded device's events to the loaded network; messages pumped until done.
using Driver = testsupport::DeviceDriver<QBNetwork, &QBNetwork::OnDeviceEvent>;

// Counts finished connects; one object serves all connections, so the count is compared with the
// number of controls.
class Connected : public Connection::ConnectDoneDispatch {
public:
    void Invoke(Connection*) override { ++count; }
    int count = 0;
};

sim::Args Sample() { return sim::Values(testsupport::SimctlProcess::SampleValues()); }

class NetworkStore : public testing::Test {
protected:
    // Scans the network on the line and reads every control's symbol table.
    void ScanAndRead(SimLine& line, QBNetwork& network)
    {
        testsupport::AttachNetwork(line, network);
        Counter scanned;
        network.Scan(&scanned);
        ASSERT_TRUE(line.RunUntil([&] { return scanned.count > 0; }));
        // The tables are read one after the other, as each recorder lives for one pass and must
        // have heard its result before the pass ends.
        for (std::size_t i = 0; i < network.GetControlCount(); ++i) {
            ResultRecorder read;
            network.GetControlAt(i)->GetValueSet().ReadSymbolTable(&read);
            ASSERT_TRUE(line.RunUntil([&] { return !read.calls.empty(); }));
            ASSERT_EQ(read.calls.back(), (Call{1, 0}));
        }
    }
    // Every control of the loaded network against the stored one, and connected again.
    void ExpectSameControls(const QBNetwork& stored, Loaded& loaded)
    {
        // Compares with the live objects of the stored network, so that network must still exist,
        // though its device may be closed by now.
        ASSERT_EQ(loaded.network->GetControlCount(), stored.GetControlCount());
        EXPECT_EQ(loaded.network->GetDevice(), loaded.device.get());
        EXPECT_EQ(loaded.network->GetMsgBox(), loaded.box.get());
        // The loaded device has no line of its own in the test, so this driver carries its events
        // to the loaded network for the waits below.
        Driver drive(*loaded.device, *loaded.network);
        Connected done;
        for (std::size_t i = 0; i < stored.GetControlCount(); ++i) {
            QBControl& before = *stored.GetControlAt(i);
            QBControl& after = *loaded.network->GetControlAt(i);
            Connection* connection = after.GetConnection();
            ASSERT_NE(connection, nullptr);
            // The checks from here on follow the pointers between the loaded objects: the
            // connection belongs to the loaded network, and the table manager, program memory and
            // values all use that same connection, not one of the stored network.
            EXPECT_EQ(connection->GetOwner(), loaded.network->GetNetMgr());
            EXPECT_EQ(connection->GetName(), before.GetConnection()->GetName());
            EXPECT_EQ(after.GetValueTableMgr()->GetConnection(), connection);
            EXPECT_EQ(after.GetProgramMemory().GetConnection(), connection);
            const ValueSet& set = after.GetValueSet();
            ASSERT_EQ(set.GetCount(), before.GetValueSet().GetCount());
            for (std::size_t v = 0; v < set.GetCount(); ++v) {
                EXPECT_EQ(set.GetAt(v)->GetName().m_value, before.GetValueSet().GetAt(v)->GetName().m_value);
                EXPECT_EQ(set.GetAt(v)->GetConnection(), connection);
                EXPECT_EQ(set.GetAt(v)->GetTableMgr(), after.GetValueTableMgr());
            }
            // Only starts the connect. All of them are under way before the wait after the loop,
            // which needs one completion for each control.
            connection->Connect(&done);
        }
        ASSERT_TRUE(drive.RunUntil([&] { return done.count == static_cast<int>(stored.GetControlCount()); }));
        // A value of the file reads through the loaded connection.
        auto* value = dynamic_cast<ReadableValue<QBInt>*>(
            loaded.network->GetControlAt(0)->GetValueSet().Find(simvalues::kActual));
        // Null if the value is missing from the loaded set or came back as another type, so one
        // check covers both.
        ASSERT_NE(value, nullptr);
        testsupport::ReadRecorder<QBInt> read;
        value->StartRead(&read, false);
        ASSERT_TRUE(drive.RunUntil([&] { return !read.calls.empty(); }));
        EXPECT_EQ(read.calls.back().status, 1u);
        EXPECT_EQ(read.calls.back().value.m_value, 1498);
    }

    ScriptedMsgBoxPresenter screen;
    CServerMsgBox box;
};

TEST_F(NetworkStore, PointToPointNetworkComesBackOnItsConnectionAndStoresTheSameBytes)
{
    SimLine line(sim::Window(2) + Sample());
    QBPointToPointNetwork network(&line.Device(), &box);
    ScanAndRead(line, network);
    ASSERT_EQ(network.GetControlCount(), 1u);
    const Bytes bytes = Store(box, line.Device(), network);
    // Guards the step back of four bytes from the end in the next check.
    ASSERT_GE(bytes.size(), 4u);
    // The stored form ends with the connected flag in four bytes, lowest first, so 1 appears as 01
    // 00 00 00.
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{1, 0, 0, 0})) << "it was connected";

    // The device was stored open and opens its port again when loaded, so the first one has to
    // give the port up before that.
    line.Device().Close();
    Loaded loaded = Load(bytes);
    Connection* connection = loaded.network->GetControlAt(0)->GetConnection();
    // Checked before anything connects again, so the callback can only have been set by the load.
    EXPECT_NE(connection->GetErrorCallback(), nullptr) << "the network takes its errors again";
    ExpectSameControls(network, loaded);
    // Runs after ExpectSameControls has connected the loaded network; before that, its state would
    // not be the one first stored.
    EXPECT_EQ(Store(*loaded.box, *loaded.device, *loaded.network), bytes) << "connected again, it stores the same";
}

TEST_F(NetworkStore, MultidropNetworkTakesTheErrorsOfEveryConnection)
{
    SimLine line(sim::Multidrop({3, 5}) + Sample());
    QBMultidropNetwork network(&line.Device(), &box);
    ScanAndRead(line, network);
    ASSERT_EQ(network.GetControlCount(), 2u);
    const Bytes bytes = Store(box, line.Device(), network);

    // As above, the port must be free before the loaded device asks for it. The network itself
    // stays in memory for the comparison.
    line.Device().Close();
    Loaded loaded = Load(bytes);
    // A cast to a reference throws if the network came back as another type, so the test fails
    // here instead of using a wrong object.
    auto& net = dynamic_cast<QBMultidropNetwork&>(*loaded.network).GetMultidropNet();
    ASSERT_EQ(net.GetConnectionCount(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_NE(net.GetConnectionAt(i)->GetErrorCallback(), nullptr) << i;
    ExpectSameControls(network, loaded);
}

// The connected flag decides whether the loaded network hears its connection's errors.
class ConnectedFlag : public NetworkStore, public testing::WithParamInterface<std::uint8_t> {};

TEST_P(ConnectedFlag, DecidesTheErrorCallback)
{
    WinCommDev closed;
    QBPointToPointNetwork network(&closed, &box);
    // A bare connection is enough: without a scan or an open port it was never connected, and the
    // flag is stored as 0.
    network.GetPointToPointNet().SetConnection(std::make_unique<PointToPointConnection>());
    Bytes bytes = Store(box, closed, network);
    ASSERT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 0})) << "never connected";
    // Changes the lowest byte of the flag and nothing else, so a difference between the two runs
    // can come only from it. With parameter 0 the bytes stay as they were stored.
    bytes[bytes.size() - 4] = GetParam();
    Loaded loaded = Load(bytes);
    auto& net = dynamic_cast<QBPointToPointNetwork&>(*loaded.network).GetPointToPointNet();
    ASSERT_NE(net.GetConnection(), nullptr);
    EXPECT_EQ(net.GetConnection()->GetErrorCallback() != nullptr, GetParam() != 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, ConnectedFlag, testing::Values(0, 1));

TEST_F(NetworkStore, TruncatedNetworkFailsTheLoadAndLeaksNothing)
{
    SimLine line(sim::Multidrop({3, 5}));
    QBMultidropNetwork network(&line.Device(), &box);
    ScanAndRead(line, network);
    line.Device().Close(); // stored closed: the cuts need no port
    const Bytes bytes = Store(box, line.Device(), network);
    // Tries each length from 0 to one byte short of the whole, so a cut falls inside every stored
    // field. The full length is left out because it would load.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_THROW(Load(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut))),
                     afx::CArchiveException)
            << "cut at " << cut;
}

} // namespace
