// The timer value and the multi-field edit.

#include "client/controls/tbmultifieldspinedit.h"
#include "client/controls/tbtimer.h"
#include "platform/vcl/application.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/ui/form.h"
#include "platform/win/tick.h"
#include "tests/support/qtapplication.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace client;
using namespace vcl;

namespace {


// Fixes the separator to a point, so the expected strings do not depend on the locale.
std::string Show(const TBTimer& t) { return t.Text('.'); }

TEST(Timer, StepsCarryAndBorrowButNeverGoBelowZero)
{
    struct Case {
        std::uint32_t h, m;
        float s;
        bool up;
        int unit;
        const char* after;
    };
    // 0:59:59 plus a second carries twice, through the minutes into the hours, and gives 01:00:00.
    // A step of seconds that crosses a minute drops the fraction: 5:00.5 down is 4:59.00 and 59.5
    // up is 1:00.00, while 12.25 up keeps it as 13.25. Seconds borrow from the minutes but not
    // from the hours, so 1:00:00 down a second stays as it is.
    const Case cases[] = {
        {0, 59, 59, true, tuSeconds, "01:00:00.00"},    {1, 0, 0, false, tuMinutes, "00:59:00.00"},
        {0, 0, 0, false, tuHours, "00:00:00.00"},       {0, 0, 0, false, tuMinutes, "00:00:00.00"},
        {0, 0, 0, false, tuSeconds, "00:00:00.00"},     {0, 5, 0.5f, false, tuSeconds, "00:04:59.00"},
        {0, 0, 59.5f, true, tuSeconds, "00:01:00.00"},  {2, 59, 0, true, tuMinutes, "03:00:00.00"},
        {9, 0, 0, true, tuHours, "10:00:00.00"},        {1, 0, 0, false, tuSeconds, "01:00:00.00"},
        {0, 0, 12.25f, true, tuSeconds, "00:00:13.25"},
    };
    for (const Case& c : cases) {
        TBTimer t;
        t.Set(c.h, c.m, c.s);
        if (c.up)
            t.StepUp(c.unit);
        else
            t.StepDown(c.unit);
        EXPECT_EQ(Show(t), c.after) << c.h << ":" << c.m << ":" << c.s << (c.up ? " up " : " down ") << c.unit;
    }
}

TEST(Timer, TheTextKeepsTwoDecimalsOfSeconds)
{
    // 5.27f is stored slightly below 5.27, so cutting the digits off instead of rounding would
    // show 05.26.
    const std::pair<float, const char*> cases[] = {{12.25f, "12.25"}, {5.27f, "05.27"}, {7.5f, "07.50"}, {0, "00.00"}};
    for (const auto& [s, text] : cases) {
        TBTimer t;
        t.Set(1, 5, s);
        EXPECT_EQ(t.FieldText(tuSeconds, '.'), text);
    }
    TBTimer t;
    t.Set(1, 5, 5.27f);
    EXPECT_EQ(t.Text('.'), "01:05:05.27");
    EXPECT_EQ(t.Text(','), "01:05:05,27");
}

TEST(Timer, AServerTextIsTakenOnlyWhenItIsATimerText)
{
    struct Case {
        const char* text;
        bool ok;
        const char* shown;
    };
    // Fields may have one digit and the fraction may be short; the shown text is padded to two
    // digits and two decimals. Exactly three fields are needed, so 12:03 and 1:2:3:4 are both
    // refused, as are a sign and an infinite number of seconds.
    const Case cases[] = {
        {"12:03:07.5", true, "12:03:07.50"},
        {"0:0:0", true, "00:00:00.00"},
        {"12:03", false, nullptr},
        {"abc", false, nullptr},
        {"inf", false, nullptr},
        {"1:2:inf", false, nullptr},
        {"12345678901234:1:1", false, nullptr},   // 18 characters but hours do not fit
        {"1:2:3.00000000000000", false, nullptr}, // over 19 characters
        {"-1:2:3", false, nullptr},
        {"1:2:3:4", false, nullptr},
    };
    for (const Case& c : cases) {
        TBTimer t;
        // A start value other than zero makes it visible that a refused text leaves all three
        // fields alone, rather than clearing them or storing a part.
        t.Set(7, 7, 7);
        EXPECT_EQ(t.SetFromText(c.text, '.'), c.ok) << c.text;
        EXPECT_EQ(Show(t), c.ok ? c.shown : "07:07:07.00") << c.text;
    }
}

TEST(Timer, TypedFieldsAreClampedOrRefused)
{
    struct Case {
        const char *h, *m, *s;
        bool ok;
        const char* shown;
    };
    // Too large minutes and seconds are clamped to 59, so 75 minutes become 59 and 59.5 seconds
    // become 59.00. Hours have no such limit but must fit 32 unsigned bits: 4294967295 is the last
    // value taken. Negative, empty or non-numeric fields are refused as a whole, not clamped.
    const Case cases[] = {
        {"1", "75", "3", true, "01:59:03.00"},
        {"1", "58", "59.5", true, "01:58:59.00"},
        {"4294967295", "0", "0", true, "4294967295:00:00.00"},
        {"4294967296", "0", "0", false, nullptr},
        {"ab", "0", "0", false, nullptr},
        {"-1", "0", "0", false, nullptr},
        {"0", "-1", "0", false, nullptr},
        {"0", "0", "-1", false, nullptr},
        {"0", "0", "", false, nullptr},
    };
    for (const Case& c : cases) {
        TBTimer t;
        t.Set(7, 7, 7);
        EXPECT_EQ(t.SetFromFields(c.h, c.m, c.s, '.'), c.ok) << c.h << " " << c.m << " " << c.s;
        EXPECT_EQ(Show(t), c.ok ? c.shown : "07:07:07.00");
    }
}

// Records what the edit reports through its three events. It is a member of the fixture, so it
// outlives the form, which TearDown deletes, and the method pointers held by the edit stay valid.
class Owner : public TObject {
public:
    void Step(TObject*, int direction) { steps.push_back(direction); }
    void Accepted(TObject*) { ++accepts; }
    // Logs the key before judging it, so refused keys appear in the log too. Just digits give
    // true.
    bool Filter(char key)
    {
        keys += key;
        return key >= '0' && key <= '9';
    }
    std::vector<int> steps;
    int accepts = 0;
    std::string keys;
};

class MultiFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = new TForm(nullptr);
        edit = new TBMultiFieldSpinEdit(form, 3);
        edit->SetParent(form);
        edit->SetBounds(10, 10, 120, 24);
        edit->SetOnStep(Method<void(TObject*, int)>(&owner, &Owner::Step));
        edit->SetOnAccept(TNotifyEvent(&owner, &Owner::Accepted));
        edit->SetOnKeyFilter(Method<bool(char)>(&owner, &Owner::Filter));
        // Gives each field a text, as the width of a field follows its text.
        for (int i = 0; i < 3; ++i)
            edit->Field(i)->SetText("00");
        form->Show();
        form->Widget()->activateWindow();
        // Focus and key events need an active window, so a test must not start before the window
        // system has activated the form.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }
    // The form owns the edit, so this one delete destroys both.
    void TearDown() override { delete form; }
    // Moves the driven clock, then processes messages so that timers due at the new time get their
    // turn.
    void Tick(unsigned ms)
    {
        ticks.Advance(ms);
        Application().ProcessMessages();
    }

