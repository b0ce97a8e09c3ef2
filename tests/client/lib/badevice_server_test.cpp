// A device connected through the server component in one process: the server's DDE objects
// (DdeServer) play the server, a raw shell-open service answers the start-up, the registry is a
// scratch store and the clock is driven.

#include "client/lib/badevice.h"
#include "client/lib/baserver.h"
#include "platform/vcl/statusbar.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "server/dde/ddeserver.h"
#include "tests/client/lib/fakeddeserver.h"
#include "tests/client/lib/messagepump.h"
#include "tests/client/lib/textstatusbar.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

using namespace client;

namespace {

// One name serves as the registry key, the service name of the DdeServer and the name given to the
// component, so the three uses must stay equal for SetUp to connect.
constexpr const char* kName = "OrmixQuorbus";

using Bar = clientrig::TextStatusBar;

// Counts connection events, so SetUp can wait for the first one instead of guessing how long the
// connection takes.
class Owner : public vcl::TObject {
public:
    void Connected(vcl::TObject*) { ++connected; }
    int connected = 0;
};

using clientrig::Pump;
using clientrig::PumpUntil;

class DeviceOnServer : public ::testing::Test {
protected:
    // The registry files, the DDE server and its topics are in place before the component gets its
    // name, so it finds a complete server to connect to. A failed ASSERT here keeps the test body
    // from running.
    void SetUp() override
    {
        ::setenv("QB_REGISTRY_MACHINE", (dir.Path() + "/machine.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_USER", (dir.Path() + "/user.reg").c_str(), 1);
        std::ofstream(dir.Path() + "/machine.reg")
            << "[SOFTWARE\\Brenmar\\DDE Servers\\" << kName << "]\n@=\"/bin/true\"\n";
        ASSERT_TRUE(dde.Create(kName));
        for (const char* name : {"Net(A)", "Net(B)"}) {
            topics.push_back(std::make_unique<DdeTopic>(name));
            dde.AddTopic(topics.back().get());
        }
        server = std::make_unique<TBAServer>();
        // Set before the server name, so a connection made while the name is being set is counted
        // too.
        server->SetOnServerConnected(TServerEvent(&owner, &Owner::Connected));
        server->SetServerName(kName);
        // The connection needs messages to be dispatched in this thread, hence pumping until the
        // handler has run rather than a plain check.
        ASSERT_TRUE(PumpUntil([&] { return owner.connected > 0; })) << "the server component did not connect";
        device.StatusPanel().SetStatusBar(&bar);
    }
    void TearDown() override
    {
        // The server component goes while the DDE server, the device and the driven clock still
        // exist; the pump then delivers what its closing left in the queue.
        server.reset();
        Pump();
    }

    testsupport::TempDir dir{"qbdevice"};
    win::ManualTickSource tick{1000};
    // Declared after the tick source it refers to, so it is undone first.
    win::ScopedTickSource scoped{tick};
    vcltest::ScriptedDialogs dialogs;
    std::vector<std::unique_ptr<DdeTopic>> topics; // outlive the server that lists them
    DdeServer dde;
    ddetest::FakeDdeServer shell{"Quorbus", "System"};
    Owner owner;
    // The device's status panel holds a pointer to this bar, so the bar is declared before the
    // device and destroyed after it.
    Bar bar;
    TBADevice device;
    std::unique_ptr<TBAServer> server;
};

TEST_F(DeviceOnServer, ConnectsItsTopicAndMovesWithItsIdentifier)
{
    device.SetIdentifier("Net(A)");
    EXPECT_EQ(device.Conversation(), nullptr); // no server yet
    device.SetServer(server.get());
    ASSERT_NE(device.Conversation(), nullptr);
    EXPECT_TRUE(device.IsBound());
    EXPECT_EQ(device.Conversation()->Topic(), "Net(A)");
    EXPECT_EQ(bar.text, "Active.");
    ASSERT_NE(server->FindTopicInfo("Net(A)"), nullptr);
    // The count is the number of users sharing the topic's conversation; here the device is the
    // single one. Setting the same identifier again must leave it at 1, where a careless reconnect
    // would make it 2.
    EXPECT_EQ(server->FindTopicInfo("Net(A)")->Count, 1);

    device.SetIdentifier("Net(A)"); // the same: nothing
    EXPECT_EQ(server->FindTopicInfo("Net(A)")->Count, 1);
    // Moving to another topic gives up the old one first held: the count of Net(A) drops from 1 to
    // 0 and its entry disappears.
    device.SetIdentifier("Net(B)");
    EXPECT_EQ(server->FindTopicInfo("Net(A)"), nullptr); // released
    ASSERT_NE(server->FindTopicInfo("Net(B)"), nullptr);
    EXPECT_EQ(device.Conversation()->Topic(), "Net(B)");
}

TEST_F(DeviceOnServer, ConnectsOnlyOnceLoaded)
{
    // While loading, the properties may arrive in any order, so neither setter connects even when
    // both are known; Loaded makes the one connection. In the test above the second setter
    // connected at once.
    device.BeginLoading();
    device.SetServer(server.get());
    device.SetIdentifier("Net(A)");
    EXPECT_EQ(server->FindTopicInfo("Net(A)"), nullptr);
    device.Loaded();
    ASSERT_NE(server->FindTopicInfo("Net(A)"), nullptr);
    EXPECT_TRUE(device.IsBound());
}

TEST_F(DeviceOnServer, ForgetsAServerThatGoesAndItsItemsForgetTheConversation)
{
    device.SetIdentifier("Net(A)");
    device.SetServer(server.get());
    // Acquired after the connection, so the item gets the device's conversation straight away.
    TBAItem* item = device.AcquireItem("Value.A");
    ASSERT_NE(item->Conversation(), nullptr);
    ASSERT_EQ(item->Conversation(), device.Conversation());
    server.reset(); // frees the topic conversations it shares out
    EXPECT_EQ(device.Server(), nullptr);
    EXPECT_EQ(device.Conversation(), nullptr);
    EXPECT_FALSE(device.IsBound());
    EXPECT_EQ(item->Conversation(), nullptr);
    EXPECT_FALSE(item->IsBound());
    // The item still belongs to the device and may be used, but a read raises an exception instead
    // of reaching for the freed conversation.
    EXPECT_THROW(item->Value(), TBAItemException);
    EXPECT_THROW(device.GetTopicItemList(), vcl::Exception);
}

} // namespace
