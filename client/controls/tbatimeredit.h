#pragma once

// The timer editor bound to a control variable of the timer type: three fields (hours, minutes,
// seconds) on a multi-field edit. The up and down arrows step the focused field's unit and write
// the whole timer text at once; typed fields are written on the accept button (minutes above 58
// become 59, seconds of 59 or more 59); a field that is not a whole number of the unit's range
// (seconds: a number) gives "Value is out of range." and nothing is written. The arrows look
// inactive from a write until the server's next value. The fields change only when a server text
// of the form h:m:s (at most 19 characters) arrives; any other text leaves them. Configure
// variables are written whatever the control's run mode. Visible and Enabled act on the inner
// edit and the subscription; unsubscribing leaves what is shown. The control object is watched,
// not owned. User-interface thread only.

#include "client/controls/tbabinding.h"
#include "client/controls/tbaboundcontainer.h"
#include "client/controls/tbmultifieldspinedit.h"
#include "client/controls/tbtimer.h"
#include "platform/vcl/ui/controls.h"

#include <string>

namespace client {

class TBATimerEdit : public vcl::TWinControl {
public:
    explicit TBATimerEdit(vcl::TComponent* owner);
    ~TBATimerEdit() override;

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

    // Shows or hides the inner edit only (the editor itself stays shown).
    void SetVisible(bool visible) override;
    bool VisibleFlag() const { return m_visibleFlag; }
    // Enables or disables the inner edit only.
    void SetEnabled(bool enabled) override;
    bool EnabledFlag() const { return m_enabledFlag; }
    virtual void ContainerChanged(vcl::TObject* sender, std::uint8_t flags);
    // The item's notification.
    void ValueChanged(vcl::TObject* sender);

    TBMultiFieldSpinEdit* Edit() const { return m_edit; }
    const TBTimer& Timer() const { return m_timer; }

    void BeginLoading() { m_binding.BeginLoading(); }
    void Loaded();

protected:
    void Resize() override;
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    bool KeyFilter(char key);
    void Step(vcl::TObject* sender, int direction);
    void Accept(vcl::TObject* sender);
    // The item's text into the timer and the fields, when it is a timer text.
    void DisplayStep();
    void Write();
    void Cleared() {}

    TBABinding m_binding;
    TBoundRegistration m_registration;
    TBTimer m_timer;
    TBMultiFieldSpinEdit* m_edit;
    bool m_monitorOnly = false;
    bool m_visibleFlag = true;
    bool m_enabledFlag = true;
    vcl::TNotifyEvent m_onValueChange;
};

} // namespace client
