// Devices and items against a raw DDE server in the same thread: the item table and its counts,
// subscribers and the advise loop, reads and writes, descriptors with their bad replies, binding,
// and items or conversations freed while something waits on them.

#include "client/lib/badevice.h"
#include "client/lib/baddemgr.h"
#include "client/lib/baquorbusitem.h"
#include "platform/vcl/statusbar.h"
#include "platform/vcl/sysutils.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "tests/client/lib/fakeddeserver.h"
#include "tests/client/lib/textstatusbar.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/ddereplysink.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace client;
using ddetest::FakeDdeServer;

namespace {

constexpr const char* kService = "QbFake";
constexpr const char* kTopic = "Net(Ctrl)";
// The upper-case form under which the item table keeps the name; the tests acquire it in mixed
// case and look it up with this one.
constexpr const char* kSetpoint = "PUMP.SPEED.SETPOINT";

// A subscriber: counts its calls and the values it saw; can run something from inside a call.
class Watcher : public vcl::TObject {
public:
    void OnChange(vcl::TObject* sender)
    {
        auto* item = static_cast<TBAItem*>(sender);
        seen.push_back(item->CurrentValue().IsEmpty() ? "<none>" : item->CurrentValue().AsString());
        if (during)
            during();
    }
    // Builds a new event on each call. Events compare by object and member, so one made here later
    // still matches the one subscribed earlier.
    TItemEvent Cb() { return TItemEvent(this, &Watcher::OnChange); }
    std::vector<std::string> seen;
    std::function<void()> during;
};

// Keeps the device pointer of each call, so the size of the list is also the number of calls.
class DeviceWatcher : public vcl::TObject {
public:
    void OnConnect(TBADevice* d) { devices.push_back(d); }
    std::vector<TBADevice*> devices;
};

using Bar = clientrig::TextStatusBar;

// A device whose items know their descriptor.
class QuorbusDevice : public TBADevice {
protected:
    // AcquireItem creates its items through this override, which is what makes the static casts to
    // TBAQuorbusItem in the tests valid.
    TBAItem* CreateItem(const std::string& name) override { return new TBAQuorbusItem(name); }
};

class Items : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Taken before the manager and the conversation exist, so whatever they leave behind shows
        // up as a difference in TearDown. The fake server is a member built earlier, so what it
        // already holds is part of the baseline.
        baseline = ddepeer::LiveCounts();
        mgr = std::make_unique<TBADdeMgr>();
        // The manager is installed before the conversation is created and connected, and TearDown
        // takes them down in the opposite order.
        SetDdeManager(mgr.get());
        mgr->SetOnConnectionLost(TDdeMgrEvent(&sink, &testsupport::DdeReplySink::OnLost));
        mgr->SetOnError(TDdeErrorEvent(&sink, &testsupport::DdeReplySink::OnError));
        server.SetItem("Pump.Speed.Setpoint", "1500");
        server.SetItem("Run Mode", "0");
        // With this set the server answers a new advise with the current value; a test that clears
        // it gets no data until it calls SendAdvise.
        server.sendsValues = true;
        conv = std::make_unique<TBADdeClientConv>();
        ASSERT_TRUE(conv->Connect(kService, kTopic));
    }
    void TearDown() override
    {
        // Users go before what they use: the device with its items, then the conversation, then
        // the manager. The pumps between let the closing messages arrive while their receivers
        // still exist. A conversation already freed by a test is simply an empty pointer here.
        device.reset();
        conv.reset();
        Pump();
        mgr.reset();
        Pump();
        // Requests kept back by Hold are let go before the counts are compared, or those tests
        // would seem to leak.
        server.ReleaseHeld();
        EXPECT_EQ(ddepeer::LiveCounts(), baseline) << "atoms and blocks left";
    }
    static void Pump()
    {
        // One round may post further messages, so it repeats until a round finds none. The limit
        // of 100 rounds keeps messages that go on posting others from hanging the test.
        for (int i = 0; i < 100 && win::PumpMessages() > 0; ++i) {
        }
    }
    // Runs `what` from the loop of the next wait.
    void DuringNextWait(std::function<void()> what)
    {
        // There is one slot for the action, so a second call before the first has run replaces it.
        // Call this directly before the blocking operation: a Pump in between would run the action
        // too early.
        m_during = std::move(what);
        if (!m_window) {
            // The window is made on first use and kept for later calls; it exists to give the
            // posted message a receiver inside the message loop.
            m_window = win::CreateWindow("QbItemTest", "", 0, 0, 0, 0, 0, 0,
                                         [this](win::HWND h, win::UINT m, win::WPARAM w,
                                                win::LPARAM l) -> win::LRESULT {
                                             if (m == win::WM_APP) {
                                                 // Moved to a local first, so the action may call
                                                 // DuringNextWait itself without overwriting the
                                                 // function that is running.
                                                 auto run = std::move(m_during);
                                                 if (run)
                                                     run();
                                                 return 0;
                                             }
                                             return win::DefWindowProc(h, m, w, l);
                                         });
        }
        // Posted, not sent: the message stays in the queue until the waiting code dispatches it,
        // so the action runs in the middle of that wait.
        win::PostMessage(m_window, win::WM_APP, 0, 0);
    }
    // Connects the device before acquiring, so the item is bound from the start. Tests of the
    // unbound state call AcquireItem directly instead.
    TBAItem* Bound(const std::string& name)
    {
        device->Connected(conv.get());
        return device->AcquireItem(name);
    }

    ddepeer::Counts baseline;
    vcltest::ScriptedDialogs dialogs;
    testsupport::DdeReplySink sink;
    FakeDdeServer server{kService, kTopic};
    std::unique_ptr<TBADdeMgr> mgr;
    std::unique_ptr<TBADdeClientConv> conv;
    std::unique_ptr<TBADevice> device = std::make_unique<QuorbusDevice>();

