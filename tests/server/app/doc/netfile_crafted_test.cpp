// Crafted network definition files: each is refused with the framework's archive exception, and a
// refused load leaves nothing behind (the sanitizers watch for leaks and stray references).

#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "platform/afx/winapp.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/link/net/multidropnet.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbmultidropnetwork.h"
#include "tests/server/app/doc/netfilecraft.h"
#include "tests/server/app/doc/scratchapp.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using netfilecraft::Craft;

class CraftedFile : public testing::Test {
protected:
    void SetUp() override { m_app = scratchapp::StartScratchApp(m_dir.Path()); }
    void TearDown() override { scratchapp::EndScratchApp(m_app); }
    // Loads the bytes into a new document the way opening a file does: a refusal is cleaned up
    // (what nobody took first, then what the document took). The cause of a refusal, or -1.
    int Load(const netfilecraft::Bytes& bytes, std::unique_ptr<CQuorbusDoc>* kept = nullptr)
    {
        auto doc = std::make_unique<CQuorbusDoc>();
        doc->m_bAutoDelete = false;
        afx::CMemFile file(bytes);
        afx::CArchive ar(&file, afx::CArchive::load);
        ar.m_pDocument = doc.get();
        try {
            doc->Serialize(ar);
        } catch (const afx::CArchiveException& e) {
            ar.Abort();
            return e.m_cause;
        }
        if (kept)
            *kept = std::move(doc);
        return -1;
    }

    testsupport::TempDir m_dir{"qbcrafted"};
    std::unique_ptr<afx::CWinApp> m_app;
    ScriptedMsgBoxPresenter screen;
};

// The file the crafted ones bend: it loads, and as it says.
TEST_F(CraftedFile, TheUnbentFileLoads)
{
    std::unique_ptr<CQuorbusDoc> doc;
    ASSERT_EQ(Load(netfilecraft::Write(), &doc), -1);
    ASSERT_NE(doc->GetNetwork(), nullptr);
    auto* network = dynamic_cast<QBMultidropNetwork*>(doc->GetNetwork());
    ASSERT_NE(network, nullptr);
    ASSERT_EQ(network->GetControlCount(), 2u);
    MultidropNet& net = network->GetMultidropNet();
    ASSERT_EQ(net.GetConnectionCount(), 2u);
    EXPECT_EQ(net.GetConnectionAt(0)->GetAddress(), 3);
    EXPECT_EQ(net.GetConnectionAt(1)->GetAddress(), 5);
    EXPECT_EQ(net.GetTurn(), net.GetConnectionAt(0));
    for (std::size_t i = 0; i < 2; ++i) {
        const Connection* connection = network->GetControlAt(i)->GetConnection();
        EXPECT_EQ(connection, net.GetConnectionAt(i));
        EXPECT_EQ(connection->GetOwner(), &net);
        EXPECT_TRUE(connection->IsRunning());
        EXPECT_EQ(network->GetControlAt(i)->GetValueSet().GetCount(), 1u);
    }
    ASSERT_NE(doc->GetNetworkMap(), nullptr);
    EXPECT_EQ(doc->GetNetworkMap()->GetControl("FAN[5]"), network->GetControlAt(1));
    EXPECT_EQ(doc->GetMode(), 1u);
}

struct Bent {
    const char* name;
    std::function<void(Craft&)> bend;
    // A count: what follows it is read as more elements, refused one way or another. Any other bend
    // must be refused by a check on the way, not by the bytes running out.
    bool count = false;
};

class CraftedRefusal : public CraftedFile, public testing::WithParamInterface<Bent> {};

