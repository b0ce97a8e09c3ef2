// The application loop, timers, the exception handler and message dialogs.

#include "platform/vcl/application.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/timer.h"
#include "platform/win/message.h"
#include "platform/win/tick.h"
#include "platform/win/window.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/postedsteps.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace vcl;

namespace {

// Counts before it runs the action, so a tick is recorded even if the action throws or deletes the
// timer.
class Ticker : public TObject {
public:
    void OnTick(TObject* sender)
    {
        ++ticks;
        if (action) {
            action(sender);
        }
    }
    int ticks = 0;
    std::function<void(TObject*)> action;
};

// Time stands still unless a test calls Advance(), which makes timer tests exact and free of
// waiting. TearDown empties the queue and clears the shared terminated flag for the next test.
class Loop : public ::testing::Test {
protected:
    void TearDown() override
    {
        win::PumpMessages();
        Application().ResetTerminated();
    }

    win::ManualTickSource ticks{1000};
    // Declared after ticks, so it is destroyed first and the source is never in use after its end.
    win::ScopedTickSource use{ticks};
    vcltest::ScriptedDialogs dialogs;
};

} // namespace

// The interval is 500: at 499 nothing may happen, and one more makes the tick due.
TEST_F(Loop, ATimerTicksFromEveryLoopThatDispatchesTimers)
{
    Ticker t;
    TTimer timer;
    timer.SetInterval(500);
    timer.SetOnTimer(Method<void(TObject*)>(&t, &Ticker::OnTick));
    ticks.Advance(499);
    Application().ProcessMessages();
    EXPECT_EQ(t.ticks, 0);
    ticks.Advance(1);
    Application().HandleMessage();
    EXPECT_EQ(t.ticks, 1);

    // A nested loop (a box's) ticks it too.
    ticks.Advance(500);
    dialogs.Answer(mrOk);
    // The box runs a loop of its own, and the tick that is now due must come from there.
    MessageDlg("nested", TMsgDlgType::mtInformation, mbOK);
    EXPECT_EQ(t.ticks, 2);

    timer.SetEnabled(false);
    // Ten intervals pass, but a disabled timer must not catch up on them.
    ticks.Advance(5000);
    Application().ProcessMessages();
    EXPECT_EQ(t.ticks, 2);
}

// The sender no longer exists when OnTick returns, so the code that calls the handler may not
// touch the timer afterwards. The second advance shows that no tick is left for it.
TEST_F(Loop, ATimerMayFreeItselfInItsHandler)
{
    Ticker t;
    auto* timer = new TTimer;
    timer->SetInterval(10);
    t.action = [&](TObject* sender) {
        EXPECT_EQ(sender, timer);
        delete timer;
    };
    timer->SetOnTimer(Method<void(TObject*)>(&t, &Ticker::OnTick));
    ticks.Advance(10);
    Application().HandleMessage();
    ticks.Advance(10);
    Application().ProcessMessages();
    EXPECT_EQ(t.ticks, 1);
}

// An exception that leaves a handler is turned into an error box with its own message, and a
// thrown value that is no exception gets a fixed text. EAbort ends the handler without a box.
TEST_F(Loop, HandlerExceptionsBecomeErrorBoxesButAbortIsSilent)
{
    struct Case {
        std::function<void()> raise;
        const char* box; // null: no box
    } cases[] = {
        {[] { throw Exception("Bad thing."); }, "Bad thing."},
        {[] { throw EConvertError("Not a number."); }, "Not a number."},
        {[] { throw std::runtime_error("plain"); }, "plain"},
        {[] { throw EAbort(); }, nullptr},
        {[] { throw 42; }, "Unknown exception."},
    };
    testsupport::PostedSteps steps;
    for (const auto& c : cases) {
        dialogs.log.clear();
        // An answer is prepared only where a box is expected, so a box for EAbort would fail the
        // test.
        if (c.box) {
            dialogs.Answer(mrOk);
        }
        // The throwing function is posted, so it runs from within message dispatch in the step
        // below.
        steps.Then(c.raise);
        EXPECT_NO_THROW(Application().HandleMessage());
        if (c.box) {
            ASSERT_EQ(dialogs.log.size(), 1u);
            EXPECT_EQ(dialogs.log[0].text, c.box);
            EXPECT_EQ(dialogs.log[0].kind, TMsgDlgType::mtError);
            EXPECT_EQ(dialogs.log[0].buttons, TMsgDlgButtons{mbOK});
        } else {
            EXPECT_TRUE(dialogs.log.empty());
        }
    }

    // A timer's handler goes the same way.
    Ticker t;
    t.action = [](TObject*) { throw Exception("From a timer."); };
    TTimer timer;
    timer.SetInterval(1);
    timer.SetOnTimer(Method<void(TObject*)>(&t, &Ticker::OnTick));
    dialogs.log.clear();
    dialogs.Answer(mrOk);
    ticks.Advance(1);
    EXPECT_NO_THROW(Application().HandleMessage());
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "From a timer.");
}

