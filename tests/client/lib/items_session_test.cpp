// Devices and items against the control server's own DDE service in another process, on the
// simulated control (tests/server/dde dde_control_peer): descriptors of real items, the advise loop
// of real values, and a value written by a second client reaching the subscribers.

#include "client/lib/badevice.h"
#include "client/lib/baddemgr.h"
#include "client/lib/baquorbusitem.h"
#include "platform/vcl/application.h"
#include "platform/win/message.h"
#include "platform/win/session.h"
#include "platform/win/sync.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/childprocess.h"
#include "tests/support/ddereplysink.h"
#include "tests/support/samplevalues.h"
#include "tests/support/sessionenvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace client;

namespace {

// Exercises TBAQuorbusItem objects over a live DDE conversation. The fixture reads the child's
// ready line, connects a conversation to the topic it names and hands that to a device, which then
// creates items on demand. Advise data reaches the watchers while PumpUntil runs the message loop,
// whereas Value, SetValueSync and PokeSync are used without pumping. Each test has its own child
// process, so values written by one test are not seen by the next.
std::string g_dir;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(
    new testsupport::SessionEnvironment(QB_TEST_BROKER, &g_dir));

class Watcher : public vcl::TObject {
public:
    void OnChange(vcl::TObject* sender) { seen.push_back(static_cast<TBAItem*>(sender)->CurrentValue().AsString()); }
    // Builds a new event on each call. Unsubscribe is handed such a fresh copy, so a subscription
    // has to be matched by its target object and method, not by the identity of the event.
    TItemEvent Cb() { return TItemEvent(this, &Watcher::OnChange); }
    std::vector<std::string> seen;
};

class QuorbusDevice : public TBADevice {
protected:
    // Item() casts the device's items down to TBAQuorbusItem without a check, which is valid
    // because this factory creates no other type.
    TBAItem* CreateItem(const std::string& name) override { return new TBAQuorbusItem(name); }
};

class RealItems : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string line;
        ASSERT_TRUE(peer.ReadLine(&line, 60000)) << "the control server did not start";
        std::istringstream in(line);
        std::string word;
        in >> word >> control;
        // The topic is the rest of the line after the window handle, so a topic with spaces stays
        // whole; operator>> would stop at the first space.
        std::getline(in >> std::ws, topic);
        ASSERT_EQ(word, "ready") << line;
        mgr = std::make_unique<TBADdeMgr>();
        // The manager is installed before the conversation is created and is released after it in
        // TearDown.
        SetDdeManager(mgr.get());
        mgr->SetOnConnectionLost(TDdeMgrEvent(&sink, &testsupport::DdeReplySink::OnLost));
        mgr->SetOnError(TDdeErrorEvent(&sink, &testsupport::DdeReplySink::OnError));
        conv = std::make_unique<TBADdeClientConv>();
        ASSERT_TRUE(conv->Connect("OrmixQuorbus", topic));
        device->SetIdentifier(topic);
        device->Connected(conv.get());
    }
    void TearDown() override
    {
        // The device was given a raw pointer to the conversation, so it goes first, then the
        // conversation, then the manager. The child is told to close once the client side is gone.
        device.reset();
        conv.reset();
        mgr.reset();
        win::PostMessage(control, win::WM_CLOSE, 0, 0);
        peer.Wait(20000);
    }
    // Runs the loop until the condition holds; false after many rounds.
    bool PumpUntil(const std::function<bool()>& done)
    {
        for (int round = 0; round < 20000; ++round) {
            if (done())
                return true;
            // With no handles to wait for, this returns on a message or after 1 ms, so an idle
            // loop gives up after 20000 rounds, about 20 s or more.
            win::MsgWaitForMultipleObjects(0, nullptr, false, 1);
            vcl::Application().ProcessMessages();
        }
        return done();
    }
    // Each call acquires the item again and so adds a reference, even when the item already
    // exists.
    TBAQuorbusItem* Item(const std::string& name) { return static_cast<TBAQuorbusItem*>(device->AcquireItem(name)); }

    testsupport::ChildProcess peer{QB_CONTROL_PEER, {g_dir, QB_SIM_VALUES}};
    win::HWND control = 0;
    std::string topic;
    vcltest::ScriptedDialogs dialogs;
    testsupport::DdeReplySink sink;
    std::unique_ptr<TBADdeMgr> mgr;
    std::unique_ptr<TBADdeClientConv> conv;
    std::unique_ptr<TBADevice> device = std::make_unique<QuorbusDevice>();
};

