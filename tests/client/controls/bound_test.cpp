// The bound editors as real widgets against a DDE server in the same thread: what they show of
// the server's texts, what they write and when, the I/O-lock refusal, monitor-only, and the
// subscription as visibility, enabled state and containers change.

#include "client/controls/tbaform.h"
#include "client/controls/tbapanel.h"
#include "client/controls/tbaspinedit.h"
#include "client/controls/tbastringedit.h"
#include "client/controls/tbatimeredit.h"
#include "client/controls/tbatogglebutton.h"
#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/baquorbuscontrol.h"
#include "platform/vcl/application.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/messagebeep.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "tests/client/controls/boundform.h"
#include "tests/client/lib/fakeddeserver.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/qtapplication.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace client;
using namespace vcl;
using ddetest::FakeDdeServer;

namespace {

// Drives the bound editors with Qt mouse and key events and compares the pokes that a fake DDE
// server collects. Server, conversation, control object and widgets share one thread and a manual
// clock, so a test acts, calls Pump to run the queued messages (or Tick to advance the clock
// first) and then looks at the result. With sendsValues on, a written value comes back by itself;
// with it off, the test plays the answers through SendAdvise and can look at the state between a
// write and its answer. Run Mode starts at 0, outside I/O lock, and tests that need the lock set
// it to 1.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

constexpr const char* kService = "OrmixQuorbus";
constexpr const char* kTopic = "PUMP";
// The spin edit and the toggle button are both expected to show exactly this text when they refuse
// a write.
constexpr const char* kIOLockText = "The control must be in I/O Lock to edit this variable.";

// A descriptor in the server's format: class byte, type byte, minimum, NUL, maximum, NUL.
std::string Descriptor(int cls, int type, const std::string& min, const std::string& max)
{
    std::string d;
    // The class is what the lock tests turn on: the items they treat as configure variables are
    // declared with 3, the freely writable ones with 2.
    d += static_cast<char>(cls);
    d += static_cast<char>(type);
    d += min;
    // The NUL has to be appended as a char. Appending it as a string literal would add nothing,
    // and minimum and maximum would run together: "0" and "100" would read as "0100".
    d += '\0';
    d += max;
    d += '\0';
    return d;
}

// Derives from TObject and takes a TObject* so that Changed fits TNotifyEvent. Tests attach it
// after Make, so the first value from the server is not in the count.
struct Counter : TObject {
    void Changed(TObject*) { ++count; }
    int count = 0;
};

// SetUp builds server items, manager, conversation, control and form in that order, and TearDown
// takes them down from the form inwards, so an editor can still release its item through a living
// control.
class Bound : public ::testing::Test {
protected:
    void SetUp() override
    {
        mgr = std::make_unique<TBADdeMgr>();
        // Only the raw pointer is handed over; the fixture keeps the ownership, so mgr has to
        // outlive the conversation and the control.
        SetDdeManager(mgr.get());
        // The default for the tests: a subscribed editor gets its value without further help, and
        // a poke is answered with the new value. Tests about the time before the answer turn it
        // off.
        server.sendsValues = true;
        server.SetItem("Run Mode", "0");
        server.SetItem("Control Status", "1");
        // The items are set before the conversation connects, so values and descriptors are there
        // when the first editor asks. The limits matter to the clamping tests: 0 to 100 for
        // Tank1.Level.Limit, -1.5 to 1.5 for Pump.Flow.Gain, and an equal pair for
        // Pump.Drive.Step, which stands for no limits.
        Variable("Pump.Speed.Setpoint", "1500", Descriptor(2, 0x04, "0", "5000"));
        Variable("Tank1.Level.Limit", "50", Descriptor(2, 0x04, "0", "100"));
        Variable("Pump.Drive.Step", "-3", Descriptor(2, 0x03, "0", "0"));
        Variable("Pump.Flow.Gain", "0.25", Descriptor(2, 0x20, "-1.5", "1.5"));
        Variable("Pump.Flow.Trim", "0.5", Descriptor(3, 0x30, "-2", "2"));
        Variable("Pump.Drive.Running", "0", Descriptor(2, 0x01, "", ""));
        Variable("Pump.Drive.Lockout", "0", Descriptor(3, 0x01, "", ""));
        Variable("Pump.Clock.Hold", "00:00:12.25", Descriptor(2, 0x42, "0", "14400"));
        Variable("Pump.Label.Text", "Main pump", Descriptor(3, 0x10, "A", "zzzz"));
        conv = std::make_unique<TBADdeClientConv>();
        ASSERT_TRUE(conv->Connect(kService, kTopic));
        control = std::make_unique<TBAQuorbusControl>();
        control->Connected(conv.get());
        // Connected alone does not make the control active; one poll interval has to pass on the
        // manual clock. Without this tick the check of the state below would fail and editors
        // would find no conversation.
        Tick(TBAQuorbusControl::kPollMs); // online: the items get the conversation
        ASSERT_EQ(control->State(), TBAQuorbusControl::csActive);
        boundrig::ShowForm(form, other);
    }
    void TearDown() override
    {
        // The form goes first because it owns the editors, and they hold references to items of
        // the control. If SetUp stopped early, form is still null and the delete does nothing.
        delete form;
        control.reset();
        conv.reset();
        // Runs what closing the conversation left in the queue while the manager still exists; the
        // second Pump does the same after the manager has gone.
        Pump();
        mgr.reset();
        Pump();
    }

