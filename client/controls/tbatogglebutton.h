#pragma once

// The toggle button bound to a boolean control variable: it shows the value the server advises
// and a left click flips it and writes the new state ("-1" on, "0" off). A configure variable
// outside I/O lock is refused with a box (the mouse released first) and nothing is sent; the
// button stays flipped until the server's next value. Monitor-only: drawn disabled, clicks
// ignored. Subscribed only while visible, enabled (and, inside a bound container, while that one
// is) and bound to an item; unsubscribing leaves what is shown. A server text that is no Boolean
// leaves the button. The control object is watched, not owned. User-interface thread only.

#include "client/controls/tbabinding.h"
#include "client/controls/tbaboundcontainer.h"
#include "client/controls/tbtogglebutton.h"

#include <string>

namespace client {

class TBAToggleButton : public TBToggleButton {
public:
    explicit TBAToggleButton(vcl::TComponent* owner);
    ~TBAToggleButton() override;

    TBAQuorbusControl* Device() const { return m_binding.Device(); }
    void SetDevice(TBAQuorbusControl* device) { m_binding.SetDevice(device); }
    const std::string& ItemName() const { return m_binding.ItemName(); }
    void SetItemName(const std::string& name) { m_binding.SetItemName(name); }
    TBAQuorbusItem* Item() const { return m_binding.Item(); }
    bool Subscribed() const { return m_binding.Subscribed(); }

    bool Value() const { return ButtonOn(); }
    // The write rule.
    void SetValue(bool value);
    bool IsMonitorOnly() const { return m_monitorOnly; }
    void SetIsMonitorOnly(bool monitorOnly);
    const vcl::TNotifyEvent& OnValueChange() const { return m_onValueChange; }
    void SetOnValueChange(const vcl::TNotifyEvent& e) { m_onValueChange = e; }

    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    virtual void ContainerChanged(vcl::TObject* sender, std::uint8_t flags);
    // The item's notification.
    void ValueChanged(vcl::TObject* sender);

    void BeginLoading() { m_binding.BeginLoading(); }
    void Loaded();

protected:
    void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
    void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    void Cleared() {}

    TBABinding m_binding;
    TBoundRegistration m_registration;
    bool m_monitorOnly = false;
    vcl::TNotifyEvent m_onValueChange;
};

} // namespace client
