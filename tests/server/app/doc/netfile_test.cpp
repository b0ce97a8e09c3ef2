// Network definition files of live documents on the simulated control: the bytes written, a save
// and open that bring the link and the controls back without reading the symbol tables, the
// verification of the stored identifiers, files cut short, and saves that fail.

#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/tapi/fakeprovider.h"
#include "platform/tapi/provider.h"
#include "platform/comm/commtypes.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/app/msg/stringtable.h"
#include "server/link/net/connection.h"
#include "server/link/net/multidropnet.h"
#include "server/link/net/netmgr.h"
#include "server/link/net/pointtopointnet.h"
#include "server/link/serial/wincommdev.h"
#include "server/link/tapi/ctapi.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbmultidropnetwork.h"
#include "server/model/control/qbpointtopointnetwork.h"
#include "server/model/values/value.h"
#include "tests/server/app/doc/netfilecraft.h"
#include "tests/server/app/doc/scratchapp.h"
#include "tests/support/quietloop.h"
#include "tools/simctl/framecodec.h"
#include "tests/support/qtapplication.h"
#include "tests/support/samplevalues.h"
#include "tests/support/simctlprocess.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <streambuf>
#include <memory>
#include <string>
#include <vector>

namespace {

// One application for the whole test program (the crafted-file tests share it).
const auto* const g_qt = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

using Bytes = std::vector<std::uint8_t>;

// A number above 9, so the port is stored in its plain numeric form: the point-to-point test
// expects the bytes 0B 00 00 00 for it.
constexpr unsigned kPort = 11;

// A file that cannot be opened gives an empty vector, not an error, so a missing file shows up in
// the callers' comparisons or size checks.
Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // The stream buffer iterator takes raw characters. An istream_iterator would skip whitespace,
    // and bytes such as 0x0A or 0x20 would vanish from the file.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Replaces the content from the start. The stream closes when the function returns, so a caller
// may open the file right after it.
void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Moves on by one byte after a match, so overlapping matches count too: 01 01 01 holds 01 01
// twice. The tests expect 1, which proves both that the bytes are there and that they are not
// repeated.
std::size_t Count(const Bytes& hay, const Bytes& needle)
{
    std::size_t n = 0;
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it)
        ++n;
    return n;
}

class NetFile : public testing::Test {
protected:
    void SetUp() override { m_app = scratchapp::StartScratchApp(m_dir.Path()); }
    void TearDown() override
    {
        // The documents go while the application still exists, since their devices, networks and
        // message boxes were made under it.
        m_docs.clear();
        scratchapp::EndScratchApp(m_app);
    }

    std::string PathOf(const std::string& name) const { return m_dir.Path() + "/" + name; }

    // The reference stays good when more documents are added, because the vector moves only the
    // owning pointers. It ends with Drop or m_docs.clear().
    CQuorbusDoc& NewDoc()
    {
        m_docs.push_back(std::make_unique<CQuorbusDoc>());
        // The fixture owns the document. With the framework's auto-delete left on, OnCloseDocument
        // would delete it and m_docs would then delete it a second time.
        m_docs.back()->m_bAutoDelete = false;
        return *m_docs.back();
    }
    // Finds the document by its address and destroys it; the caller's reference dangles from here
    // on.
    void Drop(CQuorbusDoc& doc)
    {
        std::erase_if(m_docs, [&](const auto& d) { return d.get() == &doc; });
    }

    // Messages, Qt events and the document's clock, which moves only while the line is quiet.
    bool Run(CQuorbusDoc& doc, const std::function<bool()>& done, int realMs = 20000)
    {
        // Only the clock of the document passed in is moved, so time-outs of other live documents
        // do not advance. The result tells whether the condition came true within the real time
        // allowed.
        return testsupport::RunQuietWaits(
            done, [&] { doc.OnClockTick(1500); }, realMs);
    }
    static bool AllReady(const CQuorbusDoc& doc, std::size_t entries)
    {
        const CNetworkMap* map = doc.GetNetworkMap();
        // The exact count matters as much as the steps: all_of over an empty map is true, so
        // without this test a map with no entries yet would pass as ready.
        if (!map || map->GetCount() != entries)
            return false;
        return std::ranges::all_of(map->GetEntries(), [](const auto& e) {
            return e.second->GetStep() == CControlProperties::Step::Ready;
        });
    }

