// Controls as real widgets: mouse, keys, focus rules, parents and forms.

#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/edit.h"
#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/qtdialogs.h"
#include "platform/vcl/ui/screen.h"
#include "platform/vcl/ui/speedbutton.h"
#include "platform/vcl/exception.h"
#include "tests/platform/vcl/rig/scripteddialogs.h"
#include "tests/support/qtapplication.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// Registered while statics are initialised, so GoogleTest sets it up before the first test;
// widgets cannot be created without a QApplication. GoogleTest owns the object and deletes it.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Records what a control reports.
struct Log : TObject {
    std::vector<std::string> events;
    // This and the three characters below steer the key handlers. Zero leaves a rule without
    // effect, since setting a zero code to zero changes nothing.
    Word clearKey = 0;
    char swallow = 0;
    char replaceFrom = 0;
    char replaceTo = 0;

    void Down(TObject*, TMouseButton b, TShiftState, int x, int y)
    {
        // The button is logged as its enum number, so a left press at (5, 6) reads "down0@5,6" and
        // a right one starts with "down1".
        events.push_back("down" + std::to_string(int(b)) + "@" + std::to_string(x) + "," + std::to_string(y));
    }
    void Up(TObject*, TMouseButton b, TShiftState, int, int) { events.push_back("up" + std::to_string(int(b))); }
    void Click(TObject*) { events.push_back("click"); }
    void Dbl(TObject*) { events.push_back("dbl"); }
    void Key(TObject*, Word& key, TShiftState)
    {
        // Logged before the key is cleared, so a stopped key still leaves its entry.
        events.push_back("key" + std::to_string(key));
        if (key == clearKey)
            key = 0;
    }
    // Works through the reference and logs nothing; the effect is seen in the edit's text.
    // Swallowing is tested before replacing.
    void Press(TObject*, char& c)
    {
        if (c == swallow)
            c = 0;
        else if (c == replaceFrom)
            c = replaceTo;
    }
    void Change(TObject*) { events.push_back("change"); }
    void Enter(TObject*) { events.push_back("enter"); }
    void Exit(TObject*) { events.push_back("exit"); }
};

class FormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The form owns both edits, so deleting it in TearDown frees them too.
        form = new TForm(nullptr);
        form->SetBounds(10, 10, 300, 200);
        first = new TEdit(form);
        first->SetParent(form);
        first->SetBounds(10, 10, 100, 22);
        second = new TEdit(form);
        second->SetParent(form);
        second->SetBounds(10, 40, 100, 22);
        form->Show();
        form->Widget()->activateWindow();
        // A widget gets keyboard focus only in the active window, and activation arrives through
        // the event loop, so it has to be waited for.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
        first->SetFocus();
        ASSERT_TRUE(first->Focused());
        // Attached after the first focus change, so the log starts without entries from the
        // set-up.
        first->SetOnExit(TNotifyEvent(&log, &Log::Exit));
        first->SetOnEnter(TNotifyEvent(&log, &Log::Enter));
    }
    void TearDown() override { delete form; }

public:
    // Counts "exit" alone, because moving the focus may also log "enter" and other events.
    int Exits() const { return static_cast<int>(std::count(log.events.begin(), log.events.end(), "exit")); }

    // These are public because the case lambdas reach them through a FormTest reference, which a
    // derived test class may not do with protected members.
    Log log;
    TForm* form = nullptr;
    TEdit* first = nullptr;
    TEdit* second = nullptr;
};

TEST_F(FormTest, MouseEventsCarryButtonAndPointAndClickNeedsLeftUpInside)
{
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(150, 10, 100, 50);
    panel->SetOnMouseDown(TMouseEvent(&log, &Log::Down));
    panel->SetOnMouseUp(TMouseEvent(&log, &Log::Up));
    panel->SetOnClick(TNotifyEvent(&log, &Log::Click));
    panel->SetOnDblClick(TNotifyEvent(&log, &Log::Dbl));
    QWidget* w = panel->Widget();

    // A click is logged after the release that completes it. The right button below gives down and
    // up but no click.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 6));
    EXPECT_EQ(log.events, (std::vector<std::string>{"down0@5,6", "up0", "click"}));
    log.events.clear();
    QTest::mouseClick(w, Qt::RightButton, {}, QPoint(7, 8));
    EXPECT_EQ(log.events, (std::vector<std::string>{"down1@7,8", "up1"}));
    log.events.clear();
    // Released outside: no click.
    QTest::mousePress(w, Qt::LeftButton, {}, QPoint(5, 5));
    // The panel is 100 wide, so x 500 is outside. The release is still reported to the panel that
    // took the press.
    QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(500, 5));
    EXPECT_EQ(log.events, (std::vector<std::string>{"down0@5,5", "up0"}));
    log.events.clear();
    QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(3, 3));
    // Only the presence of "dbl" is checked, as the presses and clicks around it are not fixed
    // here.
    EXPECT_NE(std::find(log.events.begin(), log.events.end(), "dbl"), log.events.end());
}

