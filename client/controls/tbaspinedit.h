#pragma once

// The spin edit bound to one control variable (an integer or a real). The text only ever shows
// the value the server advises; a step or an accepted typed value is written back once per value
// received (two quick steps send one write), clamped to the variable's limits (equal limits: none).
// A configure variable outside I/O lock is refused with a box before anything is sent; for a held
// step button that is decided before the repeat starts, with the button released first. It is
// subscribed only while visible, enabled (and, inside a bound container, while that one is) and
// bound to an item; unsubscribing clears the text. A server text that is no number leaves the
// display. Owns its children; the control object is watched, not owned. User-interface thread
// only.

#include "client/controls/tbabinding.h"
#include "client/controls/tbaboundcontainer.h"
#include "client/controls/tbspinedit.h"

#include <string>

namespace client {

class TBASpinEdit : public TBSpinEdit {
public:
    explicit TBASpinEdit(vcl::TComponent* owner);
    ~TBASpinEdit() override;

    TBAQuorbusControl* Device() const { return m_binding.Device(); }
    void SetDevice(TBAQuorbusControl* device) { m_binding.SetDevice(device); }
    const std::string& ItemName() const { return m_binding.ItemName(); }
    virtual void SetItemName(const std::string& name);
    TBAQuorbusItem* Item() const { return m_binding.Item(); }
    bool Subscribed() const { return m_binding.Subscribed(); }

    // The spin value; writing runs the write rule.
    double Value() { return SpinValue(); }
    void SetValue(double value);
    bool IsMonitorOnly() const { return m_monitorOnly; }
    void SetIsMonitorOnly(bool monitorOnly);
    bool DoRangeChecking() const { return m_doRangeChecking; }
    void SetDoRangeChecking(bool check) { m_doRangeChecking = check; }
    const vcl::TNotifyEvent& OnValueChange() const { return m_onValueChange; }
    void SetOnValueChange(const vcl::TNotifyEvent& e) { m_onValueChange = e; }

    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    // A bound container's notification.
    virtual void ContainerChanged(vcl::TObject* sender, std::uint8_t flags);
    virtual double GetMinValue();
    virtual double GetMaxValue();
    // The item's notification.
    virtual void ValueChanged(vcl::TObject* sender);

    bool IsInteger() override;
    bool IsRangeChecked() override;
    void BeginEdit() override;
    // Stores the value, runs Click, then writes it once per value received.
    void DoSetSpinValue(double value) override;

    void BeginLoading() { m_binding.BeginLoading(); }
    // As a form resource leaves it: acquires the item, registers with the parent container,
    // applies IsMonitorOnly.
    void Loaded();

protected:
    bool CanStep() override;
    void StepRefused() override;
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    void ApplyLook();
    // The write rule; false when the I/O-lock rule refused it before anything was sent.
    bool WriteValue(double value);
    // The item's value into the text and the spin value; false when it is no number.
    bool ShowItemValue();
    void Cleared();

    TBABinding m_binding;
    TBoundRegistration m_registration;
    bool m_monitorOnly = false;
    bool m_doRangeChecking = true;
    bool m_valueReceived = false;
    vcl::TNotifyEvent m_onValueChange;
};

} // namespace client
