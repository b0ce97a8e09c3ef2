/*
 * Keeps each mode's number as item data, so saving depends on neither the order nor the wording of
 * the items.
 */
#include "server/app/dialogs/modelist.h"

#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/msg/stringtable.h"

void CModeList::Fill()
{
    m_combo.ResetContent();
    m_combo.SetItemData(m_combo.AddString(ServerText(dlg::IDS_POINT_TO_POINT)), 0);
    m_combo.SetItemData(m_combo.AddString(ServerText(dlg::IDS_MULTIDROP)), 1);
}

void CModeList::Load(std::uint32_t& mode)
{
    // Corrects the caller's field too, as mode is a reference.
    if (mode > 1)
        mode = 0;
    const std::string text = ServerText(mode == 0 ? dlg::IDS_POINT_TO_POINT : dlg::IDS_MULTIDROP);
    m_combo.SetCurSel(m_combo.FindStringExact(-1, text));
}

void CModeList::Save(std::uint32_t& mode) const
{
    const int index = m_combo.GetCurSel();
    // Without a selection the caller's mode stays as it is.
    if (index != afx::CB_ERR)
        mode = static_cast<std::uint32_t>(m_combo.GetItemData(index));
}
