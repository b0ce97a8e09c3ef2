/*
 * Drives real message box widgets through the presenter. Layouts come from MakeMsgBoxLayout, the
 * boxes are found among the visible widgets, and clicks and keys are sent to them as a user would.
 * A modeless box reports to an event sink and lives as long as its window object, while a modal
 * one blocks in RunModal, so its clicks have to be scheduled beforehand.
 */
#include "platform/afx/msgboxlayout.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/msgboxwidget.h"
#include "platform/afxui/qtmsgboxpresenter.h"

#include "tests/support/msgboxwidgets.h"
#include "tests/support/qtapplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

namespace {

const auto* const g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(false));

const afx::MsgBoxButtonTexts kTexts{"OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&Yes", "&No", "Help"};

// Builds a layout for the fixed text and caption. A refused style fails the test here but still
// returns the empty layout.
afx::MsgBoxLayout Layout(std::uint32_t style, bool withHelp, std::uint32_t helpId, const afx::MsgBoxRect& desktop)
{
    afx::MsgBoxLayout layout;
    EXPECT_TRUE(afx::MakeMsgBoxLayout("Line down.", "Link", style, withHelp, helpId, desktop, kTexts, layout));
    return layout;
}

using testsupport::Button;
using testsupport::VisibleBoxes;

struct Events : afx::MsgBoxEvents {
    void OnBoxAnswer(int button) override { answers.push_back(button); }
    void OnBoxHelp() override { ++helps; }
    std::vector<int> answers;
    int helps = 0;
};

class QtMsgBoxPresenterTest : public testing::Test {
protected:
    // Boxes may be deleted later rather than at once, so pending deletions are carried out before
    // checking that no test left one on the screen.
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(VisibleBoxes().empty());
    }

    afx::QtMsgBoxPresenter presenter;
};

// Presenters nest: the newest is current, and its destructor puts the previous one back.
TEST_F(QtMsgBoxPresenterTest, PlugsItselfInWhileItLives)
{
    EXPECT_EQ(&afx::MsgBoxPresenter::Current(), &presenter);
    {
        afx::QtMsgBoxPresenter inner;
        EXPECT_EQ(&afx::MsgBoxPresenter::Current(), &inner);
    }
    EXPECT_EQ(&afx::MsgBoxPresenter::Current(), &presenter);
}

TEST_F(QtMsgBoxPresenterTest, ModelessBoxDrawsTheLayoutAndReportsItsButtons)
{
    Events events;
    const afx::MsgBoxLayout layout = Layout(MB_RETRYCANCEL | MB_ICONSTOP, true, 0x39030, presenter.DesktopRect());
    // The events object is declared before the window, so it outlives the box that reports to it.
    std::unique_ptr<afx::MsgBoxWindow> window = presenter.OpenModeless(layout, events);
    ASSERT_NE(window, nullptr);
    auto boxes = VisibleBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    afx::MsgBoxWidget* w = boxes.front();
    EXPECT_EQ(w->windowTitle(), "Link");
    EXPECT_EQ(w->pos(), QPoint(layout.window.left, layout.window.top));
    for (const afx::MsgBoxButton& b : layout.buttons) {
        QPushButton* button = Button(w, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(button->text().toStdString(), b.caption);
        EXPECT_EQ(button->isDefault(), b.isDefault);
    }

    // The button and F1 are two ways to the same request, hence a count of 2 and no answer.
    QTest::mouseClick(Button(w, IDHELP), Qt::LeftButton);
    QTest::keyClick(w, Qt::Key_F1);
    EXPECT_EQ(events.helps, 2);
    EXPECT_TRUE(events.answers.empty()) << "Help is no answer";
    QTest::mouseClick(Button(w, IDRETRY), Qt::LeftButton);
    // Escape counts as Cancel. The box is still open after Retry, so a second answer arrives.
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(events.answers, (std::vector<int>{IDRETRY, IDCANCEL}));
    EXPECT_TRUE(w->isVisible()) << "the box stays until its window is destroyed";

    window.reset();
    EXPECT_TRUE(VisibleBoxes().empty());
}

TEST_F(QtMsgBoxPresenterTest, ModalBoxReturnsThePressedButtonAndAsksItsOwnerForHelp)
{
    using Owner = testsupport::HelpOwner;
    QWidget frame;
    Owner owner(&frame);
    afx::ModalMsgBox box;
    box.layout = Layout(MB_YESNO, true, 0x4242, presenter.DesktopRect());
    box.style = MB_YESNO | MB_HELP | MB_SETFOREGROUND;
    box.owner = &owner;
    // Fires inside RunModal's loop, once the box is up. Help is clicked first because it leaves
    // the box open; No then ends it.
    QTimer::singleShot(0, [&frame] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        EXPECT_EQ(modal->parentWidget(), &frame);
        QTest::mouseClick(Button(modal, IDHELP), Qt::LeftButton);
        QTest::mouseClick(Button(modal, IDNO), Qt::LeftButton);
    });
    EXPECT_EQ(presenter.RunModal(box), IDNO);
    // The owner is asked once, with the help id that was given to the layout.
    EXPECT_EQ(owner.asked, (std::vector<std::uint32_t>{0x4242}));
}

} // namespace
