// Framework dialogs offscreen: modal and modeless runs, data exchange and validation, and the
// controls named by resource id.

#include "platform/afx/commandids.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/afxui/dialog.h"
#include "platform/afxui/dialogcontrols.h"
#include "tests/support/qtapplication.h"
#include "tests/support/scriptedboxes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace afx;
using ::testing::ElementsAre;

namespace {

// Registered during static initialization, before the tests run, because widgets cannot be created
// without a Qt application. GoogleTest takes ownership of the environment and deletes it.
const auto* const g_env = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

// Shaped like the error options: a time-out in seconds, retries with a spin, a check box.
class OptionsDialog : public CDialog {
public:
    // The id 134 comes back as the help context when F1 is pressed.
    OptionsDialog() : CDialog(134)
    {
        resize(300, 160);
        AddStatic(0xFFFF, "Time out (Seconds)", {10, 10, 120, 20});
        AddEdit(1043, {140, 10, 80, 22});
        QLineEdit* retries = AddEdit(1044, {140, 40, 60, 22});
        // The arrows stop at 5 while validation below accepts up to 10, so a larger number can be
        // typed but not reached by clicking.
        AddSpin(1041, {200, 40, 16, 22}, retries)->SetRange(0, 5);
        AddCheckBox(1098, "Save as default setting", {10, 70, 200, 20});
        AddButton(IDOK, "OK", {10, 120, 80, 26}, true);
        AddButton(IDCANCEL, "Cancel", {100, 120, 80, 26});
        AddButton(ID_HELP, "&Help", {190, 120, 80, 26});
    }