// With a handler set, the exception goes there and no box appears. A separate application object
// keeps that handler away from the shared one.
TEST_F(Loop, OnExceptionReplacesTheBox)
{
    struct Sink : TObject {
        std::string seen;
        void On(TObject*, const Exception& e) { seen = e.Message(); }
    } sink;
    TApplication app;
    app.SetOnException(Method<void(TObject*, const Exception&)>(&sink, &Sink::On));
    app.HandleException(std::make_exception_ptr(Exception("routed")));
    EXPECT_EQ(sink.seen, "routed");
    EXPECT_TRUE(dialogs.log.empty());
}

// Each step posts the next until the third one terminates, so Run() has work until then and must
// return afterwards without waiting for another message.
TEST_F(Loop, TerminateEndsRunFromAHandler)
{
    testsupport::PostedSteps steps;
    int handled = 0;
    // Needs a named function type, because the step refers to itself when it posts itself again.
    std::function<void()> step = [&] {
        if (++handled == 3) {
            Application().Terminate();
        } else {
            steps.Then(step);
        }
    };
    steps.Then(step);
    Application().Run();
    EXPECT_EQ(handled, 3);
    EXPECT_TRUE(Application().Terminated());
}

// The quit message is taken by a local application object, which leaves the shared one running.
TEST_F(Loop, AQuitMessageTerminates)
{
    TApplication app;
    win::PostQuitMessage(0);
    app.HandleMessage();
    EXPECT_TRUE(app.Terminated());
}

// The request must reach the dialog service unchanged, and the scripted answer must come back as
// the result. The cases vary kind, button set and answer together.
TEST_F(Loop, MessageDlgPassesKindTextAndButtonsAndReturnsTheAnswer)
{
    struct Case {
        TMsgDlgType kind;
        TMsgDlgButtons buttons;
        int answer;
    } cases[] = {
        {TMsgDlgType::mtError, mbOK, mrOk},
        {TMsgDlgType::mtWarning, mbOKCancel, mrCancel},
        {TMsgDlgType::mtConfirmation, mbYesNo, mrNo},
        {TMsgDlgType::mtConfirmation, mbYesNoCancel, mrYes},
        {TMsgDlgType::mtConfirmation, mbYesNoYesToAll, mrYesToAll},
        {TMsgDlgType::mtInformation, mbCancelIgnore, mrIgnore},
    };
    for (const auto& c : cases) {
        dialogs.log.clear();
        dialogs.Answer(c.answer);
        EXPECT_EQ(MessageDlg("Question?", c.kind, c.buttons), c.answer);
        ASSERT_EQ(dialogs.log.size(), 1u);
        EXPECT_EQ(dialogs.log[0].kind, c.kind);
        EXPECT_EQ(dialogs.log[0].buttons, c.buttons);
        EXPECT_EQ(dialogs.log[0].text, "Question?");
    }
    EXPECT_EQ(ModalResultOf(mbYesToAll), mrYesToAll);
    EXPECT_STREQ(ButtonCaption(mbYesToAll), "Yes to &All");
}

// The step is still waiting when the box opens, and nothing here pumps messages after MessageDlg,
// so only the loop of the box can have run it.
TEST_F(Loop, ABoxDispatchesPostedMessagesWhileItIsUp)
{
    testsupport::PostedSteps steps;
    bool ran = false;
    steps.Then([&] { ran = true; });
    dialogs.Answer(mrOk);
    dialogs.during = [&](const DialogRequest&) { EXPECT_FALSE(ran); };
    MessageDlg("Wait", TMsgDlgType::mtInformation, mbOK);
    EXPECT_TRUE(ran);
}

// The expected failure is caught by the macro. Starting from -1 shows that mrNone really came from
// MessageDlg.
TEST(ScriptedBoxes, AnUnexpectedBoxFailsTheTest)
{
    vcltest::ScriptedDialogs dialogs;
    int answer = -1;
    EXPECT_NONFATAL_FAILURE(answer = MessageDlg("Surprise", TMsgDlgType::mtWarning, mbOK), "unexpected box: Surprise");
    EXPECT_EQ(answer, mrNone);
}

// No scripted dialogs exist here, so the call must return at once instead of waiting for an answer
// that cannot come.
TEST(Headless, ABoxWithNoServiceAnswersNone)
{
    EXPECT_EQ(MessageDlg("Nobody sees this", TMsgDlgType::mtError, mbOK), mrNone);
}
