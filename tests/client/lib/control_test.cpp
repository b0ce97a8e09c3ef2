// The control object against a control topic played on the server's own DDE objects in this
// thread, with a driven clock: the connect and reset polls, identity reads and every command with
// the results a control can give, the server not answering, and waits nested in waits.

#include "client/lib/baquorbuscontrol.h"
#include "client/lib/baquorbusitem.h"
#include "tests/client/lib/commandoutcome.h"
#include "tests/client/lib/controltopicrig.h"

#include <gtest/gtest.h>

using namespace client;
using namespace controlrig;

namespace {

using clientrig::Outcome;

// Collects what the control and its item report. Each handler records first and then runs its
// optional hook, so a hook that posts further work already sees the updated counts.
class Watcher : public vcl::TObject {
public:
    void Connected(TBADevice*)
    {
        ++connected;
        if (onConnected) {
            onConnected();
        }
    }
    void ResetDone(TBAQuorbusControl* control, TResetOutcome outcome)
    {
        outcomes.push_back(outcome);
        // The state is sampled inside the callback, since the control may move on before the test
        // gets to look. A reset that ends as NotBack is checked this way to be still csResetting
        // when reported.
        states.push_back(control->State());
        if (onResetDone) {
            onResetDone();
        }
    }
    void Value(vcl::TObject*) { ++values; }
    int connected = 0;
    int values = 0;
    std::vector<TResetOutcome> outcomes;
    std::vector<TBAQuorbusControl::TControlState> states;
    std::function<void()> onConnected;
    std::function<void()> onResetDone;
};

// Puts one control on a running service. The status item of the topic starts as "1", so a test
// that wants the control offline has to change it before the first tick. Declaration order matters
// too: the control comes after the bar and the watcher it was given, so it would be destroyed
// before them even without TearDown.
class ControlObject : public ServiceFixture {
protected:
    void SetUp() override
    {
        // The topic and its value item are in place before StartServer connects the client
        // component. Both pointers stay owned by the fixture's topic list and are valid until the
        // base TearDown clears it.
        StartService();
        topic = &Offer("Net(A)");
        setpoint = &topic->AddValue("Pump.Speed.Setpoint", "1200");
        StartServer();
        MakeControl();
    }
    void TearDown() override
    {
        // The control was handed a raw server pointer, so it has to go before the base class
        // destroys the server.
        control.reset();
        ServiceFixture::TearDown();
    }

    // A control bound to "Net(A)" with one subscribed item, its connect poll running.
    void MakeControl()
    {
        // The old control goes first and the records are cleared after it, so nothing it reports
        // on its way out counts for the new one. Tests that loop over cases call this to get a
        // fresh retry countdown and a fresh item.
        control.reset();
        watcher.connected = watcher.values = 0;
        watcher.outcomes.clear();
        watcher.states.clear();
        control = std::make_unique<TBAQuorbusControl>();
        control->StatusPanel().SetStatusBar(&bar);
        control->NotifyOnConnect(TDeviceEvent(&watcher, &Watcher::Connected));
        control->SetServer(server.get());
        control->SetIdentifier("Net(A)");
        // The lower-case name still finds "Pump.Speed.Setpoint", because the topic's items compare
        // names without regard to case.
        item = control->AcquireItem("pump.speed.setpoint");
        item->Subscribe(TItemEvent(&watcher, &Watcher::Value));
    }
    // The control online and active.
    void GoOnline()
    {
        ASSERT_TRUE(control->ConnectPolling());
        // One tick moves the clock by 1000 ms, enough for one poll, which reads "1" and goes
        // online. The advise loop is set up through messages, so it has to be pumped for and not
        // just checked.
        Ticks(1);
        ASSERT_EQ(control->State(), TBAQuorbusControl::csActive);
        ASSERT_TRUE(PumpUntil([&] { return setpoint->GetAdviseCount() == 1; }));
    }

