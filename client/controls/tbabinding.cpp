/*
 * Holds an editor's tie to one item of a control: at most one acquisition, with a subscription on
 * top of it. A change of device or name goes through Release and Acquire, then restores the
 * subscription and shows the new item. The editor must pass its Notification calls on to this
 * object, since the free notification is registered with the editor.
 */
#include "client/controls/tbabinding.h"

#include "client/lib/baquorbuscontrol.h"
#include "platform/vcl/dialogs.h"

namespace client {

void ShowIOLockRequired()
{
    vcl::MessageDlg("The control must be in I/O Lock to edit this variable.", vcl::TMsgDlgType::mtInformation,
                    vcl::mbOK);
}

TBABinding::TBABinding(vcl::TComponent* editor, const TItemEvent& show, const TCleared& cleared)
    : m_editor(editor), m_show(show), m_cleared(cleared)
{
}

TBABinding::~TBABinding()
{
    // The editor emptied the name already; this only covers an editor that did not.
    if (m_item && m_device) {
        // Goes to the item directly, so m_cleared is not called from the destructor.
        if (m_subscribed)
            m_item->Unsubscribe(m_show);
        m_device->ReleaseItem(m_item->Name());
    }
    if (m_device)
        m_editor->RemoveFreeNotification(m_device);
}

void TBABinding::SetDevice(TBAQuorbusControl* device)
{
    if (device == m_device)
        return;
    // Read first, since Release resets the flag.
    const bool was = m_subscribed;
    Release();
    if (m_device)
        m_editor->RemoveFreeNotification(m_device);
    m_device = device;
    if (m_device)
        m_editor->FreeNotification(m_device);
    if (!m_loading && Acquire()) {
        if (was)
            Subscribe();
        m_show(m_item);
    }
}

void TBABinding::SetItemName(const std::string& name)
{
    // While loading, the name is only stored; Loaded acquires the item later, without showing it.
    if (m_loading) {
        m_itemName = name;
        return;
    }
    const bool was = m_subscribed;
    Release();
    m_itemName = name;
    if (Acquire()) {
        if (was)
            Subscribe();
        m_show(m_item);
    }
}

void TBABinding::Loaded()
{
    m_loading = false;
    Acquire();
}

void TBABinding::Release()
{
    if (!m_item)
        return;
    // Must come before m_item is nulled, as Unsubscribe does nothing without an item. ReleaseItem
    // comes after that, so a call back into the binding during it finds no item.
    if (m_subscribed)
        Unsubscribe();
    TBAQuorbusItem* item = m_item;
    m_item = nullptr;
    m_device->ReleaseItem(item->Name());
}

bool TBABinding::Acquire()
{
    if (m_item || m_itemName.empty() || !m_device)
        return m_item != nullptr;
    TBAItem* item = m_device->AcquireItem(m_itemName);
    m_item = dynamic_cast<TBAQuorbusItem*>(item);
    // An item of another class still counts as an acquisition and has to be given back.
    if (!m_item && item)
        m_device->ReleaseItem(item->Name());
    return m_item != nullptr;
}

void TBABinding::Subscribe()
{
    if (!m_item)
        return;
    // Set first: a refused advise start leaves the handler registered with the item.
    m_subscribed = true;
    m_item->Subscribe(m_show);
}

void TBABinding::Unsubscribe()
{
    if (!m_item)
        return;
    m_subscribed = false;
    m_item->Unsubscribe(m_show);
    m_cleared();
}

void TBABinding::SetSubscribed(bool subscribed)
{
    if (subscribed)
        Subscribe();
    else
        Unsubscribe();
}

bool TBABinding::NeedsIOLock()
{
    return m_item && m_device && m_item->ItemClassType() == vctConfigure && !m_device->IsIOLocked();
}

void TBABinding::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    if (operation != vcl::opRemove || component != m_device)
        return;
    // The control frees its items with it.
    m_item = nullptr;
    // The subscription went with the item, so nothing is unsubscribed or released on objects that
    // are being freed.
    m_subscribed = false;
    m_device = nullptr;
}

} // namespace client