TEST_P(CraftedRefusal, IsRefusedWithTheArchiveException)
{
    Craft craft;
    GetParam().bend(craft);
    const auto start = std::chrono::steady_clock::now();
    const int cause = Load(netfilecraft::Write(craft));
    EXPECT_NE(cause, -1);
    if (!GetParam().count) {
        EXPECT_NE(cause, afx::CArchiveException::endOfFile);
    }
    // A count far above the bytes left must not be taken as a size to make room for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    Table, CraftedRefusal,
    testing::Values(
        Bent{"UnknownClass", [](Craft& c) { c.controlClass = "QBControlX"; }},
        Bent{"WrongSchema", [](Craft& c) { c.controlSchema = 3; }},
        Bent{"WrongClassForTypedRead", [](Craft& c) { c.deviceRefersToBox = true; }},
        Bent{"BackReferenceToUnusedNumber", [](Craft& c) { c.secondManagerRefUnused = true; }},
        Bent{"BackReferenceOfWrongClass", [](Craft& c) { c.secondEntryControl = Craft::Target::TableManager; }},
        Bent{"EntryControlUnused", [](Craft& c) { c.secondEntryControl = Craft::Target::Unused; }},
        Bent{"ValueInTwoValueSets", [](Craft& c) { c.secondListsFirstValue = true; }},
        Bent{"ValueOnAnotherConnection", [](Craft& c) { c.valueOnOtherConnection = true; }},
        Bent{"WindowZero", [](Craft& c) { c.window = 0; }}, Bent{"WindowNine", [](Craft& c) { c.window = 9; }},
        Bent{"SlaveAddressSixteen", [](Craft& c) { c.secondAddress = 16; }},
        Bent{"ControlCountFarAboveTheBytes", [](Craft& c) { c.controlCount = 0x7FFFFFFF; }, true},
        Bent{"ConnectionCountFarAboveTheBytes", [](Craft& c) { c.connectionCount = 0xFFFFFFF0; }, true},
        Bent{"ValueCountFarAboveTheBytes", [](Craft& c) { c.valueCount = 0xFFFF; }, true},
        Bent{"EntryCountFarAboveTheBytes", [](Craft& c) { c.entryCount = 0x7FFFFFFF; }, true},
        Bent{"DuplicateAlias", [](Craft& c) { c.secondAlias = "PUMP[3]"; }},
        Bent{"TwoEntriesOnOneControl", [](Craft& c) { c.secondEntryControl = Craft::Target::FirstControl; }},
        Bent{"EntryOutsideTheNetwork", [](Craft& c) { c.secondEntryControl = Craft::Target::Outside; }},
        Bent{"Factory13", [](Craft& c) { c.factory = 13; }}, Bent{"Factory28", [](Craft& c) { c.factory = 28; }},
        Bent{"FactoryAbove32", [](Craft& c) { c.factory = 33; }}),
    [](const auto& info) { return std::string(info.param.name); });

// A connection saved while stopped (its box open) or aborted would never send its connect request.
TEST_F(CraftedFile, ConnectionsSavedStoppedOrAbortedLoadRunning)
{
    for (std::uint16_t mode : {0, 2, 7}) {
        Craft craft;
        craft.firstMode = mode;
        std::unique_ptr<CQuorbusDoc> doc;
        ASSERT_EQ(Load(netfilecraft::Write(craft), &doc), -1) << mode;
        const Connection* connection = doc->GetNetwork()->GetControlAt(0)->GetConnection();
        EXPECT_TRUE(connection->IsRunning()) << mode;
        EXPECT_EQ(connection->GetLinkState(), Connection::ConnectWanted) << "its entry connects it";
    }
}

// Bends chosen by a fixed sequence of numbers: each load ends with the file taken or refused with
// the archive exception (any other exception fails the test), and the sanitizers see every one.
TEST_F(CraftedFile, ArbitraryBendsEndInALoadOrARefusal)
{
    const netfilecraft::Bytes sound = netfilecraft::Write();
    std::uint32_t state = 0x2545F491u;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int refused = 0;
    constexpr int kRounds = 4000;
    for (int round = 0; round < kRounds; ++round) {
        netfilecraft::Bytes bytes = sound;
        const int changes = 1 + static_cast<int>(next() % 4);
        for (int c = 0; c < changes; ++c)
            bytes[next() % bytes.size()] = static_cast<std::uint8_t>(next());
        if (next() % 4 == 0)
            bytes.resize(next() % bytes.size());
        std::unique_ptr<CQuorbusDoc> doc;
        if (Load(bytes, &doc) != -1)
            ++refused;
        else
            EXPECT_NE(doc->GetNetwork(), nullptr) << round;
    }
    EXPECT_GT(refused, kRounds / 2) << "most bends are refused";
    EXPECT_LT(refused, kRounds) << "some bends (names, handles, limits) still load";
}

} // namespace