    void Variable(const std::string& name, const std::string& value, const std::string& descriptor)
    {
        server.SetItem(name, value);
        // The descriptor is stored under the same name as the value but in its own clipboard
        // format, so one item answers both kinds of read.
        server.SetRawItem(name, descriptor, static_cast<short>(TBADdeClientConv::kDescriptorFormat));
    }
    static void Pump()
    {
        // Handling a message may post another, so it goes on until a round handles none. The bound
        // of 100 rounds keeps a chain of messages that feeds itself from hanging the test.
        for (int i = 0; i < 100 && win::PumpMessages() > 0; ++i) {
        }
        Application().ProcessMessages();
    }
    void Tick(unsigned ms)
    {
        // The clock moves first, so timers that have become due are seen by the Pump that follows.
        // The whole span is one jump: Tick(1000) is not the same as four calls of Tick(250).
        ticks.Advance(ms);
        Pump();
    }
    // Puts an editor on the form, bound and subscribed as the grid leaves it.
    template <class E>
    E* Make(const std::string& item, int width = 100)
    {
        auto* e = boundrig::PlaceEditor<E>(form, control.get(), item, width);
        // Subscribing and the first advised value go through the message queue; after this Pump
        // the editor shows the server's value if the server sends values.
        Pump();
        return e;
    }
    // Returns a copy, each entry being "ITEM=text" with the item name in capitals. A reference
    // from Pokes().back() is therefore good only within the same expression.
    std::vector<std::string> Pokes() const { return server.pokes; }

    win::ManualTickSource ticks{1000};
    // Has to stand after ticks: members are built in order of declaration and destroyed in
    // reverse, so the clock is put in place once it exists and taken out before it goes.
    win::ScopedTickSource useTicks{ticks};
    vcltest::ScriptedDialogs boxes;
    FakeDdeServer server{kService, kTopic};
    std::unique_ptr<TBADdeMgr> mgr;
    std::unique_ptr<TBADdeClientConv> conv;
    std::unique_ptr<TBAQuorbusControl> control;
    TForm* form = nullptr;
    TEdit* other = nullptr;
};

void PressStep(TBSpinEdit* spin, TBSpinEdit::Step s, Qt::MouseButton b = Qt::LeftButton)
{
    // Press and release are separate helpers so that a test can hold the button down and let the
    // clock run between them.
    QTest::mousePress(spin->StepButton(s)->Widget(), b, {}, QPoint(3, 3));
}
void ReleaseStep(TBSpinEdit* spin, TBSpinEdit::Step s, Qt::MouseButton b = Qt::LeftButton)
{
    QTest::mouseRelease(spin->StepButton(s)->Widget(), b, {}, QPoint(3, 3));
}
void TypeInto(TBSpinEdit* spin, const std::string& keys)
{
    spin->Edit()->SetFocus();
    // The selection makes the keys replace the shown text. Without it "70" would be inserted into
    // "50.00". Return then commits the entry.
    spin->Edit()->LineEdit()->selectAll();
    QTest::keyClicks(spin->Edit()->Widget(), QString::fromStdString(keys));
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
}

// ---- spin edit ---------------------------------------------------------------------------------

TEST_F(Bound, SpinShowsTheServersValueAndWritesAStep)
{
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    EXPECT_TRUE(server.Advised("Pump.Speed.Setpoint"));
    EXPECT_EQ(spin->Edit()->Text(), "1500.00");
    EXPECT_EQ(spin->SpinValue(), 1500);
    EXPECT_TRUE(spin->StepButton(TBSpinEdit::SmallUp)->Enabled());

    // From 1500 the small step is 15, which gives the 1515 expected below.
    PressStep(spin, TBSpinEdit::SmallUp);
    ReleaseStep(spin, TBSpinEdit::SmallUp);
    Pump();
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.SPEED.SETPOINT=1515"}));
    // The text only ever shows what the server sends back.
    EXPECT_EQ(spin->Edit()->Text(), "1515");
}

TEST_F(Bound, TwoQuickStepsSendOneWrite)
{
    // The answers must not come by themselves here, or the first step could be answered before the
    // second and both would write.
    server.sendsValues = false;
    server.SetItem("Pump.Speed.Setpoint", "50");
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    server.SendAdvise("PUMP.SPEED.SETPOINT", "50");
    Pump();
    ASSERT_EQ(spin->SpinValue(), 50);
    for (int i = 0; i < 2; ++i) {
        PressStep(spin, TBSpinEdit::SmallUp);
        ReleaseStep(spin, TBSpinEdit::SmallUp);
    }
    Pump();
    // The first step goes from 50 to 51 and writes. The second takes the local value to 52 but
    // does not write, because no value has come from the server since the first.
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.SPEED.SETPOINT=51"}));
    EXPECT_EQ(spin->SpinValue(), 52); // local until the server speaks

    // The answer replaces the local 52 with 51 and opens the way for the next write, so the
    // following step writes 52, counted from the server's value and not from the local one.
    server.SendAdvise("PUMP.SPEED.SETPOINT", "51");
    Pump();
    EXPECT_EQ(spin->SpinValue(), 51);
    EXPECT_EQ(spin->Edit()->Text(), "51");
    PressStep(spin, TBSpinEdit::SmallUp);
    ReleaseStep(spin, TBSpinEdit::SmallUp);
    Pump();
    EXPECT_EQ(Pokes().back(), "PUMP.SPEED.SETPOINT=52");
}

// Follows the repeat of a held button on the manual clock, one step for each 250 ms. The rule is
// the same as for quick clicks: after a write, no other until the server has sent a value.
TEST_F(Bound, AHeldStepWritesOncePerValueTheServerSends)
{
    server.sendsValues = false;
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    server.SendAdvise("PUMP.SPEED.SETPOINT", "1500");
    Pump();
    PressStep(spin, TBSpinEdit::SmallUp); // 0 ms
    Pump();
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.SPEED.SETPOINT=1515"}));
    Tick(250); // a step of its own, no write
    EXPECT_EQ(Pokes().size(), 1u);
    server.SendAdvise("PUMP.SPEED.SETPOINT", "1515");
    Pump();
    Tick(250); // from the server's value
    EXPECT_EQ(Pokes().back(), "PUMP.SPEED.SETPOINT=1530");
    ReleaseStep(spin, TBSpinEdit::SmallUp);
    // The value opens the way for another write, so a repeat still running after the release would
    // show up as a third poke in the two ticks that follow.
    server.SendAdvise("PUMP.SPEED.SETPOINT", "1530");
    Pump();
    Tick(250);
    Tick(250);
    EXPECT_EQ(Pokes().size(), 2u);
    EXPECT_TRUE(boxes.log.empty());
}

TEST_F(Bound, ATypedValueIsHeldToTheLimits)
{
    struct Case {
        const char* item;
        const char* typed;
        const char* written;
    };
    // With limits 0 and 100 a typed 150 is written as 100 and -5 as 0, while 70 passes unchanged.
    // A value beyond the limits is moved to the nearest one rather than refused.
    const Case cases[] = {
        {"Tank1.Level.Limit", "150", "TANK1.LEVEL.LIMIT=100"},
        {"Tank1.Level.Limit", "-5", "TANK1.LEVEL.LIMIT=0"},
        {"Tank1.Level.Limit", "70", "TANK1.LEVEL.LIMIT=70"},
        {"Pump.Drive.Step", "150", "PUMP.DRIVE.STEP=150"}, // equal limits: none
        {"Pump.Flow.Gain", "-7.5", "PUMP.FLOW.GAIN=-1.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.item) + " " + c.typed);
        server.pokes.clear();
        auto* spin = Make<TBASpinEdit>(c.item);
        // Turns off the ten per cent check, which would otherwise turn 70 back into 50 and hide
        // what the limits do.
        spin->SetDoRangeChecking(false);
        TypeInto(spin, c.typed);
        Pump();
        EXPECT_EQ(Pokes(), (std::vector<std::string>{c.written}));
        delete spin;
    }
}

TEST_F(Bound, TheRangeCheckHoldsOutsideIOLockOnly)
{
    auto* spin = Make<TBASpinEdit>("Tank1.Level.Limit");
    EXPECT_TRUE(spin->IsRangeChecked());
    // Ten per cent of 50 is 5, so 70 lies outside 45 to 55. The entry is not dropped: the old
    // value is written in its place, hence a poke of 50.
    TypeInto(spin, "70"); // more than ten per cent away from 50: 50 again
    Pump();
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"TANK1.LEVEL.LIMIT=50"}));

    server.SetItem("Run Mode", "1");
    // There is no Pump or Tick after the change of Run Mode, so the check has to go by the mode at
    // the time of the call and not by one remembered from the last poll.
    EXPECT_FALSE(spin->IsRangeChecked());
    TypeInto(spin, "70");
    Pump();
    EXPECT_EQ(Pokes().back(), "TANK1.LEVEL.LIMIT=70");
}

