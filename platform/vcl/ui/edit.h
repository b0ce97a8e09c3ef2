#pragma once

// A one-line edit box (QLineEdit). OnChange runs on every change of the text, the program's
// included. User-interface thread only.

#include "platform/vcl/ui/controls.h"

class QLineEdit;

namespace vcl {

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);

    std::string Text() const;
    void SetText(const std::string& text);
    // Empties the text; any focus this moves is not the user's.
    void Clear();
    bool ReadOnly() const;
    void SetReadOnly(bool readOnly);
    bool BorderStyle() const;
    // False: no frame.
    void SetBorderStyle(bool framed);
    int MaxLength() const;
    void SetMaxLength(int length);
    void SelectAll();
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize) { m_autoSize = autoSize; }

    QLineEdit* LineEdit() const;

private:
    bool m_autoSize = true;
};

} // namespace vcl
