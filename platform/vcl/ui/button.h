#pragma once

// A push button (QPushButton). A click - the left mouse button released over it, Space or Return
// while it has the focus, or Return anywhere in its window when it is the Default button - sets
// its ModalResult (when not mrNone) on the form it sits on, then runs OnClick. The Default
// button's Return is run from Qt's queue, after the key's handling, so OnClick may free the form.
// User-interface thread only.

#include "platform/vcl/ui/controls.h"

class QShortcut;

namespace vcl {

class TForm;

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);

    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }
    bool Default() const { return m_default; }
    void SetDefault(bool isDefault);

    void Click() override;

protected:
    void TextChanged() override;
    void KeyDown(Word& key, TShiftState shift) override;

private:
    int m_modalResult = 0;
    bool m_default = false;
    QShortcut* m_returnKey = nullptr; // the widget's child
    QShortcut* m_enterKey = nullptr;
};

// The form a control sits on (itself for a form), or null.
TForm* GetParentForm(TControl* control);

} // namespace vcl
