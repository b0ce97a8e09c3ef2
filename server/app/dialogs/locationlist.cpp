/*
 * Shows the telephony locations in a combo box and finds the chosen one through the pointer kept
 * in its item data.
 */
#include "server/app/dialogs/locationlist.h"

#include "platform/afxui/dialogcontrols.h"
#include "server/link/tapi/ctapi.h"

void CLocationList::Fill()
{
    m_combo.ResetContent();
    if (!m_tapi)
        return;
    for (const auto& location : m_tapi->GetLocations(true))
        m_combo.SetItemData(m_combo.AddString(location->GetName()), reinterpret_cast<std::uintptr_t>(location.get()));
}

void CLocationList::Load()
{
    // Fill must have run first, since the item is looked up by name; without a current location
    // the selection is cleared.
    CTAPILocation* current = m_tapi ? m_tapi->GetCurrentLocation(false) : nullptr;
    m_combo.SetCurSel(current ? m_combo.FindStringExact(-1, current->GetName()) : afx::CB_ERR);
}

CTAPILocation* CLocationList::GetSelected() const
{
    const int index = m_combo.GetCurSel();
    return index == afx::CB_ERR ? nullptr : reinterpret_cast<CTAPILocation*>(m_combo.GetItemData(index));
}
