// Menus, tool bars, tab rows, spin edits and shapes as real widgets.

#include "platform/vcl/ui/form.h"
#include "platform/vcl/ui/image.h"
#include "platform/vcl/ui/menus.h"
#include "platform/vcl/ui/spinedit.h"
#include "platform/vcl/ui/speedbutton.h"
#include "platform/vcl/ui/tabcontrol.h"
#include "platform/vcl/ui/toolbar.h"
#include "tests/support/qtapplication.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// Builds menus, tool bars, tab rows, spin edits, shapes and images on a real form, works them with
// simulated clicks, keys and events, and checks both the controls' own state and what the Qt
// widgets show. The Qt application is registered as a global test environment during static
// initialization, before the tests run. The handlers of Log append to one vector, so a comparison
// with it shows which of them ran, how often and in what order. Controls and menu items are mostly
// made with the form as owner, so tests keep plain pointers and destroying the form cleans up.
// Tests that need live input or painting call ShowForm once their controls are set up.
const auto* g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

struct Log : TObject {
    std::vector<std::string> events;
    // When this item is clicked, Clicked deletes it from within its own handler.
    TMenuItem* freeOnClick = nullptr;
    TMenuItem* rebuild = nullptr; // a menu whose opening refills it
    // Owner of the items Rebuild makes; SetUp sets it to the form.
    TComponent* owner = nullptr;
    int rebuilds = 0;

    // The caption is read before the delete, as sender is gone afterwards. Clearing freeOnClick
    // keeps a later click from deleting it twice.
    void Clicked(TObject* sender)
    {
        events.push_back("click " + static_cast<TMenuItem*>(sender)->Caption());
        if (sender == freeOnClick) {
            delete freeOnClick;
            freeOnClick = nullptr;
        }
    }
    // Keeps the first two entries, drops the rest and adds as many new items as there have been
    // calls: one on the first, two on the second. The differing count lets a test tell a fresh
    // menu from a stale one. rebuild must be set before this runs.
    void Rebuild(TObject*)
    {
        ++rebuilds;
        // Ends because deleting an item also takes it out of its parent, which lowers Count().
        // Going from the back leaves the indexes of the kept entries alone.
        while (rebuild->Count() > 2) {
            delete rebuild->Items(rebuild->Count() - 1);
        }
        for (int i = 1; i <= rebuilds; ++i) {
            auto* item = new TMenuItem(owner);
            item->SetCaption("Inspector" + std::to_string(i));
            item->SetOnClick({this, &Log::Clicked});
            rebuild->Add(item);
        }
    }
    void Popped(TObject*) { events.push_back("popup"); }
    void Changed(TObject*) { events.push_back("change"); }
};

// Gives each test its own form, not yet shown, and a log for its handlers.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(100, 100, 400, 200);
        log.owner = form.get();
    }
    // Kept apart from SetUp so that a test can build its controls first. It waits until the window
    // is active, not just visible, since key input depends on the focus.
    void ShowForm()
    {
        form->Show();
        QApplication::setActiveWindow(form->Widget());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
    }
    // Makes an item owned by the form, placed under parent and reporting its clicks to log.
    TMenuItem* Item(TMenuItem* parent, const std::string& caption)
    {
        auto* item = new TMenuItem(form.get());
        item->SetCaption(caption);
        item->SetOnClick({&log, &Log::Clicked});
        parent->Add(item);
        return item;
    }

    // Declared before form and so destroyed after it: controls that go down with the form still
    // have a living target for their handlers.
    Log log;
    std::unique_ptr<TForm> form;
};

