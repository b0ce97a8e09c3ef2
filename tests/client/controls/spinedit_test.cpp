// The spin edit as a real widget: steps by mouse and keys under driven time, typing, layout.

#include "client/controls/tbspinedit.h"
#include "client/controls/floattext.h"
#include "platform/vcl/application.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/messagebeep.h"
#include "platform/win/tick.h"
#include "tests/support/qtapplication.h"

#include <QLineEdit>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace client;
using namespace vcl;

namespace {

// Registered before main runs the tests, as widgets cannot be created without the Qt application;
// GoogleTest deletes it.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Opens EnableButtons to the tests and sets the two mode flags that a plain TBSpinEdit offers no
// public way to choose here. It also counts its own change events.
class Spin : public TBSpinEdit {
public:
    using TBSpinEdit::EnableButtons;
    Spin(TComponent* owner, bool integer, bool rangeChecked) : TBSpinEdit(owner)
    {
        m_integer = integer;
        m_rangeCheck = rangeChecked;
    }
    void Changed(TObject*) { ++changes; }
    int changes = 0;
};

class SpinTest : public ::testing::Test {
protected:
    // Builds a fresh form and spin edit. A test may call it again to change the mode; the form of
    // the call before is deleted first, so pointers taken from the old spin edit are no longer
    // valid.
    void Make(bool integer, bool rangeChecked = true)
    {
        delete form;
        form = new TForm(nullptr);
        spin = new Spin(form, integer, rangeChecked);
        spin->SetParent(form);
        spin->SetBounds(10, 10, 100, 24);
        // The spin edit is its own listener, so the handler and its target disappear together and
        // the counter starts at zero after each Make.
        spin->SetOnChangeValue(TNotifyEvent(spin, &Spin::Changed));
        form->Show();
        form->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }
    void SetUp() override { Make(false); }
    void TearDown() override { delete form; }

    QWidget* Button(TBSpinEdit::Step s) { return spin->StepButton(s)->Widget(); }
    // The point (3, 3) lies inside every step button, the smallest being 20 by 12.
    void Press(TBSpinEdit::Step s, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(Button(s), b, {}, QPoint(3, 3));
    }
    void Release(TBSpinEdit::Step s, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(Button(s), b, {}, QPoint(3, 3));
    }
    // Moves the driven clock and then processes messages, so the repeat timer acts on the new time
    // without real waiting.
    void Tick(unsigned ms)
    {
        ticks.Advance(ms);
        Application().ProcessMessages();
    }
    // Replaces the whole text through key events, as a user would. Empty keys mean clearing the
    // text, which takes a Backspace on the selection.
    void Type(const std::string& keys)
    {
        spin->Edit()->SetFocus();
        spin->Edit()->LineEdit()->selectAll();
        if (keys.empty())
            QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Backspace);
        else
            QTest::keyClicks(spin->Edit()->Widget(), QString::fromStdString(keys));
    }

    win::ManualTickSource ticks{1000};
    // Refers to ticks, so it must be declared after it; it is then destroyed first.
    win::ScopedTickSource useTicks{ticks};
    TForm* form = nullptr;
    Spin* spin = nullptr;
};

