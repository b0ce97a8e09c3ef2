/*
 * Carries a Boolean between the button and a control item in both directions. A left press flips
 * the button through the base class and hands the new state to SetValue, which writes it to the
 * item. A value coming from the item enters through ValueChanged, which moves the button and then
 * raises the change event. Both paths can run outside handlers, so they check a life token before
 * touching the object again.
 */
#include "client/controls/tbatogglebutton.h"

#include "client/lib/baquorbuscontrol.h"

#include <exception>

namespace client {

TBAToggleButton::TBAToggleButton(vcl::TComponent* owner)
    : TBToggleButton(owner), m_binding(this, TItemEvent(this, &TBAToggleButton::ValueChanged),
                                       TBABinding::TCleared(this, &TBAToggleButton::Cleared))
{
}

TBAToggleButton::~TBAToggleButton() { m_binding.SetItemName(""); }

void TBAToggleButton::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    m_binding.Notification(component, operation);
    TBToggleButton::Notification(component, operation);
}

void TBAToggleButton::SetVisible(bool visible)
{
    TBToggleButton::SetVisible(visible);
    if (Item())
        m_binding.SetSubscribed(visible);
}

void TBAToggleButton::SetEnabled(bool enabled)
{
    TBToggleButton::SetEnabled(enabled);
    if (Item())
        m_binding.SetSubscribed(enabled);
}

// Both flags must be set: a container that is visible but disabled ends the subscription just as a
// hidden one does.
void TBAToggleButton::ContainerChanged(vcl::TObject*, std::uint8_t flags)
{
    if (Item())
        m_binding.SetSubscribed((flags & bfVisible) && (flags & bfEnabled));
}

void TBAToggleButton::SetIsMonitorOnly(bool monitorOnly)
{
    // The base SetEnabled is called on purpose: the override above would also drop the
    // subscription, and a monitor-only button has to keep receiving values.
    m_monitorOnly = monitorOnly;
    if (!m_binding.Loading())
        TBToggleButton::SetEnabled(!monitorOnly);
}

void TBAToggleButton::ValueChanged(vcl::TObject*)
{
    if (!Item())
        return;
    bool on = false;
    try {
        on = Item()->Value().AsBoolean();
    } catch (const std::exception&) {
        // Runs from the DDE callback: nothing may be raised into it.
        return;
    }
    // The token shows whether the button was destroyed during SetButtonOn; if so, m_onValueChange
    // is gone too and must not be read.
    const auto alive = LifeToken();
    SetButtonOn(on);
    if (!alive.expired())
        m_onValueChange(this);
}

void TBAToggleButton::SetValue(bool value)
{
    TBAQuorbusItem* item = Item();
    if (!item)
        return;
    if (m_binding.NeedsIOLock()) {
        // A box takes the mouse: the button must not stay captured behind it.
        SetMouseCapture(false);
        ShowIOLockRequired();
        return;
    }
    if (m_binding.Loading() || m_monitorOnly)
        return;
    try {
        item->SetValue(vcl::Variant(value));
    } catch (const TBAItemException&) {
        // The write was rejected, so the item's current value is shown again, which undoes the
        // flip made by the click.
        ValueChanged(item);
    }
}

void TBAToggleButton::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y)
{
    if (button != vcl::TMouseButton::mbLeft || m_monitorOnly)
        return;
    const auto alive = LifeToken();
    TBToggleButton::MouseDown(button, shift, x, y);
    if (!alive.expired())
        SetValue(ButtonOn());
}

void TBAToggleButton::MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y)
{
    if (m_monitorOnly) {
        SetMouseCapture(false);
        return;
    }
    if (button == vcl::TMouseButton::mbLeft)
        TBToggleButton::MouseUp(button, shift, x, y);
}

void TBAToggleButton::Loaded()
{
    m_binding.Loaded();
    m_registration.Register(this, TBoundNotify(this, &TBAToggleButton::ContainerChanged));
    // Must follow m_binding.Loaded(): while the binding is loading, SetIsMonitorOnly stores the
    // flag but leaves the enabled state alone.
    SetIsMonitorOnly(m_monitorOnly);
}

} // namespace client