TEST_F(RealItems, DescriptorsOfRealItems)
{
    // The last row is a name the server refuses: the item still exists and reads as a monitor
    // string with limits of 0. Its refusal is reported once, with the name in upper case, although
    // four of its properties are read. The empty-text maximum of kActual is a value that is
    // checked, unlike nullopt.
    const struct {
        std::string name;
        TBAItemClassType classType;
        TBAItemDataType dataType;
        std::optional<vcl::Variant> minValue; // nullopt: not checked
        std::optional<vcl::Variant> maxValue;
    } cases[] = {
        {simvalues::kSetpoint, vctTunable, vdtInteger, vcl::Variant("0"), vcl::Variant("5000")},
        {simvalues::kTrim, vctConfigure, vdtReal, std::nullopt, std::nullopt},
        {simvalues::kActual, vctMonitor, vdtInteger, std::nullopt, vcl::Variant("")},
        {"Run Mode", vctMonitor, vdtBoolean, std::nullopt, std::nullopt},
        {simvalues::kLabel, vctConfigure, vdtString, vcl::Variant("A"), vcl::Variant("zzzz")},
        {simvalues::kHold, vctTunable, vdtTimer, std::nullopt, std::nullopt},
        {"No.Such.Item", vctMonitor, vdtString, vcl::Variant(0), vcl::Variant(0)},
    };
    for (const auto& c : cases) {
        TBAQuorbusItem* item = Item(c.name);
        EXPECT_EQ(item->ItemClassType(), c.classType) << c.name;
        EXPECT_EQ(item->DataType(), c.dataType) << c.name;
        if (c.minValue) {
            EXPECT_EQ(item->MinValue(), *c.minValue) << c.name << " min " << item->MinValue().AsString();
        }
        if (c.maxValue) {
            EXPECT_EQ(item->MaxValue(), *c.maxValue) << c.name << " max " << item->MaxValue().AsString();
        }
    }
    // Only the unknown item's refusal reached the error handler.
    EXPECT_EQ(sink.kinds, (std::vector<std::string>{"Request|" + topic + "|NO.SUCH.ITEM"}));
}

TEST_F(RealItems, SubscribersFollowTheValueAndTheLastOneEndsTheLoop)
{
    TBAItem* item = Item(simvalues::kSetpoint);
    // Another spelling by case must give the same object, yet it counts as an acquire, hence the
    // count of 2. One release then leaves the item in the device.
    EXPECT_EQ(Item("pump.speed.setpoint"), item);
    EXPECT_EQ(device->ItemRefCount(simvalues::kSetpoint), 2);
    device->ReleaseItem(simvalues::kSetpoint);
    EXPECT_EQ(device->FindItem(simvalues::kSetpoint), item);

    Watcher w, late;
    item->Subscribe(w.Cb());
    // The same handler is subscribed twice on purpose. It must still be called once per value,
    // which the single "1500" and the later count of "2222" check.
    item->Subscribe(w.Cb());
    ASSERT_TRUE(PumpUntil([&] { return !w.seen.empty(); })) << "no advise data";
    EXPECT_EQ(w.seen, (std::vector<std::string>{"1500"}));
    EXPECT_EQ(item->Value().AsString(), "1500");

    item->Subscribe(late.Cb());
    // No messages are run between subscribing and this check: a late subscriber gets the value
    // already held at once, without waiting for the server.
    EXPECT_EQ(late.seen, (std::vector<std::string>{"1500"}));

    // A second client writes the value; both subscribers hear it.
    TBADdeClientConv other;
    ASSERT_TRUE(other.Connect("OrmixQuorbus", topic));
    other.PokeSync(simvalues::kSetpoint, "2222");
    ASSERT_TRUE(PumpUntil([&] { return w.seen.back() == "2222" && late.seen.back() == "2222"; }))
        << w.seen.back() << " / " << late.seen.back();
    EXPECT_EQ(std::count(w.seen.begin(), w.seen.end(), "2222"), 1);

    item->Unsubscribe(w.Cb());
    item->Unsubscribe(late.Cb());
    // One Unsubscribe removes the handler that was subscribed twice. With no subscriber left the
    // held value is dropped too, so a stale "2222" cannot be taken for the current one.
    EXPECT_FALSE(item->IsAdvising());
    EXPECT_TRUE(item->CurrentValue().IsEmpty());
    // The loop has ended at the server: a write brings no more data.
    other.PokeSync(simvalues::kSetpoint, "2500");
    int rounds = 0;
    // The condition turns true on its 301st call, so this is a fixed wait of 300 pumped rounds in
    // which unwanted data would show up.
    PumpUntil([&] { return ++rounds > 300; });
    EXPECT_EQ(w.seen.back(), "2222");
    // A plain read asks the server.
    EXPECT_EQ(item->Value().AsString(), "2500");
    EXPECT_TRUE(sink.kinds.empty());
}

TEST_F(RealItems, WritesGoWholeAndReadsComeBackAsText)
{
    TBAQuorbusItem* label = Item(simvalues::kLabel);
    TBAQuorbusItem* setpoint = Item(simvalues::kSetpoint);
    setpoint->SetValueSync(4321);
    EXPECT_EQ(setpoint->Value().AsString(), "4321");
    setpoint->SetValue(vcl::Variant(12.0)); // "12"
    Watcher w;
    setpoint->Subscribe(w.Cb());
    // The wait is for the last value to be "12", not for the first to arrive, because SetValue
    // does not wait for the server as SetValueSync does. The text also shows that 12.0 is sent
    // without a decimal part.
    ASSERT_TRUE(PumpUntil([&] { return !w.seen.empty() && w.seen.back() == "12"; }));
    EXPECT_EQ(Item(simvalues::kActual)->Value().AsString(), "1498");
    EXPECT_EQ(label->Value().AsString(), "Main pump");
}

} // namespace
