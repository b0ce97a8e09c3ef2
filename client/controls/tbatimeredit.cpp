/*
 * Edits a time item in three fields for hours, minutes and seconds. Steps and accepted entries
 * change m_timer first, and Write then sends its text. The fields are refilled by DisplayStep,
 * from the item's value, so after a successful write they follow the server's notification. The
 * active look is switched off when a change is sent and comes back with that notification, or at
 * once when nothing could be written.
 */
#include "client/controls/tbatimeredit.h"

#include "client/controls/floattext.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/messagebeep.h"

#include <exception>

namespace client {

using namespace vcl;

TBATimerEdit::TBATimerEdit(TComponent* owner)
    : TWinControl(owner), m_binding(this, TItemEvent(this, &TBATimerEdit::ValueChanged),
                                    TBABinding::TCleared(this, &TBATimerEdit::Cleared)),
      m_edit(new TBMultiFieldSpinEdit(this, 3))
{
    m_edit->SetParent(this);
    m_edit->SetSeparator(':');
    m_edit->SetOnStep(Method<void(TObject*, int)>(this, &TBATimerEdit::Step));
    m_edit->SetOnAccept(TNotifyEvent(this, &TBATimerEdit::Accept));
    m_edit->SetOnKeyFilter(Method<bool(char)>(this, &TBATimerEdit::KeyFilter));
    // Comes after the inner edit is created, since Resize lays that edit out over the whole
    // control.
    SetBounds(0, 0, 100, 24);
}

TBATimerEdit::~TBATimerEdit() { m_binding.SetItemName(""); }

void TBATimerEdit::Notification(TComponent* component, TOperation operation)
{
    m_binding.Notification(component, operation);
    TWinControl::Notification(component, operation);
}

void TBATimerEdit::Resize()
{
    m_edit->SetBounds(0, 0, Width(), Height());
    TWinControl::Resize();
}

void TBATimerEdit::SetVisible(bool visible)
{
    // The state goes to the flag and the inner edit; the base class setter is not called.
    m_visibleFlag = visible;
    m_edit->SetVisible(visible);
    if (Item())
        m_binding.SetSubscribed(visible);
}

void TBATimerEdit::SetEnabled(bool enabled)
{
    m_enabledFlag = enabled;
    m_edit->SetEnabled(enabled);
    if (Item())
        m_binding.SetSubscribed(enabled);
}

void TBATimerEdit::ContainerChanged(TObject*, std::uint8_t flags)
{
    if (Item())
        m_binding.SetSubscribed((flags & bfVisible) && (flags & bfEnabled));
}

void TBATimerEdit::SetIsMonitorOnly(bool monitorOnly)
{
    m_monitorOnly = monitorOnly;
    // While loading only the flag is stored; Loaded calls this again to apply it.
    if (!m_binding.Loading())
        m_edit->SetEnabled(!monitorOnly);
}

bool TBATimerEdit::KeyFilter(char key)
{
    m_edit->BeginTyping();
    // Without the unsigned cast, characters from 0x80 up could be negative and pass as control
    // characters. Backspace (8) passes, while a letter or Enter beeps and is refused.
    const unsigned char c = static_cast<unsigned char>(key);
    const bool valid = key == '+' || key == '-' || (key >= '0' && key <= '9') || key == DecimalSeparator() ||
                       (c < 0x20 && key != '\r');
    if (!valid)
        MessageBeep(0);
    return valid;
}

void TBATimerEdit::Step(TObject*, int direction)
{
    // Negative when no field has the focus, so there is no unit to step.
    const int unit = m_edit->FocusedField();
    if (unit < 0)
        return;
    m_edit->SetActiveLook(false);
    if (direction == sdUp)
        m_timer.StepUp(unit);
    else
        m_timer.StepDown(unit);
    Write();
}

void TBATimerEdit::Accept(TObject*)
{
    m_edit->SetActiveLook(false);
    const char sep = DecimalSeparator();
    if (!m_timer.SetFromFields(m_edit->Field(tuHours)->Text(), m_edit->Field(tuMinutes)->Text(),
                               m_edit->Field(tuSeconds)->Text(), sep)) {
        MessageDlg("Value is out of range.", TMsgDlgType::mtError, mbOK);
        m_edit->SetActiveLook(true);
        // Reloads m_timer and the fields from the item, replacing the rejected entry.
        DisplayStep();
        return;
    }
    Write();
}

void TBATimerEdit::Write()
{
    TBAQuorbusItem* item = Item();
    // Nothing is sent: with an item, DisplayStep overwrites the step in m_timer with the item's
    // time; without one it returns at once.
    if (m_monitorOnly || !item) {
        m_edit->SetActiveLook(true);
        DisplayStep();
        return;
    }
    try {
        item->SetValue(Variant(m_timer.Text(DecimalSeparator())));
    } catch (const TBAItemException&) {
        m_edit->SetActiveLook(true);
        DisplayStep();
    }
}

void TBATimerEdit::DisplayStep()
{
    if (!Item())
        return;
    std::string text;
    try {
        text = Item()->Value().AsString();
    } catch (const std::exception&) {
        // Runs from the DDE callback: nothing may be raised into it.
        return;
    }
    const char sep = DecimalSeparator();
    // A text that is no time leaves the fields as they are.
    if (!m_timer.SetFromText(text, sep))
        return;
    for (int unit = tuHours; unit <= tuSeconds; ++unit)
        m_edit->Field(unit)->SetText(m_timer.FieldText(unit, sep));
}

void TBATimerEdit::ValueChanged(TObject*)
{
    const auto alive = LifeToken();
    // A monitor-only inner edit is disabled, so it is enabled just while the fields are filled.
    if (m_monitorOnly)
        m_edit->SetEnabled(true);
    DisplayStep();
    if (alive.expired())
        return;
    if (m_monitorOnly)
        m_edit->SetEnabled(false);
    else
        m_edit->SetActiveLook(true);
    // The handler may free this control and the inner edit with it, hence the second check before
    // repainting.
    m_onValueChange(this);
    if (!alive.expired())
        m_edit->Repaint();
}

void TBATimerEdit::Loaded()
{
    // The item is acquired before registering, because ContainerChanged does nothing without one.
    m_binding.Loaded();
    m_registration.Register(this, TBoundNotify(this, &TBATimerEdit::ContainerChanged));
    SetIsMonitorOnly(m_monitorOnly);
}

} // namespace client
