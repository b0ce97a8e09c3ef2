/*
 * Forwards the properties of a one-line text control to the QLineEdit that the constructor hands
 * to the base class. The text, limits and flags live in that widget, so the accessors test for it
 * and answer an empty value or do nothing when it is null.
 */
#include "platform/vcl/ui/edit.h"

#include <QLineEdit>

namespace vcl {

TEdit::TEdit(TComponent* owner) : TWinControl(owner, new QLineEdit)
{
    SetBounds(0, 0, 121, 21);
    QObject::connect(LineEdit(), &QLineEdit::textChanged, LineEdit(), [this] { Change(); });
}

QLineEdit* TEdit::LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

std::string TEdit::Text() const { return LineEdit() ? LineEdit()->text().toStdString() : std::string(); }

void TEdit::SetText(const std::string& text)
{
    if (LineEdit())
        LineEdit()->setText(QString::fromStdString(text));
}

void TEdit::Clear()
{
    // The scope stays open through the change handler that setText can trigger.
    ProgramFocusScope scope;
    SetText("");
}

bool TEdit::ReadOnly() const { return LineEdit() && LineEdit()->isReadOnly(); }

void TEdit::SetReadOnly(bool readOnly)
{
    if (LineEdit())
        LineEdit()->setReadOnly(readOnly);
}

bool TEdit::BorderStyle() const { return LineEdit() && LineEdit()->hasFrame(); }

void TEdit::SetBorderStyle(bool framed)
{
    if (LineEdit())
        LineEdit()->setFrame(framed);
}

int TEdit::MaxLength() const { return LineEdit() ? LineEdit()->maxLength() : 0; }

void TEdit::SetMaxLength(int length)
{
    // QLineEdit's default limit stands for no limit: SetMaxLength(0) makes MaxLength answer 32767.
    if (LineEdit())
        LineEdit()->setMaxLength(length > 0 ? length : 32767);
}

void TEdit::SelectAll()
{
    if (LineEdit())
        LineEdit()->selectAll();
}

} // namespace vcl