    // A document on the simulated control, scanned, each control read and entered in the map.
    CQuorbusDoc& Scanned(bool multidrop, std::size_t controls)
    {
        // The order counts: the box and the device must be in the document before the network is
        // built, because the network takes pointers to them from the document. It is started and
        // handed over before FinishOpen and ScanNetwork use it.
        CQuorbusDoc& doc = NewDoc();
        doc.SetMessageBox(std::make_unique<CServerMsgBox>());
        auto device = std::make_unique<WinCommDev>();
        device->Open(ComPort(kPort));
        // A code, not a rate: the round trip test reads 4800 back from the device's state. The
        // link fields below carry the same code.
        device->SetBaudRate(6);
        device->SetByteSize(8);
        device->SetParity(0);
        device->SetStopBits(0);
        doc.SetDevice(std::move(device));
        // The document keeps its own description of the link beside the device, so port, mode and
        // rate are entered here again and must agree with what the device was given.
        LinkFields& link = doc.GetLinkFields();
        link.port = ComPort(kPort);
        link.mode = multidrop ? 1 : 0;
        link.baudCode = 6;
        std::unique_ptr<QBNetwork> network;
        if (multidrop)
            network = std::make_unique<QBMultidropNetwork>(doc.GetDevice(), doc.GetMessageBox());
        else
            network = std::make_unique<QBPointToPointNetwork>(doc.GetDevice(), doc.GetMessageBox());
        network->Start();
        doc.SetNetwork(std::move(network));
        doc.FinishOpen();
        doc.ScanNetwork();
        // EXPECT and not ASSERT, since a fatal assertion can only be used in a function returning
        // void. A scan that never finishes marks the test failed, but the document is still
        // returned.
        EXPECT_TRUE(Run(doc, [&] { return AllReady(doc, controls); }));
        return doc;
    }

    // Opens a file in a new document; null (and the document gone) when it is refused.
    CQuorbusDoc* Open(const std::string& path)
    {
        // The document is entered in m_docs before loading, so the pointer returned belongs to the
        // fixture and callers must not delete it. After a refusal, the three checks make sure that
        // no half-loaded network, device or map is left in it.
        CQuorbusDoc& doc = NewDoc();
        if (doc.OnOpenDocument(path))
            return &doc;
        EXPECT_EQ(doc.GetNetwork(), nullptr);
        EXPECT_EQ(doc.GetDevice(), nullptr);
        EXPECT_EQ(doc.GetNetworkMap(), nullptr);
        Drop(doc);
        return nullptr;
    }

    // Searches the whole history, which keeps boxes that have already been answered, and compares
    // the complete text, not a part of it.
    bool Shown(const std::string& text) const
    {
        return std::ranges::any_of(screen.History(), [&](const auto& s) { return s.layout.text == text; });
    }

    testsupport::TempDir m_dir{"qbnetfile"};
    std::unique_ptr<afx::CWinApp> m_app;
    ScriptedMsgBoxPresenter screen;
    // Declared last and so destroyed first, before the presenter, the application and the
    // directory the documents may still use.
    std::vector<std::unique_ptr<CQuorbusDoc>> m_docs;
};

// With these values the simulated control names itself PUMP, or PUMP[3] at address 3. Tests that
// leave them out see SIM[3] and SIM[5] instead.
sim::Args Sample() { return sim::Values(testsupport::SimctlProcess::SampleValues()); }

// Passes every byte on to the manager's own buffer and keeps a copy.
class Tap : public std::streambuf {
public:
    // The inner buffer is borrowed: it must outlive the tap, and whoever installs the tap has to
    // put the inner one back.
    explicit Tap(std::streambuf* inner) : m_inner(inner) {}
    std::vector<std::uint8_t> bytes;

protected:
    int_type overflow(int_type c) override
    {
        // A call with end-of-file carries no character to store. The answer must be something
        // other than end-of-file, which would mean failure.
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        bytes.push_back(static_cast<std::uint8_t>(c));
        return m_inner->sputc(traits_type::to_char_type(c));
    }
    // Blocks are forwarded as blocks. No put area is ever set, so single characters arrive through
    // overflow, and between the two nothing reaches the inner buffer without being copied.
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        bytes.insert(bytes.end(), s, s + n);
        return m_inner->sputn(s, n);
    }
    // A flush has to be passed on, or bytes could stay in the inner buffer while the control waits
    // for them.
    int sync() override { return m_inner->pubsync(); }

