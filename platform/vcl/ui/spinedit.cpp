/*
 * Wraps a QSpinBox, which itself holds the value and limits, so getters and setters go straight to
 * it. Its valueChanged signal leads to Change, whether the user or the program altered the value.
 */
#include "platform/vcl/ui/spinedit.h"

#include <QLineEdit>
#include <QSpinBox>

namespace vcl {

namespace {

// Opens the spin box's own line edit, so typing can be switched off while the arrows still step.
class ArrowSpinBox : public QSpinBox {
public:
    using QSpinBox::lineEdit;
};

} // namespace

TSpinEdit::TSpinEdit(TComponent* owner) : TWinControl(owner, new ArrowSpinBox)
{
    SpinBox()->setRange(0, 100);
    SetBounds(0, 0, 121, 22);
    // Connected after setRange, so the initial setup does not run Change.
    QObject::connect(SpinBox(), &QSpinBox::valueChanged, SpinBox(), [this](int) { Change(); });
}

QSpinBox* TSpinEdit::SpinBox() const { return static_cast<QSpinBox*>(Widget()); }

int TSpinEdit::MinValue() const { return SpinBox()->minimum(); }

int TSpinEdit::MaxValue() const { return SpinBox()->maximum(); }

// Qt moves a value left outside the new limits: with value 0, SetMinValue(5) makes it 5 and runs
// Change.
void TSpinEdit::SetMinValue(int value) { SpinBox()->setMinimum(value); }

void TSpinEdit::SetMaxValue(int value) { SpinBox()->setMaximum(value); }

int TSpinEdit::Value() const { return SpinBox()->value(); }

void TSpinEdit::SetValue(int value) { SpinBox()->setValue(value); }

void TSpinEdit::SetEditorEnabled(bool enabled)
{
    m_editorEnabled = enabled;
    // lineEdit is protected in Qt's class; the cast holds because the constructor always creates
    // an ArrowSpinBox.
    static_cast<ArrowSpinBox*>(SpinBox())->lineEdit()->setReadOnly(!enabled);
}

} // namespace vcl