TEST_F(SpinTest, AClickOnEachStepButtonStepsByItsTable)
{
    using S = TBSpinEdit::Step;
    struct Case {
        bool integer;
        S step;
        double from;
        double to;
    };
    // Small steps are one per cent and large ones ten, with a least step of 1 for integers and
    // 0.01 for reals. Integer results round half to even: 25 less a tenth is 22.5 and gives 22, 35
    // gives 31.5 and so 32, and 150 plus one per cent is 151.5 and gives 152. Among the large real
    // steps 0.15 and 0.2 still move by 0.01, while 0.3 already moves by a tenth, to 0.33. Up means
    // towards plus infinity for negative values too.
    const Case cases[] = {
        {true, S::SmallUp, 100, 101},       {true, S::SmallUp, 101, 102},     {true, S::SmallUp, 150, 152},
        {true, S::SmallUp, -100, -99},      {true, S::SmallDown, 101, 100},   {true, S::SmallDown, -150, -152},
        {true, S::LargeUp, 10, 11},         {true, S::LargeUp, 11, 12},       {true, S::LargeUp, -3, -2},
        {true, S::LargeDown, 25, 22},       {true, S::LargeDown, 35, 32},     {true, S::LargeDown, -10, -11},
        {false, S::SmallUp, 0.5, 0.51},     {false, S::SmallUp, 1.5, 1.515},  {false, S::SmallUp, -1.5, -1.485},
        {false, S::SmallDown, 2, 1.98},     {false, S::SmallDown, -1, -1.01}, {false, S::LargeUp, 0.15, 0.16},
        {false, S::LargeUp, 0.3, 0.33},     {false, S::LargeUp, -3, -2.7},    {false, S::LargeDown, 0.2, 0.19},
        {false, S::LargeDown, -0.3, -0.33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " step " + std::to_string(int(c.step)) + (c.integer ? " int" : " real"));
        Make(c.integer);
        spin->SetSpinValue(c.from);
        Press(c.step);
        Release(c.step);
        EXPECT_NEAR(spin->SpinValue(), c.to, 1e-9);
        // Just the step counts as a change: setting the value from code raises no event, otherwise
        // this would be 2.
        EXPECT_EQ(spin->changes, 1);
    }
}

TEST_F(SpinTest, TheTextShowsTheValueInFixedNotation)
{
    spin->SetSpinValue(1.515);
    EXPECT_EQ(spin->Edit()->Text(), "1.52");
    spin->SetDecimalPlaces(0);
    // The decimal places round the text alone. The value stays 1.515, which is why three places
    // bring all its digits back afterwards.
    EXPECT_EQ(spin->Edit()->Text(), "2");
    spin->SetDecimalPlaces(3);
    EXPECT_EQ(spin->Edit()->Text(), "1.515");
    EXPECT_FALSE(spin->Typing()); // the control's own text is not typing
}

TEST_F(SpinTest, HoldingAStepButtonStepsAtOnceAndEveryQuarterSecondUntilRelease)
{
    spin->SetSpinValue(0);
    Press(TBSpinEdit::SmallUp);
    EXPECT_NEAR(spin->SpinValue(), 0.01, 1e-9); // at 0 ms
    // Stops one millisecond short of the interval, so the next tick of 1 ms shows that the step
    // falls exactly at 250.
    Tick(249);
    EXPECT_NEAR(spin->SpinValue(), 0.01, 1e-9);
    Tick(1);
    EXPECT_NEAR(spin->SpinValue(), 0.02, 1e-9); // at 250 ms
    Tick(250);
    EXPECT_NEAR(spin->SpinValue(), 0.03, 1e-9); // at 500 ms
    Release(TBSpinEdit::SmallUp);
    Tick(250);
    Tick(250);
    EXPECT_NEAR(spin->SpinValue(), 0.03, 1e-9);
    // The steps at 0, 250 and 500 ms make three; unlike in the multi-field edit, the release adds
    // none.
    EXPECT_EQ(spin->changes, 3);
}

TEST_F(SpinTest, ARightButtonStopsTheRepeat)
{
    spin->SetSpinValue(5);
    Press(TBSpinEdit::LargeDown);
    EXPECT_NEAR(spin->SpinValue(), 4.5, 1e-9);
    // Pressed while the left button is still down: it ends the repeat without a step of its own,
    // and the value stays at 4.5.
    Press(TBSpinEdit::LargeDown, Qt::RightButton);
    Tick(250);
    Tick(250);
    EXPECT_NEAR(spin->SpinValue(), 4.5, 1e-9);
    // A right click alone never steps.
    Release(TBSpinEdit::LargeDown);
    QTest::mouseClick(Button(TBSpinEdit::LargeUp), Qt::RightButton, {}, QPoint(3, 3));
    EXPECT_NEAR(spin->SpinValue(), 4.5, 1e-9);
}

TEST_F(SpinTest, UpAndDownKeysStepOncePerKeyDownWhileTheButtonsAreEnabled)
{
    Make(true);
    spin->SetSpinValue(5);
    spin->SetFocus();
    // The spin edit counts as focused although the keys go to the edit inside it.
    ASSERT_TRUE(spin->Focused());
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Up);
    EXPECT_EQ(spin->SpinValue(), 6);
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Down);
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Down);
    EXPECT_EQ(spin->SpinValue(), 4);
    // The arrow keys follow the state of the buttons, so with these disabled Key_Up is ignored.
    spin->EnableButtons(false);
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Up);
    EXPECT_EQ(spin->SpinValue(), 4);
}

