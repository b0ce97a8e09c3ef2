// Modal forms, messages posted to a form, buttons, progress bars, status bars and labels as real
// widgets.

#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/progressbar.h"
#include "platform/vcl/ui/screen.h"
#include "platform/vcl/ui/statusbar.h"
#include "platform/vcl/application.h"
#include "platform/vcl/dialogs.h"
#include "platform/win/message.h"
#include "platform/win/window.h"
#include "tests/support/qtapplication.h"

#include <QImage>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// Exercises forms and simple controls on real widgets, inside a Qt application that this global
// environment sets up before the tests run. ShowModal blocks, so a modal test first queues its
// steps with WhenModal or a timer, and they run once the loop is up. Results are gathered in local
// variables and checked after ShowModal has returned. RecordingForm stands in where window
// messages or the closing question matter. The later tests call progress bars, status bars and
// labels directly, without a modal loop.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Runs `step` once the modal loop is up.
void WhenModal(std::function<void()> step) { QTimer::singleShot(0, qApp, std::move(step)); }

// A form that records the messages of its window and can refuse to close.
class RecordingForm : public TForm {
public:
    using TForm::TForm;
    std::vector<win::UINT> seen;
    bool refuse = false;
    int closeQueries = 0;
    // Called for each recorded message. It may post more messages, end the modal loop or even
    // delete the form.
    std::function<void(win::UINT)> onMessage;

protected:
    void WndProc(TMessage& message) override
    {
        // Messages from WM_USER up are kept from TForm. Everything below goes on to it, as the
        // form needs those to work normally.
        if (message.Msg >= win::WM_USER) {
            // Recorded before the handler runs, because the handler may delete the form and `seen`
            // with it.
            seen.push_back(message.Msg);
            if (onMessage)
                onMessage(message.Msg);
            // A recognisable answer, which the SendMessage test gets back as its return value.
            // Only `message` is touched after the handler, no member.
            message.Result = 7;
            return;
        }
        TForm::WndProc(message);
    }
    bool CloseQuery() override
    {
        // Counts refusals too, so a close that is refused and then repeated gives 2.
        ++closeQueries;
        return !refuse && TForm::CloseQuery();
    }
};

struct Clicks : TObject {
    int count = 0;
    void OnClick(TObject*) { ++count; }
};