private:
    std::function<void()> m_during;
    win::HWND m_window = 0;
};

TEST_F(Items, ANameAcquiredTwiceIsOneItemCountedTwice)
{
    TBAItem* a = device->AcquireItem("Pump.Speed.Setpoint");
    // Names differ in case alone, so the second call finds the first entry and raises its count
    // from 1 to 2.
    TBAItem* b = device->AcquireItem("PUMP.speed.SETPOINT");
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->Name(), kSetpoint);
    EXPECT_EQ(device->ItemCount(), 1);
    EXPECT_EQ(device->ItemRefCount(kSetpoint), 2);
    EXPECT_NE(dynamic_cast<TBAQuorbusItem*>(a), nullptr);

    // A release under the name as it was acquired still finds the upper-case entry.
    device->ReleaseItem("Pump.Speed.Setpoint");
    EXPECT_EQ(device->FindItem(kSetpoint), a);
    EXPECT_EQ(device->ItemRefCount(kSetpoint), 1);
    // Releasing a name that is not in the table is allowed and leaves the other entries as they
    // were.
    device->ReleaseItem("Unknown.Item");
    EXPECT_EQ(device->ItemCount(), 1);
    device->ReleaseItem(kSetpoint);
    EXPECT_EQ(device->FindItem(kSetpoint), nullptr);
    EXPECT_EQ(device->ItemCount(), 0);
    device->ReleaseItem(kSetpoint); // gone: nothing
}

