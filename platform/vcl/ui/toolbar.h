#pragma once

// A tool bar: a strip that lines up the controls added to it from left to right in the order
// added, with a gap and an etched line for each divider. Buttons take the bar's button size; the
// bar's height follows it when AutoSize is on. User-interface thread only.

#include "platform/vcl/ui/controls.h"

#include <vector>

namespace vcl {

class TToolBar : public TWinControl {
public:
    explicit TToolBar(TComponent* owner);

    int ButtonWidth() const { return m_buttonWidth; }
    int ButtonHeight() const { return m_buttonHeight; }
    void SetButtonWidth(int width);
    void SetButtonHeight(int height);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

    // Parents `control` to the bar as its next button.
    void AddButton(TControl* control);
    // The next button starts after a divider.
    void AddDivider();
    // The controls in bar order (dividers left out).
    const std::vector<TControl*>& Buttons() const { return m_buttons; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    struct Slot {
        TControl* control = nullptr; // null: a divider
    };
    void Arrange();

    std::vector<Slot> m_slots;
    std::vector<TControl*> m_buttons;
    int m_buttonWidth = 23;
    int m_buttonHeight = 22;
    bool m_autoSize = true;
};

} // namespace vcl