    // Declared before useTicks, which refers to it, and therefore destroyed after it.
    win::ManualTickSource ticks{1000};
    win::ScopedTickSource useTicks{ticks};
    Owner owner;
    TForm* form = nullptr;
    TBMultiFieldSpinEdit* edit = nullptr;
};

TEST_F(MultiFieldTest, FieldsOutOfRangeRaise)
{
    EXPECT_EQ(edit->FieldCount(), 3);
    try {
        // The fields are numbered 0 to 2, so 3 is the first index out of range.
        edit->Field(3);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Index out of bounds");
    }
    edit->Field(2)->SetFocus();
    EXPECT_EQ(edit->FocusedField(), 2);
    // With the focus in none of the fields, FocusedField gives -1 rather than the last one used.
    edit->Field(2)->Widget()->clearFocus();
    EXPECT_EQ(edit->FocusedField(), -1);
}

TEST_F(MultiFieldTest, AClickStepsOnceOnReleaseAndGivesTheFocusBack)
{
    edit->Field(1)->SetFocus();
    QTest::mousePress(edit->UpButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    // The press alone makes no step; a short click gets its single step from the release.
    EXPECT_TRUE(owner.steps.empty());
    QTest::mouseRelease(edit->UpButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(owner.steps, std::vector<int>{sdUp});
    // The click on the arrow must leave field 1 focused, because the owner can tell from the focus
    // which field a step is meant for.
    EXPECT_EQ(edit->FocusedField(), 1);
    QTest::mouseClick(edit->DownButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(owner.steps, (std::vector<int>{sdUp, sdDown}));
}

TEST_F(MultiFieldTest, AHeldArrowStepsEveryQuarterSecondAndOnceMoreOnRelease)
{
    edit->Field(2)->SetFocus();
    QTest::mousePress(edit->DownButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    // Two quarter seconds give two steps, and the release adds the third. The later ticks show
    // that the release also ended the repeat.
    Tick(250);
    Tick(250);
    EXPECT_EQ(owner.steps.size(), 2u);
    QTest::mouseRelease(edit->DownButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(owner.steps, (std::vector<int>{sdDown, sdDown, sdDown}));
    Tick(250);
    Tick(250);
    EXPECT_EQ(owner.steps.size(), 3u);
}

TEST_F(MultiFieldTest, KeysStepAndEveryTypedKeyIsFilteredYetReachesTheField)
{
    edit->Field(0)->SetFocus();
    QTest::keyClick(edit->Field(0)->Widget(), Qt::Key_Up);
    QTest::keyClick(edit->Field(0)->Widget(), Qt::Key_Down);
    EXPECT_EQ(owner.steps, (std::vector<int>{sdUp, sdDown}));
    // Selects the old "00" so that the typed keys replace it and do not join it.
    edit->Field(0)->LineEdit()->selectAll();
    QTest::keyClicks(edit->Field(0)->Widget(), "1x");
    EXPECT_EQ(owner.keys, "1x");
    // The filter gave false for x, yet x is in the text: its answer does not keep a key out of the
    // field.
    EXPECT_EQ(edit->Field(0)->Text(), "1x");
}

TEST_F(MultiFieldTest, TypingShowsTheAcceptButtonWhoseClickAccepts)
{
    edit->Field(1)->SetFocus();
    // Typing mode swaps the buttons: the accept button takes the place of the arrows until a click
    // on it brings them back.
    edit->BeginTyping();
    EXPECT_TRUE(edit->AcceptButton()->Showing());
    EXPECT_FALSE(edit->UpButton()->Showing());
    QTest::mouseClick(edit->AcceptButton()->Widget(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(owner.accepts, 1);
    EXPECT_FALSE(edit->AcceptButton()->Showing());
    EXPECT_TRUE(edit->DownButton()->Showing());
    EXPECT_EQ(edit->FocusedField(), 1);
}

TEST_F(MultiFieldTest, DisablingDisablesEveryFieldAndGreysTheArrows)
{
    edit->SetEnabled(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(edit->Field(i)->Widget()->isEnabled());
    EXPECT_FALSE(edit->UpButton()->ActiveLook());
    const QImage up = edit->UpButton()->Widget()->grab().toImage();
    const int w = up.width();
    const int h = up.height();
    // Reads the colour of the arrow from the middle of the drawn button, so the painting itself is
    // checked and not just the state behind it.
    EXPECT_EQ(FromQColor(QColor(up.pixel(w / 2, h / 2))), clGray);
    edit->SetEnabled(true);
    const QImage active = edit->UpButton()->Widget()->grab().toImage();
    EXPECT_EQ(FromQColor(QColor(active.pixel(w / 2, h / 2))), clBlack);
}

TEST_F(MultiFieldTest, FieldsLieSideBySideAsWideAsTheirText)
{
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        const QRect g = edit->Field(i)->Widget()->geometry();
        // x holds the right edge of the field before, so a field may touch its neighbour but not
        // lie over it. Top 2 and height minus 4 leave a margin of two pixels above and below: 20
        // of the 24 pixels.
        EXPECT_GT(g.left(), x - 1);
        EXPECT_EQ(g.top(), 2);
        EXPECT_EQ(g.height(), edit->Height() - 4);
        x = g.right();
    }
    const int before = edit->Field(0)->Width();
    edit->Field(0)->SetText("12345");
    // A field is measured again when its text changes, not just when it is created.
    EXPECT_GT(edit->Field(0)->Width(), before);
}

} // namespace
