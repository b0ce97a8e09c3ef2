// The statistics and scanning dialogs, offscreen.

#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "tests/support/qtapplication.h"
#include "server/app/scanningdialog.h"
#include "server/app/statisticsdialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

namespace {


// A source whose public fields a test may change while the dialog is open. A listed control
// without counters gives four zeros; one in `gone`, or beyond the names, gives nothing, which the
// dialog must show differently.
class FakeSource : public StatisticsSource {
public:
    std::vector<std::string> GetNames() const override { return names; }
    std::optional<std::array<std::uint32_t, 4>> GetCounters(std::size_t index) const override
    {
        if (index >= names.size() || gone.count(index))
            return std::nullopt;
        return counters.count(index) ? counters.at(index) : std::array<std::uint32_t, 4>{};
    }
    std::vector<std::string> names;
    std::map<std::size_t, std::array<std::uint32_t, 4>> counters;
    std::set<std::size_t> gone;
};

std::string Counters(const StatisticsDialog& d)
{
    return d.Item<QLabel>(StatisticsDialog::IDC_COUNTERS)->text().toStdString();
}

// Runs the dialog modally, doing `during` inside its loop, then closing it with Close.
int RunWith(StatisticsDialog& dialog, std::function<void()> during)
{
    // Capturing by reference holds because DoModal() does not return before this has run and
    // clicked the button.
    QTimer::singleShot(0, &dialog, [&] {
        during();
        // Closing by a real click rather than EndDialog() takes the dialog's own way out, on which
        // the reset flag is expected to be set.
        QTest::mouseClick(dialog.Item<QWidget>(IDOK), Qt::LeftButton);
    });
    return dialog.DoModal();
}

TEST(StatisticsDialog, TabsByAliasAndTheChosenControlsCounters)
{
    FakeSource source;
    source.names = {"Boiler", "Pump", "Fan"};
    source.counters[0] = {1, 2, 3, 4};
    source.counters[2] = {10, 0, 7, 12345};
    StatisticsDialog dialog(source, "17");
    RunWith(dialog, [&] {
        auto* tab = dialog.Item<afx::CTabCtrl>(StatisticsDialog::IDC_TAB);
        // A failing ASSERT leaves only this lambda; RunWith() still clicks Close, so the test does
        // not hang in the modal loop.
        ASSERT_EQ(tab->GetItemCount(), 3);
        EXPECT_EQ(tab->GetItemText(2), "Fan");
        // No tab has been clicked yet: the first control's counters must be there from the start.
        EXPECT_EQ(Counters(dialog), "Packets sent: 1\nGarbled replies: 2\nSlave-initiated resends: 3\nTimeouts: 4");
        EXPECT_EQ(dialog.Item<QLineEdit>(StatisticsDialog::IDC_ERRORS)->text(), "17");
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(2).center());
        EXPECT_EQ(Counters(dialog),
                  "Packets sent: 10\nGarbled replies: 0\nSlave-initiated resends: 7\nTimeouts: 12345");
    });
    EXPECT_EQ(dialog.m_reset, 0);
}

// A counter of zero keeps its line, and the last line has no line break after it.
TEST(StatisticsDialog, ZerosGiveFourExactLines)
{
    EXPECT_EQ(StatisticsDialog::FormatCounters({0, 0, 0, 0}),
              "Packets sent: 0\nGarbled replies: 0\nSlave-initiated resends: 0\nTimeouts: 0");
}

TEST(StatisticsDialog, NoControlGivesNoTabAndAnEmptyText)
{
    FakeSource source;
    StatisticsDialog dialog(source, "0");
    RunWith(dialog, [&] {
        EXPECT_EQ(dialog.Item<afx::CTabCtrl>(StatisticsDialog::IDC_TAB)->GetItemCount(), 0);
        // Empty, not four lines of zeros: without a control there is nothing to count.
        EXPECT_EQ(Counters(dialog), "");
    });
}

TEST(StatisticsDialog, ATabWhoseControlHasGoneShowsAnEmptyText)
{
    FakeSource source;
    source.names = {"A", "B"};
    StatisticsDialog dialog(source, "0");
    RunWith(dialog, [&] {
        // The control goes after the tabs were made, so tab 1 is still there to click, but
        // GetCounters(1) now gives nothing.
        source.gone.insert(1);
        auto* tab = dialog.Item<afx::CTabCtrl>(StatisticsDialog::IDC_TAB);
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(1).center());
        EXPECT_EQ(Counters(dialog), "");
        source.names.clear(); // the whole network emptied
        // Tab 0 also outlives its control: with no names left, index 0 is already out of range and
        // the old text must not remain.
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(0).center());
        EXPECT_EQ(Counters(dialog), "");
    });
}

TEST(StatisticsDialog, TheResetCheckBoxSetsTheResetFlagOnClose)
{
    FakeSource source;
    source.names = {"A"};
    StatisticsDialog dialog(source, "3");
    // The click toggles the box from unchecked to checked. The flag is read after DoModal()
    // returns; without the click it stays 0, as the first test checks.
    EXPECT_EQ(RunWith(dialog,
                      [&] { QTest::mouseClick(dialog.Item<QCheckBox>(StatisticsDialog::IDC_RESET), Qt::LeftButton); }),
              IDOK);
    EXPECT_EQ(dialog.m_reset, 1);
}

TEST(ScanningDialog, ShowsAtOnceAndPlaysClip168)
{
    // Neither DoModal() nor show() is called: construction alone must put the window up and start
    // the clip.
    ScanningDialog dialog;
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), "Scanning...");
    auto* animation = dialog.Item<afx::CAnimateCtrl>(ScanningDialog::IDC_ANIMATE);
    EXPECT_EQ(animation->GetClip(), 168u);
    EXPECT_TRUE(animation->IsPlaying());
}

} // namespace