TEST_F(Items, SubscribersAreASetAndTheLastOneEndsTheAdvise)
{
    TBAItem* item = Bound("Pump.Speed.Setpoint");
    Watcher w1, w2;
    item->Subscribe(w1.Cb());
    item->Subscribe(w1.Cb()); // the same object and member: once
    EXPECT_EQ(item->SubscriberCount(), 1);
    EXPECT_TRUE(item->IsAdvising());
    // Subscribe starts the loop on this side; the server learns of it and its first value comes
    // back when messages are dispatched.
    Pump();
    EXPECT_TRUE(server.Advised("Pump.Speed.Setpoint"));
    // One entry, although the callback was added twice: a duplicate must not lead to two calls per
    // value.
    EXPECT_EQ(w1.seen, (std::vector<std::string>{"1500"}));

    // A subscriber added while a value is held hears it at once.
    item->Subscribe(w2.Cb());
    // No pump before this check: the held value is delivered inside Subscribe itself.
    EXPECT_EQ(w2.seen, (std::vector<std::string>{"1500"}));
    server.SendAdvise("Pump.Speed.Setpoint", "1600");
    Pump();
    EXPECT_EQ(w1.seen, (std::vector<std::string>{"1500", "1600"}));
    EXPECT_EQ(w2.seen, (std::vector<std::string>{"1500", "1600"}));

    // The loop belongs to the item, not to a subscriber, so it runs on while one is left. When the
    // last one goes, the held value is dropped with it.
    item->Unsubscribe(w1.Cb());
    EXPECT_TRUE(item->IsAdvising());
    item->Unsubscribe(w2.Cb());
    EXPECT_FALSE(item->IsAdvising());
    EXPECT_TRUE(item->CurrentValue().IsEmpty());
    Pump();
    EXPECT_FALSE(server.Advised("Pump.Speed.Setpoint"));
    item->Unsubscribe(w2.Cb()); // none left: nothing
}

// Whether a value was received must not be judged by its text being empty. An item that did so
// would ask the server again on each read and would not tell late subscribers.
TEST_F(Items, AReceivedEmptyTextIsAValue)
{
    server.SetItem("Pump.Label.Text", "");
    TBAItem* item = Bound("Pump.Label.Text");
    Watcher w;
    item->Subscribe(w.Cb());
    Pump();
    ASSERT_EQ(w.seen, (std::vector<std::string>{""}));
    const int requests = server.Requests();
    EXPECT_EQ(item->Value().AsString(), ""); // held: no read, no wait
    EXPECT_EQ(server.Requests(), requests);
    Watcher late;
    item->Subscribe(late.Cb());
    EXPECT_EQ(late.seen, (std::vector<std::string>{""}));
}

TEST_F(Items, AReadWithoutAdviseRequestsTheText)
{
    // Without a subscriber there is no loop to keep a value current, so a read goes to the server.
    // The two calls to Value below make the two requests counted.
    TBAItem* item = Bound("Run Mode");
    EXPECT_EQ(item->Value().AsString(), "0");
    // The text "0" stays a string; a read does not convert it to a number.
    EXPECT_EQ(item->Value().VarType(), vcl::TVarType::varString);
    EXPECT_TRUE(item->HasReceivedValue());
    EXPECT_EQ(server.Requests(), 2); // each read asks again

    TBAItem* unknown = device->AcquireItem("No.Such.Item");
    // The item is bound, so the refusal comes from the DDE layer and has its exception type,
    // unlike the TBAItemException of an unbound read.
    EXPECT_THROW(unknown->Value(), EDdeError);
}

TEST_F(Items, AReadWhileAdvisingWaitsForTheFirstData)
{
    // Without a first value from the server, the read below finds the loop running but nothing
    // held, and has to wait.
    server.sendsValues = false;
    TBAItem* item = Bound("Pump.Speed.Setpoint");
    Watcher w;
    item->Subscribe(w.Cb());
    DuringNextWait([&] { server.SendAdvise("Pump.Speed.Setpoint", "1700"); });
    EXPECT_EQ(item->Value().AsString(), "1700");
    // The read was served by the advise data alone. The subscriber got the same data once, so
    // waiting for it does not take it away from the others.
    EXPECT_EQ(server.Requests(), 0);
    EXPECT_EQ(w.seen, (std::vector<std::string>{"1700"}));
}

