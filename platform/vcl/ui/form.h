#pragma once

// A top-level window. Hidden at creation; Show and Hide show and hide the window, Enabled
// enables or disables all its input. The caption is the window title. User-interface thread only.

#include "platform/vcl/ui/controls.h"

namespace vcl {

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);

    // The focused control of the window, when it is one of this form's controls.
    TWinControl* ActiveControl() const;

protected:
    bool IsWindowLevel() const override { return true; }
    void TextChanged() override;
};

} // namespace vcl