TEST_F(WindowTest, AMenuBarShowsItsItemsAndASubmenuRunsItsOwnerBeforeOpening)
{
    auto* menu = new TMainMenu(form.get());
    menu->Attach(form.get());
    TMenuItem* window = Item(menu->Items(), "&Window");
    TMenuItem* explorer = Item(window, "Explorer");
    Item(window, "-");
    log.rebuild = window;
    // Replaces the handler that Item set, so opening this menu calls Rebuild and logs no click.
    window->SetOnClick({&log, &Log::Rebuild});
    // Added after the bar exists, still shown.
    TMenuItem* help = Item(menu->Items(), "&Help");
    Item(help, "&About...");
    ShowForm();

    QMenuBar* bar = menu->MenuBar();
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[0]->text(), "&Window");
    EXPECT_EQ(bar->actions()[1]->text(), "&Help");
    EXPECT_EQ(bar->width(), 400);
    EXPECT_GT(menu->Height(), 0);

    // Two rounds, because the second must also remove what the first one added: 2 + 1 entries,
    // then 2 + 2.
    for (int round = 1; round <= 2; ++round) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions()[0]).center());
        QMenu* popup = window->SubMenu();
        // The popup may not be up as soon as the click returns, so wait for it, up to a time
        // limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup->isVisible(); }));
        // The refill happened before the menu showed: its entries are the new ones.
        EXPECT_EQ(log.rebuilds, round);
        ASSERT_EQ(popup->actions().size(), 2 + round);
        EXPECT_EQ(popup->actions().back()->text().toStdString(), "Inspector" + std::to_string(round));
        // The caption "-" turns an item into a separator, and the dash itself must not appear as
        // text.
        EXPECT_TRUE(popup->actions()[1]->isSeparator());
        EXPECT_TRUE(popup->actions()[1]->text().isEmpty());
        // Closed so that the click of the next round opens the menu again.
        popup->close();
    }
    // The same object as before both refills, not a new item with the same caption.
    EXPECT_EQ(window->Items(0), explorer);
    window->Items(window->Count() - 1)->Action()->trigger();
    // Just the triggered item is logged; the two openings left no entry.
    EXPECT_EQ(log.events, std::vector<std::string>{"click Inspector2"});
}

TEST_F(WindowTest, ItemsFollowTheirStateAndTheTreeFreesBelowIt)
{
    auto* menu = new TPopupMenu(form.get());
    TMenuItem* file = Item(menu->Items(), "&File");
    TMenuItem* open = Item(file, "&Open...");
    TMenuItem* close = Item(file, "&Close");
    // With no owner, this item depends on its parent item to be freed.
    auto* stray = new TMenuItem(nullptr); // not owned by the form
    stray->SetCaption("Stray");
    file->Add(stray);

    open->SetEnabled(false);
    EXPECT_FALSE(open->Action()->isEnabled());
    close->SetChecked(true);
    EXPECT_TRUE(close->Action()->isChecked());
    close->SetChecked(false);
    EXPECT_FALSE(close->Action()->isChecked());

    // Must drop out of both the item list and the Qt menu, leaving close and stray.
    delete open;
    ASSERT_EQ(file->Count(), 2);
    EXPECT_EQ(file->Items(0), close);
    EXPECT_EQ(file->SubMenu()->actions().size(), 2);

    // Taken after open is gone, so the difference below comes from deleting file alone.
    const int before = form->ComponentCount();
    delete file; // takes its children along, the stray one too
    EXPECT_EQ(menu->Items()->Count(), 0);
    // file and close leave the form's list; stray was never in it, hence 2 and not 3.
    EXPECT_EQ(form->ComponentCount(), before - 2);
}

TEST_F(WindowTest, AHandlerMayFreeTheItemItRunsFor)
{
    auto* menu = new TPopupMenu(form.get());
    TMenuItem* item = Item(menu->Items(), "Once");
    log.freeOnClick = item;
    // The handler deletes the item while its action is still being triggered, so the item must not
    // be touched once the handler returns.
    item->Action()->trigger();
    // Carries out pending deleteLater calls now, as they would otherwise wait for an event loop; a
    // bad deletion then shows inside this test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log.events, std::vector<std::string>{"click Once"});
    EXPECT_EQ(menu->Items()->Count(), 0);
}