TEST_F(Items, ValuesArePokedWholeInTheirText)
{
    server.SetItem("Pump.Label.Text", "x");
    TBAItem* item = Bound("Pump.Label.Text");
    // At 300 characters the text is longer than the 255 a DDE atom can hold, so a value cut to
    // such a length would show.
    const std::string longText(300, 'q');
    item->SetValue(longText);
    // A true boolean is poked as -1, the numeric value of true in a variant, and not as 1 or a
    // word.
    item->SetValue(true);
    item->SetValue(-3);
    // SetValue does not wait for the server, so the pokes have to be pumped through; they arrive
    // in the order they were made.
    Pump();
    ASSERT_EQ(server.pokes.size(), 3u);
    EXPECT_EQ(server.pokes[0], "PUMP.LABEL.TEXT=" + longText);
    EXPECT_EQ(server.pokes[1], "PUMP.LABEL.TEXT=-1");
    EXPECT_EQ(server.pokes[2], "PUMP.LABEL.TEXT=-3");

    auto* q = static_cast<TBAQuorbusItem*>(item);
    q->SetValueSync(longText + "!");
    // No pump is needed here: SetValueSync returns after the server has taken the poke, which also
    // lets it raise the refusal below to its caller.
    EXPECT_EQ(server.pokes.back(), "PUMP.LABEL.TEXT=" + longText + "!");
    server.refusePoke = true;
    EXPECT_THROW(q->SetValueSync("y"), TBAItemException);
}

TEST_F(Items, AnUnboundItemWaitsForItsBind)
{
    // Acquired before the device has a conversation. Subscribing is still accepted and remembered
    // as pending, while reading and writing fail at once.
    TBAItem* item = device->AcquireItem("Pump.Speed.Setpoint");
    auto* q = static_cast<TBAQuorbusItem*>(item);
    Watcher w, bound;
    q->NotifyOnBind(bound.Cb());
    item->Subscribe(w.Cb());
    EXPECT_TRUE(item->IsAdvisePending());
    EXPECT_FALSE(item->IsAdvising());
    try {
        item->Value();
        ADD_FAILURE() << "an unbound read must fail";
    } catch (const TBAItemException& e) {
        EXPECT_STREQ(e.what(), "Control has not been connected.");
    }
    EXPECT_THROW(item->SetValue(1), TBAItemException);

    device->Connected(conv.get());
    EXPECT_TRUE(item->IsBound());
    EXPECT_TRUE(item->IsAdvising());
    EXPECT_FALSE(item->IsAdvisePending());
    // Checked before pumping: bind-waiters run inside Connected, while the subscriber's value has
    // to come from the server first.
    EXPECT_EQ(bound.seen.size(), 1u);
    Pump();
    EXPECT_EQ(w.seen, (std::vector<std::string>{"1500"}));
    device->Connected(conv.get()); // a bind-waiter is called once
    EXPECT_EQ(bound.seen.size(), 1u);
}

TEST_F(Items, AnAdviseRefusedAtOnceRaisesAndOneRefusedLaterGoesToTheErrorHandler)
{
    const std::string tooLong(300, 'N'); // no item name of the DDE layer can hold it
    TBAItem* item = Bound(tooLong);
    Watcher w;
    // The name fails before anything is sent, so Subscribe can raise the error itself and no loop
    // is left marked as running.
    try {
        item->Subscribe(w.Cb());
        ADD_FAILURE() << "the advise must fail";
    } catch (const TBAItemException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Start Advise on Item " + tooLong + " failed.  Make sure Item is supported in control.");
    }
    EXPECT_FALSE(item->IsAdvising());

    server.refuseAdvise = true;
    TBAItem* refused = device->AcquireItem("Run Mode");
    // Here the request goes out and the refusal comes back as a message, after Subscribe has
    // returned. Until it is pumped the item counts as advising; then the manager's error handler
    // gets it, as there is no caller left to raise it to.
    refused->Subscribe(w.Cb());
    EXPECT_TRUE(refused->IsAdvising());
    Pump();
    EXPECT_EQ(sink.kinds, (std::vector<std::string>{"Start Advise|Net(Ctrl)|RUN MODE"}));
    // The loop is gone; the next bind tries again.
    EXPECT_FALSE(refused->IsAdvising());
    EXPECT_TRUE(refused->IsAdvisePending());
    server.refuseAdvise = false;
    device->Connected(conv.get());
    Pump();
    EXPECT_TRUE(server.Advised("Run Mode"));
}

