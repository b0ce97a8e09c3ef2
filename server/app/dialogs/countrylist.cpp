/*
 * Lists the countries and finds the selected one again by the id in its item data, not by its
 * position.
 */
#include "server/app/dialogs/countrylist.h"

#include "platform/afxui/dialogcontrols.h"
#include "server/link/tapi/ctapi.h"

void CCountryList::Fill()
{
    m_combo.ResetContent();
    if (!m_tapi)
        return;
    for (const auto& country : m_tapi->GetCountries())
        m_combo.SetItemData(m_combo.AddString(country->GetDisplayName()), country->GetCountryId());
}

const CTAPICountry* CCountryList::GetSelected() const
{
    const int index = m_combo.GetCurSel();
    if (index == afx::CB_ERR || !m_tapi)
        return nullptr;
    const auto id = m_combo.GetItemData(index);
    for (const auto& country : m_tapi->GetCountries())
        if (country->GetCountryId() == id)
            return country.get();
    return nullptr;
}
