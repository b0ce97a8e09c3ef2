/*
 * Brings the mouse, the keyboard and the default-button shortcuts together in Click, which passes
 * the modal result to the form before the handler runs. SetDefault owns the two shortcuts and
 * rebuilds them on each call.
 */
#include "platform/vcl/ui/button.h"

#include "platform/vcl/application.h"
#include "platform/vcl/ui/form.h"

#include <QApplication>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace vcl {

TForm* GetParentForm(TControl* control)
{
    while (control) {
        if (auto* form = dynamic_cast<TForm*>(control))
            return form;
        control = control->Parent();
    }
    return nullptr;
}

TButton::TButton(TComponent* owner) : TWinControl(owner, new QPushButton)
{
    auto* button = static_cast<QPushButton*>(Widget());
    // In a dialog Qt would otherwise let a focused button take over as the default one.
    button->setAutoDefault(false);
    SetBounds(0, 0, 75, 25);
}

void TButton::TextChanged()
{
    if (auto* button = static_cast<QPushButton*>(Widget()))
        button->setText(QString::fromStdString(Caption()));
}

void TButton::SetDefault(bool isDefault)
{
    m_default = isDefault;
    if (!Widget())
        return;
    static_cast<QPushButton*>(Widget())->setDefault(isDefault);
    // The old pair goes first; two shortcuts on one key would be ambiguous to Qt and neither would
    // fire.
    delete m_returnKey;
    delete m_enterKey;
    m_returnKey = m_enterKey = nullptr;
    if (!isDefault)
        return;
    const auto press = [this, alive = LifeToken()] {
        // Run after the shortcut's own handling, so the handler may free this button.
        QTimer::singleShot(0, qApp, [this, alive] {
            // Tested when the queued call runs, since the button may have been freed, disabled or
            // hidden since the key.
            if (alive.expired() || !Widget() || !Widget()->isEnabled() || !Widget()->isVisible())
                return;
            try {
                Click();
            } catch (...) {
                Application().HandleException(std::current_exception());
            }
        });
    };
    m_returnKey = new QShortcut(QKeySequence(Qt::Key_Return), Widget(), press, Qt::WindowShortcut);
    m_enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), Widget(), press, Qt::WindowShortcut);
}

void TButton::KeyDown(Word& key, TShiftState shift)
{
    TWinControl::KeyDown(key, shift);
    if (key != VK_SPACE && key != VK_RETURN)
        return;
    // Zero marks the key as used, so HandleKeyEvent stops the event and QPushButton does not act
    // on it too.
    key = 0;
    Click();
}

void TButton::Click()
{
    if (m_modalResult != 0) {
        if (TForm* form = GetParentForm(this))
            form->SetModalResult(m_modalResult);
    }
    TWinControl::Click();
}

} // namespace vcl