// Tries the three ways to change the value. Each has to end in exactly one box, no poke, and the
// server's 0.5 back in both text and value.
TEST_F(Bound, AConfigureVariableOutsideIOLockIsRefusedBeforeTheRepeatStarts)
{
    auto* spin = Make<TBASpinEdit>("Pump.Flow.Trim");
    ASSERT_EQ(spin->Edit()->Text(), "0.50");
    const struct {
        const char* how;
    } cases[] = {{"held button"}, {"Up key"}, {"typed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        boxes.log.clear();
        // One answer for the one box expected in this round.
        boxes.Answer(mrOk);
        const std::string how = c.how;
        if (how == "held button") {
            bool releasedBeforeBox = false;
            // Runs while the box is open. The 1000 ms would be time for several repeats, and each
            // would ask for a box of its own, so the single log entry checked below also shows
            // that the repeat had stopped.
            boxes.during = [&](const DialogRequest&) {
                // The repeat is off and the button up before the box shows.
                Tick(1000);
                releasedBeforeBox = !spin->StepButton(TBSpinEdit::LargeUp)->Pressed();
            };
            PressStep(spin, TBSpinEdit::LargeUp);
            // The callback holds a reference to releasedBeforeBox, which ends with this block, so
            // it must be removed before the block is left.
            boxes.during = nullptr;
            Tick(250);
            Tick(250);
            ReleaseStep(spin, TBSpinEdit::LargeUp);
            EXPECT_TRUE(releasedBeforeBox);
        } else if (how == "Up key") {
            spin->Edit()->SetFocus();
            QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Up);
        } else {
            // 0.52 is within ten per cent of 0.5 and within the limits, so the lock is the only
            // reason for the entry to be refused.
            TypeInto(spin, "0.52");
        }
        Pump();
        ASSERT_EQ(boxes.log.size(), 1u);
        EXPECT_EQ(boxes.log[0].text, kIOLockText);
        EXPECT_EQ(boxes.log[0].kind, TMsgDlgType::mtInformation);
        EXPECT_EQ(boxes.log[0].buttons, mbOK);
        EXPECT_TRUE(Pokes().empty());
        EXPECT_EQ(spin->Edit()->Text(), "0.50");
        EXPECT_DOUBLE_EQ(spin->SpinValue(), 0.5);
    }

    // In I/O lock the same step writes.
    server.SetItem("Run Mode", "1");
    // The large step from 0.5 is 0.05 and gives 0.55.
    PressStep(spin, TBSpinEdit::LargeUp);
    ReleaseStep(spin, TBSpinEdit::LargeUp);
    Pump();
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.FLOW.TRIM=0.55"}));
}