TEST_F(SpinTest, ALetterBeepsAndChangesNothingWhileDigitsStartTyping)
{
    spin->SetSpinValue(10);
    spin->SetFocus();
    // The counter runs on through the whole process, so the test compares with its value at the
    // start.
    const int beeps = MessageBeepCount();
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_End);
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_A);
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
    EXPECT_EQ(spin->Edit()->Text(), "10.00");
    EXPECT_FALSE(spin->Typing());
    // Keys that type no character do not beep.
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Left);
    // Left has put the caret before the last zero, so Delete takes that zero away and "10.00"
    // becomes "10.0".
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Delete);
    EXPECT_EQ(MessageBeepCount(), beeps + 1);
    EXPECT_EQ(spin->Edit()->Text(), "10.0");
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_5);
    EXPECT_TRUE(spin->Typing());
    // While typing, the accept button covers the place of the step buttons, so the two kinds must
    // not show together.
    EXPECT_FALSE(spin->StepButton(TBSpinEdit::SmallUp)->Showing());
    EXPECT_TRUE(spin->AcceptButton()->Showing());
}

TEST_F(SpinTest, EnterEqualsAndTheAcceptButtonTakeATypedValueWithinTenPerCent)
{
    struct Case {
        double old;
        const char* typed;
        const char* how;
        double taken;
    };
    // A typed value may differ from the old one by a tenth of it, limits included: over 10, both 9
    // and 11 are taken, while 8.9 and 12 are refused. Over 0 the tenth is 0 as well, so nothing
    // but 0 itself passes. For negative values the size counts, so -10.5 is taken over -10.
    const Case cases[] = {
        {10, "10.5", "enter", 10.5}, {10, "12", "equals", 10},  {-10, "-10.5", "enter", -10.5},
        {-10, "-12", "button", -10}, {0, "0", "enter", 0},      {0, "0.1", "enter", 0},
        {10, "9", "button", 9},      {10, "8.9", "equals", 10}, {10, "11", "enter", 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " over " + std::to_string(c.old) + " by " + c.how);
        spin->SetSpinValue(c.old);
        Type(c.typed);
        ASSERT_TRUE(spin->Typing());
        const int changes = spin->changes;
        if (std::string(c.how) == "enter")
            QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
        else if (std::string(c.how) == "equals")
            QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Equal);
        else
            QTest::mouseClick(spin->AcceptButton()->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
        EXPECT_DOUBLE_EQ(spin->SpinValue(), c.taken);
        EXPECT_EQ(spin->Edit()->Text(), FormatFixed(c.taken, 9, 2, '.'));
        EXPECT_FALSE(spin->Typing());
        // A refused value also ends the typing with one change event, so the count rises by one in
        // every case.
        EXPECT_EQ(spin->changes, changes + 1);
    }
}

TEST_F(SpinTest, TextThatDoesNotConvertKeepsTheOldValue)
{
    // The range check is off, so a value kept here is due to the conversion alone.
    Make(false, false);
    // 1e400 is well formed but too large for a double; the others are not complete numbers.
    for (const char* bad : {"1e400", "1,2.3", "-", ""}) {
        SCOPED_TRACE(bad);
        spin->SetSpinValue(42);
        spin->Edit()->SetText(bad); // as pasted
        // Text set from outside starts typing, unlike the text the control writes when its value
        // changes.
        ASSERT_TRUE(spin->Typing());
        spin->SetFocus();
        QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
        EXPECT_EQ(spin->SpinValue(), 42);
        EXPECT_EQ(spin->Edit()->Text(), "42.00");
    }
    // Without the range check any number is taken.
    Type("150");
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
    EXPECT_EQ(spin->SpinValue(), 150);
}