TEST_F(WindowTest, APopupMenuOpensOnTheGestureOfItsControlsAfterOnPopup)
{
    auto* menu = new TPopupMenu(form.get());
    menu->SetOnPopup({&log, &Log::Popped});
    Item(menu->Items(), "Paste");
    auto* first = new TSpeedButton(form.get());
    first->SetParent(form.get());
    auto* second = new TSpeedButton(form.get());
    second->SetParent(form.get());
    second->SetLeft(40);
    // One menu serves two controls, so it has to remember which of them opened it.
    menu->AttachTo(first);
    menu->AttachTo(second);
    ShowForm();

    // The event carries the position twice, relative to the control and on the screen.
    QContextMenuEvent gesture(QContextMenuEvent::Mouse, QPoint(3, 3), second->Widget()->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(second->Widget(), &gesture);
    EXPECT_EQ(log.events, std::vector<std::string>{"popup"});
    EXPECT_EQ(menu->PopupComponent(), second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->Items()->SubMenu()->isVisible(); }));
    menu->Items()->SubMenu()->close();

    // The menu must forget a deleted control, or PopupComponent would return a dangling pointer.
    delete second;
    EXPECT_EQ(menu->PopupComponent(), nullptr);
}

TEST_F(WindowTest, AToolBarLinesUpItsButtonsWithGapsForDividers)
{
    auto* bar = new TToolBar(form.get());
    bar->SetParent(form.get());
    bar->SetButtonHeight(26);
    std::vector<TSpeedButton*> buttons;
    for (int i = 0; i < 3; ++i) {
        buttons.push_back(new TSpeedButton(form.get()));
    }
    // The buttons get no SetParent call of their own; adding them to the bar is enough to have
    // them placed.
    bar->AddButton(buttons[0]);
    bar->AddDivider();
    bar->AddButton(buttons[1]);
    bar->AddButton(buttons[2]);
    buttons[1]->SetHint("Copy");
    buttons[1]->SetShowHint(true);

    // The bar is 4 higher than its buttons: 26 + 4 = 30.
    EXPECT_EQ(bar->Height(), 30);
    EXPECT_EQ(buttons[0]->Left(), 2);
    // A margin of 2, the first button of 23 and a divider of 8 give 33; the third button follows
    // without a gap at 56.
    EXPECT_EQ(buttons[1]->Left(), 2 + 23 + 8);
    EXPECT_EQ(buttons[2]->Left(), 2 + 23 + 8 + 23);
    EXPECT_EQ(buttons[2]->Height(), 26);
    EXPECT_EQ(buttons[1]->Widget()->toolTip(), "Copy");

    // Deleting a button takes it out of the bar and closes the gap: the third moves from 56 to 33,
    // while the divider keeps its 8. Dividers are not counted in Buttons().
    delete buttons[1];
    EXPECT_EQ(bar->Buttons().size(), 2u);
    EXPECT_EQ(buttons[2]->Left(), 2 + 23 + 8);
}

TEST_F(WindowTest, ATabRowReportsOnlyTheUsersChanges)
{
    auto* tabs = new TTabControl(form.get());
    tabs->SetParent(form.get());
    tabs->SetBounds(0, 0, 400, 25);
    tabs->SetOnChange({&log, &Log::Changed});
    for (const char* name : {"Sheet1", "Sheet2", "Sheet3"}) {
        tabs->AddTab(name);
    }
    // The handler is already attached, so adding, selecting, deleting the current tab and
    // inserting must all stay silent.
    tabs->SetTabIndex(2);
    tabs->DeleteTab(2);
    tabs->InsertTab(0, "Sheet0");
    EXPECT_TRUE(log.events.empty());
    ShowForm();

    QTabBar* bar = tabs->TabBar();
    const QPoint onSecond = bar->tabRect(1).center();
    EXPECT_EQ(tabs->IndexOfTabAt(onSecond.x(), onSecond.y()), 1);
    // Far right of the three short tabs, where the row is empty.
    EXPECT_EQ(tabs->IndexOfTabAt(399, 5), -1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, onSecond);
    EXPECT_EQ(tabs->TabIndex(), 1);
    // Sheet0 was inserted in front, so index 1 is now Sheet1.
    EXPECT_EQ(tabs->Tab(1), "Sheet1");
    EXPECT_EQ(log.events, std::vector<std::string>{"change"});
    tabs->ClearTabs();
    EXPECT_EQ(tabs->TabIndex(), -1);
    // Clearing drops the index to -1 without an event; the one entry is still the click.
    EXPECT_EQ(log.events.size(), 1u);
}

