// The server object against the server's own DDE objects in this thread, a shell-open service
// that opens network files by adding control topics, a scripted file dialog and a driven clock.

#include "client/lib/server.h"
#include "tests/client/lib/controltopicrig.h"

#include <gtest/gtest.h>

using namespace client;
using namespace controlrig;

namespace {

// Runs TServer and the DDE service it talks to in one thread, so nothing moves until a test pumps
// messages or advances the clock with Ticks. A test offers topics, calls Connect to build the
// server object and read the topic list, then ticks so that the controls are polled and come
// online. This class records the callbacks; it takes the control count inside the ready callback,
// which shows what the program would find at that moment. The object is destroyed before the
// service and topics it converses with.
class MainWindow : public vcl::TObject {
public:
    void AllReady(TServer* server)
    {
        ++completions;
        controlsAtCompletion = server->ControlCount();
    }
    void Terminate(TServer*) { ++terminations; }
    void Error(const std::string& text) { errors.push_back(text); }
    int completions = 0;
    int controlsAtCompletion = -1;
    int terminations = 0;
    std::vector<std::string> errors;
};

class ScriptedFileDialog : public vcl::FileDialogService {
public:
    // Installs itself as the current dialog service for its lifetime and puts the previous one
    // back at the end, so such objects must be destroyed in the reverse order of their creation.
    ScriptedFileDialog() { m_previous = vcl::FileDialogService::SetCurrent(this); }
    ~ScriptedFileDialog() override { vcl::FileDialogService::SetCurrent(m_previous); }
    bool Run(vcl::FileDialogRequest& request) override
    {
        // The request is copied before the answer is filled in, so the tests see what the caller
        // asked for and not the chosen name.
        requests.push_back(request);
        if (answer.empty()) {
            return false;
        }
        request.fileName = answer;
        return true;
    }
    std::vector<vcl::FileDialogRequest> requests;
    std::string answer; // empty: cancelled

private:
    vcl::FileDialogService* m_previous = nullptr;
};

class ServerObject : public ServiceFixture {
protected:
    void SetUp() override { StartService(); }
    void TearDown() override
    {
        // The client object ends its conversations while the service is still there to receive
        // that; the base class then takes the service down.
        object.reset();
        ServiceFixture::TearDown();
    }

    // Connects a new server object; true once the server was reached and the topics read.
    void Connect()
    {
        object = std::make_unique<TServer>();
        object->SetOnError(TServerErrorEvent(&main, &MainWindow::Error));
        object->SetOnTerminate(TServerObjectEvent(&main, &MainWindow::Terminate));
        ASSERT_TRUE(object->Connect(TServerObjectEvent(&main, &MainWindow::AllReady)));
        // Two outcomes end the wait: controls exist, though they may still be offline, or the
        // ready callback came without any control because no network was opened.
        ASSERT_TRUE(PumpUntil([&] { return main.completions > 0 || object->ControlCount() > 0; }));
    }