TEST_F(Bound, ServerTextsThatAreNoNumberLeaveTheDisplay)
{
    Counter changes;
    auto* spin = Make<TBASpinEdit>("Pump.Flow.Gain");
    spin->SetOnValueChange(TNotifyEvent(&changes, &Counter::Changed));
    ASSERT_EQ(spin->Edit()->Text(), "0.25");
    // Covers a word for infinity, plain letters, a number too large for a double, an empty text
    // and one with a comma where the separator is a point. None may change text or value, or raise
    // the change event.
    for (const char* bad : {"inf", "abc", "1e400", "", "1,2.3"}) {
        SCOPED_TRACE(bad);
        server.SendAdvise("PUMP.FLOW.GAIN", bad);
        Pump();
        EXPECT_EQ(spin->Edit()->Text(), "0.25");
        EXPECT_DOUBLE_EQ(spin->SpinValue(), 0.25);
    }
    EXPECT_EQ(changes.count, 0);
    // A value that did not convert still counts as received: the next step writes.
    PressStep(spin, TBSpinEdit::SmallUp);
    ReleaseStep(spin, TBSpinEdit::SmallUp);
    Pump();
    // The step starts from the 0.25 that was kept, not from anything read out of the bad texts.
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.FLOW.GAIN=0.26"}));
}

TEST_F(Bound, SpinMonitorOnlyIsReadOnlyAndWritesNothing)
{
    // Monitor-only has to hold for each way in: the step button is disabled, a key does not begin
    // typing, and a value set from code is not sent.
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    spin->SetIsMonitorOnly(true);
    EXPECT_TRUE(spin->Edit()->ReadOnly());
    EXPECT_FALSE(spin->StepButton(TBSpinEdit::SmallUp)->Enabled());
    spin->Edit()->SetFocus();
    QTest::keyClicks(spin->Edit()->Widget(), "7");
    EXPECT_FALSE(spin->Typing());
    spin->SetValue(1600);
    Pump();
    EXPECT_TRUE(Pokes().empty());
    EXPECT_EQ(spin->Edit()->Text(), "1500"); // an integer item shows no decimals once written
    spin->SetIsMonitorOnly(false);
    EXPECT_FALSE(spin->Edit()->ReadOnly());
    EXPECT_TRUE(spin->StepButton(TBSpinEdit::SmallUp)->Enabled());
}

// The editor is subscribed only while it and its container are both visible and enabled. The steps
// build on one another, so their order matters.
TEST_F(Bound, TheSubscriptionFollowsVisibleAndEnabled)
{
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    ASSERT_TRUE(spin->Subscribed());
    // The lambdas capture nothing and so convert to plain function pointers. The flags given to
    // ContainerChanged are the container's whole state: bfVisible alone means visible but
    // disabled, which ends the subscription.
    const struct {
        void (*act)(TBASpinEdit*);
        bool subscribed;
    } steps[] = {
        {[](TBASpinEdit* s) { s->SetVisible(false); }, false},
        {[](TBASpinEdit* s) { s->SetVisible(true); }, true},
        {[](TBASpinEdit* s) { s->SetEnabled(false); }, false},
        {[](TBASpinEdit* s) { s->SetEnabled(true); }, true},
        {[](TBASpinEdit* s) { s->ContainerChanged(nullptr, bfVisible); }, false},
        {[](TBASpinEdit* s) { s->ContainerChanged(nullptr, bfVisible | bfEnabled); }, true},
    };
    for (const auto& s : steps) {
        s.act(spin);
        Pump();
        EXPECT_EQ(spin->Subscribed(), s.subscribed);
        EXPECT_EQ(server.Advised("Pump.Speed.Setpoint"), s.subscribed);
        // Unsubscribing clears the text; subscribing shows the value again.
        EXPECT_EQ(spin->Edit()->Text(), s.subscribed ? "1500.00" : "");
    }
}

TEST_F(Bound, ANewItemNameReleasesTheOldItem)
{
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    // The control counts references by the name in capitals. One editor gives one reference, and
    // both a new item name and deleting the editor have to give it back.
    ASSERT_EQ(control->ItemRefCount("PUMP.SPEED.SETPOINT"), 1);
    spin->SetItemName("Tank1.Level.Limit");
    Pump();
    EXPECT_EQ(control->ItemRefCount("PUMP.SPEED.SETPOINT"), 0);
    EXPECT_FALSE(server.Advised("Pump.Speed.Setpoint"));
    EXPECT_TRUE(server.Advised("Tank1.Level.Limit"));
    EXPECT_EQ(spin->Edit()->Text(), "50.00");
    delete spin;
    EXPECT_EQ(control->ItemRefCount("TANK1.LEVEL.LIMIT"), 0);
}