TEST_F(WindowTest, ASpinEditWithoutItsEditorMovesOnlyByTheArrowsWithinItsRange)
{
    auto* spin = new TSpinEdit(form.get());
    spin->SetParent(form.get());
    spin->SetMinValue(0);
    spin->SetMaxValue(15);
    spin->SetValue(2);
    spin->SetEditorEnabled(false);
    // Attached after the limits and the first value are set, so that setup does not count as
    // changes.
    spin->SetOnChange({&log, &Log::Changed});
    ShowForm();
    spin->SetFocus();

    // With the editor off, a typed digit neither replaces nor extends the 2.
    QTest::keyClicks(spin->Widget(), "9");
    EXPECT_EQ(spin->Value(), 2);
    QTest::keyClick(spin->Widget(), Qt::Key_Up);
    EXPECT_EQ(spin->Value(), 3);
    spin->SetValue(15);
    // Already at the maximum: the value stays and no change is reported.
    QTest::keyClick(spin->Widget(), Qt::Key_Up);
    EXPECT_EQ(spin->Value(), 15);
    spin->SetValue(-4);
    EXPECT_EQ(spin->Value(), 0);
    // Unlike the tab row, changes made by code count too: 2 to 3 by key, 3 to 15 and 15 to 0 by
    // SetValue. The typed 9 and the arrow at 15 add nothing.
    EXPECT_EQ(log.events.size(), 3u);
}

TEST_F(WindowTest, AShapeFramesItselfAndAnImageShowsItsPicture)
{
    auto* shape = new TShape(form.get());
    shape->SetParent(form.get());
    shape->SetBounds(10, 10, 20, 20);
    shape->Pen().Color = clBlack;
    // A clear brush leaves the inside unpainted, so the middle pixel must not be black.
    shape->Brush().Style = TBrushStyle::bsClear;
    auto* image = new TImage(form.get());
    image->SetParent(form.get());
    image->SetBounds(40, 10, 20, 20);
    image->SetCenter(true);
    image->Picture().SetSize(4, 4);
    image->Picture().Canvas().Brush().Color = clRed;
    image->Picture().Canvas().FillRect({0, 0, 4, 4});
    // A white background keeps pixels that nothing paints apart from the black frame and the red
    // picture.
    form->SetColor(clWhite);
    ShowForm();

    const QImage shot = form->Widget()->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(10, 10)), QColor(Qt::black));
    // The last pixel inside the shape: 10 + 20 - 1 = 29.
    EXPECT_EQ(QColor(shot.pixel(29, 29)), QColor(Qt::black));
    EXPECT_NE(QColor(shot.pixel(20, 20)), QColor(Qt::black));
    // Centring 4 pixels in 20 leaves (20 - 4) / 2 = 8 on each side, so the picture starts at (48,
    // 18); near the corner of the image there must be no red.
    EXPECT_EQ(QColor(shot.pixel(40 + 8, 10 + 8)), QColor(Qt::red));
    EXPECT_NE(QColor(shot.pixel(40 + 1, 10 + 1)), QColor(Qt::red));
}

} // namespace