TEST(ModalForm, AButtonsModalResultEndsTheLoopAndTheFormHides)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* ok = new TButton(&form);
    ok->SetParent(&form);
    ok->SetCaption("OK");
    ok->SetModalResult(mrOk);
    Clicks clicks;
    ok->SetOnClick(TNotifyEvent(&clicks, &Clicks::OnClick));
    bool shownModal = false;
    WhenModal([&] {
        // Taken while the loop runs, since the form is hidden and no longer modal once ShowModal
        // returns.
        shownModal = form.Showing() && form.Modal() && form.Widget()->isModal();
        QTest::mouseClick(ok->Widget(), Qt::LeftButton);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_TRUE(shownModal);
    EXPECT_EQ(clicks.count, 1);
    EXPECT_FALSE(form.Showing());
    EXPECT_FALSE(form.Modal());
}

TEST(ModalForm, TheUsersCloseAsksCloseQueryAndARefusalKeepsTheFormUp)
{
    RecordingForm form(nullptr);
    form.refuse = true;
    int stillUp = -1;
    WhenModal([&] {
        form.Widget()->close(); // the frame's close button
        // The check waits for another turn of the loop, so it shows that the loop survived the
        // refusal. If the loop had ended, `stillUp` would have stayed -1.
        QTimer::singleShot(0, qApp, [&] {
            stillUp = form.Showing() ? 1 : 0;
            form.refuse = false;
            form.Widget()->close();
        });
    });
    // Closing the window sets no result of its own, so the modal call reports a cancel.
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(stillUp, 1);
    EXPECT_EQ(form.closeQueries, 2);
    EXPECT_FALSE(form.Showing());
}

TEST(ModalForm, AModelessFormThatRefusesStaysShownAndOneThatAllowsHides)
{
    RecordingForm form(nullptr);
    form.Show();
    form.refuse = true;
    form.Widget()->close();
    EXPECT_TRUE(form.Showing());
    form.refuse = false;
    form.Close();
    EXPECT_FALSE(form.Showing());
}

TEST(ModalForm, ADialogFormIsCentredAndKeepsItsSize)
{
    TForm form(nullptr);
    form.SetBorderStyle(TFormBorderStyle::bsDialog);
    form.SetPosition(TPosition::poScreenCenter);
    form.SetBounds(3, 4, 240, 120);
    form.Show();
    // Showing the form replaces the 3, 4 given above with the centred position. On a screen 800
    // wide, Left would be (800 - 240) / 2 = 280.
    EXPECT_EQ(form.Left(), (Screen().Width() - 240) / 2);
    EXPECT_EQ(form.Top(), (Screen().Height() - 120) / 2);
    // Equal minimum and maximum sizes are what keeps the user from resizing the window.
    EXPECT_EQ(form.Widget()->minimumSize(), QSize(240, 120));
    EXPECT_EQ(form.Widget()->maximumSize(), QSize(240, 120));
    EXPECT_FALSE(form.Widget()->windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST(ModalForm, ADefaultButtonAnswersReturnAnywhereInItsWindow)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 100);
    auto* other = new TButton(&form);
    other->SetParent(&form);
    other->SetBounds(0, 0, 60, 25);
    auto* ok = new TButton(&form);
    ok->SetParent(&form);
    ok->SetBounds(80, 0, 60, 25);
    ok->SetModalResult(mrOk);
    ok->SetDefault(true);
    WhenModal([&] {
        form.Widget()->activateWindow();
        (void)QTest::qWaitForWindowActive(form.Widget());
        // The focus is on a button without a modal result, so mrOk can only come from the default
        // button.
        other->SetFocus();
        QTest::keyClick(form.Widget()->window(), Qt::Key_Return);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
}

TEST(ModalForm, SpaceOnAFocusedButtonClicksItOnce)
{
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetModalResult(mrYes);
    Clicks clicks;
    button->SetOnClick(TNotifyEvent(&clicks, &Clicks::OnClick));
    WhenModal([&] {
        form.Widget()->activateWindow();
        (void)QTest::qWaitForWindowActive(form.Widget());
        // The key needs an active window with the button focused, so the order is activate, wait,
        // focus, press.
        button->SetFocus();
        QTest::keyClick(button->Widget(), Qt::Key_Space);
    });
    EXPECT_EQ(form.ShowModal(), mrYes);
    // A key click is a press and a release, and the two together must count as one click.
    EXPECT_EQ(clicks.count, 1);
}

TEST(ModalForm, AButtonWithoutAResultLeavesTheFormOpen)
{
    TForm form(nullptr);
    auto* plain = new TButton(&form);
    plain->SetParent(&form);
    int afterClick = -1;
    WhenModal([&] {
        QTest::mouseClick(plain->Widget(), Qt::LeftButton);
        afterClick = form.ModalResult();
        // The click left the result at mrNone, so the loop is still running. Setting a result from
        // code ends it just as a button would.
        form.SetModalResult(mrAbort);
    });
    EXPECT_EQ(form.ShowModal(), mrAbort);
    EXPECT_EQ(afterClick, mrNone);
}

TEST(ModalForm, ATerminatedApplicationEndsTheLoopWithCancel)
{
    TForm form(nullptr);
    WhenModal([] { Application().Terminate(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    // The flag sits on the shared application object and would otherwise still be set for the
    // tests that follow.
    Application().ResetTerminated();
}

TEST(FormMessages, PostedMessagesReachWndProcInOrderInsideTheModalLoop)
{
    RecordingForm form(nullptr);
    int rounds = 0;
    // Each message posts the next one, as a step-by-step dialog does.
    form.onMessage = [&](win::UINT m) {
        // The fifth message sets the result instead of posting, so five are seen, alternating
        // between WM_USER and WM_USER + 1 and ending on WM_USER.
        if (++rounds == 5) {
            form.SetModalResult(mrOk);
            return;
        }
        win::PostMessage(form.Handle(), m == win::WM_USER ? win::WM_USER + 1 : win::WM_USER, 0, 0);
    };
    // Posted before the loop exists: the message waits in the queue and starts the chain once
    // ShowModal runs.
    ASSERT_TRUE(win::PostMessage(form.Handle(), win::WM_USER, 0, 0));
    EXPECT_EQ(form.ShowModal(), mrOk);
    const std::vector<win::UINT> expected{win::WM_USER, win::WM_USER + 1, win::WM_USER, win::WM_USER + 1, win::WM_USER};
    EXPECT_EQ(form.seen, expected);
    // A sent message reaches WndProc directly and returns its result, with no loop running.
    EXPECT_EQ(win::SendMessage(form.Handle(), win::WM_USER + 9, 0, 0), 7);
}

TEST(FormMessages, AFormThatPostsToItselfForeverStillTakesTheUsersClick)
{
    RecordingForm form(nullptr);
    // Each message handled leaves a new one behind, so the queue never runs dry. A loop that
    // emptied it before turning to Qt's events would never deliver the click.
    form.onMessage = [&](win::UINT) { win::PostMessage(form.Handle(), win::WM_USER, 0, 0); };
    auto* cancel = new TButton(&form);
    cancel->SetParent(&form);
    cancel->SetModalResult(mrCancel);
    win::PostMessage(form.Handle(), win::WM_USER, 0, 0);
    QTimer::singleShot(20, qApp, [&] { QTest::mouseClick(cancel->Widget(), Qt::LeftButton); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_FALSE(form.seen.empty());
}

TEST(FormMessages, MessagesStillQueuedWhenTheFormGoesAreDropped)
{
    win::HWND handle = 0;
    {
        RecordingForm form(nullptr);
        handle = form.Handle();
        // Asking again gives the same handle, so it can be kept and compared.
        EXPECT_EQ(form.Handle(), handle);
        // Still queued when the scope ends and the form is destroyed.
        win::PostMessage(handle, win::WM_USER, 0, 0);
    }
    EXPECT_FALSE(win::IsWindow(handle));
    // Posting to a handle whose window has gone reports failure and queues nothing.
    EXPECT_FALSE(win::PostMessage(handle, win::WM_USER, 0, 0));
    win::PumpMessages(); // nothing reaches the freed form
}

TEST(FormMessages, AFormFreedByItsOwnMessageEndsItsModalLoop)
{
    auto* form = new RecordingForm(nullptr);
    // Deletes the form from within its own WndProc while ShowModal is still on the stack. The
    // modal call must then return without using the form, and the test does not delete it again.
    form->onMessage = [&](win::UINT) { delete form; };
    win::PostMessage(form->Handle(), win::WM_USER, 0, 0);
    EXPECT_EQ(form->ShowModal(), mrCancel);
}

TEST(ProgressBar, PositionStaysInItsRange)
{
    struct Case {
        const char* name;
        int min, max, step, steps, position;
    } cases[] = {
        {"steps of one", 0, 4, 1, 3, 3},
        {"stops at the maximum", 0, 4, 1, 9, 4},
        {"larger steps", 0, 10, 3, 2, 6},
        {"an empty range", 0, 0, 1, 2, 0},
    };
    // Two steps of 3 give 6, nine steps of 1 stop at the maximum of 4, and a range from 0 to 0
    // stays at 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TProgressBar bar(nullptr);
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetStep(c.step);
        bar.SetPosition(0);
        for (int i = 0; i < c.steps; ++i)
            bar.StepIt();
        EXPECT_EQ(bar.Position(), c.position);
    }
    TProgressBar bar(nullptr);
    bar.SetMax(10);
    bar.SetPosition(8);
    // Lowering the maximum below the position pulls the position down with it, from 8 to 5.
    bar.SetMax(5);
    EXPECT_EQ(bar.Position(), 5);
}

TEST(StatusBar, PanelsHoldTextsAndTheRowFollowsItsParent)
{
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* bar = new TStatusBar(&form);
    EXPECT_EQ(bar->PanelCount(), 0);
    // There is no panel 0 yet: the text is dropped without creating one, and reading it back gives
    // an empty string.
    bar->SetPanelText(0, "nowhere");
    EXPECT_EQ(bar->PanelText(0), "");
    // AddPanel returns the index of the new panel, and works before the bar has a parent.
    EXPECT_EQ(bar->AddPanel(100), 0);
    EXPECT_EQ(bar->AddPanel(50), 1);
    bar->SetParent(&form);
    form.Show();
    bar->SetPanelText(1, "Active.");
    EXPECT_EQ(bar->PanelText(1), "Active.");
    EXPECT_EQ(bar->PanelText(2), "");
    ASSERT_NE(bar->Control(), nullptr);
    // The row sits at the bottom edge of its parent and takes its full width.
    EXPECT_EQ(bar->Control()->Top(), 200 - TStatusBar::kHeight);
    EXPECT_EQ(bar->Control()->Width(), 300);
    form.SetBounds(0, 0, 400, 250);
    // The row follows the new size through events, so they are handled before it is measured.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->Control()->Top(), 250 - TStatusBar::kHeight);
    EXPECT_EQ(bar->Control()->Width(), 400);
}

TEST(StatusBar, ARowFreedWithAnotherParentLeavesTheBarUsable)
{
    TStatusBar bar(nullptr);
    bar.AddPanel(10);
    {
        TForm form(nullptr);
        // The bar has no owner and outlives the form, but its row is a child of the form and is
        // freed with it.
        bar.SetParent(&form);
    }
    // The bar must notice that its row has gone. Texts live in the bar itself, so panels can still
    // be written and added.
    EXPECT_EQ(bar.Control(), nullptr);
    bar.SetPanelText(0, "kept");
    EXPECT_EQ(bar.PanelText(0), "kept");
    bar.SetParent(nullptr);
    EXPECT_EQ(bar.AddPanel(5), 1);
}

TEST(Label, WordWrapBreaksAtBlanksToFitTheWidth)
{
    TLabel label(nullptr);
    const QFontMetrics metrics(label.Font().ToQFont());
    // Just wide enough for the first two words, measured in the label's own font, so the result
    // does not depend on which font is installed.
    label.SetWidth(metrics.horizontalAdvance("Not Communicating") + 2);
    label.SetCaption("Not Communicating at all");
    // Without word wrap the caption stays on one line, even though it is wider than the label.
    EXPECT_EQ(label.Lines(), std::vector<std::string>{"Not Communicating at all"});
    label.SetWordWrap(true);
    EXPECT_EQ(label.Lines(), (std::vector<std::string>{"Not Communicating", "at all"}));
    label.SetCaption("Extraordinarilylongidentifierthatcannotbreak x");
    // A word wider than the label is not split. It overflows on a line of its own and the next
    // word starts a new one.
    EXPECT_EQ(label.Lines(), (std::vector<std::string>{"Extraordinarilylongidentifierthatcannotbreak", "x"}));
    label.SetCaption("");
    // An empty caption still gives one empty line, not an empty list.
    EXPECT_EQ(label.Lines(), std::vector<std::string>{""});
}

// The columns of the label's image that hold dark pixels.
std::pair<int, int> InkColumns(TForm& form, TLabel& label)
{
    form.Show();
    const QImage image = label.Widget()->grab().toImage();
    // Starting values for a search of minimum and maximum. An image without dark pixels returns
    // them unchanged, with first greater than last.
    int first = image.width(), last = -1;
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 100) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

TEST(Label, RightAlignmentPutsTheTextAgainstTheRightEdge)
{
    TForm form(nullptr);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetBounds(0, 0, 200, 20);
    label->SetCaption("System:");
    const auto left = InkColumns(form, *label);
    label->SetAlignment(TAlignment::taRightJustify);
    const auto right = InkColumns(form, *label);
    // In a label 200 wide, the left-aligned text starts within the first 5 columns. Aligned right,
    // it starts past the middle and ends in the last 10.
    EXPECT_LT(left.first, 5);
    EXPECT_GT(right.first, 100);
    EXPECT_GT(right.second, 190);
}

} // namespace