// Reverses the usual order of destruction. The control clears the editors' pointers as it goes, so
// hiding, renaming and deleting them afterwards must work with no device or item.
TEST_F(Bound, AnEditorOutlivesItsControlObject)
{
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Running");
    control.reset();
    EXPECT_EQ(spin->Device(), nullptr);
    EXPECT_EQ(spin->Item(), nullptr);
    EXPECT_EQ(toggle->Item(), nullptr);
    spin->SetVisible(false);
    spin->SetItemName("Pump.Flow.Gain");
    delete spin;
    delete toggle;
}

TEST_F(Bound, UnderGermanARealShowsAndTakesADecimalComma)
{
    const char* old = std::getenv("LC_ALL");
    // Copied into a string because the pointer from getenv need not stay good once setenv changes
    // the variable.
    const std::string saved = old ? old : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // A default-constructed QLocale takes the current default, so it has to be made before the
    // next line changes it.
    const QLocale savedLocale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    server.SetItem("Pump.Flow.Gain", "0,25");
    auto* spin = Make<TBASpinEdit>("Pump.Flow.Gain");
    // The checks in this test are EXPECT, not ASSERT: a failed ASSERT would return before the
    // locale and LC_ALL are put back, and later tests would run under German.
    EXPECT_EQ(spin->Edit()->Text(), "0,25");
    TypeInto(spin, "0,26");
    Pump();
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.FLOW.GAIN=0,26"}));
    // A '.' is no decimal separator there: the display stays.
    server.SendAdvise("PUMP.FLOW.GAIN", "0.5");
    Pump();
    EXPECT_EQ(spin->Edit()->Text(), "0,26");
    QLocale::setDefault(savedLocale);
    // If LC_ALL was not set before, it is removed again rather than left as an empty string.
    if (old)
        ::setenv("LC_ALL", saved.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
}

// ---- toggle button -----------------------------------------------------------------------------

TEST_F(Bound, ToggleShowsTheServersBoolean)
{
    Counter changes;
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Running");
    toggle->SetOnButtonStateChange(TNotifyEvent(&changes, &Counter::Changed));
    EXPECT_FALSE(toggle->ButtonOn());
    const struct {
        const char* text;
        bool on;
    } cases[] = {{"255", true}, {"0", false}, {"1", true}, {"abc", true}, {"", true}, {"0", false}};
    // Only "0" turns the button off; other texts, even "abc" and the empty one, turn it on. The
    // event comes on a change only: 255, 0, 1 and the last 0 change the state, "abc" and "" find
    // it on already, which makes 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        server.SendAdvise("PUMP.DRIVE.RUNNING", c.text);
        Pump();
        EXPECT_EQ(toggle->ButtonOn(), c.on);
    }
    EXPECT_EQ(changes.count, 4);
}

TEST_F(Bound, AClickFlipsAndWritesTheNewState)
{
    // No answer comes between the two clicks, yet both write: unlike the spin edit, the button
    // does not wait for the server's value.
    server.sendsValues = false;
    Counter changes;
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Running");
    toggle->SetOnButtonStateChange(TNotifyEvent(&changes, &Counter::Changed));
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    Pump();
    EXPECT_TRUE(toggle->ButtonOn());
    EXPECT_EQ(changes.count, 1);
    // On is written as -1 and off as 0.
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.DRIVE.RUNNING=-1"}));
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    Pump();
    EXPECT_EQ(Pokes().back(), "PUMP.DRIVE.RUNNING=0");
    // Other buttons do nothing.
    QTest::mouseClick(toggle->Widget(), Qt::RightButton, {}, QPoint(5, 5));
    Pump();
    EXPECT_FALSE(toggle->ButtonOn());
    EXPECT_EQ(Pokes().size(), 2u);
    EXPECT_FALSE(toggle->MouseCapture());
}

TEST_F(Bound, AConfigureBooleanOutsideIOLockStaysFlippedUntilTheServerSpeaks)
{
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Lockout");
    boxes.Answer(mrOk);
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    Pump();
    ASSERT_EQ(boxes.log.size(), 1u);
    EXPECT_EQ(boxes.log[0].text, kIOLockText);
    EXPECT_TRUE(Pokes().empty());
    // The refusal does not turn the button back. It shows on, although nothing was written, until
    // the next value from the server corrects it; the spin edit restores its value at once.
    EXPECT_TRUE(toggle->ButtonOn());
    EXPECT_FALSE(toggle->MouseCapture());
    server.SendAdvise("PUMP.DRIVE.LOCKOUT", "0");
    Pump();
    EXPECT_FALSE(toggle->ButtonOn());
}

