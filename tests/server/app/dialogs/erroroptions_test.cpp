// The error options dialog: validation, the time-out kept in whole milliseconds, and the
// defaults written at every close.

#include "dialogs_fixture.h"

#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/erroroptions.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

using namespace dialogstest;
using namespace dlg;

namespace {

// Drives CErrorOptions with key presses and mouse clicks, then checks what it leaves in an
// ErrorOptionValues and in the "Default Settings" section of the scratch profile. One test runs
// the dialog object itself through RunModal; the other goes through CErrorOptions::Run and looks
// at the profile afterwards. Both script the dialog from a zero-delay timer, because the modal
// call blocks until a button ends it. Retype replaces a field's text the way a user does: select,
// erase, type.
void Retype(QLineEdit* edit, const char* text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

class ErrorOptions : public Dialogs {};

} // namespace

TEST_F(ErrorOptions, OkValidatesAndKeepsTheTimeOutInWholeMilliseconds)
{
    // Times of 1 to 20 seconds and up to 10 retries pass; 0.5, 25 and 11 do not. Typing 1.3 must
    // give 1299, not 1300, so the fraction of a millisecond is cut off and not rounded.
    struct Case {
        const char* timeOut;
        const char* retries;
        bool accepted;
        std::uint32_t ms, retriesAfter;
    } cases[] = {
        {"0.5", "1", false, 1500, 1}, {"25", "1", false, 1500, 1}, {"2", "11", false, 1500, 1},
        {"abc", "1", false, 1500, 1}, {"2", "x", false, 1500, 1},  {"2.25", "3", true, 2250, 3},
        {"1.3", "0", true, 1299, 0},  {"1", "10", true, 1000, 10}, {"20", "5", true, 20000, 5},
    };
    for (const auto& c : cases) {
        boxes.texts.clear();
        // Made anew for each row, so a refused row must still show the initial 1500 ms and 1
        // retry.
        ErrorOptionValues values;
        const std::string name = std::string(c.timeOut) + "/" + c.retries;
        const int result = [&] {
            CErrorOptions dialog(values);
            return RunModal(dialog, [&] {
                EXPECT_EQ(Text(dialog.GetDlgItem(IDC_TIME_OUT)), "1.5");
                EXPECT_EQ(Text(dialog.GetDlgItem(IDC_RETRIES)), "1");
                int low = -1, high = -1;
                dialog.Item<afx::CSpinButtonCtrl>(IDC_SPIN_RETRIES)->GetRange(low, high);
                EXPECT_EQ(low, 0);
                // The spin button stops at 5, although the table accepts a typed 10.
                EXPECT_EQ(high, 5);
                Retype(dialog.Item<QLineEdit>(IDC_TIME_OUT), c.timeOut);
                Retype(dialog.Item<QLineEdit>(IDC_RETRIES), c.retries);
                QTest::mouseClick(dialog.Item<QPushButton>(IDOK), Qt::LeftButton);
                // A refusal shows one message and keeps the dialog open, so the script has to
                // cancel it to leave the modal loop.
                if (!c.accepted) {
                    EXPECT_TRUE(dialog.isVisible()) << name;
                    EXPECT_EQ(boxes.texts.size(), 1u) << name;
                    QTest::mouseClick(dialog.Item<QPushButton>(IDCANCEL), Qt::LeftButton);
                }
            });
        }();
        EXPECT_EQ(result, c.accepted ? IDOK : IDCANCEL) << name;
        EXPECT_EQ(values.timeOutMs, c.ms) << name;
        EXPECT_EQ(values.retries, c.retriesAfter) << name;
    }
}

TEST_F(ErrorOptions, SaveAsDefaultIsWrittenAtEveryCloseAndTheOptionsOnlyWhenSet)
{
    struct Case {
        bool startChecked;
        bool toggle;
        std::uint32_t button;
        int saveAsDefault, timeOut, retries; // -99: not written
    } cases[] = {
        {false, false, IDCANCEL, 0, -99, -99},
        {false, true, IDOK, 1, 3000, 2},
        {true, false, IDCANCEL, 1, 3000, 2}, // Cancel keeps the map's values and still writes them
        {true, true, IDOK, 0, -99, -99},
    };
    for (const auto& c : cases) {
        // 7 is neither 0 nor 1, so a close that wrote nothing would show.
        SetSetting("SaveAsDefault", 7);
        m_app->WriteProfileString("Default Settings", "TimeOut", "");
        m_app->WriteProfileString("Default Settings", "Retries", "");
        ErrorOptionValues values{3000, 2, c.startChecked};
        // Queued before Run, which blocks and builds its own dialog; the script can reach that
        // dialog only as the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = dynamic_cast<CErrorOptions*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->Item<QCheckBox>(IDC_SAVE_AS_DEFAULT)->isChecked(), c.startChecked);
            if (c.toggle)
                QTest::mouseClick(dialog->Item<QCheckBox>(IDC_SAVE_AS_DEFAULT), Qt::LeftButton);
            QTest::mouseClick(dialog->Item<QPushButton>(c.button), Qt::LeftButton);
        });
        EXPECT_EQ(CErrorOptions::Run(values), static_cast<int>(c.button));
        EXPECT_EQ(Setting("SaveAsDefault"), c.saveAsDefault) << c.startChecked << c.toggle;
        EXPECT_EQ(Setting("TimeOut"), c.timeOut) << c.startChecked << c.toggle;
        EXPECT_EQ(Setting("Retries"), c.retries) << c.startChecked << c.toggle;
    }
}