TEST_F(FormTest, KeyDownClearedStopsTheKeyAndKeyPressZeroSwallowsIt)
{
    first->SetOnKeyDown(TKeyEvent(&log, &Log::Key));
    first->SetOnKeyPress(TKeyPressEvent(&log, &Log::Press));
    // Key-down carries the code of the key, the capital letter, even when a small q is typed.
    log.clearKey = 'Q';
    log.swallow = 'x';
    log.replaceFrom = 'a';
    log.replaceTo = 'b';
    QTest::keyClicks(first->Widget(), "qxaz");
    // The q is stopped at key-down, the x is swallowed at key-press, the a turns into b and the z
    // passes untouched, which leaves "bz".
    EXPECT_EQ(first->Text(), "bz");
    // An arrow key yields no character, so it is seen through key-down alone.
    QTest::keyClick(first->Widget(), Qt::Key_Up);
    EXPECT_EQ(log.events.back(), "key" + std::to_string(VK_UP));
}

TEST_F(FormTest, AnEditReportsEveryChangeTheProgramsIncluded)
{
    first->SetOnChange(TNotifyEvent(&log, &Log::Change));
    first->SetText("abc");
    QTest::keyClick(first->Widget(), Qt::Key_D);
    first->Clear();
    // One change each for the set text, the typed letter and the clearing.
    EXPECT_EQ(log.events, (std::vector<std::string>{"change", "change", "change"}));
}