TEST_F(Bound, AMonitorOnlyToggleIgnoresClicksAndIsDrawnDisabled)
{
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Running");
    // Enabled() turns false, but the item stays subscribed, whereas SetEnabled(false) ends the
    // subscription.
    toggle->SetIsMonitorOnly(true);
    EXPECT_FALSE(toggle->Enabled());
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    toggle->SetValue(true);
    Pump();
    EXPECT_FALSE(toggle->ButtonOn());
    EXPECT_TRUE(Pokes().empty());
    // Still subscribed: the server's value shows.
    server.SendAdvise("PUMP.DRIVE.RUNNING", "1");
    Pump();
    EXPECT_TRUE(toggle->ButtonOn());
}

TEST_F(Bound, ANewItemNameShowsItsValueOnceEvenUnsubscribed)
{
    // Items without descriptors: this server answers a text read with the descriptor otherwise.
    server.SetItem("Plain.Running", "1");
    server.SetItem("Plain.Hold", "1:02:03.25");
    // Built by hand, not through Make, so that the editors are never told of a visible container
    // and stay unsubscribed. The name alone has to fetch the value once.
    auto* toggle = new TBAToggleButton(form);
    toggle->SetParent(form);
    toggle->SetDevice(control.get());
    toggle->SetItemName("Plain.Running");
    auto* timer = new TBATimerEdit(form);
    timer->SetParent(form);
    timer->SetDevice(control.get());
    timer->SetItemName("Plain.Hold");
    Pump();
    EXPECT_FALSE(toggle->Subscribed());
    EXPECT_TRUE(toggle->ButtonOn());
    EXPECT_EQ(timer->Edit()->Field(2)->Text(), "03.25");
    toggle->SetEnabled(false);
    EXPECT_TRUE(toggle->ButtonOn());
}

TEST_F(Bound, UnsubscribingAToggleKeepsWhatItShows)
{
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Running");
    server.SendAdvise("PUMP.DRIVE.RUNNING", "1");
    Pump();
    // The spin and string editors empty their text when they unsubscribe; the button keeps its
    // last state.
    toggle->SetEnabled(false);
    Pump();
    EXPECT_FALSE(server.Advised("Pump.Drive.Running"));
    EXPECT_TRUE(toggle->ButtonOn());
}

// ---- timer editor ------------------------------------------------------------------------------

std::vector<std::string> Fields(TBATimerEdit* t)
{
    // In the order hours, minutes, seconds.
    return {t->Edit()->Field(0)->Text(), t->Edit()->Field(1)->Text(), t->Edit()->Field(2)->Text()};
}

TEST_F(Bound, TimerShowsHoursMinutesAndSecondsWithTwoDecimals)
{
    server.SetItem("Pump.Clock.Hold", "12:03:07.5");
    auto* timer = Make<TBATimerEdit>("Pump.Clock.Hold", 170);
    EXPECT_EQ(Fields(timer), (std::vector<std::string>{"12", "03", "07.50"}));
    // Too few or too many parts, letters, a negative hour, an overlong fraction and an empty text.
    // The fields start at 12, 03 and 07.50, so a text wrongly accepted, even one of zeros, would
    // show.
    for (const char* bad : {"12:03", "abc", "1:2:3:4", "12:xx:07", "-1:00:00", "00:00:00.000000000000", ""}) {
        SCOPED_TRACE(bad);
        server.SendAdvise("PUMP.CLOCK.HOLD", bad);
        Pump();
        EXPECT_EQ(Fields(timer), (std::vector<std::string>{"12", "03", "07.50"}));
    }
}

