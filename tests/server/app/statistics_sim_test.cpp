// The statistics dialog over a real network: three multidrop controls of the simulated control.

#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/app/statisticsdialog.h"
#include "server/link/net/connection.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbmultidropnetwork.h"
#include "server/model/control/qbnetworkiter.h"
#include "tests/support/simnetwork.h"
#include "tests/support/recorders.h"
#include "tests/support/qtapplication.h"
#include "tests/support/simctlprocess.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

namespace {

using testsupport::FunctionRecorder;

// Registered during static initialization, before the tests run, so that a Qt application exists
// when the first widget is made. Googletest owns and deletes the environment.
const auto* const g_qt = testing::AddGlobalTestEnvironment(new testsupport::QtApplication(true));

class Counter : public Event {
public:
    void Invoke() override { ++count; }
    int count = 0;
};

// Counts completed reads and drops the value, since the test needs to know only that an answer has
// come.
template <class V>
class ReadRecorder : public ReadFnReturnBase<V> {
public:
    void Invoke(std::uint32_t, std::uint8_t, V&) override { ++calls; }
    int calls = 0;
};

TEST(StatisticsOnTheSimulator, TabsByAliasAndTheThirdControlsCounters)
{
    ScriptedMsgBoxPresenter screen;
    CServerMsgBox box;
    // The addresses have gaps, so a tab's index cannot be mistaken for its address: tab 2 belongs
    // to address 9.
    testsupport::SimLine drive(sim::Multidrop({1, 4, 9}));
    QBMultidropNetwork network(&drive.Device(), &box);
    testsupport::AttachNetwork(drive, network);
    Counter scanned;
    // The scan completes only while the simulated line is driven, hence the wait on the counter.
    network.Scan(&scanned);
    ASSERT_TRUE(drive.RunUntil([&] { return scanned.count > 0; }));
    drive.Settle();
    ASSERT_EQ(network.GetControlCount(), 3u);
    for (QBNetworkIter it(network); it.GetCurrent(); it.Next()) {
        // The recorder lives for one pass of the loop, so the wait below must see its answer
        // before it is destroyed.
        ReadRecorder<QBString> id;
        it.GetCurrent()->ReadControlID(&id);
        ASSERT_TRUE(drive.RunUntil([&] { return id.calls > 0; }));
    }
    // More traffic on the third control than on the others.
    QBControl* third = network.GetControlAt(2);
    // One ping at a time, each waited for, because the recorder handed to Execute() is local to
    // the pass.
    for (int i = 0; i < 3; ++i) {
        FunctionRecorder pinged;
        third->GetPing().Execute(third->GetConnection(), &pinged, false);
        ASSERT_TRUE(drive.RunUntil([&] { return !pinged.calls.empty(); }));
    }
    // Taken after the last ping and before the dialog opens. The test drives no further traffic in
    // between, as the shown text must match these numbers exactly.
    std::uint32_t expected[4];
    third->GetConnection()->GetCounters(expected);
    // With nothing sent, a dialog showing plain zeros could pass the comparison below.
    ASSERT_GT(expected[0], 0u);

    NetworkStatisticsSource source(network);
    StatisticsDialog dialog(source, "0");
    std::vector<std::string> tabs;
    std::string shown;
    // The results are copied out inside the modal loop and checked after it, so EndDialog() is
    // reached whatever the dialog shows.
    QTimer::singleShot(0, &dialog, [&] {
        auto* tab = dialog.Item<afx::CTabCtrl>(StatisticsDialog::IDC_TAB);
        for (int i = 0; i < tab->GetItemCount(); ++i)
            tabs.push_back(tab->GetItemText(i));
        QTest::mouseClick(tab, Qt::LeftButton, {}, tab->tabRect(2).center());
        shown = dialog.Item<QLabel>(StatisticsDialog::IDC_COUNTERS)->text().toStdString();
        dialog.EndDialog(IDOK);
    });
    dialog.DoModal();
    EXPECT_EQ(tabs, (std::vector<std::string>{"SIM[1]", "SIM[4]", "SIM[9]"})) << "the controls' aliases";
    EXPECT_EQ(shown, StatisticsDialog::FormatCounters({expected[0], expected[1], expected[2], expected[3]}));
    EXPECT_TRUE(drive.Errors().empty());
}

} // namespace