TEST_F(SpinTest, ARealShowsAndTakesTheLocalesDecimalComma)
{
    // A default-constructed QLocale is the current default. It has to be put back at the end,
    // because the setting holds for the whole process and other tests expect a decimal point.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The spin edit from SetUp was made under the old locale, so a new one is built after the
    // switch.
    Make(false, false);
    spin->SetSpinValue(0.25);
    EXPECT_EQ(spin->Edit()->Text(), "0,25");
    Type("0,5");
    EXPECT_EQ(spin->Edit()->Text(), "0,5");
    QTest::keyClick(spin->Edit()->Widget(), Qt::Key_Return);
    EXPECT_DOUBLE_EQ(spin->SpinValue(), 0.5);
    QLocale::setDefault(saved);
}

TEST_F(SpinTest, TheLayoutAt100By24)
{
    struct Case {
        TControl* control;
        QRect bounds;
    };
    // Of the 100 pixels the edit takes 60 and the two button columns 20 each, with every button
    // half the height. The accept button covers both columns, 40 by 24.
    const Case cases[] = {
        {spin->Edit(), {0, 0, 60, 24}},
        {spin->StepButton(TBSpinEdit::SmallUp), {60, 0, 20, 12}},
        {spin->StepButton(TBSpinEdit::SmallDown), {60, 12, 20, 12}},
        {spin->StepButton(TBSpinEdit::LargeUp), {80, 0, 20, 12}},
        {spin->StepButton(TBSpinEdit::LargeDown), {80, 12, 20, 12}},
        {spin->AcceptButton(), {60, 0, 40, 24}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.control->Widget()->geometry(), c.bounds);
    EXPECT_EQ(spin->Edit()->Font().Height(), 18);
    // Never lower than 20.
    spin->SetHeight(12);
    EXPECT_EQ(spin->Height(), 20);
}

TEST_F(SpinTest, TheStepGlyphsAreFilledByKindAndState)
{
    // The pixel (10, 6) is the centre of a 20 by 12 button, inside the arrow and away from its
    // frame.
    auto fill = [](TControl* b) { return FromQColor(QColor(b->Widget()->grab().toImage().pixel(10, 6))); };
    EXPECT_EQ(fill(spin->StepButton(TBSpinEdit::LargeUp)), clBlack);
    EXPECT_EQ(fill(spin->StepButton(TBSpinEdit::SmallUp)), clSilver);
    EXPECT_EQ(fill(spin->StepButton(TBSpinEdit::LargeDown)), clBlack);
    spin->EnableButtons(false);
    EXPECT_EQ(fill(spin->StepButton(TBSpinEdit::LargeUp)), clGray);
    // Disabling turns the black of the large arrows to grey, while the small ones are silver in
    // both states.
    EXPECT_EQ(fill(spin->StepButton(TBSpinEdit::SmallDown)), clSilver);
}

} // namespace

namespace {

// A spin edit that refuses every step, as a bound one does outside I/O lock.
class Refusing : public TBSpinEdit {
public:
    explicit Refusing(TComponent* owner) : TBSpinEdit(owner) {}
    // Asked before a step is made, so with false the value is never touched.
    bool CanStep() override { return false; }
    void StepRefused() override
    {
        ++refusals;
        // Notes the button state at the moment of the refusal. The button must be up by then, or a
        // message box opened here would take the mouse release and leave it pressed.
        releasedBeforeTheBox = !StepButton(SmallUp)->Pressed();
    }
    int refusals = 0;
    bool releasedBeforeTheBox = false;
};

TEST_F(SpinTest, ARefusedStepStopsBeforeItStartsAndNeverRepeats)
{
    auto* refusing = new Refusing(form);
    // Placed below the first spin edit on the same form, which owns both and deletes them in
    // TearDown.
    refusing->SetParent(form);
    refusing->SetBounds(10, 50, 100, 24);
    refusing->Show();
    refusing->SetSpinValue(3);
    QWidget* up = refusing->StepButton(TBSpinEdit::SmallUp)->Widget();
    QTest::mousePress(up, Qt::LeftButton, {}, QPoint(3, 3));
    Tick(250);
    Tick(250);
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(refusing->SpinValue(), 3);
    // The press asks once and gives up: two further quarter seconds and the release bring no
    // second refusal, so a user would not get one box after another.
    EXPECT_EQ(refusing->refusals, 1);
    EXPECT_TRUE(refusing->releasedBeforeTheBox);
}

} // namespace