private:
    std::streambuf* m_inner;
};

TEST_F(NetFile, PointToPointFileBeginsWithTheBoxTheFlagAndTheDeviceAndRefersBack)
{
    testsupport::SimctlProcess sim(Sample());
    sim.MapComPort(kPort);
    CQuorbusDoc& doc = Scanned(false, 1);
    comm::DCB dcb;
    doc.GetDevice()->GetState(dcb);
    const std::string path = PathOf("plant.net");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const Bytes file = ReadFile(path);

    const auto block = dcb.ToBytes();
    // A new class is written as FF FF, its schema and the length of its name, then the name. Class
    // and object each take the next number from 1: box class 1, box 2, device class 3, device 4.
    // So the network's 04 00 and 02 00 refer to the device and the box, and 01 00 after them is
    // the count of controls.
    const Bytes head = Cat({{0xFF, 0xFF, 0x02, 0x00, 0x0D, 0x00},
                            Text("CServerMsgBox"),
                            {0x00},
                            {0x00, 0x00, 0x00, 0x00},
                            {0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00},
                            Text("WinCommDev"),
                            {0x01, 0x00, 0x00, 0x00},
                            {kPort, 0x00, 0x00, 0x00}, // COM10 and above as their own number
                            {0x00, 0x50, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00},
                            Bytes(block.begin(), block.end()),
                            {0xFF, 0xFF, 0x02, 0x00, 0x15, 0x00},
                            Text("QBPointToPointNetwork"),
                            {0x04, 0x00, 0x02, 0x00, 0x01, 0x00},
                            {0xFF, 0xFF, 0x02, 0x00, 0x09, 0x00},
                            Text("QBControl"),
                            {0xFF, 0xFF, 0x01, 0x00, 0x16, 0x00},
                            Text("PointToPointConnection")});
    // Has to be fatal: the mismatch below walks the file for the whole length of the head and
    // would run past the end of a shorter one.
    ASSERT_GE(file.size(), head.size());
    const auto differ = std::mismatch(head.begin(), head.end(), file.begin());
    EXPECT_EQ(differ.first, head.end()) << "first difference at " << (differ.first - head.begin());
    // The connection writes its manager in full, whose connection field refers back to it (10).
    const Connection& c = *doc.GetNetwork()->GetControlAt(0)->GetConnection();
    // Numbers are stored low byte first. The time-out takes four bytes, of which the upper two are
    // expected to be zero, so this pattern fits only time-outs below 65536. In the manager, 04 00
    // is the device and 0A 00 the connection now being written.
    const Bytes connection = Cat(
        {{static_cast<std::uint8_t>(c.GetTimeOut()), static_cast<std::uint8_t>(c.GetTimeOut() >> 8), 0x00, 0x00,
          c.GetRetries(), static_cast<std::uint8_t>(c.GetMaxMessage()),
          static_cast<std::uint8_t>(c.GetMaxMessage() >> 8)},
         {0xFF, 0xFF, 0x01, 0x00, 0x0F, 0x00},
         Text("PointToPointNet"),
         {0x04, 0x00, 0x0A, 0x00},
         {0x01, 0x00, c.GetWindow()}});
    // Being found is not enough: the pattern must start exactly where the head ends, so nothing
    // may stand between the connection's class name and its fields.
    EXPECT_EQ(std::search(file.begin(), file.end(), connection.begin(), connection.end()),
              file.begin() + static_cast<std::ptrdiff_t>(head.size()));
    // Back in the network: the manager as a back-reference (12) and the connected flag; then the
    // map with one alias whose entry refers back to the map and to the control (8).
    const Bytes tail = Cat(
        {{0x0C, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0B, 0x00}, Text("CNetworkMap")});
    EXPECT_EQ(Count(file, tail), 1u);
    // Values add no numbers of their own (they refer back to 10 and to the table manager, 14), so
    // the map's class is 15 and the map 16.
    const Bytes entry = Cat({{0x04},
                             Text("PUMP"),
                             {0xFF, 0xFF, 0x01, 0x00, 0x12, 0x00},
                             Text("CControlProperties"),
                             {0x10, 0x00, 0x08, 0x00, 0x04},
                             Text("PUMP")});
    EXPECT_EQ(Count(file, entry), 1u);
}