TEST_F(Bound, ATimerStepWritesTheWholeTextWithItsQuarterSeconds)
{
    server.sendsValues = false;
    auto* timer = Make<TBATimerEdit>("Pump.Clock.Hold", 170);
    server.SendAdvise("PUMP.CLOCK.HOLD", "00:00:12.25");
    Pump();
    ASSERT_EQ(Fields(timer), (std::vector<std::string>{"00", "00", "12.25"}));
    // The arrows act on the field that has the focus, so the focus decides that the step is one
    // minute: 12.25 s becomes 72.25 s, written as 00:01:12.25 with the fraction intact.
    timer->Edit()->Field(tuMinutes)->SetFocus();
    QTest::mouseClick(timer->Edit()->UpButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    Pump();
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.CLOCK.HOLD=00:01:12.25"}));
    // The fields wait for the server; the arrows look inactive meanwhile.
    EXPECT_EQ(Fields(timer)[1], "00");
    EXPECT_FALSE(timer->Edit()->UpButton()->ActiveLook());
    server.SendAdvise("PUMP.CLOCK.HOLD", "00:01:12.25");
    Pump();
    EXPECT_EQ(Fields(timer), (std::vector<std::string>{"00", "01", "12.25"}));
    EXPECT_TRUE(timer->Edit()->UpButton()->ActiveLook());

    // With no field focused a step does nothing.
    other->SetFocus();
    QTest::mouseClick(timer->Edit()->UpButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    Pump();
    EXPECT_EQ(Pokes().size(), 1u);
}

TEST_F(Bound, TypedTimerFields)
{
    struct Case {
        const char* hours;
        const char* minutes;
        const char* seconds;
        const char* written; // null: "Value is out of range."
    };
    // Minutes and seconds above 59 are brought down to 59, so 75 becomes 59 and 59.5 becomes
    // 59.00. Hours reach up to 4294967295, the largest unsigned 32-bit number; one more is out of
    // range, as are letters, negative numbers and an empty field.
    const Case cases[] = {
        {"1", "75", "5.27", "01:59:05.27"},
        {"0", "58", "59.5", "00:58:59.00"},
        {"4294967295", "0", "0", "4294967295:00:00.00"},
        {"ab", "0", "0", nullptr},
        {"0", "-1", "0", nullptr},
        {"0", "0", "-1", nullptr},
        {"4294967296", "0", "0", nullptr},
        {"", "0", "0", nullptr},
    };
    server.sendsValues = false;
    auto* timer = Make<TBATimerEdit>("Pump.Clock.Hold", 200);
    server.SendAdvise("PUMP.CLOCK.HOLD", "00:00:12.25");
    Pump();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hours) + ":" + c.minutes + ":" + c.seconds);
        server.pokes.clear();
        boxes.log.clear();
        // An answer is prepared only where a box is expected; for the other cases the empty log is
        // checked below.
        if (!c.written)
            boxes.Answer(mrOk);
        const char* texts[] = {c.hours, c.minutes, c.seconds};
        for (int i = 0; i < 3; ++i)
            timer->Edit()->Field(i)->SetText(texts[i]);
        timer->Edit()->Field(0)->SetFocus();
        QTest::keyClick(timer->Edit()->Field(0)->Widget(), Qt::Key_End);
        QTest::keyClicks(timer->Edit()->Field(0)->Widget(), ""); // focus only
        // SetText fills the fields without any key being typed, so the editor is put into its
        // typing state by hand before the accept button is clicked.
        timer->Edit()->BeginTyping();
        QTest::mouseClick(timer->Edit()->AcceptButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
        Pump();
        if (c.written) {
            EXPECT_TRUE(boxes.log.empty());
            EXPECT_EQ(Pokes(), (std::vector<std::string>{std::string("PUMP.CLOCK.HOLD=") + c.written}));
        } else {
            ASSERT_EQ(boxes.log.size(), 1u);
            EXPECT_EQ(boxes.log[0].text, "Value is out of range.");
            EXPECT_EQ(boxes.log[0].kind, TMsgDlgType::mtError);
            // The server has sent nothing since 00:00:12.25, so that is what the fields go back
            // to, whatever earlier rounds wrote.
            EXPECT_TRUE(Pokes().empty());
            // The server's value again.
            EXPECT_EQ(Fields(timer), (std::vector<std::string>{"00", "00", "12.25"}));
            EXPECT_TRUE(timer->Edit()->UpButton()->ActiveLook());
        }
    }
}

TEST_F(Bound, ALetterInATimerFieldBeeps)
{
    auto* timer = Make<TBATimerEdit>("Pump.Clock.Hold", 170);
    timer->Edit()->Field(1)->SetFocus();
    // The counter runs on across tests, so only the difference is compared.
    const int before = MessageBeepCount();
    QTest::keyClicks(timer->Edit()->Field(1)->Widget(), "12");
    EXPECT_EQ(MessageBeepCount(), before);
    // Typing the digits has brought up the accept button.
    EXPECT_TRUE(timer->Edit()->AcceptButton()->Visible());
    QTest::keyClicks(timer->Edit()->Field(1)->Widget(), "x");
    EXPECT_EQ(MessageBeepCount(), before + 1);
}

TEST_F(Bound, AConfigureTimerOrStringIsWrittenOutsideIOLock)
{
    // The item has class 3 and Run Mode is 0, the state in which spin edit and toggle button
    // refuse. The string editor does not ask for the lock: it writes and shows no box.
    auto* text = Make<TBAStringEdit>("Pump.Label.Text");
    text->SetFocus();
    text->SelectAll();
    QTest::keyClicks(text->Widget(), "Spare");
    QTest::keyClick(text->Widget(), Qt::Key_Return);
    Pump();
    EXPECT_TRUE(boxes.log.empty());
    EXPECT_EQ(Pokes(), (std::vector<std::string>{"PUMP.LABEL.TEXT=Spare"}));
}

// ---- string editor -----------------------------------------------------------------------------

