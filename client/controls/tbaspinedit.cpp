/*
 * Shows a numeric item in a spin edit and writes steps and accepted entries back to it. Server
 * values come in through ValueChanged and ShowItemValue, which set the text and the spin value;
 * user changes go out through DoSetSpinValue and WriteValue. m_valueReceived links the two
 * directions: a notification sets it and a user's write uses it up. Loaded ends the setup and
 * needs the parent to be set already.
 */
#include "client/controls/tbaspinedit.h"

#include "client/controls/floattext.h"
#include "client/lib/baquorbuscontrol.h"

#include <exception>

namespace client {

namespace {

// A limit of the descriptor as a number; false when it is none.
bool LimitValue(const vcl::Variant& limit, double& value)
{
    // Text is parsed with the current decimal separator; other types go through the variant's own
    // conversion, whose exception means that there is no usable limit.
    if (limit.VarType() == vcl::TVarType::varString)
        return TryTextToFloat(limit.AsString(), DecimalSeparator(), value);
    try {
        value = limit.AsDouble();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

TBASpinEdit::TBASpinEdit(vcl::TComponent* owner)
    : TBSpinEdit(owner),
      m_binding(this, TItemEvent(this, &TBASpinEdit::ValueChanged), TBABinding::TCleared(this, &TBASpinEdit::Cleared))
{
    m_displaySuppressed = true;
    EnableButtons(false);
}

// Done while the editor is still whole, because releasing a subscribed item runs Cleared, which
// writes to the display.
TBASpinEdit::~TBASpinEdit() { m_binding.SetItemName(""); }

void TBASpinEdit::SetItemName(const std::string& name) { m_binding.SetItemName(name); }

void TBASpinEdit::Cleared() { ShowText(""); }

void TBASpinEdit::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    m_binding.Notification(component, operation);
    TBSpinEdit::Notification(component, operation);
}

bool TBASpinEdit::IsInteger() { return Item() && Item()->DataType() == vdtInteger; }

bool TBASpinEdit::IsRangeChecked() { return m_doRangeChecking && (!Device() || !Device()->IsIOLocked()); }

void TBASpinEdit::ApplyLook()
{
    if (m_monitorOnly || !Enabled()) {
        SetReadOnlyLook();
        EnableButtons(false);
    } else {
        SetWritableLook();
        EnableButtons(true);
    }
}

void TBASpinEdit::SetVisible(bool visible)
{
    TBSpinEdit::SetVisible(visible);
    if (Item())
        m_binding.SetSubscribed(visible);
}

void TBASpinEdit::SetEnabled(bool enabled)
{
    TBSpinEdit::SetEnabled(enabled);
    ApplyLook();
    if (Item())
        m_binding.SetSubscribed(enabled);
}

void TBASpinEdit::ContainerChanged(vcl::TObject*, std::uint8_t flags)
{
    // Either bit missing unsubscribes, which also empties the text through Cleared.
    if (Item())
        m_binding.SetSubscribed((flags & bfVisible) && (flags & bfEnabled));
}

void TBASpinEdit::SetIsMonitorOnly(bool monitorOnly)
{
    m_monitorOnly = monitorOnly;
    if (!m_binding.Loading())
        ApplyLook();
}

void TBASpinEdit::BeginEdit()
{
    if (m_monitorOnly)
        return;
    TBSpinEdit::BeginEdit();
}

double TBASpinEdit::GetMinValue()
{
    double v = 0;
    // 0 also stands for a missing or unreadable limit; when both limits come out as 0, WriteValue
    // does not clamp.
    return Item() && LimitValue(Item()->MinValue(), v) ? v : 0;
}

double TBASpinEdit::GetMaxValue()
{
    double v = 0;
    return Item() && LimitValue(Item()->MaxValue(), v) ? v : 0;
}

bool TBASpinEdit::ShowItemValue()
{
    if (!Item())
        return false;
    double v = 0;
    try {
        const vcl::Variant value = Item()->Value();
        if (value.VarType() == vcl::TVarType::varString) {
            if (!TryTextToFloat(value.AsString(), DecimalSeparator(), v))
                return false;
        } else {
            v = value.AsDouble();
        }
    } catch (const std::exception&) {
        // Runs from the DDE callback: nothing may be raised into it.
        return false;
    }
    ShowText(FormatValue(v));
    StoreSpinValue(v);
    return true;
}

void TBASpinEdit::ValueChanged(vcl::TObject*)
{
    // The OnValueChange handler may free the editor, so the token is checked before a member is
    // touched again.
    const auto alive = LifeToken();
    if (ShowItemValue() && !alive.expired())
        OnValueChange()(this);
    // Set even when the value was no number, so the next user change may write.
    if (!alive.expired())
        m_valueReceived = true;
}

void TBASpinEdit::DoSetSpinValue(double value)
{
    // Not in Click: a mouse click the step buttons pass on to this control's widget would write too.
    StoreSpinValue(value);
    const auto alive = LifeToken();
    Click();
    if (alive.expired())
        return;
    // After a received value the first step writes and clears the flag; a second step before the
    // next notification is only stored and clicked. Clearing comes before the write, so a
    // notification arriving during the write still counts.
    const bool write = m_valueReceived;
    m_valueReceived = false;
    if (write && !WriteValue(SpinValue()))
        m_valueReceived = true; // nothing was sent: the next change may still write
}

void TBASpinEdit::SetValue(double value) { WriteValue(value); }

bool TBASpinEdit::WriteValue(double value)
{
    TBAQuorbusItem* item = Item();
    if (!item)
        return false;
    if (m_binding.NeedsIOLock()) {
        ShowIOLockRequired();
        ShowItemValue();
        return false;
    }
    const double max = GetMaxValue();
    const double min = GetMinValue();
    if (IsInteger())
        SetDecimalPlaces(0);
    // Limits 0 and 100 turn 120 into 100; limits 0 and 0 let 120 through.
    if (max != min) {
        if (value < min)
            value = min;
        else if (value > max)
            value = max;
    }
    // Nothing is sent, yet the result is true, so DoSetSpinValue leaves the flag cleared until the
    // next notification.
    if (m_monitorOnly || !item->HasReceivedValue()) {
        ShowItemValue();
        return true;
    }
    try {
        item->SetValue(vcl::Variant(value));
    } catch (const TBAItemException&) {
        ShowItemValue();
    }
    return true;
}

bool TBASpinEdit::CanStep() { return !m_binding.NeedsIOLock(); }

void TBASpinEdit::StepRefused() { ShowIOLockRequired(); }

void TBASpinEdit::Loaded()
{
    // The item is acquired first because ContainerChanged ignores notifications without one.
    // ApplyLook then applies a monitor-only flag that was merely stored while loading.
    m_binding.Loaded();
    m_registration.Register(this, TBoundNotify(this, &TBASpinEdit::ContainerChanged));
    ApplyLook();
}

} // namespace client