TEST_F(NetFile, MultidropFileNamesEachClassOnceAndTagsLaterObjects)
{
    testsupport::SimctlProcess sim(sim::Multidrop({3, 5}) + Sample());
    sim.MapComPort(kPort);
    CQuorbusDoc& doc = Scanned(true, 2);
    ASSERT_NE(doc.GetNetworkMap()->GetControl("PUMP[3]"), nullptr);
    ASSERT_NE(doc.GetNetworkMap()->GetControl("PUMP[5]"), nullptr);
    const std::string path = PathOf("line.net");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const Bytes file = ReadFile(path);
    // The length in front of the name is part of the pattern. Without it, MultidropNet would also
    // be found inside QBMultidropNetwork, and the count would be 2.
    for (const std::string name :
         {"QBControl", "MultidropConnection", "MultidropNet", "ValueTableMgr", "CControlProperties"})
        EXPECT_EQ(Count(file, Cat({{static_cast<std::uint8_t>(name.size()), 0x00}, Text(name)})), 1u) << name;
    // Numbers: box class 1, box 2, device class 3, device 4, network class 5, network 6, control
    // class 7, control 8, connection class 9, connection 10, manager class 11, manager 12; the
    // manager lists the connection being written (10), then a new one of class 9.
    const Bytes list = {0x04, 0x00, 0x02, 0x00, 0x0A, 0x00, 0x09, 0x80};
    EXPECT_EQ(Count(file, list), 1u);
}

TEST_F(NetFile, ClosedDeviceStoresItsFlagOnlyAndOpensNothing)
{
    CQuorbusDoc& doc = NewDoc();
    doc.SetMessageBox(std::make_unique<CServerMsgBox>());
    doc.SetDevice(std::make_unique<WinCommDev>());
    doc.SetNetwork(std::make_unique<QBPointToPointNetwork>(doc.GetDevice(), doc.GetMessageBox()));
    const std::string path = PathOf("closed.net");
    ASSERT_TRUE(doc.OnSaveDocument(path));
    const Bytes file = ReadFile(path);
    // After the four zero bytes of the flag, FF FF already opens the network's class record. That
    // pins down that neither a port number nor a settings block is written for a closed device.
    const Bytes device = Cat({{0xFF, 0xFF, 0x03, 0x00, 0x0A, 0x00}, Text("WinCommDev"), {0, 0, 0, 0, 0xFF, 0xFF}});
    EXPECT_EQ(Count(file, device), 1u);
    CQuorbusDoc* loaded = Open(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->GetDevice()->IsOpen());
    EXPECT_EQ(loaded->GetNetwork()->GetControlCount(), 0u);
    EXPECT_EQ(loaded->GetNetworkMap(), nullptr) << "a file saved without a map";
}

struct RoundTrip {
    const char* name;
    bool multidrop;
    // One alias for each control, in the network's order. Its size also serves as the number of
    // controls the scan and the reopened document must reach.
    std::vector<std::string> aliases;
};

class NetFileRoundTrip : public NetFile, public testing::WithParamInterface<RoundTrip> {};

