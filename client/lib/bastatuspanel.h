#pragma once

// One panel of a status bar, for a component's status texts. The owning component is registered
// for the bar's destruction notice and forwards it (StatusBarDestroyed), after which the panel
// addresses nothing. An index outside the bar's panels addresses none: texts then go nowhere.
// User-interface thread only.

#include "platform/vcl/component.h"
#include "platform/vcl/statusbar.h"

#include <string>

namespace client {

class TBAStatusPanel : public vcl::TPersistent {
public:
    explicit TBAStatusPanel(vcl::TComponent* owner = nullptr) : m_owner(owner) {}
    ~TBAStatusPanel() override;

    vcl::TCustomStatusBar* StatusBar() const { return m_bar; }
    void SetStatusBar(vcl::TCustomStatusBar* bar);
    int PanelIndex() const { return m_index; }
    void SetPanelIndex(int index);
    // The addressed panel, -1 for none.
    int Panel() const { return m_panel; }

    std::string GetText() const;
    void SetText(const std::string& text);

    // The owner's Notification calls this when the bar is being freed.
    void StatusBarDestroyed(vcl::TComponent* component);

private:
    vcl::TComponent* m_owner;
    vcl::TCustomStatusBar* m_bar = nullptr;
    int m_index = 0;
    int m_panel = -1;
    bool m_notified = false;
};

} // namespace client
