#pragma once

// An integer edit with up and down arrows (QSpinBox), kept within MinValue..MaxValue. With the
// editor disabled the value changes only by the arrows (buttons or keys), never by typing.
// OnChange runs on every change of the value, the program's included. User-interface thread only.

#include "platform/vcl/ui/controls.h"

class QSpinBox;

namespace vcl {

class TSpinEdit : public TWinControl {
public:
    explicit TSpinEdit(TComponent* owner);

    int MinValue() const;
    int MaxValue() const;
    void SetMinValue(int value);
    void SetMaxValue(int value);
    int Value() const;
    void SetValue(int value);
    bool EditorEnabled() const { return m_editorEnabled; }
    void SetEditorEnabled(bool enabled);

    QSpinBox* SpinBox() const;

private:
    bool m_editorEnabled = true;
};

} // namespace vcl