TEST_F(Items, UnadviseAllLeavesLoopsPendingUntilTheNextConnect)
{
    std::vector<unsigned> sleeps;
    // Records the pauses instead of making the test wait for them. The handler refers to a local
    // list, so it is removed again right after the call.
    vcl::SetSleepHandler([&](unsigned ms) { sleeps.push_back(ms); });
    TBAItem* a = Bound("Pump.Speed.Setpoint");
    TBAItem* b = device->AcquireItem("Run Mode");
    Watcher w;
    a->Subscribe(w.Cb());
    b->Subscribe(w.Cb());
    Pump();
    device->UnadviseAll();
    vcl::SetSleepHandler(nullptr);
    // A single pause of 1000 ms for both items, not one for each.
    EXPECT_EQ(sleeps, (std::vector<unsigned>{1000}));
    EXPECT_TRUE(a->IsAdvisePending());
    EXPECT_TRUE(b->IsAdvisePending());
    // The conversation itself is still open; the items have let go of it, and their subscribers
    // stay so that the next Connected can restart the loops.
    EXPECT_FALSE(a->IsBound());
    Pump();
    EXPECT_FALSE(server.Advised("Pump.Speed.Setpoint"));
    EXPECT_FALSE(server.Advised("Run Mode"));

    device->Connected(conv.get());
    EXPECT_TRUE(a->IsAdvising());
    EXPECT_TRUE(b->IsAdvising());
    Pump();
    EXPECT_TRUE(server.Advised("Pump.Speed.Setpoint"));
    EXPECT_TRUE(server.Advised("Run Mode"));
}

TEST_F(Items, TheDeviceTellsItsConnection)
{
    Bar bar;
    device->StatusPanel().SetStatusBar(&bar);
    DeviceWatcher first, second;
    device->NotifyOnConnect(TDeviceEvent(&first, &DeviceWatcher::OnConnect));
    EXPECT_TRUE(first.devices.empty()); // not connected yet
    // A null conversation is not a connection: the callback does not run and the status text stays
    // empty.
    device->Connected(nullptr);         // nothing
    EXPECT_EQ(bar.text, "");
    device->Connected(conv.get());
    EXPECT_EQ(first.devices, (std::vector<TBADevice*>{device.get()}));
    EXPECT_EQ(bar.text, "Active.");
    EXPECT_TRUE(device->IsBound());
    // Connected already: a new callback runs at once and replaces the old one.
    device->NotifyOnConnect(TDeviceEvent(&second, &DeviceWatcher::OnConnect));
    EXPECT_EQ(second.devices.size(), 1u);
    device->Connected(conv.get());
    // The first watcher stays at 1 call since it was replaced, while the second goes from 1 to 2:
    // unlike a bind-waiter, this callback runs on each connect.
    EXPECT_EQ(first.devices.size(), 1u);
    EXPECT_EQ(second.devices.size(), 2u);
}

TEST_F(Items, ItemListsAreReadOnceSortedIgnoringCase)
{
    // Entries are separated by tabs, and the tab at the end must not produce an empty entry. A
    // comparison by character code would put PUMP.FLOW.GAIN and Run Mode before pump.drive.mode;
    // ignoring case, pump.drive.mode comes first.
    server.SetItem("TopicItemList", "Run Mode\tpump.drive.mode\tPUMP.FLOW.GAIN\t");
    server.SetItem("MutableItemList", "b\tA\t");
    try {
        device->GetTopicItemList();
        ADD_FAILURE() << "a list before the connection must fail";
    } catch (const vcl::Exception& e) {
        EXPECT_STREQ(e.what(), "Control has not been connected.");
    }
    device->SetIdentifier(kTopic); // no server: nothing to connect
    device->Connected(conv.get());
    EXPECT_EQ(device->GetTopicItemList().Items(),
              (std::vector<std::string>{"pump.drive.mode", "PUMP.FLOW.GAIN", "Run Mode"}));
    EXPECT_EQ(device->GetMutableItemList().Items(), (std::vector<std::string>{"A", "b"}));
    const int requests = server.Requests();
    // The lists are kept after the first read, so asking again leaves the request count unchanged.
    device->GetTopicItemList();
    device->GetMutableItemList();
    EXPECT_EQ(server.Requests(), requests);
}