TEST_F(FormTest, ExitRunsOnlyWhenTheUserMovesTheFocusWithinTheForm)
{
    // act moves the focus or disturbs it, and exits is the number of exit events expected: 1 when
    // the user leaves the edit, 0 when the program or another window causes it.
    struct Case {
        const char* what;
        std::function<void(FormTest&)> act;
        int exits;
    };
    const std::vector<Case> cases = {
        {"tab", [](FormTest& t) { QTest::keyClick(t.first->Widget(), Qt::Key_Tab); }, 1},
        {"click on the other edit", [](FormTest& t) { QTest::mouseClick(t.second->Widget(), Qt::LeftButton); }, 1},
        {"program focuses the other", [](FormTest& t) { t.second->SetFocus(); }, 0},
        {"program hides it", [](FormTest& t) { t.first->Hide(); }, 0},
        {"program disables it", [](FormTest& t) { t.first->SetEnabled(false); }, 0},
        {"program clears it",
         [](FormTest& t) {
             t.first->SetText("x");
             t.first->Clear();
         },
         0},
        {"another window activated",
         [](FormTest&) {
             // The window is destroyed when the lambda returns; the next round makes the form
             // active again.
             TForm other(nullptr);
             other.Show();
             other.Widget()->activateWindow();
             (void)QTest::qWaitForWindowActive(other.Widget());
         },
         0},
        {"a box opens",
         [](FormTest&) {
             QtDialogService dialogs;
             // Closes the box as soon as it is shown; the modal box would otherwise wait for a
             // user.
             dialogs.onShown = [](QMessageBox* box) { box->done(0); };
             MessageDlg("Hello", TMsgDlgType::mtInformation, mbOK);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.events.clear();
        // Earlier cases hide or disable the edit, so this is undone before it is given the focus
        // again.
        first->SetEnabled(true);
        first->Show();
        form->Widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
        first->SetFocus();
        ASSERT_TRUE(first->Focused());
        // Cleared a second time because bringing the focus back may log events of its own.
        log.events.clear();
        c.act(*this);
        // Delivers focus changes that are still queued before the exits are counted.
        QApplication::processEvents();
        EXPECT_EQ(Exits(), c.exits);
    }
}

TEST_F(FormTest, ASpeedButtonNeverTakesTheFocusAndClicksOncePerPress)
{
    auto* button = new TSpeedButton(form);
    button->SetParent(form);
    button->SetBounds(150, 80, 23, 22);
    button->SetOnClick(TNotifyEvent(&log, &Log::Click));
    QTest::mousePress(button->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    // Checked while the button is held, as a focus taken on press could be given back by the
    // release.
    EXPECT_TRUE(first->Focused());
    // Held: no repeat of its own.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    QTest::mouseRelease(button->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    // The first edit's exit handler writes to the same log, so a lone "click" also shows that no
    // exit ran.
    EXPECT_EQ(log.events, (std::vector<std::string>{"click"}));
    EXPECT_TRUE(first->Focused());
    EXPECT_EQ(button->Widget()->focusPolicy(), Qt::NoFocus);
}

// Handlers that free the control they came from, or throw.
struct Rude : TObject {
    TControl* victim = nullptr;
    void Free(TObject*)
    {
        // The control is deleted inside its own event handler, so the code that called the handler
        // may not touch it afterwards. Clearing the pointer lets the test see that the handler ran
        // and makes another call delete nothing.
        delete victim;
        victim = nullptr;
    }
    void FreeOnKey(TObject*, Word&, TShiftState) { Free(nullptr); }
    void Throw(TObject*) { throw Exception("Handler failed."); }
};

TEST_F(FormTest, AHandlerMayFreeItsControlOrThrowWithoutReachingQt)
{
    Rude rude;
    auto* panel = new TPanel(form);
    panel->SetParent(form);
    panel->SetBounds(150, 10, 50, 50);
    rude.victim = panel;
    panel->SetOnClick(TNotifyEvent(&rude, &Rude::Free));
    panel->SetOnDblClick(TNotifyEvent(&rude, &Rude::Free));
    QTest::mouseClick(panel->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(rude.victim, nullptr);
    // Gives events left over for the freed panel a chance to surface within this test.
    QApplication::processEvents();

    rude.victim = first;
    first->SetOnKeyDown(TKeyEvent(&rude, &Rude::FreeOnKey));
    // Fetched beforehand, since the edit is freed while the key is being handled.
    QWidget* w = first->Widget();
    QTest::keyClick(w, Qt::Key_A);
    EXPECT_EQ(rude.victim, nullptr);
    // The object is gone, so the fixture's pointer is cleared. The form must have dropped the edit
    // as well, or TearDown would free it twice.
    first = nullptr;
    QApplication::processEvents();

    // The exception is expected to be shown in a box, which this service answers with the queued
    // mrOk. A box that never came would also fail the test, through the unused answer.
    vcltest::ScriptedDialogs dialogs;
    dialogs.Answer(mrOk);
    second->SetOnClick(TNotifyEvent(&rude, &Rude::Throw));
    // The exception has to be caught before it leaves the event handler, because Qt does not
    // support exceptions passing through its event loop.
    QTest::mouseClick(second->Widget(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(dialogs.log.size(), 1u);
    EXPECT_EQ(dialogs.log[0].text, "Handler failed.");
}

// Frees count themselves.
struct Counted : TPanel {
    Counted(TComponent* owner, int& freed) : TPanel(owner), m_freed(freed) {}
    ~Counted() override { ++m_freed; }
    // A reference to the test's counter, so the number can be read after the controls are gone.
    int& m_freed;
};

TEST(Controls, AParentFreesTheControlsItHoldsAndTheirOwnersForgetThem)
{
    int freed = 0;
    TComponent owner;
    // Owner and parent are separate ties: both Counted panels are owned by owner, but they sit in
    // the parent's tree.
    auto* parent = new TPanel(nullptr);
    auto* child = new Counted(&owner, freed);
    child->SetParent(parent);
    auto* grandChild = new Counted(&owner, freed);
    grandChild->SetParent(child);
    ASSERT_EQ(owner.ComponentCount(), 2);
    // Frees child, which frees grandChild in turn, so the count is 2. Both must also leave the
    // owner's list, or owner would free them again at the end of the test.
    delete parent;
    EXPECT_EQ(freed, 2);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Controls, BoundsVisibilityAndEnablingReachTheWidget)
{
    TForm form(nullptr);
    EXPECT_FALSE(form.Visible());
    auto* panel = new TPanel(&form);
    // Set while the panel has no parent; the same bounds must still hold once it is placed on the
    // form.
    panel->SetBounds(3, 4, 50, 20);
    // Not shown without a parent.
    EXPECT_TRUE(panel->Widget()->isHidden());
    panel->SetParent(&form);
    form.Show();
    EXPECT_TRUE(panel->Showing());
    EXPECT_EQ(panel->Widget()->geometry(), QRect(3, 4, 50, 20));
    panel->Hide();
    // Hidden by its own flag while the form is still on screen.
    EXPECT_FALSE(panel->Showing());
    form.SetEnabled(false);
    EXPECT_FALSE(form.Widget()->isEnabled());
    form.SetCaption("Title");
    EXPECT_EQ(form.Widget()->windowTitle(), "Title");
    form.Hide();
    EXPECT_FALSE(form.Widget()->isVisible());
}

TEST(Controls, TheScreenHourglassCoversEveryWindowUntilReset)
{
    Screen().SetCursor(crHourGlass);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // The override cursor covers the whole application, so the reset matters to later tests too.
    Screen().SetCursor(crDefault);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_GT(Screen().Width(), 0);
    EXPECT_GT(Screen().Height(), 0);
}

TEST(Controls, AScrollBoxHoldsItsChildrenOnItsScrolledArea)
{
    TScrollBox box(nullptr);
    auto* inner = new TPanel(&box);
    inner->SetParent(&box);
    // Children belong on the inner area and not on the outer widget, so that they move with it
    // when the box scrolls.
    EXPECT_EQ(inner->Widget()->parentWidget(), box.ClientWidget());
    EXPECT_NE(box.ClientWidget(), box.Widget());
}

} // namespace