    double timeOut = 1.5;
    int retries = 1;
    int saveAsDefault = 0;

protected:
    // Runs in both directions: members fill the fields when the dialog opens, and fields are read
    // back on OK. Each range check must directly follow the exchange of its own field, because a
    // failure puts the focus on the field exchanged last: "0.5" in 1043 is read, fails the minimum
    // of 1 and sends the focus back to 1043.
    void DoDataExchange(CDataExchange& dx) override
    {
        DDX_Text(dx, 1043, timeOut);
        DDV_MinMaxDouble(dx, timeOut, 1.0, 20.0);
        DDX_Text(dx, 1044, retries);
        DDV_MinMaxInt(dx, retries, 0, 10);
        DDX_Check(dx, 1098, saveAsDefault);
    }
};

class Dialogs : public ::testing::Test {
protected:
    CWinApp m_app{"Quorbus Server"};
    testsupport::ScriptedBoxes m_boxes;
};

QLineEdit* Edit(CDialog& d, std::uint32_t id) { return d.Item<QLineEdit>(id); }

// Sends key events instead of setting the text, so the edit reacts as it does to a user. Selecting
// everything first lets one Backspace clear it; an empty text then leaves the field empty.
void Retype(QLineEdit* edit, const char* text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

TEST_F(Dialogs, OkValidatesEveryFieldAndKeepsTheDialogOpenOnAFailure)
{
    // One row per attempt. The focus id is compared only when a message is expected, so the
    // accepted row leaves it 0.
    struct Case {
        const char* timeOut;
        const char* retries;
        const char* message; // nullptr: accepted
        std::uint32_t focus;
    } cases[] = {
        {"0.5", "3", "Please enter a number between 1 and 20.", 1043},
        {"20.5", "3", "Please enter a number between 1 and 20.", 1043},
        {"abc", "3", "Please enter a number.", 1043},
        {"1.5x", "3", "Please enter a number.", 1043},
        {"", "3", "Please enter a number.", 1043},
        {"2", "11", "Please enter an integer between 0 and 10.", 1044},
        {"2", "-1", "Please enter an integer between 0 and 10.", 1044},
        {"2", "two", "Please enter an integer.", 1044},
        {"2", "99999999999", "Please enter an integer.", 1044},
        {" 7.25 ", " 10 ", nullptr, 0},
    };
    for (const auto& c : cases) {
        m_boxes.texts.clear();
        // A new dialog for each row, so every attempt starts from the default members 1.5 and 1.
        OptionsDialog dialog;
        bool checked = false;
        // DoModal does not return until the dialog ends, so the user's actions are queued
        // beforehand and run from its event loop. The captured locals outlive the call because
        // DoModal returns within the same iteration.
        QTimer::singleShot(0, &dialog, [&] {
            // The fields show the members first.
            EXPECT_EQ(Edit(dialog, 1043)->text().toStdString(), "1.5");
            EXPECT_EQ(Edit(dialog, 1044)->text().toStdString(), "1");
            Retype(Edit(dialog, 1043), c.timeOut);
            Retype(Edit(dialog, 1044), c.retries);
            QTest::mouseClick(dialog.Item<QCheckBox>(1098), Qt::LeftButton);
            QTest::mouseClick(dialog.Item<QPushButton>(IDOK), Qt::LeftButton);
            if (c.message) {
                EXPECT_TRUE(dialog.isVisible()) << c.timeOut << "/" << c.retries;
                EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(c.focus)) << c.timeOut << "/" << c.retries;
                // After a refusal the dialog is still running; without this click DoModal would
                // not return.
                QTest::mouseClick(dialog.Item<QPushButton>(IDCANCEL), Qt::LeftButton);
            }
            checked = true;
        });
        const int result = dialog.DoModal();
        // Shows that the queued steps ran through to their end and the dialog did not close before
        // them.
        EXPECT_TRUE(checked);
        if (c.message) {
            EXPECT_EQ(result, IDCANCEL);
            EXPECT_THAT(m_boxes.texts, ElementsAre(c.message)) << c.timeOut << "/" << c.retries;
        } else {
            EXPECT_EQ(result, IDOK);
            EXPECT_TRUE(m_boxes.texts.empty());
            // Blanks around the numbers are accepted, and 10 passes because the upper limit is
            // inclusive.
            EXPECT_DOUBLE_EQ(dialog.timeOut, 7.25);
            EXPECT_EQ(dialog.retries, 10);
            EXPECT_EQ(dialog.saveAsDefault, 1);
        }
    }
}

TEST_F(Dialogs, KeysEndTheDialogAndHelpGoesToTheHook)
{
    std::vector<std::pair<std::uint32_t, std::uint32_t>> help;
    m_app.m_helpHook = [&](std::uint32_t command, std::uint32_t context) { help.emplace_back(command, context); };
    struct Case {
        Qt::Key key;
        int result;
    } cases[] = {{Qt::Key_Escape, IDCANCEL}, {Qt::Key_Return, IDOK}};
    for (const auto& c : cases) {
        OptionsDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            QTest::keyClick(&dialog, Qt::Key_F1);
            // With no focused widget, the key goes to the dialog itself. Return can end it with
            // IDOK because the untouched defaults 1.5 and 1 pass validation.
            QTest::keyClick(dialog.focusWidget() ? dialog.focusWidget() : &dialog, c.key);
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
    }
    // One entry for each of the two dialogs, both carrying the id given to the constructor.
    EXPECT_THAT(help, ElementsAre(std::pair<std::uint32_t, std::uint32_t>{ID_HELP, 134},
                                  std::pair<std::uint32_t, std::uint32_t>{ID_HELP, 134}));
}

TEST_F(Dialogs, AModelessDialogReturnsAtOnceAndHidesOnOk)
{
    OptionsDialog dialog;
    // Create does not wait for the dialog to end, so the steps below can drive it directly,
    // without a timer.
    ASSERT_TRUE(dialog.Create());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.IsModal());
    Retype(Edit(dialog, 1043), "3");
    QTest::mouseClick(dialog.Item<QPushButton>(IDOK), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // OK hides the dialog but the object lives on, with the typed value already copied to its
    // member.
    EXPECT_DOUBLE_EQ(dialog.timeOut, 3.0);
}

TEST(DialogControls, SpinStepsTheBuddyWithinItsRange)
{
    QWidget parent;
    QLineEdit buddy(&parent);
    CSpinButtonCtrl spin(&parent);
    spin.SetBuddy(&buddy);
    spin.SetRange(0, 5);
    // The member pointer chooses which arrow to click. An outside value is first brought into the
    // range and then stepped: "9" becomes 5 and goes down to 4. Text that is no number counts as
    // 0, so "x" goes up to 1. At either end the value stays put instead of wrapping.
    struct Case {
        const char* start;
        QToolButton* (CSpinButtonCtrl::*button)() const;
        const char* after;
    } cases[] = {{"4", &CSpinButtonCtrl::UpButton, "5"},
                 {"5", &CSpinButtonCtrl::UpButton, "5"},
                 {"0", &CSpinButtonCtrl::DownButton, "0"},
                 {"9", &CSpinButtonCtrl::DownButton, "4"},
                 {"x", &CSpinButtonCtrl::UpButton, "1"}};
    for (const auto& c : cases) {
        buddy.setText(c.start);
        QTest::mouseClick((spin.*c.button)(), Qt::LeftButton);
        EXPECT_EQ(buddy.text().toStdString(), c.after) << c.start;
    }
    buddy.setText("9"); // typing may go past the arrows' range
    EXPECT_EQ(spin.GetPos(), 5);
}

TEST(DialogControls, ComboBoxesSortedOrNotKeepTheirItemData)
{
    // The data matches the digit in each name, with 0 for the one without a digit, so data
    // attached to the wrong entry shows up. Mixed case checks that sorting ignores it.
    const std::vector<std::pair<const char*, std::uintptr_t>> added = {{"COM3", 3},
                                                                       {"com1", 1},
                                                                       {"Modem", 0},
                                                                       {"COM2", 2}};
    struct Case {
        bool sorted;
        std::vector<std::string> order;
    } cases[] = {{true, {"com1", "COM2", "COM3", "Modem"}}, {false, {"COM3", "com1", "Modem", "COM2"}}};
    for (const auto& c : cases) {
        CComboBox combo(c.sorted);
        int changes = 0;
        combo.onSelChange = [&] { ++changes; };
        // AddString returns the place where the entry landed, which in a sorted box need not be
        // the end: "com1" goes in at 0 and moves "COM3" to 1. The data must therefore be set
        // through that index before the next insertion.
        for (const auto& [text, data] : added)
            combo.SetItemData(combo.AddString(text), data);
        std::vector<std::string> texts;
        for (int i = 0; i < combo.GetCount(); ++i) {
            texts.push_back(combo.GetLBText(i));
            // Looks the entry up by text, since a sorted box no longer follows the order of
            // adding.
            const auto it = std::find_if(added.begin(), added.end(),
                                         [&](const auto& a) { return texts.back() == a.first; });
            EXPECT_EQ(combo.GetItemData(i), it->second) << texts.back();
        }
        EXPECT_EQ(texts, c.order);
        EXPECT_EQ(combo.GetCurSel(), CB_ERR);
        // The search ignores case but needs the whole text: "MODEM" finds "Modem", at 3 when
        // sorted and 2 otherwise, while "COM" finds nothing.
        EXPECT_EQ(combo.FindStringExact(-1, "MODEM"), c.sorted ? 3 : 2);
        EXPECT_EQ(combo.FindStringExact(-1, "COM"), CB_ERR);
        EXPECT_EQ(combo.SetCurSel(1), 1);
        // An index past the end clears the selection as well as reporting the error, so entry 1
        // does not stay selected.
        EXPECT_EQ(combo.SetCurSel(7), CB_ERR);
        EXPECT_EQ(combo.GetCurSel(), CB_ERR);
        EXPECT_EQ(changes, 0); // only the user's choice notifies
        combo.SetCurSel(0);
        // A key press counts as the user's choice: it moves from 0 to 1 and notifies once, unlike
        // the SetCurSel calls before it.
        QTest::keyClick(&combo, Qt::Key_Down);
        EXPECT_EQ(combo.GetCurSel(), 1);
        EXPECT_EQ(changes, 1);
        EXPECT_EQ(combo.DeleteString(9), CB_ERR);
        // The error value is cast to the unsigned data type, so item data with that same value
        // could not be told apart from a failure.
        EXPECT_EQ(combo.GetItemData(9), static_cast<std::uintptr_t>(CB_ERR));
    }
}

TEST(DialogControls, TabsNotifyOnlyTheUsersChoice)
{
    CTabCtrl tabs;
    tabs.resize(300, 30);
    int changes = 0;
    tabs.onSelChange = [&] { ++changes; };
    for (const char* alias : {"Boiler1", "Pump", "Feed"})
        tabs.InsertItem(tabs.GetItemCount(), alias);
    EXPECT_EQ(tabs.GetItemCount(), 3);
    EXPECT_EQ(tabs.GetCurSel(), 0);
    // Returns the previously selected index, 0, not the new one. The first tab had become current
    // on insertion without a notification.
    EXPECT_EQ(tabs.SetCurSel(1), 0);
    EXPECT_EQ(changes, 0);
    tabs.show();
    // The click position comes from the tab's own rectangle, so it does not depend on font or
    // label width.
    QTest::mouseClick(&tabs, Qt::LeftButton, Qt::NoModifier, tabs.tabRect(2).center());
    EXPECT_EQ(tabs.GetCurSel(), 2);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tabs.GetItemText(2), "Feed");
    tabs.DeleteAllItems();
    EXPECT_EQ(tabs.GetItemCount(), 0);
    // Removing the tabs, the selected one included, must not look like a choice by the user.
    EXPECT_EQ(changes, 1);
}

