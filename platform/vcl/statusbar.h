#pragma once

// What components need of a status bar: a number of panels, each with a text. The widget (in the
// user-interface layer) implements it; components that show texts in it watch it with
// FreeNotification, so its destruction reaches them through Notification(bar, opRemove).
// User-interface thread only.

#include "platform/vcl/component.h"

#include <string>

namespace vcl {

class TCustomStatusBar : public TComponent {
public:
    using TComponent::TComponent;

    virtual int PanelCount() const = 0;
    // Indexes outside 0..PanelCount()-1: empty text, and setting does nothing.
    virtual std::string PanelText(int index) const = 0;
    virtual void SetPanelText(int index, const std::string& text) = 0;
};

} // namespace vcl