TEST_P(NetFileRoundTrip, OpenBringsTheLinkAndControlsBackWithoutReadingTheSymbolTable)
{
    const RoundTrip& c = GetParam();
    testsupport::SimctlProcess sim((c.multidrop ? sim::Multidrop({3, 5}) : sim::Args{}) + Sample());
    sim.MapComPort(kPort);
    const std::string path = PathOf("plant.net");
    std::vector<std::string> names;
    std::vector<std::size_t> counts;
    std::uint32_t rate = 0;
    {
        CQuorbusDoc& doc = Scanned(c.multidrop, c.aliases.size());
        CNetworkMap& map = *doc.GetNetworkMap();
        // Aliases as a user left them, and error options of the user's.
        for (std::size_t i = 0; i < c.aliases.size(); ++i)
            ASSERT_TRUE(map.MoveEntryOf(doc.GetNetwork()->GetControlAt(i), c.aliases[i]));
        map.SetTimeOut(2250);
        map.SetRetries(4);
        for (std::size_t i = 0; i < doc.GetNetwork()->GetControlCount(); ++i) {
            // The number of values and the name of the last one stand for the whole list: a table
            // cut short or shifted on loading would change at least one of them.
            ValueSet& set = doc.GetNetwork()->GetControlAt(i)->GetValueSet();
            counts.push_back(set.GetCount());
            names.push_back(set.GetAt(set.GetCount() - 1)->GetName().m_value);
        }
        comm::DCB saved;
        doc.GetDevice()->GetState(saved);
        rate = saved.BaudRate;
        ASSERT_TRUE(doc.OnSaveDocument(path));
        // The first document is closed and destroyed before the file is opened, so what the second
        // one shows comes from the file, and the port it opens is no longer held.
        doc.OnCloseDocument();
        Drop(doc);
    }
    CQuorbusDoc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    ASSERT_TRUE(doc->GetDevice()->IsOpen()) << "the port is open again";
    comm::DCB dcb;
    doc->GetDevice()->GetState(dcb);
    EXPECT_EQ(dcb.BaudRate, rate) << "at the rate it was saved with";
    EXPECT_EQ(rate, 4800u);
    EXPECT_EQ(doc->GetMode(), c.multidrop ? 1u : 0u);
    EXPECT_EQ(doc->GetPort(), ComPort(kPort));
    // What the loaded document asks the controls from here on (its connect requests went out
    // while the file was read).
    NetMgr& manager = *doc->GetNetwork()->GetNetMgr();
    // The tap goes between the manager and its own transmit buffer. Requests still reach the
    // control, while the copy can be decoded afterwards.
    std::streambuf* transmit = manager.GetTransmitBuffer();
    Tap tap(transmit);
    manager.UseStreams(manager.GetReceiveBuffer(), &tap);
    ASSERT_TRUE(Run(*doc, [&] { return AllReady(*doc, c.aliases.size()); }));
    // The tap is local to this test but the document lives until TearDown, so the manager must
    // have its own buffer back before the tap goes out of scope.
    manager.UseStreams(manager.GetReceiveBuffer(), transmit);
    // Counts frames by their first data byte. Frames without data are passed over, as they have no
    // such byte to read. A code never sent reads as 0 through the map's index operator, which is
    // what the check on 0x21 and 0x22 relies on.
    std::map<std::uint8_t, int> codes;
    for (const simctl::Frame& f : simctl::FrameDecoder().Feed(tap.bytes))
        if (!f.data.empty())
            ++codes[f.data[0]];
    EXPECT_EQ(codes[0x52], static_cast<int>(c.aliases.size())) << "each control's identifier is read";
    EXPECT_EQ(codes[0x21] + codes[0x22], 0) << "no symbol table is asked for";
    CNetworkMap& map = *doc->GetNetworkMap();
    EXPECT_EQ(map.GetTimeOut(), 2250u);
    EXPECT_EQ(map.GetRetries(), 4u);
    for (std::size_t i = 0; i < c.aliases.size(); ++i) {
        QBControl* control = map.GetControl(c.aliases[i]);
        ASSERT_NE(control, nullptr) << c.aliases[i];
        EXPECT_EQ(control->GetConnection()->GetLinkState(), Connection::Connected);
        EXPECT_EQ(doc->FindAlias(*control), c.aliases[i]);
        const ValueSet& set = control->GetValueSet();
        EXPECT_FALSE(set.IsBusy()) << "no symbol table is read";
        EXPECT_EQ(set.GetCount(), counts[i]);
        EXPECT_EQ(set.GetAt(set.GetCount() - 1)->GetName().m_value, names[i]);
        // Compares pointers, not contents: the references stored with a value must lead to the
        // very objects its control uses, not to copies.
        EXPECT_EQ(set.GetAt(0)->GetConnection(), control->GetConnection());
        EXPECT_EQ(set.GetAt(0)->GetTableMgr(), control->GetValueTableMgr());
    }
    // The message is built only when the check fails, so front() is not called on an empty
    // history.
    EXPECT_TRUE(screen.History().empty()) << screen.History().front().layout.text;
}