    Bar bar;
    Watcher watcher;
    ControlTopic* topic = nullptr;
    // Owned by the topic. Its advise count is the server's view of whether the client's item is
    // bound, independent of what the control says about itself.
    TextItem* setpoint = nullptr;
    // Belongs to the current control, so it is stale as soon as that control is reset and must be
    // taken again from the new one.
    TBAItem* item = nullptr;
    std::unique_ptr<TBAQuorbusControl> control;
};

TEST_F(ControlObject, ItemsAreBoundOnlyOnceTheControlReadsOnline)
{
    // Nothing but the exact text "1" reads as online: "1 " and "01" would pass a numeric
    // conversion, yet they have to count as offline.
    struct Case {
        const char* what;
        const char* status; // null: the request is refused
    } cases[] = {
        {"offline", "0"},         {"empty", ""},      {"a blank after the 1", "1 "},
        {"a leading zero", "01"}, {"a word", "True"}, {"refused", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeControl();
        TextItem& status = topic->Item("Control Status");
        // A refusal is still a reply from the server, so it is treated like an offline reading and
        // does not use up the retries. The next test covers reads that get no reply at all.
        status.refuseRequest = c.status == nullptr;
        status.value = c.status ? c.status : "";
        EXPECT_EQ(control->State(), TBAQuorbusControl::csCreated);
        // Well past the countdown: an offline reading is no failure, so it polls on.
        Ticks(2 * TBAQuorbusControl::kConnectTries + 5);
        EXPECT_TRUE(control->ConnectPolling());
        EXPECT_EQ(control->State(), TBAQuorbusControl::csCreated);
        EXPECT_EQ(watcher.connected, 0);
        EXPECT_FALSE(item->IsBound());
        EXPECT_EQ(setpoint->GetAdviseCount(), 0u);
        // Only the give-up text is ruled out here. The log is then emptied so that boxes from this
        // case do not carry over into the next one.
        for (const auto& box : dialogs.log) {
            EXPECT_NE(box.text, "Control is not responding to request of connection");
        }
        dialogs.log.clear();

        // The same control now gets a good reading, which shows that 45 offline ticks (2 * 20 + 5)
        // have not ended its poll.
        status.refuseRequest = false;
        status.value = "1";
        Ticks(1);
        EXPECT_FALSE(control->ConnectPolling());
        EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
        EXPECT_EQ(watcher.connected, 1);
        EXPECT_EQ(bar.text, "Active.");
        EXPECT_TRUE(PumpUntil([&] { return setpoint->GetAdviseCount() == 1; }));
        EXPECT_TRUE(PumpUntil([&] { return watcher.values > 0; }));
        Ticks(3);
        EXPECT_EQ(watcher.connected, 1) << "polling stopped once online";
    }
}

TEST_F(ControlObject, AStatusReadThatCannotBeMadeIsRetriedTwentyTimesThenGivesUp)
{
    // The conversation goes away under the poll: every status read fails (not a reply error).
    server->ReleaseTopic("Net(A)");
    // With no conversation the status request cannot be sent, which is a failure and not an
    // offline reading, so every tick now uses up one retry.
    ASSERT_EQ(control->ControlConversation(), nullptr);
    ASSERT_TRUE(control->ConnectPolling());
    Ticks(TBAQuorbusControl::kConnectTries);
    EXPECT_TRUE(dialogs.log.empty()) << "the first 20 failures are retried";
    EXPECT_TRUE(control->ConnectPolling());
    // The answer is queued before the tick because the box opens inside it. Ticks 1 to 20 are
    // silent retries, and the 21st shows the box and stops the poll.
    dialogs.Answer(vcl::mrOk);
    Ticks(1);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Control is not responding to request of connection"});
    EXPECT_FALSE(control->ConnectPolling());
    // Further ticks must not bring a second box, and giving up leaves the state at csCreated.
    Ticks(5);
    EXPECT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(control->State(), TBAQuorbusControl::csCreated);
    EXPECT_EQ(watcher.connected, 0);
}

TEST_F(ControlObject, IdentityAndModeReads)
{
    GoOnline();
    struct Case {
        const char* item;
        const char* value;
        // A member pointer lets one loop run all five reads. It is applied to the dereferenced
        // control because unique_ptr has no ->* operator.
        std::string (TBAQuorbusControl::*read)();
    } cases[] = {
        {"Protocol ID", "QB-2", &TBAQuorbusControl::GetProtocolID},
        {"System ID", "SIMCTL 1.0", &TBAQuorbusControl::GetSystemID},
        {"Application ID", "APP-7", &TBAQuorbusControl::GetApplicationID},
        {"Product ID", "P-100", &TBAQuorbusControl::GetProductID},
        {"Configuration ID", "CFG-1", &TBAQuorbusControl::GetConfigurationID},
    };
    for (const auto& c : cases) {
        topic->Item(c.item).value = c.value;
        EXPECT_EQ(((*control).*c.read)(), c.value) << c.item;
    }
    // Longer than any fixed reply buffer: whole.
    const std::string longText(1500, 'x');
    topic->Item("Configuration ID").value = longText;
    EXPECT_EQ(control->GetConfigurationID(), longText);

    // Locked means that the run mode text is exactly "1". An empty text, "1.0" and "-1" all read
    // as not locked, and none of them raises an error.
    struct Mode {
        const char* runMode;
        bool locked;
    } modes[] = {{"1", true}, {"0", false}, {"", false}, {"1.0", false}, {"-1", false}};
    for (const auto& m : modes) {
        topic->Item("Run Mode").value = m.runMode;
        EXPECT_EQ(control->IsIOLocked(), m.locked) << "\"" << m.runMode << "\"";
    }
}

TEST_F(ControlObject, AReadTheServerRefusesRaisesTheDdeError)
{
    GoOnline();
    topic->Item("System ID").refuseRequest = true;
    // Caught by hand and not through Outcome, because the type matters here: the exception has to
    // be the EDdeError of the reply. Any other type would escape and fail the test.
    try {
        control->GetSystemID();
        FAIL() << "no exception";
    } catch (const EDdeError& e) {
        EXPECT_NE(e.Message(), "Request of System ID failed.") << "the reply error itself, not a wrapper";
        EXPECT_FALSE(e.Message().empty());
    }
    // The refusal also reaches the server component's error handler, logged as kind, topic and
    // item.
    EXPECT_EQ(errors.entries, std::vector<std::string>{"Request|Net(A)|System ID"});
    // A read that cannot even be started is the read's own failure.
    TBAQuorbusControl unconnected;
    EXPECT_EQ(Outcome([&] { unconnected.GetSystemID(); }), "Request of System ID failed.");
    EXPECT_EQ(Outcome([&] { unconnected.IsOnline(); }), "Request of control status failed.");
}

// One scripted answer and what must follow from it. The results are published in turn, and an
// empty one does not end the wait: with {"", "0"} the command goes on until "0" and succeeds.
struct CommandCase {
    const char* what;
    std::vector<std::string> results;
    std::string outcome; // "" success, else the exception's text
    std::string status;  // the status panel afterwards
};

TEST_F(ControlObject, ShutdownSaveValuesAndTheirResults)
{
    GoOnline();
    const std::string shutdownFailed = "TBAQuorbusControl.Shutdown: Shutdown Failed";
    // A successful command replaces its progress text in the panel, while the failures checked
    // here leave "Shutting down control ..." or "Saving values in control ..." standing.
    // SaveValues has its own messages for 1 and 255; other codes and texts that are no number
    // share the general one.
    struct Case {
        const char* word;
        CommandCase c;
    } cases[] = {
        {"Shutdown", {"success", {"0"}, "", "Control is in configure mode."}},
        {"Shutdown", {"empty then success", {"", "0"}, "", "Control is in configure mode."}},
        {"Shutdown", {"any code", {"3"}, shutdownFailed, "Shutting down control ..."}},
        {"Shutdown", {"not a number", {"other"}, shutdownFailed, "Shutting down control ..."}},
        {"SaveValues", {"success", {"0"}, "", "Active."}},
        {"SaveValues", {"memory", {"1"}, "TBAQuorbusControl.SaveValues: Memory Error", "Saving values in control ..."}},
        {"SaveValues",
         {"unsupported",
          {"255"},
          "TBAQuorbusControl.SaveValues: Unsupported Function",
          "Saving values in control ..."}},
        {"SaveValues", {"other code", {"2"}, "TBAQuorbusControl.SaveValues: SaveValues Failed", ""}},
        {"SaveValues", {"not a number", {"any"}, "TBAQuorbusControl.SaveValues: SaveValues Failed", ""}},
        {"SaveValues",
         {"a signed zero is no text of the server", {"0x0"}, "TBAQuorbusControl.SaveValues: SaveValues Failed", ""}},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(std::string(entry.word) + ": " + entry.c.what);
        topic->Script(entry.word, CommandScript{true, entry.c.results, false});
        // The rows share one control and one topic, so the command log and the panel are emptied
        // first. Otherwise a text left by the previous row could satisfy this one.
        topic->executed.clear();
        bar.text.clear();
        std::string outcome = Outcome([&] {
            if (std::string(entry.word) == "Shutdown") {
                control->Shutdown();
            } else {
                control->SaveValues();
            }
        });
        EXPECT_EQ(outcome, entry.c.outcome);
        // An empty status in the table means that the panel is not checked for this row, not that
        // it must be blank.
        if (!entry.c.status.empty()) {
            EXPECT_EQ(bar.text, entry.c.status);
        }
        EXPECT_EQ(topic->executed, std::vector<std::string>{entry.word});
        EXPECT_EQ(control->LastResult(), entry.c.results.back());
        EXPECT_TRUE(dialogs.log.empty());
        // Shutdown changes the panel text but not the state: even after "Control is in configure
        // mode." the control stays csActive, so the next row can send its command.
        EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
        // The result loop ended with the command.
        EXPECT_TRUE(PumpUntil([&] { return topic->Result(entry.word).GetAdviseCount() == 0; }));
    }
}

TEST_F(ControlObject, ProgrammingCommandsTheirTextsResultsAndStates)
{
    GoOnline();
    // Starts from a std::string because adding a character to a plain literal would be pointer
    // arithmetic. Codes with a known text get it appended; 9 and "x" have none, so the message
    // ends after the prefix.
    const std::string writeFailed = std::string(
                                        "TBAQuorbusControl.WriteProgrammingMemory: WriteProgrammingMemory Failed.") +
                                    '\r' + "Result Code: ";
    // The rows run in order on one control, and the state carries over from row to row. A failed
    // write or a failed EndProgrammingMode leaves csProgramming, and "0" for EndProgrammingMode
    // returns to csActive. The last row starts from there and expects csProgramming although its
    // answer is "2", so do not reorder the rows.
    struct Case {
        const char* word;
        const char* result;
        std::string outcome;
        TBAQuorbusControl::TControlState state;
    } cases[] = {
        {"BeginProgrammingMode", "0", "", TBAQuorbusControl::csProgramming},
        {"WriteProgramMemory", "0", "", TBAQuorbusControl::csProgramming},
        {"WriteProgramMemory", "5", writeFailed + "Addesss not on an even boundary", TBAQuorbusControl::csProgramming},
        {"WriteProgramMemory", "1", writeFailed + "Invalid Adress", TBAQuorbusControl::csProgramming},
        {"WriteProgramMemory", "254", writeFailed + "Security lockout", TBAQuorbusControl::csProgramming},
        {"WriteProgramMemory", "9", writeFailed, TBAQuorbusControl::csProgramming},
        {"WriteProgramMemory", "x", writeFailed, TBAQuorbusControl::csProgramming},
        {"EndProgrammingMode", "6", "TBAQuorbusControl.EndProgrammingMode: EndProgrammingMode Failed",
         TBAQuorbusControl::csProgramming},
        {"EndProgrammingMode", "0", "", TBAQuorbusControl::csActive},
        {"BeginProgrammingMode", "2", "TBAQuorbusControl.BeginProgrammingMode: BeginProgrammingMode Failed",
         TBAQuorbusControl::csProgramming},
    };
    const std::uint8_t bytes[] = {1, 255};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " answered " + c.result);
        topic->Script(c.word, CommandScript{true, {c.result}, false});
        topic->executed.clear();
        std::string word = c.word;
        std::string outcome = Outcome([&] {
            if (word == "BeginProgrammingMode") {
                // Both values have the top bit set and would print as negative numbers if handled
                // as signed 32-bit: 0x80000000 must appear as 2147483648 and 0xFFFFFFFF as
                // 4294967295.
                control->BeginProgrammingMode(0x80000000u, 0xFFFFFFFFu);
            } else if (word == "WriteProgramMemory") {
                control->WriteProgramMemory(0x80000000u, bytes, 2);
            } else {
                control->EndProgrammingMode();
            }
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(control->State(), c.state);
        // Fatal on purpose, since the checks below index the first entry.
        ASSERT_EQ(topic->executed.size(), 1u);
        if (word == "BeginProgrammingMode") {
            EXPECT_EQ(topic->executed[0], "BeginProgrammingMode(2147483648;4294967295)");
        } else if (word == "WriteProgramMemory") {
            EXPECT_EQ(topic->executed[0], "WriteProgramMemory(2147483648;1\t255)");
        } else {
            EXPECT_EQ(topic->executed[0], "EndProgrammingMode");
        }
    }
}

// Needs no fixture because the two functions are static. The bytes 9 and 10 are the tab and
// newline characters themselves, and they must come out as digits between the tab separators, not
// as raw characters.
TEST(ControlCommandText, WritesAddressesAndBytesUnsigned)
{
    const std::uint8_t one[] = {0};
    const std::uint8_t many[] = {0, 9, 10, 128, 255};
    EXPECT_EQ(TBAQuorbusControl::WriteProgramMemoryCommand(0, one, 1), "WriteProgramMemory(0;0)");
    EXPECT_EQ(TBAQuorbusControl::WriteProgramMemoryCommand(4294967295u, many, 5),
              "WriteProgramMemory(4294967295;0\t9\t10\t128\t255)");
    EXPECT_EQ(TBAQuorbusControl::WriteResultText(3), "Address outside of program memory block");
    // A code without a text gives an empty string, also just below the 254 that has one and for a
    // negative code.
    EXPECT_EQ(TBAQuorbusControl::WriteResultText(253), "");
    EXPECT_EQ(TBAQuorbusControl::WriteResultText(-1), "");
}

// The server not answering a command: a box with the command's text, then a silent abort; the
// command waiter stays usable. A refusal ends the command at once, without the clock moving.
TEST_F(ControlObject, ACommandTheServerDoesNotAnswerAbortsAfterItsBox)
{
    GoOnline();
    // Three ways to get no result. The first two end without time passing; in the third the
    // command is accepted and advised on but nothing is ever published, so only the clock can end
    // it.
    struct Case {
        const char* what;
        CommandScript script;
        bool timesOut;
        std::string executeReport; // what the DDE error handler got
    } cases[] = {
        {"execute refused", CommandScript{false, {}, false}, false, "Execute|Net(A)|"},
        {"result advise refused", CommandScript{true, {}, true}, false, ""},
        {"no result for ten minutes", CommandScript{true, {}, false}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        topic->Script("Shutdown", c.script);
        errors.entries.clear();
        bool waiting = true;
        bool advanced = false;
        // Ten minutes pass only after everything the server sent so far has come in.
        std::function<void(int)> later = [&](int rounds) {
            // Each round posts the next one behind whatever is queued, so 20 rounds give earlier
            // messages time to arrive. The last round moves the clock, unless the box has already
            // shown that the wait is over.
            if (rounds > 0) {
                topic->Later([&, rounds] { later(rounds - 1); });
            } else if (waiting) {
                advanced = true;
                tick.Advance(Synchronizer::kTimeoutMs);
            }
        };
        // Reached only when the result item accepts the advise and has nothing to publish. A
        // refused execute or a refused advise never gets that far, so the clock stays put in those
        // cases.
        topic->whenWaiting = [&] { later(20); };
        win::DWORD before = tick.Now();
        win::DWORD atBox = 0;
        dialogs.during = [&](const vcl::DialogRequest&) {
            waiting = false; // the box comes once the wait is over
            atBox = tick.Now();
        };
        dialogs.Answer(vcl::mrOk);
        std::string outcome = Outcome([&] { control->Shutdown(); });
        // The hook refers to locals of this iteration, so it is removed before they go.
        dialogs.during = nullptr;
        EXPECT_EQ(outcome, "abort");
        EXPECT_EQ(Boxes(), std::vector<std::string>{
                               "Error occured while attempting to enter configure mode. Server is not responding."});
        EXPECT_EQ(advanced, c.timesOut);
        if (!c.timesOut) {
            EXPECT_EQ(atBox, before) << "ended at once";
        }
        if (!c.executeReport.empty()) {
            EXPECT_EQ(errors.entries, std::vector<std::string>{c.executeReport});
        }
        dialogs.log.clear();
        // Runs what is still queued while the locals that posted steps refer to exist.
        Pump();

        // The next command runs normally.
        topic->Script("Shutdown", CommandScript{true, {"0"}, false});
        topic->whenWaiting = nullptr;
        EXPECT_EQ(Outcome([&] { control->Shutdown(); }), "");
        EXPECT_TRUE(dialogs.log.empty());
    }
}

TEST_F(ControlObject, EveryCommandHasItsNotRespondingText)
{
    GoOnline();
    const std::uint8_t bytes[] = {7};
    struct Case {
        const char* word;
        // Wrapped as functions because the commands take different arguments. The last one goes
        // through plain Reset, whose sleeps move the driven clock and take no real time.
        std::function<void(TBAQuorbusControl&)> run;
        const char* text;
    } cases[] = {
        {"SaveValues", [](TBAQuorbusControl& c) { c.SaveValues(); },
         "Error occured during SaveValues. Server is not responding."},
        {"BeginProgrammingMode", [](TBAQuorbusControl& c) { c.BeginProgrammingMode(1, 2); },
         "Error occured during BeginProgrammingMode. Server is not responding."},
        {"WriteProgramMemory", [&](TBAQuorbusControl& c) { c.WriteProgramMemory(1, bytes, 1); },
         "Error occured during WriteProgrammingMemory. Server is not responding."},
        {"EndProgrammingMode", [](TBAQuorbusControl& c) { c.EndProgrammingMode(); },
         "Error occured during EndProgrammingMode. Server is not responding."},
        {"Reset", [](TBAQuorbusControl& c) { c.Reset(); }, "Error occured during reset. Server is not responding."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Refusing the execute is the quickest way to the box: the command ends at once, with no
        // need to move the clock.
        topic->Script(c.word, CommandScript{false, {}, false});
        dialogs.log.clear();
        dialogs.Answer(vcl::mrOk);
        EXPECT_EQ(Outcome([&] { c.run(*control); }), "abort");
        EXPECT_EQ(Boxes(), std::vector<std::string>{c.text});
    }
}

TEST_F(ControlObject, ACommandWhileAnotherWaitsLeavesTheFirstOneAlone)
{
    GoOnline();
    topic->Script("Shutdown", CommandScript{true, {}, false});
    std::string inner;
    topic->whenWaiting = [&] {
        // Cleared first so that the hook runs once. This is allowed while it runs, because Later
        // was given a copy of the function.
        topic->whenWaiting = nullptr;
        dialogs.Answer(vcl::mrOk);
        // Runs inside the wait of Shutdown. The waiter is taken, so SaveValues aborts with its own
        // box and never reaches the topic. Only then is the result of Shutdown posted, which shows
        // that the outer wait survived.
        inner = Outcome([&] { control->SaveValues(); });
        topic->Later([&] { topic->Result("Shutdown").Set("0"); });
    };
    EXPECT_EQ(Outcome([&] { control->Shutdown(); }), "");
    EXPECT_EQ(inner, "abort");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Error occured during SaveValues. Server is not responding."});
    EXPECT_EQ(topic->executed, std::vector<std::string>{"Shutdown"}) << "the refused one sent nothing";
}

TEST_F(ControlObject, AConnectPollDuringACommandKeepsTheCommandsWaiter)
{
    GoOnline();
    // The connect poll starts again (as after a reset) while a command waits for its result.
    control->Connected(control->ControlConversation());
    ASSERT_TRUE(control->ConnectPolling());
    topic->Script("SaveValues", CommandScript{true, {}, false});
    topic->whenWaiting = [&] {
        topic->whenWaiting = nullptr;
        // Makes the poll due while SaveValues is still waiting for its result.
        tick.Advance(TBAQuorbusControl::kPollMs);
    };
    // The poll's online tick runs inside the command's wait; the result comes after it.
    watcher.onConnected = [&] { topic->Later([&] { topic->Result("SaveValues").Set("0"); }); };
    // The result is posted from the Connected notification alone, so the command can succeed only
    // if the poll ticked during the wait and left the waiter intact.
    int connectedBefore = watcher.connected;
    EXPECT_EQ(Outcome([&] { control->SaveValues(); }), "");
    EXPECT_EQ(watcher.connected, connectedBefore + 1);
    EXPECT_EQ(control->LastResult(), "0");
    EXPECT_TRUE(dialogs.log.empty());
}

TEST_F(ControlObject, AControlFreedWhileItWaitsEndsItsWaitQuietly)
{
    GoOnline();
    struct Case {
        const char* what;
        std::function<void(TBAQuorbusControl&)> run;
        const char* word; // the command, or null for a read of "Protocol ID"
    } cases[] = {
        {"a command", [](TBAQuorbusControl& c) { c.Shutdown(); }, "Shutdown"},
        {"a reset", [](TBAQuorbusControl& c) { c.ResetAndNotify({}); }, "Reset"},
        {"a read", [](TBAQuorbusControl& c) { c.GetProtocolID(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeControl();
        GoOnline();
        // Posted, so the control is destroyed from the message loop while its own method is still
        // on the stack. The method then has to leave by an abort without touching its members.
        auto freeIt = [&] { topic->Later([&] { control.reset(); }); };
        if (c.word) {
            topic->Script(c.word, CommandScript{true, {}, false});
            topic->whenWaiting = freeIt;
        } else {
            // A held request is answered "later", which keeps the read waiting. The waiting hook
            // serves command results only, so the release is queued before the read starts.
            topic->Item("Protocol ID").hold = true;
            freeIt();
        }
        // Taken before the call because the owning pointer is null when it returns. The raw
        // pointer must not be used after that.
        TBAQuorbusControl* raw = control.get();
        EXPECT_EQ(Outcome([&] { c.run(*raw); }), "abort");
        EXPECT_EQ(control, nullptr);
        EXPECT_TRUE(dialogs.log.empty());
        topic->whenWaiting = nullptr;
        // Publishes the value late, after its reader has gone, and ends the hold. The pump then
        // delivers whatever that causes.
        topic->Item("Protocol ID").Set("QB-2");
        Pump();
    }
}

class ControlReset : public ControlObject {
protected:
    void ResetWith(std::vector<std::string> results)
    {
        topic->Script("Reset", CommandScript{true, std::move(results), false});
        // Returns once the command has its answer. The wait for the control to come back goes on
        // in the reset poll, which needs ticks from the test.
        outcome = Outcome([&] { control->ResetAndNotify(TResetDoneEvent(&watcher, &Watcher::ResetDone)); });
    }
    std::string outcome;
};

TEST_F(ControlReset, ASucceededResetPollsUntilTheControlIsBack)
{
    GoOnline();
    TextItem& status = topic->Item("Control Status");
    // Set before the reset so that its first polls find the control down. Left at "1", the very
    // first poll would end the reset.
    status.value = "0"; // down while it restarts
    // Sleeps are added up by the fixture's handler, which also moves the clock, so the 5 s are
    // checked without being waited for.
    unsigned sleptBefore = slept;
    ResetWith({"0"});
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(slept - sleptBefore, 5000u) << "1 s after the unadvise, 4 s before the command";
    EXPECT_EQ(control->State(), TBAQuorbusControl::csResetting);
    EXPECT_EQ(bar.text, "Resetting control ...");
    EXPECT_TRUE(control->ResetPolling());
    EXPECT_TRUE(PumpUntil([&] { return setpoint->GetAdviseCount() == 0; })) << "advise loops stopped";

    Ticks(5);
    EXPECT_TRUE(watcher.outcomes.empty());
    EXPECT_EQ(control->State(), TBAQuorbusControl::csResetting);
    status.value = "1";
    Ticks(1);
    EXPECT_EQ(watcher.outcomes, std::vector<TResetOutcome>{TResetOutcome::Reset});
    EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
    EXPECT_EQ(bar.text, "Active.");
    // The reset poll hands over to the connect poll: the state is csActive at once, but the items
    // stay unbound until the next tick.
    EXPECT_FALSE(control->ResetPolling());
    // The connect poll binds the items again on its first online tick.
    EXPECT_TRUE(control->ConnectPolling());
    Ticks(1);
    EXPECT_TRUE(PumpUntil([&] { return setpoint->GetAdviseCount() == 1; }));
    Ticks(3);
    EXPECT_EQ(watcher.outcomes.size(), 1u);
}

TEST_F(ControlReset, AControlThatStaysDownEndsTheResetAfterItsPolls)
{
    GoOnline();
    topic->Item("Control Status").value = "0";
    ResetWith({"0"});
    ASSERT_EQ(outcome, "");
    // The 120 offline polls are all tolerated and the 121st tick reports NotBack. The callback
    // comes once, and later ticks add nothing.
    Ticks(TBAQuorbusControl::kResetPolls);
    EXPECT_TRUE(watcher.outcomes.empty()) << "120 offline polls";
    Ticks(1);
    EXPECT_EQ(watcher.outcomes, std::vector<TResetOutcome>{TResetOutcome::NotBack});
    EXPECT_EQ(watcher.states, std::vector<TBAQuorbusControl::TControlState>{TBAQuorbusControl::csResetting});
    EXPECT_FALSE(control->ResetPolling());
    Ticks(3);
    EXPECT_EQ(watcher.outcomes.size(), 1u);
}

TEST_F(ControlReset, AFailedOrUnansweredResetBindsTheItemsAgainAndSaysSo)
{
    struct Case {
        const char* what;
        CommandScript script;
        std::string outcome;
    } cases[] = {
        {"not in configure mode", CommandScript{true, {"1"}, false},
         "Error resetting control:  The control is not in configure mode"},
        {"other code", CommandScript{true, {"4"}, false}, "TBAQuorbusControl.Reset: Reset Failed"},
        {"not a number", CommandScript{true, {"other"}, false}, "TBAQuorbusControl.Reset: Reset Failed"},
        {"execute refused", CommandScript{false, {}, false}, "abort"},
        {"result advise refused", CommandScript{true, {}, true}, "abort"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeControl();
        GoOnline();
        // The two unanswered cases show the not-responding box and need an answer queued. The
        // result codes raise an exception without a box.
        if (c.outcome == "abort") {
            dialogs.Answer(vcl::mrOk);
        }
        topic->Script("Reset", c.script);
        outcome = Outcome([&] { control->ResetAndNotify(TResetDoneEvent(&watcher, &Watcher::ResetDone)); });
        EXPECT_EQ(outcome, c.outcome);
        // The caller learns of the failure twice, from the exception and from the callback. The
        // advise loops were stopped before the command was sent, so a failed reset has to start
        // them again.
        EXPECT_EQ(watcher.outcomes, std::vector<TResetOutcome>{TResetOutcome::Refused});
        EXPECT_EQ(control->State(), TBAQuorbusControl::csActive) << "state unchanged";
        EXPECT_FALSE(control->ResetPolling());
        EXPECT_TRUE(item->IsAdvising());
        EXPECT_TRUE(PumpUntil([&] { return setpoint->GetAdviseCount() == 1; })) << "advise loop back";
        dialogs.log.clear();
        Ticks(3);
        EXPECT_EQ(watcher.outcomes.size(), 1u);
    }
}

TEST_F(ControlReset, AResetPollThatFailsEndsTheResetAndBindsTheItems)
{
    GoOnline();
    ResetWith({"0"});
    ASSERT_EQ(outcome, "");
    ASSERT_TRUE(control->ResetPolling());
    ASSERT_FALSE(item->IsAdvising());
    // The poll's status read cannot be made: a read of "Protocol ID" waits meanwhile.
    TextItem& protocol = topic->Item("Protocol ID");
    // Holds the outer read open so that the poll's status read cannot be made. The status itself
    // is still "1", so the failure comes from the busy read and not from an offline control.
    protocol.hold = true;
    topic->Later([&] { tick.Advance(TBAQuorbusControl::kPollMs); });
    // The held read is released by the reset callback, so GetProtocolID can return only after the
    // poll has failed. Unlike an offline reading, which is polled 120 times, one failed read ends
    // the reset.
    watcher.onResetDone = [&] { topic->Later([&] { protocol.Set("QB-2"); }); };
    EXPECT_EQ(control->GetProtocolID(), "QB-2");
    EXPECT_EQ(watcher.outcomes, std::vector<TResetOutcome>{TResetOutcome::NotBack});
    EXPECT_FALSE(control->ResetPolling());
    EXPECT_TRUE(item->IsAdvising());
    EXPECT_TRUE(PumpUntil([&] { return setpoint->GetAdviseCount() == 1; }));
}

TEST_F(ControlReset, AResetWithoutACallbackStillRuns)
{
    GoOnline();
    topic->Script("Reset", CommandScript{true, {"0"}, false});
    // Without a callback the reset still polls: the status is "1", so one tick brings the control
    // back to csActive.
    EXPECT_EQ(Outcome([&] { control->Reset(); }), "");
    Ticks(1);
    EXPECT_EQ(control->State(), TBAQuorbusControl::csActive);
    EXPECT_TRUE(watcher.outcomes.empty());
}

TEST_F(ControlObject, ItemsAreDescriptorItemsUnderTheirUpperCaseNames)
{
    // Built from pieces because a "0" written straight after a hex escape would be read as part of
    // it, and because a null inside a plain literal would cut the text short. It is set before the
    // control goes online, so it is there when the item is bound.
    setpoint->descriptor = std::string("\x02\x84", 2) + "0" + '\0' + "5000" + '\0';
    auto* quorbus = dynamic_cast<TBAQuorbusItem*>(item);
    ASSERT_NE(quorbus, nullptr);
    EXPECT_EQ(item->Name(), "PUMP.SPEED.SETPOINT");
    // A different spelling finds the same item and adds a reference: one from MakeControl and one
    // from here make 2.
    EXPECT_EQ(control->AddItem("Pump.Speed.SETPOINT"), item);
    EXPECT_EQ(control->ItemRefCount("PUMP.SPEED.SETPOINT"), 2);
    GoOnline();
    EXPECT_EQ(quorbus->ItemClassType(), vctTunable);
    EXPECT_EQ(quorbus->DataType(), vdtInteger);
    EXPECT_EQ(quorbus->MaxValue().AsString(), "5000");
}

} // namespace