struct DescriptorCase {
    std::string bytes;
    TBAItemClassType classType;
    TBAItemDataType dataType;
    // Limits stay texts even for numeric types. An empty text means the reply had a header but no
    // such limit; the integer 0 is expected where the reply counts as no descriptor.
    vcl::Variant minValue;
    vcl::Variant maxValue;
};

TEST(ItemDescriptor, DecodesClassTypeAndLimitsAndCountsShortRepliesAsNone)
{
    using std::string;
    // A reply is a class byte, a type byte and two texts ended by NUL, so the first case has 2 + 2
    // + 5 = 9 bytes. The lengths are given because a string built from the literal alone would
    // stop at its first NUL. The literals are split because an escape takes in the digits that
    // follow it: "\x03" before "0" or "\0" before "5" would otherwise become another character.
    const DescriptorCase cases[] = {
        {string("\x02\x03"
                "0\0"
                "5000\0",
                9),
         vctTunable, vdtInteger, "0", "5000"},
        {string("\x03\x84"
                "0\0"
                "100\0",
                8),
         vctConfigure, vdtInteger, "0", "100"},
        {string("\x03\x30"
                "-2\0"
                "2\0",
                7),
         vctConfigure, vdtReal, "-2", "2"},
        {string("\x01\x04"
                "\0",
                3),
         vctMonitor, vdtInteger, "", ""}, // ends after the minimum's NUL
        {string("\x02\x20"
                "-1.5\0",
                7),
         vctTunable, vdtReal, "-1.5", ""},
        {string("\x02\x42"
                "0",
                3),
         vctTunable, vdtTimer, "0", ""}, // no NUL: the text ends with the reply
        {string("\x01\x01", 2), vctMonitor, vdtBoolean, "", ""},
        {string("\x09\x99"
                "a\0"
                "b\0"
                "extra",
                11),
         vctMonitor, vdtString, "a", "b"},
        {string("\x00\x40"
                "\0\0",
                4),
         vctMonitor, vdtTime, "", ""},
        {string("\x02\x83", 2), vctTunable, vdtInteger, "", ""},
        {string("\x02\x21", 2), vctTunable, vdtReal, "", ""},
        {string("\x02\x31", 2), vctTunable, vdtReal, "", ""},
        {string("\x02\x10", 2), vctTunable, vdtString, "", ""},
        {string("\x03", 1), vctMonitor, vdtString, 0, 0}, // shorter than class and type: none
        {string(), vctMonitor, vdtString, 0, 0},
    };
    for (const DescriptorCase& c : cases) {
        // Each reply on a heap block of its exact size, so a read past it shows under ASan.
        std::unique_ptr<char[]> bytes(new char[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), bytes.get());
        TBAItemDescriptor d = DecodeItemDescriptor(bytes.get(), c.bytes.size());
        // The bytes are not printable, so a failing case is named by its size, which several cases
        // share.
        const std::string what = "reply of " + std::to_string(c.bytes.size()) + " bytes";
        EXPECT_EQ(d.classType, c.classType) << what;
        EXPECT_EQ(d.dataType, c.dataType) << what;
        EXPECT_EQ(d.minValue, c.minValue) << what;
        EXPECT_EQ(d.maxValue, c.maxValue) << what;
    }
}

