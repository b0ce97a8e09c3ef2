#include "platform/vcl/ui/form.h"

#include <QApplication>
#include <QWidget>

#include <functional>

namespace vcl {

TForm::TForm(TComponent* owner) : TWinControl(owner)
{
    SetVisible(false);
    SetBounds(100, 100, 400, 300);
}

void TForm::TextChanged()
{
    if (Widget())
        Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

TWinControl* TForm::ActiveControl() const
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    std::function<TWinControl*(const TWinControl*)> find = [&](const TWinControl* c) -> TWinControl* {
        for (int i = 0; i < c->ControlCount(); ++i) {
            auto* w = dynamic_cast<TWinControl*>(c->Controls(i));
            if (!w)
                continue;
            if (w->Widget() == focus)
                return w;
            if (TWinControl* inner = find(w))
                return inner;
        }
        return nullptr;
    };
    return find(this);
}

} // namespace vcl