INSTANTIATE_TEST_SUITE_P(Links, NetFileRoundTrip,
                         testing::Values(RoundTrip{"PointToPoint", false, {"Boiler1"}},
                                         RoundTrip{"Multidrop", true, {"Feed", "PUMP[5]"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The identifiers stored in the file against those the control now reports.
struct Verification {
    const char* name;
    bool identifierChanged;
    int disableChecking;
    bool applicationChanged;
    std::uint32_t message; // 0: accepted
};

class NetFileVerification : public NetFile, public testing::WithParamInterface<Verification> {};

// The control keeps reporting its real identifiers, so changing the entry before the save makes
// the file disagree with it. The setting is written first, so it is in place when the file is
// opened.
TEST_P(NetFileVerification, StoredIdentifiersDecide)
{
    const Verification& c = GetParam();
    m_app->WriteProfileInt("Default Settings", "DisableControlIDChecking", c.disableChecking);
    testsupport::SimctlProcess sim(sim::Multidrop({3}) + Sample());
    sim.MapComPort(kPort);
    const std::string path = PathOf("check.net");
    {
        CQuorbusDoc& doc = Scanned(true, 1);
        CControlProperties& entry = *doc.GetNetworkMap()->GetEntries().begin()->second;
        EXPECT_EQ(entry.GetControlID(), "PUMP[3]");
        if (c.identifierChanged)
            entry.SetControlID("FAN[3]");
        if (c.applicationChanged)
            entry.SetApplicationID(entry.GetApplicationID() + "X");
        ASSERT_TRUE(doc.OnSaveDocument(path));
        Drop(doc);
    }
    CQuorbusDoc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    CNetworkMap& map = *doc->GetNetworkMap();
    // A refused entry leaves the map and never becomes ready, so an empty map has to end the wait
    // as well.
    ASSERT_TRUE(Run(*doc, [&] { return map.GetCount() == 0 || AllReady(*doc, 1); }));
    if (c.message == 0) {
        EXPECT_EQ(map.GetCount(), 1u);
        EXPECT_TRUE(screen.History().empty());
    } else {
        EXPECT_EQ(map.GetCount(), 0u);
        EXPECT_TRUE(Shown(ServerText(c.message)));
        EXPECT_EQ(doc->GetNetwork()->GetControlCount(), 1u) << "the control stays in the network";
    }
}

// The rows show the order of the two checks. The control identifier comes first and the setting
// can switch it off; the application identifier is compared regardless. With both changed,
// checking on gives 36939, and checking off lets the first difference pass and gives 36940.
INSTANTIATE_TEST_SUITE_P(Table, NetFileVerification,
                         testing::Values(Verification{"Same", false, 0, false, 0},
                                         Verification{"SameUnchecked", false, 1, false, 0},
                                         Verification{"IdChanged", true, 0, false, 36939},
                                         Verification{"IdChangedUnchecked", true, 1, false, 0},
                                         Verification{"AppChanged", false, 0, true, 36940},
                                         Verification{"AppChangedUnchecked", false, 1, true, 36940},
                                         Verification{"BothChanged", true, 0, true, 36939},
                                         Verification{"BothChangedUnchecked", true, 1, true, 36940}),
                         [](const auto& info) { return std::string(info.param.name); });

// A control of the file that no longer answers: its connection's errors are asked about with its
// stored identifier; Retry tries again, Cancel drops its entry. The rest of the file goes on.
TEST_F(NetFile, ControlThatNoLongerAnswersIsAskedAboutThenDropped)
{
    const std::string path = PathOf("line.net");
    {
        testsupport::SimctlProcess both(sim::Multidrop({3, 5}));
        both.MapComPort(kPort);
        CQuorbusDoc& doc = Scanned(true, 2);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        Drop(doc);
    }
    // The first simulator ended with its block, so the same port now leads to a line where only
    // address 5 answers, while the file still lists 3 and 5.
    testsupport::SimctlProcess five(sim::Multidrop({5}));
    five.MapComPort(kPort);
    CQuorbusDoc* doc = Open(path);
    ASSERT_NE(doc, nullptr);
    CNetworkMap& map = *doc->GetNetworkMap();
    ASSERT_TRUE(Run(*doc, [&] { return screen.OpenCount() > 0; }));
    EXPECT_EQ(screen.Open().text, ServerText(37053));
    EXPECT_NE(screen.Open().caption.find("SIM[3]"), std::string::npos) << screen.Open().caption;
    EXPECT_TRUE(Run(*doc, [&] { return map.GetEntries().at("SIM[5]")->GetStep() == CControlProperties::Step::Ready; }))
        << "the control that answers is not held up by the box";

    ASSERT_TRUE(screen.Press(IDRETRY));
    // The condition can only mean a new box if the press has closed the first one. The count of
    // two at the end confirms it: one box before the retry and one after.
    ASSERT_TRUE(Run(*doc, [&] { return screen.OpenCount() > 0; })) << "asked again after the retry";
    EXPECT_EQ(screen.Open().text, ServerText(37053));
    ASSERT_TRUE(screen.Press(IDCANCEL));
    EXPECT_TRUE(Shown(ServerText(36933)));
    EXPECT_EQ(map.GetCount(), 1u);
    EXPECT_EQ(map.GetControl("SIM[3]"), nullptr);
    EXPECT_EQ(doc->GetNetwork()->GetControlCount(), 2u) << "the control stays in the network";
    EXPECT_EQ(map.GetEntries().at("SIM[5]")->GetStep(), CControlProperties::Step::Ready);
    EXPECT_EQ(screen.OpenCount(), 0u);
    EXPECT_EQ(std::ranges::count_if(screen.History(), [](const auto& b) { return b.layout.text == ServerText(37053); }),
              2);
}

TEST_F(NetFile, EveryTruncatedPrefixIsRefusedAndLeavesThePortFree)
{
    testsupport::SimctlProcess sim(sim::Multidrop({3, 5}));
    sim.MapComPort(kPort);
    const std::string path = PathOf("whole.net");
    {
        CQuorbusDoc& doc = Scanned(true, 2);
        ASSERT_TRUE(doc.OnSaveDocument(path));
        Drop(doc);
    }
    const Bytes whole = ReadFile(path);
    // Shows first that the whole file loads; otherwise the refusals below would prove nothing. The
    // documents are then cleared, because the loaded one holds the port.
    ASSERT_NE(Open(path), nullptr);
    m_docs.clear();
    const std::string cut = PathOf("cut.net");
    // The history also holds boxes shown before the loop, so only the growth from here is counted.
    const std::size_t reports = screen.History().size();
    // Runs from the empty file to the one lacking just its last byte, leaving out the full length.
    // That makes whole.size() cuts, and so the same number of reports: a file of 3 bytes would be
    // cut at 0, 1 and 2.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        WriteFile(cut, Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        ASSERT_EQ(Open(cut), nullptr) << "cut at " << n;
    }
    EXPECT_EQ(screen.History().size() - reports, whole.size()) << "each refusal reported once";
    EXPECT_EQ(TestPortOpen(ComPort(kPort)), 0) << "no port left open";
}

TEST_F(NetFile, FailedSaveLeavesTheOldFileWhole)
{
    CQuorbusDoc& doc = NewDoc();
    doc.SetMessageBox(std::make_unique<CServerMsgBox>());
    doc.SetDevice(std::make_unique<WinCommDev>());
    doc.SetNetwork(std::make_unique<QBPointToPointNetwork>(doc.GetDevice(), doc.GetMessageBox()));
    const std::string path = PathOf("plant.net");
    const Bytes old = {'o', 'l', 'd'};
    WriteFile(path, old);
    doc.SetModifiedFlag(true);
    {
        // Files may grow to a few bytes only (as root too): the write of the new one fails.
        struct rlimit before {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // turns into a failed write that the save can report.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Only the soft limit is lowered, so it can be raised again without privileges. 16 bytes
        // are too few for any document here: the record of CServerMsgBox alone takes 6 + 13 = 19.
        small.rlim_cur = 16;
        ::setrlimit(RLIMIT_FSIZE, &small);
        EXPECT_FALSE(doc.OnSaveDocument(path));
        ::setrlimit(RLIMIT_FSIZE, &before);
        // Limit and signal handling belong to the whole process, so both are put back before
        // anything else is written.
        std::signal(SIGXFSZ, previous);
    }
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(screen.History().size(), 1u) << "reported";
    // A name containing .~ would be the unfinished new file; a failed save must remove it as well
    // as spare the old one.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
        EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << "left behind: " << entry.path();
    // The same save without the limit replaces the file whole.
    EXPECT_TRUE(doc.OnSaveDocument(path));
    EXPECT_FALSE(doc.IsModified());
    EXPECT_GT(ReadFile(path).size(), 16u);
    EXPECT_NE(Open(path), nullptr);
}

// The save replaces the file a path names: through a link, keeping its permissions; a file that
// may not be written is refused as opening it for writing would be.
TEST_F(NetFile, SaveReplacesTheFileALinkNamesAndKeepsItsPermissions)
{
    CQuorbusDoc& doc = NewDoc();
    doc.SetMessageBox(std::make_unique<CServerMsgBox>());
    doc.SetDevice(std::make_unique<WinCommDev>());
    doc.SetNetwork(std::make_unique<QBPointToPointNetwork>(doc.GetDevice(), doc.GetMessageBox()));
    const std::string real = PathOf("real.net");
    const std::string link = PathOf("link.net");
    WriteFile(real, {'o', 'l', 'd'});
    ::chmod(real.c_str(), 0640);
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    ASSERT_TRUE(doc.OnSaveDocument(link));
    // A save that replaced the path itself would turn the link into a plain file and leave the old
    // three bytes in real.net.
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_GT(ReadFile(real).size(), 3u) << "the file it names holds the document";
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    if (::geteuid() == 0)
        return; // root writes to read-only files as well
    const std::string locked = PathOf("locked.net");
    WriteFile(locked, {'o', 'l', 'd'});
    ::chmod(locked.c_str(), 0444);
    EXPECT_FALSE(doc.OnSaveDocument(locked));
    EXPECT_EQ(ReadFile(locked), (Bytes{'o', 'l', 'd'}));
}

// A dial-up file whose modem this computer lacks: the telephony has another one.
TEST_F(NetFile, ModemFileWithAnUnknownDeviceShowsItsMessageAndGivesNoDocument)
{
    ::setenv("QB_TAPI_DIR", m_dir.Path().c_str(), 1);
    auto provider = std::make_shared<tapi::FakeProvider>();
    tapi::DeviceInfo modem;
    modem.name = "Fast Modem";
    modem.bearerModes = tapi::LINEBEARERMODE_VOICE;
    modem.mediaModes = tapi::LINEMEDIAMODE_DATAMODEM;
    modem.lineFeatures = tapi::LINEFEATURE_MAKECALL;
    provider->AddDevice(modem);
    // The provider is in place before the telephony is initialised, and is taken away only after
    // the block has destroyed the telephony object.
    tapi::SetProvider(provider);
    {
        CTAPI telephony;
        telephony.Initialize("Quorbus Server");
        ASSERT_EQ(CTAPI::GetInstance(), &telephony);
        // The file as far as its line.
        auto lineOf = [](const std::string& device) {
            netfilecraft::Writer w;
            w.Object("CServerMsgBox", 2);
            w.U8(0);
            w.U32(1); // dial-up
            w.Object("CTAPILine", 1);
            w.U32(7);
            w.Str(device);
            w.U32(0); // no saved configuration
            return w.bytes;
        };
        const std::string path = PathOf("modem.net");
        WriteFile(path, lineOf("Slow Modem"));
        EXPECT_EQ(Open(path), nullptr);
        EXPECT_TRUE(Shown(ServerText(36934)));
        EXPECT_EQ(screen.History().size(), 2u) << "the modem's message, then the file's";
        // The modem it has is found: this file fails only where it ends, after the line.
        WriteFile(path, lineOf("Fast Modem"));
        EXPECT_EQ(Open(path), nullptr);
        // The history runs on from the first file: two boxes from there and one more here. A
        // second message about the modem would make it four.
        EXPECT_EQ(screen.History().size(), 3u) << "only the file's report";
    }
    tapi::SetProvider(nullptr);
    win::PumpMessages();
    ::unsetenv("QB_TAPI_DIR");
}

} // namespace
