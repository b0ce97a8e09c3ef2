/*
 * Shows communication counters with one tab per control. The source supplies the names and, by
 * position, each control's counters; the dialog formats them into m_countersText, and data
 * exchange carries that text to the label. Names and counters come from separate walks of the
 * network, so a tab number fits its control only while the network's order stays unchanged.
 */
#include "server/app/statisticsdialog.h"

#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/link/net/connection.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "server/model/control/qbnetworkiter.h"

#include <QLabel>

std::vector<std::string> NetworkStatisticsSource::GetNames() const
{
    std::vector<std::string> names;
    QBNetworkIter it(m_network);
    for (QBControl* control = it.GetCurrent(); control; control = it.Next())
        names.push_back(control->GetName());
    return names;
}

std::optional<std::array<std::uint32_t, 4>> NetworkStatisticsSource::GetCounters(std::size_t index) const
{
    QBNetworkIter it(m_network);
    QBControl* control = it.GetCurrent();
    // Stops early when the controls run out, leaving a null pointer for the test below.
    for (std::size_t i = 0; control && i < index; ++i)
        control = it.Next();
    // A control without a connection has no counters, which is different from counters that are
    // all zero.
    if (!control || !control->GetConnection())
        return std::nullopt;
    std::array<std::uint32_t, 4> counters{};
    // Writes through a bare pointer, so the array must have room for all the counters.
    control->GetConnection()->GetCounters(counters.data());
    return counters;
}

StatisticsDialog::StatisticsDialog(const StatisticsSource& source, std::string errorText, QWidget* parent)
    : CDialog(IDD, parent), m_errorText(std::move(errorText)), m_source(source)
{
    setWindowTitle("Statistics Dialog");
    afx::CTabCtrl* tab = AddTab(IDC_TAB, QRect(8, 8, 264, 120));
    QLabel* counters = AddStatic(IDC_COUNTERS, {}, QRect(20, 40, 240, 80));
    counters->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    AddStatic(0, "Comm errors:", QRect(8, 136, 90, 20));
    AddEdit(IDC_ERRORS, QRect(100, 136, 80, 20), true);
    AddCheckBox(IDC_RESET, "Reset statistics", QRect(8, 162, 160, 20));
    AddButton(IDOK, "Close", QRect(196, 160, 76, 24), true);
    resize(280, 192);
    tab->onSelChange = [this, tab] { ShowCounters(tab->GetCurSel()); };
}

// The position decides the label: {120, 2, 0, 1} reads as 120 sent, 2 garbled, 0 resends and 1
// timeout.
std::string StatisticsDialog::FormatCounters(const std::array<std::uint32_t, 4>& c)
{
    return "Packets sent: " + std::to_string(c[0]) + "\nGarbled replies: " + std::to_string(c[1]) +
           "\nSlave-initiated resends: " + std::to_string(c[2]) + "\nTimeouts: " + std::to_string(c[3]);
}

bool StatisticsDialog::OnInitDialog()
{
    auto* tab = Item<afx::CTabCtrl>(IDC_TAB);
    tab->DeleteAllItems();
    const std::vector<std::string> names = m_source.GetNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        tab->InsertItem(static_cast<int>(i), names[i]);
    // Prepares the first tab's text before the base call, so that it is ready when the dialog's
    // controls are filled.
    auto counters = names.empty() ? std::nullopt : m_source.GetCounters(0);
    m_countersText = counters ? FormatCounters(*counters) : std::string();
    return CDialog::OnInitDialog();
}

void StatisticsDialog::ShowCounters(int tab)
{
    // A negative tab means no selection and must be caught before the cast, which would turn it
    // into a huge index.
    auto counters = tab >= 0 ? m_source.GetCounters(static_cast<std::size_t>(tab)) : std::nullopt;
    // Missing counters give an empty text, so the previous control's figures do not remain.
    m_countersText = counters ? FormatCounters(*counters) : std::string();
    UpdateData(false);
}

void StatisticsDialog::DoDataExchange(afx::CDataExchange& dx)
{
    afx::DDX_Text(dx, IDC_ERRORS, m_errorText);
    afx::DDX_Text(dx, IDC_COUNTERS, m_countersText);
    afx::DDX_Check(dx, IDC_RESET, m_reset);
}