TEST_F(Bound, StringEditWritesOnEnterTabAndLeavingAndRestoresOnEscape)
{
    // The server stays silent after each write, so "Main pump" remains its last value, and that is
    // what Escape has to bring back in the last round.
    server.sendsValues = false;
    auto* text = Make<TBAStringEdit>("Pump.Label.Text");
    server.SendAdvise("PUMP.LABEL.TEXT", "Main pump");
    Pump();
    ASSERT_EQ(text->Text(), "Main pump");

    const struct {
        Qt::Key key; // Qt::Key_unknown: click on another control
        const char* written;
    } cases[] = {
        {Qt::Key_Return, "A"},
        {Qt::Key_Tab, "B"},
        {Qt::Key_unknown, "C"},
        {Qt::Key_Escape, nullptr},
    };
    // A new letter for each round, so a poke left over from an earlier round could not pass for
    // the right one.
    char typed = 'A';
    for (const auto& c : cases) {
        SCOPED_TRACE(typed);
        server.pokes.clear();
        text->SetFocus();
        text->SelectAll();
        QTest::keyClicks(text->Widget(), QString(QChar(typed++)));
        if (c.key == Qt::Key_unknown)
            QTest::mouseClick(other->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
        else
            QTest::keyClick(text->Widget(), c.key);
        Pump();
        if (c.written) {
            EXPECT_EQ(Pokes(), (std::vector<std::string>{std::string("PUMP.LABEL.TEXT=") + c.written}));
        } else {
            EXPECT_TRUE(Pokes().empty());
            EXPECT_EQ(text->Text(), "Main pump");
        }
    }
}

// Leaving the editor writes, but losing the focus because another window became active is not
// leaving. Neither going to the box nor coming back may write; the typed text waits until the
// focus moves within the form.
TEST_F(Bound, AnotherWindowTakingTheFocusWritesNothing)
{
    auto* text = Make<TBAStringEdit>("Pump.Label.Text");
    text->SetFocus();
    QTest::keyClicks(text->Widget(), "x");
    // As a box does: a window of its own comes up and takes the focus.
    QWidget box;
    box.setGeometry(300, 300, 100, 50);
    box.show();
    box.activateWindow();
    // Waits for the real activation. Without it the focus might not have moved yet, and the check
    // for no pokes would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    Pump();
    EXPECT_TRUE(Pokes().empty());
    box.hide();
    form->Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    Pump();
    EXPECT_TRUE(Pokes().empty());
    // The user moving on to another control of the form writes.
    QTest::mouseClick(other->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    Pump();
    ASSERT_EQ(Pokes().size(), 1u);
    // Only the start is compared, since where the "x" lands in the old text depends on the caret
    // or selection.
    EXPECT_EQ(Pokes()[0].rfind("PUMP.LABEL.TEXT=", 0), 0u);
}

TEST_F(Bound, TypedTextThatIsNoNumberWritesTheOldValue)
{
    server.sendsValues = false;
    auto* spin = Make<TBASpinEdit>("Tank1.Level.Limit");
    // With the ten per cent check off, the 50 that is written can only come from the failed
    // conversion.
    spin->SetDoRangeChecking(false);
    for (const char* bad : {"1e400", "1,2.3", "-", ""}) {
        SCOPED_TRACE(bad);
        server.pokes.clear();
        // Each round begins with a fresh value from the server, so it does not depend on the write
        // of the round before.
        server.SendAdvise("TANK1.LEVEL.LIMIT", "50");
        Pump();
        spin->Edit()->SetFocus();
        spin->Edit()->SetText(bad); // as pasted
        QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
        Pump();
        EXPECT_EQ(spin->SpinValue(), 50);
        EXPECT_EQ(Pokes(), (std::vector<std::string>{"TANK1.LEVEL.LIMIT=50"}));
    }
}

TEST_F(Bound, StringEditMonitorOnlyIsGreyAndReadOnly)
{
    auto* text = Make<TBAStringEdit>("Pump.Label.Text");
    const TColor normal = text->Font().Color();
    text->SetIsMonitorOnly(true);
    EXPECT_TRUE(text->ReadOnly());
    EXPECT_EQ(text->Font().Color(), clGrayText);
    text->SetFocus();
    QTest::keyClick(text->Widget(), Qt::Key_Return);
    // Called directly as well, since the ban has to hold in Write itself and not only for keys.
    text->Write();
    Pump();
    EXPECT_TRUE(Pokes().empty());
    text->SetIsMonitorOnly(false);
    EXPECT_FALSE(text->ReadOnly());
    // The normal colour was read before the switch, so the grey has to be undone and not replaced
    // by a fixed colour.
    EXPECT_EQ(text->Font().Color(), normal);
    // Unsubscribing empties the text.
    text->SetVisible(false);
    EXPECT_EQ(text->Text(), "");
}

// ---- containers --------------------------------------------------------------------------------

TEST_F(Bound, EditorsInABoundContainerFollowIt)
{
    // A form of its own, because the fixture's form is already shown and the test needs the time
    // before that. The editors sit two levels deep, so they depend on form and panel together.
    auto* bform = new TBAForm(nullptr);
    auto* panel = new TBAPanel(bform);
    panel->SetParent(bform);
    panel->Loaded();
    auto* spin = new TBASpinEdit(bform);
    spin->SetParent(panel);
    // Device, item and monitor-only are set between BeginLoading and Loaded, as when a form is
    // read in. After Loaded they are in force, but the hidden form still keeps the editors
    // unsubscribed.
    spin->BeginLoading();
    spin->SetDevice(control.get());
    spin->SetItemName("Pump.Speed.Setpoint");
    spin->Loaded();
    auto* text = new TBAStringEdit(bform);
    text->SetParent(panel);
    text->BeginLoading();
    text->SetDevice(control.get());
    text->SetItemName("Pump.Label.Text");
    text->SetIsMonitorOnly(true);
    text->Loaded();
    EXPECT_TRUE(text->ReadOnly());
    EXPECT_FALSE(spin->Subscribed());

    bform->Show();
    Pump();
    EXPECT_TRUE(spin->Subscribed());
    EXPECT_TRUE(text->Subscribed());
    EXPECT_EQ(text->Text(), "Main pump");
    // Disabling the panel alone is enough: the editors are not touched themselves, yet both
    // subscriptions end and the string editor empties.
    panel->SetEnabled(false);
    Pump();
    EXPECT_FALSE(spin->Subscribed());
    EXPECT_FALSE(server.Advised("Pump.Label.Text"));
    EXPECT_EQ(text->Text(), "");
    delete bform;
    // Deleting the form deletes the editors with it, and they give back their items. The control
    // is still alive here, so a reference left behind would show in the count.
    EXPECT_EQ(control->ItemCount(), 0);
}

} // namespace
