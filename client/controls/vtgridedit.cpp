/*
 * Gives the edit its plain look and, once the base class has handled a key, passes Up, Down or
 * Enter to the matching callback.
 */
#include "client/controls/vtgridedit.h"

#include <QLineEdit>

namespace client {

TVTGridEdit::TVTGridEdit(vcl::TComponent* owner) : vcl::TEdit(owner)
{
    SetHeight(22);
    SetBorderStyle(true);
    SetColor(vcl::clWindow);
    Font().SetColor(vcl::clWindowText);
    // Flat: a plain frame, no sunken look.
    LineEdit()->setStyleSheet("QLineEdit { border: 1px solid palette(dark); }");
}

void TVTGridEdit::KeyDown(vcl::Word& key, vcl::TShiftState shift)
{
    // The base handler may run code that frees this edit; the token shows that without touching a
    // member.
    const std::weak_ptr<int> alive = LifeToken();
    vcl::TEdit::KeyDown(key, shift);
    // A key of 0 was already used up.
    if (alive.expired() || key == 0)
        return;
    if (key == vcl::VK_UP && OnUpKey) {
        key = 0;
        OnUpKey(this);
    } else if (key == vcl::VK_DOWN && OnDownKey) {
        key = 0;
        OnDownKey(this);
    } else if (key == vcl::VK_RETURN && OnEnterKey) {
        key = 0;
        OnEnterKey(this);
    }
}

} // namespace client