TEST_F(Items, TheDescriptorIsReadOnceFromTheServer)
{
    server.SetRawItem("Pump.Speed.Setpoint",
                      std::string("\x02\x03"
                                  "0\0"
                                  "5000\0",
                                  9),
                      0x200);
    // The four getters below share one read: the first fetches the descriptor and the rest use
    // what was kept, hence the request count of 1.
    auto* item = static_cast<TBAQuorbusItem*>(Bound("Pump.Speed.Setpoint"));
    EXPECT_EQ(item->ItemClassType(), vctTunable);
    EXPECT_EQ(item->DataType(), vdtInteger);
    EXPECT_EQ(item->MinValue(), vcl::Variant("0"));
    EXPECT_EQ(item->MaxValue(), vcl::Variant("5000"));
    EXPECT_EQ(server.Requests(), 1);

    // No descriptor: monitor, string, the integers 0; and not asked again.
    auto* none = static_cast<TBAQuorbusItem*>(device->AcquireItem("No.Such.Item"));
    // A refused descriptor request raises nothing. The defaults are kept like a real descriptor,
    // so the four getters add one request, from 1 to 2.
    EXPECT_EQ(none->ItemClassType(), vctMonitor);
    EXPECT_EQ(none->DataType(), vdtString);
    EXPECT_EQ(none->MinValue(), vcl::Variant(0));
    EXPECT_EQ(none->MaxValue(), vcl::Variant(0));
    EXPECT_EQ(server.Requests(), 2);

    // A short reply counts as none too.
    server.SetRawItem("Run Mode", std::string("\x02", 1), 0x200);
    // The device is already connected by Bound above, so items acquired directly are bound as
    // well.
    auto* shortReply = static_cast<TBAQuorbusItem*>(device->AcquireItem("Run Mode"));
    EXPECT_EQ(shortReply->DataType(), vdtString);
    EXPECT_EQ(shortReply->MaxValue(), vcl::Variant(0));
}

TEST_F(Items, AnUnboundItemDoesNotSpendItsDescriptorRead)
{
    server.SetRawItem("Pump.Speed.Setpoint",
                      std::string("\x02\x03"
                                  "0\0"
                                  "5000\0",
                                  9),
                      0x200);
    auto* item = static_cast<TBAQuorbusItem*>(device->AcquireItem("Pump.Speed.Setpoint"));
    // The missing connection is noticed before the read is marked as done. Marking it first would
    // leave the item without its descriptor after the later connect.
    EXPECT_THROW(item->ItemClassType(), TBAItemException);
    EXPECT_FALSE(item->DescriptorLoaded());
    device->Connected(conv.get());
    EXPECT_EQ(item->ItemClassType(), vctTunable);
}

TEST_F(Items, AnItemReleasedDuringItsOwnReadIsLeftAlone)
{
    // The server keeps the request unanswered, so the read stays in its wait loop until the posted
    // action runs.
    server.Hold("Run Mode");
    TBAItem* item = Bound("Run Mode");
    DuringNextWait([&] { device->ReleaseItem("RUN MODE"); });
    // The item is freed while its own Value call is on the stack. After the wait the call must not
    // touch its members and leaves by EAbort; the local pointer is no longer valid here.
    EXPECT_THROW(item->Value(), vcl::EAbort);
    EXPECT_EQ(device->ItemCount(), 0);
    // The held request is still pending at the conversation; it goes with the conversation.
}

TEST_F(Items, ASecondReadWhileOneWaitsIsRefused)
{
    server.Hold("Run Mode");
    TBAItem* item = Bound("Run Mode");
    std::string second;
    DuringNextWait([&] {
        // Caught inside the action, so the exception does not pass through the window procedure
        // and the message loop of the first read.
        try {
            item->Value();
        } catch (const SynchronizerException& e) {
            second = e.what();
        }
        // The held request will not be answered, so the outer read needs this to end; it then
        // fails with the DDE error checked below.
        conv.reset(); // ends the first read
    });
    EXPECT_THROW(item->Value(), EDdeError);
    EXPECT_EQ(second, "Reentrancy on a synchronous transaction.");
}

TEST_F(Items, ADescriptorReadThatTimesOutIsNotRepeated)
{
    // The driven clock replaces real waiting: the action moves it 1 ms past the limit, and the
    // wait then ends by timeout.
    win::ManualTickSource tick(1000);
    win::ScopedTickSource scoped(tick);
    server.Hold("Pump.Speed.Setpoint");
    auto* item = static_cast<TBAQuorbusItem*>(Bound("Pump.Speed.Setpoint"));
    DuringNextWait([&] { tick.Advance(Synchronizer::kTimeoutMs + 1); });
    EXPECT_THROW(item->ItemClassType(), SynchronizerException);
    // In contrast to an unbound item, a timeout does count as the one read, so later getters
    // return at once instead of blocking for the full limit again. They give the unassigned
    // values, not the monitor and string defaults of a refused descriptor.
    EXPECT_TRUE(item->DescriptorLoaded());
    const int requests = server.Requests();
    EXPECT_EQ(item->ItemClassType(), vctUnassigned);
    EXPECT_EQ(item->DataType(), vdtUnassigned);
    EXPECT_TRUE(item->MaxValue().IsEmpty());
    EXPECT_EQ(server.Requests(), requests);
}

