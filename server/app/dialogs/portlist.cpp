/*
 * Gathers the modems and ports that can be used at this moment into the combo box, and turns its
 * selection back into a port or a device. Fill probes each candidate before adding it, so an item
 * was free when listed but may have been taken since. The lookups tell modems from ports by the
 * item data alone and find a device again by its text, so both must stay as Fill wrote them.
 */
#include "server/app/dialogs/portlist.h"

#include "platform/afx/winapp.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/app/msg/stringtable.h"
#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapiline.h"
#include "server/link/tapi/tapiexception.h"

namespace {

constexpr int kDefaultMaxComPort = 20;

// A modem another program is using has an active call on a line opened now.
bool IsFree(CTAPIDevice& device)
{
    // A telephony exception counts as "not free": one failing device is left out and the filling
    // goes on.
    try {
        CTAPILine line(&device);
        line.Open();
        return line.GetNumActiveCalls() == 0;
    } catch (const CTAPIException&) {
        return false;
    }
}

} // namespace

void CPortList::Fill(bool modemsOnly)
{
    m_combo.ResetContent();
    if (CTAPI* tapi = m_document.GetTapi()) {
        for (const auto& device : tapi->GetDevices()) {
            if (!device->SupportsVoice() || !device->SupportsDataModem() || !device->CanMakeCall())
                continue;
            if (IsFree(*device))
                m_combo.SetItemData(m_combo.AddString(device->GetName()), 0);
        }
    }
    if (!modemsOnly) {
        int highest = kDefaultMaxComPort;
        if (const afx::CWinApp* app = afx::CWinApp::Current())
            highest = app->GetProfileInt("Default Settings", "MaxComPortNumber", kDefaultMaxComPort);
        // A negative setting falls back to 20, but 0 is kept and lists no ports, as the loop from
        // 1 to 0 never runs.
        if (highest < 0)
            highest = kDefaultMaxComPort;
        const std::string prefix = ServerText(dlg::IDS_COMM_PORT) + " ";
        for (int n = 1; n <= highest; ++n) {
            const ComPort port(n);
            if (m_document.TestPort(port) == 0)
                m_combo.SetItemData(m_combo.AddString(prefix + port.GetName()), static_cast<std::uintptr_t>(n));
        }
    }
    m_combo.SetCurSel(m_combo.GetCount() > 0 ? 0 : afx::CB_ERR);
}

ComPort CPortList::GetSelectedPort() const
{
    const int index = m_combo.GetCurSel();
    if (index == afx::CB_ERR)
        return ComPort::None;
    return ComPort(static_cast<std::int32_t>(m_combo.GetItemData(index)));
}

// Ports carry their number (3 for COM3), so non-zero data rules a modem out. Of two devices with
// the same name, the first is returned for both items.
CTAPIDevice* CPortList::DeviceNamed(int index) const
{
    CTAPI* tapi = m_document.GetTapi();
    if (!tapi || index < 0 || m_combo.GetItemData(index) != 0)
        return nullptr;
    const std::string text = m_combo.GetLBText(index);
    for (const auto& device : tapi->GetDevices())
        if (device->GetName() == text)
            return device.get();
    return nullptr;
}

CTAPIDevice* CPortList::GetSelectedDevice() const
{
    const int index = m_combo.GetCurSel();
    return index == afx::CB_ERR ? nullptr : DeviceNamed(index);
}

CTAPIDevice* CPortList::FindModem() const
{
    for (int i = m_combo.GetCount() - 1; i >= 0; --i)
        if (CTAPIDevice* device = DeviceNamed(i))
            return device;
    return nullptr;
}
