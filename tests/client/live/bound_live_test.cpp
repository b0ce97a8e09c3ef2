// The bound editors on the control object of the server object, against the real server program
// on the simulated control: what reaches the control, and what the I/O lock keeps from it.

#include "client/controls/tbaspinedit.h"
#include "client/controls/tbatogglebutton.h"
#include "platform/vcl/ui/form.h"
#include "tests/client/live/liverig.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace client;
using namespace liverig;

namespace {

constexpr const char* kIOLockText = "The control must be in I/O Lock to edit this variable.";

class BoundLive : public QuorbusLive {
protected:
    void SetUp() override
    {
        QuorbusLive::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so the failure is looked up
        // here. The form is then still null, which the delete in TearDown accepts.
        if (HasFatalFailure())
            return;
        form = new vcl::TForm(nullptr);
        form->SetBounds(50, 50, 400, 200);
        form->Show();
        form->Widget()->activateWindow();
        // The mouse events of the tests are sent only once the window is active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }
    void TearDown() override
    {
        // The form goes first and takes the editors it owns with it, while the control they are
        // bound to still exists; the base TearDown ends the server object and its control.
        delete form;
        QuorbusLive::TearDown();
    }
    // Creates an editor of type E bound to one item of the control. The form is both owner and
    // parent, so a test never deletes what it gets. The first value arrives later, through
    // pumping, and a test waits for it before it clicks.
    template <class E>
    E* Make(const std::string& item)
    {
        auto* e = new E(form);
        e->SetParent(form);
        e->SetBounds(10, 10, 100, 24);
        e->SetDevice(control);
        e->SetItemName(item);
        e->SetVisible(true);
        e->SetEnabled(true);
        return e;
    }
    static void Step(TBSpinEdit* spin, TBSpinEdit::Step s)
    {
        QTest::mousePress(spin->StepButton(s)->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
        QTest::mouseRelease(spin->StepButton(s)->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    }
    // Asks the server again on each turn until its text equals the given one exactly, so "1515"
    // would not match "1515.00". Gives false after 10 seconds.
    bool ServerReads(const std::string& item, const std::string& text)
    {
        return PumpUntil([&] { return ServerValue(item) == text; }, 10000);
    }

    vcl::TForm* form = nullptr;
};

TEST_F(BoundLive, TwoQuickStepsSendOneWrite)
{
    auto* spin = Make<TBASpinEdit>("Pump.Speed.Setpoint");
    // The editor shows two decimals, while the server's own text for the stepped value below has
    // none. Stepping before this first value has arrived would not start from 1500.
    ASSERT_TRUE(PumpUntil([&] { return spin->Edit()->Text() == "1500.00"; }));
    // Nothing is pumped between the two steps, so the second comes before a write of the first
    // could be answered. Together they lead from 1500 to 1515.
    Step(spin, TBSpinEdit::SmallUp);
    Step(spin, TBSpinEdit::SmallUp);
    ASSERT_TRUE(ServerReads("Pump.Speed.Setpoint", "1515"));
    // A condition that never holds turns PumpUntil into a fixed wait of 500 ms, in which a late
    // second write would show.
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(ServerValue("Pump.Speed.Setpoint"), "1515") << "nothing after the stepped value";
}

TEST_F(BoundLive, AClickOnABooleanPokesMinusOneWhichTheControlKeepsAs255)
{
    // Puts the item at a known 0 first, so that the 255 read later can only come from the click.
    // The item is released again after the server has confirmed the value.
    control->AcquireItem("Pump.Drive.Running")->SetValue(vcl::Variant(std::string("0")));
    ASSERT_TRUE(ServerReads("Pump.Drive.Running", "0"));
    control->ReleaseItem("Pump.Drive.Running");
    auto* toggle = Make<TBAToggleButton>("Pump.Drive.Running");
    // The button being off proves little by itself, as it could be off before any value came;
    // hence the check for a received value.
    ASSERT_TRUE(PumpUntil([&] { return toggle->Item()->HasReceivedValue() && !toggle->ButtonOn(); }));
    QTest::mouseClick(toggle->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    // The low eight bits of -1 are 255, which is what the server reads back.
    EXPECT_TRUE(ServerReads("Pump.Drive.Running", "255"));
    // A poll answered before the write may still be advised after it ("0"): the button shows it
    // until the next value, as the value classes and the toggle's binding have it.
    EXPECT_TRUE(PumpUntil([&] { return toggle->ButtonOn(); }, 10000));
    // Keeps pumping after the button has come on, to see that no later advise turns it off again.
    PumpUntil([] { return false; }, 300);
    EXPECT_TRUE(toggle->ButtonOn());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BoundLive, OutsideIOLockAConfigureVariableIsRefusedBeforeAnyWrite)
{
    ASSERT_EQ(ServerValue("Run Mode"), "0");
    // The server's own text is kept for the comparison at the end, because the editor's "0.50" is
    // a formatted form of it.
    const std::string trim = ServerValue("Pump.Flow.Trim");
    auto* spin = Make<TBASpinEdit>("Pump.Flow.Trim");
    ASSERT_TRUE(PumpUntil([&] { return spin->Edit()->Text() == "0.50"; }));
    // The answer has to be queued before the step: the box opens during the click itself, as the
    // check of Boxes without any pumping shows.
    dialogs.Answer(vcl::mrOk);
    Step(spin, TBSpinEdit::LargeUp);
    EXPECT_EQ(Boxes(), std::vector<std::string>{kIOLockText});
    // Leaves time for a write that was sent in spite of the refusal to reach the server before the
    // value is compared.
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(ServerValue("Pump.Flow.Trim"), trim);
}

} // namespace
