// The server object, the control object and its items against the real server program serving
// the network definition file on the simulated control.

#include "client/lib/baddeclientconv.h"
#include "client/lib/baquorbusitem.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "tests/client/live/liverig.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace client;
using namespace liverig;

namespace {

using ServerLive = QuorbusLive;

TEST_F(ServerLive, WithoutControlsTheChosenNetworkIsOpenedAndItsControlComesOnlineWithItsItems)
{
    // SetUp has already connected, so the one request recorded here is the one made while the
    // network was being opened.
    ASSERT_EQ(files.requests.size(), 1u);
    EXPECT_EQ(files.requests[0].title, "Open Network Definition File");
    EXPECT_EQ(files.requests[0].initialDir, "../Quorbus Server");
    EXPECT_EQ(files.requests[0].filter, "Network Definition Files (*.net)|*.net|All Files (*.*)|*.*");

    vcl::TStringList topics;
    object->Server().GetControlTopics(topics);
    ASSERT_EQ(topics.Count(), 1);
    ASSERT_EQ(object->ControlCount(), 1) << "one control object per topic";
    EXPECT_EQ(control->Identifier(), topics[0]);
    EXPECT_NE(topics[0].find("(PUMP)"), std::string::npos) << topics[0];
    // The lookup is made with a lower-case copy of the topic, to show that case does not matter to
    // FindControl.
    std::string lower = topics[0];
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(object->FindControl(lower), control);
    EXPECT_EQ(object->ReadyCount(), 1);

    // Gives a second completion 300 ms to arrive before the count is checked.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main.completions, 1) << "the completion comes once";
    EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
    EXPECT_EQ(control->GetProtocolID(), "QB-2");
    EXPECT_EQ(control->GetSystemID(), "SIMCTL 1.0");
    EXPECT_EQ(control->GetApplicationID(), "APP-7");
    EXPECT_EQ(control->GetProductID(), "P-100");
    EXPECT_EQ(control->GetConfigurationID(), "CFG-1");

    // Descriptors of real items.
    struct Descriptor {
        const char* item;
        TBAItemClassType classType;
        TBAItemDataType dataType;
        const char* min; // null: not checked
        const char* max;
    } descriptors[] = {
        {"Pump.Speed.Setpoint", vctTunable, vdtInteger, "0", "5000"},
        {"Pump.Flow.Trim", vctConfigure, vdtReal, nullptr, nullptr},
        {"Pump.Speed.Actual", vctMonitor, vdtInteger, nullptr, ""},
        {"Run Mode", vctMonitor, vdtBoolean, nullptr, nullptr},
        {"No.Such.Item", vctMonitor, vdtString, "0", "0"},
    };
    // The last row is a name the server does not know. It still gets an item object, with the
    // class monitor, the type string and limits of "0".
    for (const auto& d : descriptors) {
        SCOPED_TRACE(d.item);
        // The descriptor is checked straight after the acquire without pumping, so it has to be
        // complete when AcquireItem returns.
        auto* item = static_cast<TBAQuorbusItem*>(control->AcquireItem(d.item));
        EXPECT_EQ(item->ItemClassType(), d.classType);
        EXPECT_EQ(item->DataType(), d.dataType);
        if (d.min) {
            EXPECT_EQ(item->MinValue().AsString(), d.min);
        }
        if (d.max) {
            EXPECT_EQ(item->MaxValue().AsString(), d.max);
        }
        // Each acquire is paired with a release, so no row leaves a reference behind.
        control->ReleaseItem(d.item);
    }
    // The server refuses the unknown item's descriptor; the refusal is reported once.
    EXPECT_EQ(main.errors, std::vector<std::string>{"Error during request of data:" + topics[0] + ":NO.SUCH.ITEM"});
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ServerLive, ItemsAreSharedSubscribedOnceAndGetValuesPokedElsewhere)
{
    TBAItem* item = control->AcquireItem("Pump.Speed.Setpoint");
    // The second acquire uses another spelling and still finds the same object, which raises its
    // count to 2. The release below, in lower case, brings it to 1.
    EXPECT_EQ(control->AcquireItem("pump.speed.setpoint"), item) << "one object per name";
    EXPECT_EQ(control->ItemRefCount("Pump.Speed.Setpoint"), 2);
    control->ReleaseItem("pump.speed.setpoint");
    EXPECT_EQ(control->FindItem("Pump.Speed.Setpoint"), item) << "one release keeps it";

    // The same object and method are given twice on purpose; together they count as one
    // subscription.
    item->Subscribe(TItemEvent(&main, &MainWindow::Value));
    item->Subscribe(TItemEvent(&main, &MainWindow::Value));
    ASSERT_TRUE(PumpUntil([&] { return main.values > 0; }));
    EXPECT_EQ(main.values, 1) << "a handler registered twice is called once";
    EXPECT_EQ(item->CurrentValue().AsString(), "1500");

    // A later subscriber gets the value held at once.
    item->Subscribe(TItemEvent(&main, &MainWindow::OtherValue));
    // Checked without pumping in between, so the held value has to be delivered inside Subscribe
    // itself.
    EXPECT_EQ(main.otherValues, 1);

    // A value written by another client (a conversation of its own) reaches the subscribers.
    {
        TBADdeClientConv other;
        ASSERT_TRUE(other.Connect("OrmixQuorbus", control->Identifier()));
        // Set back so that just the values that arrive from here on are counted.
        main.values = 0;
        other.PokeSync("Pump.Speed.Setpoint", "2345");
        ASSERT_TRUE(PumpUntil([&] { return item->CurrentValue().AsString() == "2345"; }));
        // At least one and not exactly one, since the number of advises before the new value shows
        // up is not fixed.
        EXPECT_GE(main.values, 1);
    }

    // One of two handlers leaves and the advise goes on. The other was registered twice, yet a
    // single Unsubscribe removes it and ends the advise.
    item->Unsubscribe(TItemEvent(&main, &MainWindow::OtherValue));
    EXPECT_TRUE(item->IsAdvising());
    item->Unsubscribe(TItemEvent(&main, &MainWindow::Value));
    EXPECT_FALSE(item->IsAdvising()) << "the last unsubscribe stops the advise";
    EXPECT_TRUE(item->CurrentValue().IsEmpty());
    // Gives back the last reference, after which the control no longer knows the item. The item
    // pointer is not to be used beyond this line.
    control->ReleaseItem("Pump.Speed.Setpoint");
    EXPECT_EQ(control->FindItem("Pump.Speed.Setpoint"), nullptr);
    EXPECT_EQ(main.errors, std::vector<std::string>{});
}

TEST_F(ServerLive, ShutdownResetAndSaveValues)
{
    EXPECT_EQ(ServerValue("Run Mode"), "0");
    control->Shutdown();
    // Read without pumping, so Shutdown has to have changed both the mode and the status text by
    // the time it returns. The run mode goes from 0 to 1.
    EXPECT_EQ(bar.text, "Control is in configure mode.");
    EXPECT_TRUE(control->IsIOLocked());
    EXPECT_EQ(ServerValue("Run Mode"), "1");
    // Takes the control out of the configure mode that Shutdown left it in; the reset below starts
    // from an active control.
    control->SaveValues();
    EXPECT_EQ(bar.text, "Active.");

    // The item is held and subscribed across the reset, so that the loss and the return of its
    // advise loop can be seen.
    TBAItem* item = control->AcquireItem("Pump.Speed.Setpoint");
    item->Subscribe(TItemEvent(&main, &MainWindow::Value));
    ASSERT_TRUE(PumpUntil([&] { return main.values > 0; }));
    std::vector<TBAQuorbusControl::TControlState> states;
    control->ResetAndNotify(TResetDoneEvent(&main, &MainWindow::ResetDone));
    // Taken before any pumping, while the reset is still under way. The second state is added once
    // the outcome has been reported, which gives csResetting and then csActive.
    states.push_back(control->State());
    EXPECT_FALSE(item->IsAdvising());
    ASSERT_TRUE(PumpUntil([&] { return !main.outcomes.empty(); }, 60000));
    states.push_back(control->State());
    EXPECT_EQ(states, (std::vector<TBAQuorbusControl::TControlState>{TBAQuorbusControl::csResetting,
                                                                     TBAQuorbusControl::csActive}));
    EXPECT_EQ(main.outcomes, std::vector<TResetOutcome>{TResetOutcome::Reset});
    // The values from before the reset are forgotten, so the wait below needs both a running
    // advise and a value that came after it.
    main.values = 0;
    ASSERT_TRUE(PumpUntil([&] { return item->IsAdvising() && main.values > 0; })) << "the advise loop is back";
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(main.outcomes.size(), 1u) << "reset-done once";
    EXPECT_EQ(main.completions, 1);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(ServerLive, AServerThatDiesIsReportedOnce)
{
    // Queued in advance, because the box opens while the test is pumping and nothing could answer
    // it then.
    dialogs.Answer(vcl::mrOk);
    const win::HWND window = win::FindWindow("Quorbus Server");
    ASSERT_NE(window, 0u);
    // Makes sure that the server was started by this test's own object and not found running, so
    // that the kill below hits the right process.
    ASSERT_EQ(object->Server().Module().FoundRunning(), false);
    ::kill(static_cast<pid_t>(object->Server().Module().ProcessId()), SIGKILL);
    ASSERT_TRUE(PumpUntil([&] { return main.terminations > 0; }));
    // Keeps pumping for another 500 ms, in which a second box or a second termination would show
    // up.
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Communications have been lost and the application will be terminated."});
    EXPECT_EQ(main.terminations, 1);
}

} // namespace
