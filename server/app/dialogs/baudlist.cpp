/*
 * Translates between the baud codes of the link settings and the rates shown in a combo box; Fill
 * must run before Load, which searches the filled list.
 */
#include "server/app/dialogs/baudlist.h"

#include "platform/afxui/dialogcontrols.h"

#include <string>

namespace {

struct Rate {
    std::uint32_t bps, code;
};
constexpr Rate kRates[] = {{110, 0},  {300, 1},  {600, 2},   {1200, 3},   {1800, 4},   {2400, 5},
                           {4800, 6}, {9600, 7}, {19200, 9}, {38400, 10}, {57600, 12}, {115200, 13}};

} // namespace

void CBaudList::Fill(std::uint32_t highestRate)
{
    m_combo.ResetContent();
    for (const Rate& r : kRates)
        if (r.bps <= highestRate)
            m_combo.SetItemData(m_combo.AddString(std::to_string(r.bps)), r.code);
}

void CBaudList::Load(std::uint32_t& baudCode)
{
    const Rate* rate = nullptr;
    for (const Rate& r : kRates)
        if (r.code == baudCode)
            rate = &r;
    if (!rate) {
        baudCode = 3;
        rate = &kRates[3];
    }
    // With the list filled up to 9600, code 10 (38400) is not found, so the last item is selected
    // and the code becomes 7. An empty list gives index -1 and leaves the code alone.
    int index = m_combo.FindStringExact(-1, std::to_string(rate->bps));
    if (index == afx::CB_ERR) {
        index = m_combo.GetCount() - 1;
        if (index >= 0)
            baudCode = static_cast<std::uint32_t>(m_combo.GetItemData(index));
    }
    m_combo.SetCurSel(index);
}

void CBaudList::Save(std::uint32_t& baudCode) const
{
    const int index = m_combo.GetCurSel();
    if (index != afx::CB_ERR)
        baudCode = static_cast<std::uint32_t>(m_combo.GetItemData(index));
}