TEST_F(Items, AConversationEndingDuringAReadFailsTheRead)
{
    server.Hold("Run Mode");
    TBAItem* item = Bound("Run Mode");
    // The conversation is freed from inside a read that is using it. The read has to end with an
    // error, and both the item and the device must have dropped their pointers to it.
    DuringNextWait([&] { conv.reset(); });
    EXPECT_THROW(item->Value(), EDdeError);
    EXPECT_FALSE(item->IsBound());
    EXPECT_EQ(item->Conversation(), nullptr);
    EXPECT_EQ(device->Conversation(), nullptr);
}

TEST_F(Items, AFreedConversationLeavesItsItemsPending)
{
    TBAItem* item = Bound("Pump.Speed.Setpoint");
    Watcher w;
    item->Subscribe(w.Cb());
    Pump();
    conv.reset();
    EXPECT_FALSE(item->IsAdvising());
    // The subscriber is still there, so the loop turns from running to pending and would start
    // again on the next connect.
    EXPECT_TRUE(item->IsAdvisePending());
    // Without a conversation there is no server to tell; removing the last subscriber just clears
    // the pending mark.
    item->Unsubscribe(w.Cb()); // nothing to stop, nothing touched
    EXPECT_FALSE(item->IsAdvisePending());
}

TEST_F(Items, ASubscriberMayReleaseTheItemItIsCalledFor)
{
    TBAItem* item = Bound("Pump.Speed.Setpoint");
    Watcher first, second;
    // The table holds one reference, so this release frees the item while it is still going
    // through its subscribers.
    first.during = [&] { device->ReleaseItem(kSetpoint); };
    item->Subscribe(first.Cb());
    item->Subscribe(second.Cb());
    server.SendAdvise("Pump.Speed.Setpoint", "1"); // before the loop's own first value is in
    Pump();
    EXPECT_EQ(first.seen.size(), 1u);
    EXPECT_TRUE(second.seen.empty()); // the item went with the first call
    EXPECT_EQ(device->ItemCount(), 0);
}

TEST(NotifyEventSets, HandlersMayChangeTheSetWhileItCalls)
{
    NotifyEventSet set;
    Watcher a, b, c;
    EXPECT_TRUE(set.Add(a.Cb()));
    EXPECT_FALSE(set.Add(a.Cb()));
    EXPECT_TRUE(set.Add(b.Cb()));
    a.during = [&] {
        set.Remove(b.Cb()); // not run in this call
        set.Add(c.Cb());    // runs from the next call on
    };
    TBAItem sender("X");
    // The result tells whether the set still exists after the calls, not whether a handler ran.
    EXPECT_TRUE(set.Call(&sender));
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_TRUE(b.seen.empty());
    EXPECT_TRUE(c.seen.empty());
    a.during = nullptr;
    set.Call(&sender);
    EXPECT_EQ(c.seen.size(), 1u);
    // Left are a and c: b was removed during the first call and c was added in it.
    EXPECT_EQ(set.Handlers().size(), 2u);
    EXPECT_FALSE(set.Remove(b.Cb()));

    // On the heap, so that a handler can delete the set in the middle of Call. The handler that
    // does so was added first, so b is still waiting for its turn when the set goes.
    auto* owned = new NotifyEventSet;
    owned->Add(a.Cb());
    owned->Add(b.Cb());
    a.during = [&] { delete owned; };
    EXPECT_FALSE(owned->Call(&sender)); // stops once the set is gone
    EXPECT_TRUE(b.seen.empty());
}

} // namespace
