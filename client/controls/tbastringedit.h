#pragma once

// A one-line edit bound to a string control variable. It shows the server's text; Enter or Tab
// writes the current text (the key is swallowed), Escape puts the server's text back, and the
// user moving the focus to another control of the window writes it too (a box opening, the window
// losing the focus or the program moving the focus writes nothing). A failed write shows the
// server's text again. Configure variables are written whatever the control's run mode.
// Monitor-only: grey, read-only, keys ignored. Subscribed only while visible, enabled (and,
// inside a bound container, while that one is) and bound to an item; unsubscribing empties the
// text. The control object is watched, not owned. User-interface thread only.

#include "client/controls/tbabinding.h"
#include "client/controls/tbaboundcontainer.h"
#include "platform/vcl/ui/edit.h"

#include <string>

namespace client {

class TBAStringEdit : public vcl::TEdit {
public:
    explicit TBAStringEdit(vcl::TComponent* owner);
    ~TBAStringEdit() override;

    TBAQuorbusControl* Device() const { return m_binding.Device(); }
    void SetDevice(TBAQuorbusControl* device) { m_binding.SetDevice(device); }
    const std::string& ItemName() const { return m_binding.ItemName(); }
    void SetItemName(const std::string& name) { m_binding.SetItemName(name); }
    TBAQuorbusItem* Item() const { return m_binding.Item(); }
    bool Subscribed() const { return m_binding.Subscribed(); }

    bool IsMonitorOnly() const { return m_monitorOnly; }
    void SetIsMonitorOnly(bool monitorOnly);
    const vcl::TNotifyEvent& OnValueChange() const { return m_onValueChange; }
    void SetOnValueChange(const vcl::TNotifyEvent& e) { m_onValueChange = e; }

    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    virtual void ContainerChanged(vcl::TObject* sender, std::uint8_t flags);
    // The item's notification.
    void ValueChanged(vcl::TObject* sender);
    // Writes the current text (not while monitor-only).
    void Write();

    void BeginLoading() { m_binding.BeginLoading(); }
    void Loaded();

protected:
    void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
    void KeyPress(char& key) override;
    void DoExit() override;
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    void ShowItemText();
    void Cleared();

    TBABinding m_binding;
    TBoundRegistration m_registration;
    bool m_monitorOnly = false;
    bool m_monitorLook = false;
    vcl::TColor m_normalColor = vcl::clWindowText;
    vcl::TNotifyEvent m_onValueChange;
};

} // namespace client