TEST(DialogControls, AnimationsAndIconsComeByIdRegisteredOrDrawn)
{
    CAnimateCtrl animation;
    EXPECT_FALSE(animation.Play()); // nothing open
    // Opening a clip also starts it; no Play call is needed.
    ASSERT_TRUE(animation.Open(168));
    EXPECT_TRUE(animation.IsPlaying());
    EXPECT_EQ(animation.GetClip(), 168u);
    EXPECT_GT(animation.GetFrameCount(), 1);
    // Kept before the next Open replaces the picture, to show that different ids give different
    // drawings.
    const QImage first168 = animation.pixmap().toImage();
    animation.Open(169);
    EXPECT_NE(animation.pixmap().toImage(), first168);

    // Plain colours make it possible to tell from the pixels which frame is showing.
    QPixmap red(4, 4);
    red.fill(Qt::red);
    QPixmap blue(4, 4);
    blue.fill(Qt::blue);
    CAnimateCtrl::RegisterClip(500, {red, blue}, 10);
    animation.Open(500);
    EXPECT_EQ(animation.GetFrameCount(), 2);
    // A newly opened clip starts at its first frame, red.
    EXPECT_EQ(animation.pixmap().toImage(), red.toImage());
    EXPECT_TRUE(animation.Stop());
    EXPECT_FALSE(animation.IsPlaying());
    animation.Close();
    EXPECT_EQ(animation.GetClip(), 0u);

    CStaticIcon icon;
    icon.SetIcon(154);
    EXPECT_EQ(icon.GetIcon(), 154u);
    EXPECT_FALSE(icon.pixmap().isNull());
    // Neither id is registered in this test, yet each gives its own picture.
    EXPECT_NE(CStaticIcon::IconPicture(154).toImage(), CStaticIcon::IconPicture(155).toImage());
    // Registered before SetIcon asks for the id, so the supplied picture is the one shown.
    CStaticIcon::RegisterIcon(160, blue);
    icon.SetIcon(160);
    EXPECT_EQ(icon.pixmap().toImage(), blue.toImage());
}