    MainWindow main;
    ScriptedFileDialog files;
    std::unique_ptr<TServer> object;
};

TEST_F(ServerObject, OneControlPerTopicInTopicOrderAndOneCompletionOnceAllAreOnline)
{
    ControlTopic& b = Offer("Plant.net(B)");
    ControlTopic& a = Offer("Plant.net(A)");
    // A status of "0" keeps B offline, while A is left as offered and comes online. B is offered
    // first, so the index checks below tell topic order from alphabetical order.
    b.Item("Control Status").value = "0";
    Connect();
    ASSERT_EQ(object->ControlCount(), 2);
    EXPECT_EQ(object->Control(0)->Identifier(), "Plant.net(B)");
    EXPECT_EQ(object->Control(1)->Identifier(), "Plant.net(A)");
    // An index equal to the count gives null, not an error.
    EXPECT_EQ(object->Control(2), nullptr);
    EXPECT_TRUE(files.requests.empty()) << "the server had controls";

    Ticks(3);
    EXPECT_EQ(main.completions, 0) << "one control still offline";
    EXPECT_EQ(object->Control(1)->State(), TBAQuorbusControl::csActive);
    b.Item("Control Status").value = "1";
    Ticks(1);
    EXPECT_EQ(main.completions, 1);
    EXPECT_EQ(main.controlsAtCompletion, 2);

    // A control ready again later (after a reset) calls nothing more.
    a.Script("Reset", CommandScript{true, {"0"}, false});
    object->Control(1)->Reset();
    Ticks(3);
    EXPECT_EQ(object->Control(1)->State(), TBAQuorbusControl::csActive);
    EXPECT_EQ(main.completions, 1);
    // Both controls became ready once and A again after its reset, so the count passes 2. The
    // completion belongs to the moment all were first online and is not repeated.
    EXPECT_GT(object->ReadyCount(), 2);
    (void)a;
}

TEST_F(ServerObject, ASingleControlCompletesOnItsFirstOnlinePoll)
{
    Offer("Plant.net(A)");
    Connect();
    ASSERT_EQ(object->ControlCount(), 1);
    EXPECT_EQ(main.completions, 0);
    Ticks(1);
    EXPECT_EQ(main.completions, 1);
    EXPECT_EQ(main.controlsAtCompletion, 1);
}

TEST_F(ServerObject, FindControlIgnoresCase)
{
    Offer("Plant.net(A)");
    Offer("Plant.net(B)");
    Connect();
    // The whole identifier must match apart from case: a leading part such as "Plant.net", an
    // empty text and a trailing space all find nothing.
    struct Case {
        const char* identifier;
        int index; // -1: none
    } cases[] = {{"Plant.net(A)", 0},  {"PLANT.NET(a)", 0}, {"plant.net(b)", 1}, {"Plant.net", -1}, {"", -1},
                 {"Plant.net(A) ", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(object->FindControl(c.identifier), c.index < 0 ? nullptr : object->Control(c.index))
            << "\"" << c.identifier << "\"";
    }
}

// No controls yet: the user picks a network file, the server is asked to open it, and the topic
// list is read again once a second, up to ten more times.
TEST_F(ServerObject, WithoutControlsTheChosenNetworkFileIsOpened)
{
    // offeredAfterSleeps says when the topic appears: 0 while the shell runs the open command, n
    // during the n-th sleep. With 3, the topic is added in the third sleep of 1000 ms, the next
    // read finds it, and 3000 ms have been slept. With -1 neither place adds it, so all ten sleeps
    // pass.
    struct Case {
        const char* what;
        const char* chosen;     // null: cancelled
        int offeredAfterSleeps; // -1: never
        int controls;
        unsigned slept;
    } cases[] = {
        {"cancelled", nullptr, -1, 0, 0},
        {"offered as the file opens", "/nets/plant.net", 0, 1, 0},
        {"offered after 3 s", "/nets/plant.net", 3, 1, 3000},
        {"offered at the last re-read", "/nets/plant.net", 10, 1, 10000},
        {"never offered", "/nets/plant.net", -1, 0, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        files.requests.clear();
        files.answer = c.chosen ? c.chosen : "";
        main.completions = 0;
        main.controlsAtCompletion = -1;
        // For the cancelled row this becomes an open command with an empty name, which must not
        // show up in the executed list.
        const std::string command = std::string("[open(\"") + (c.chosen ? c.chosen : "") + "\")]";
        shell->AcceptCommand(command);
        shell->executed.clear();
        shell->onExecute = [&](const std::string&) {
            if (c.offeredAfterSleeps == 0) {
                Offer("Plant.net(A)");
            }
        };
        unsigned sleptBefore = slept;
        int sleeps = 0;
        // Replaces real sleeping: the driven clock moves on by the same amount, so the ten-second
        // rows take no real time. slept adds up over the rows, which is why the check uses the
        // difference from sleptBefore.
        vcl::TSleepHandler previous = vcl::SetSleepHandler([&](unsigned ms) {
            slept += ms;
            tick.Advance(ms);
            if (++sleeps == c.offeredAfterSleeps) {
                Offer("Plant.net(A)");
            }
        });
        Connect();
        // The handler refers to locals of this row, so it is taken out again before the first
        // ASSERT, which could leave the test early.
        vcl::SetSleepHandler(previous);

        ASSERT_EQ(files.requests.size(), 1u);
        const vcl::FileDialogRequest& r = files.requests[0];
        EXPECT_FALSE(r.save);
        EXPECT_EQ(r.title, "Open Network Definition File");
        EXPECT_EQ(r.initialDir, "../Quorbus Server");
        EXPECT_EQ(r.filter, "Network Definition Files (*.net)|*.net|All Files (*.*)|*.*");
        EXPECT_EQ(r.options, vcl::ofHideReadOnly | vcl::ofFileMustExist);

        EXPECT_EQ(shell->executed, c.chosen ? std::vector<std::string>{command} : std::vector<std::string>{});
        EXPECT_EQ(object->ControlCount(), c.controls);
        EXPECT_EQ(slept - sleptBefore, c.slept);
        // Without controls the completion comes during Connect, with a count of 0. With one it has
        // to wait for the poll that finds the control online.
        if (c.controls == 0) {
            EXPECT_EQ(main.completions, 1);
            EXPECT_EQ(main.controlsAtCompletion, 0);
        } else {
            EXPECT_EQ(main.completions, 0);
            Ticks(1);
            EXPECT_EQ(main.completions, 1);
            EXPECT_EQ(main.controlsAtCompletion, 1);
        }
        // The next row must start with no topics, or the server object would find a control and
        // never ask for a file. The object goes first, and topics are removed from the service
        // before their storage is freed, as the service was given raw pointers.
        object.reset();
        Pump();
        for (auto& t : topics) {
            dde->RemoveTopic(t.get());
        }
        topics.clear();
        Pump();
    }
}

TEST_F(ServerObject, AServerThatCannotBeStartedFailsTheConnect)
{
    // Emptying the registry file takes away the server's registration, so there is no program to
    // start.
    std::ofstream(g_dir + "/machine.reg", std::ios::trunc) << "";
    object = std::make_unique<TServer>();
    dialogs.Answer(vcl::mrOk);
    dialogs.Answer(vcl::mrOk);
    EXPECT_FALSE(object->Connect(TServerObjectEvent(&main, &MainWindow::AllReady)));
    ASSERT_EQ(Boxes().size(), 2u);
    EXPECT_EQ(Boxes()[0], "OrmixQuorbus has not been registered.");
    // rfind with start position 0 can match only at the beginning, so this checks the prefix and
    // leaves the rest of the text open.
    EXPECT_EQ(Boxes()[1].rfind("Could not start server. ", 0), 0u);
    EXPECT_EQ(main.completions, 0);
}

TEST_F(ServerObject, ALostConversationIsReportedOnceAndEndsTheProgram)
{
    Offer("Plant.net(A)");
    Offer("Plant.net(B)");
    Connect();
    Ticks(1);
    ASSERT_EQ(main.completions, 1);
    dialogs.Answer(vcl::mrOk);
    // The server ends its conversations one after another, as when it exits.
    dde->RemoveTopic(topics[0].get());
    // The first loss is delivered before the second one happens, so the object meets two separate
    // losses and still shows one box and terminates once.
    Pump();
    dde->RemoveTopic(topics[1].get());
    Pump();
    topics.clear();
    EXPECT_EQ(Boxes(),
              std::vector<std::string>{"Communications have been lost and the application will be terminated."});
    EXPECT_EQ(main.terminations, 1);
}

TEST_F(ServerObject, TransactionFailuresBecomeMessages)
{
    // The last two rows, an unknown kind and an empty one, take the general message.
    struct Case {
        const char* kind;
        const char* message;
    } cases[] = {
        {"Start Advise", "Request of communications failed:T:X"},
        {"Stop Advise", "Request of disconnection failed:T:X"},
        {"Poke", "Error while trying to write:T:X"},
        {"Execute", "Error during execution of command:T:X"},
        {"Request", "Error during request of data:T:X"},
        {"?", "Error during transaction:T:X"},
        {"", "Error during transaction:T:X"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TServer::DdeErrorMessage(c.kind, "T", "X"), c.message) << c.kind;
    }

    // Through the DDE layer: a refused poke and a refused execute.
    ControlTopic& t = Offer("Plant.net(A)");
    TextItem& value = t.AddValue("Pump.Speed.Setpoint", "1200");
    value.modifiable = false; // refuses pokes
    t.Script("Shutdown", CommandScript{false, {}, false});
    Connect();
    Ticks(1);
    TBAQuorbusControl* control = object->Control(0);
    // SetValue returns before the server has answered, so the refusal is waited for. The report
    // names the item in upper case.
    control->AcquireItem("Pump.Speed.Setpoint")->SetValue(vcl::Variant(1300));
    ASSERT_TRUE(PumpUntil([&] { return !main.errors.empty(); }));
    EXPECT_EQ(main.errors, std::vector<std::string>{"Error while trying to write:Plant.net(A):PUMP.SPEED.SETPOINT"});
    dialogs.Answer(vcl::mrOk);
    // The refused command is reported through the error callback and also aborts the caller. A
    // command has no item, so its message ends with a bare colon.
    EXPECT_THROW(control->Shutdown(), vcl::EAbort);
    EXPECT_EQ(main.errors.back(), "Error during execution of command:Plant.net(A):");

    // Without an error callback the reports are dropped (no box either).
    object->SetOnError({});
    main.errors.clear();
    control->AcquireItem("Pump.Speed.Setpoint")->SetValue(vcl::Variant(1400));
    // A refusal arrives as a message, so the empty list proves something only after the queue has
    // been run.
    Pump();
    Pump();
    EXPECT_TRUE(main.errors.empty());
}

} // namespace
