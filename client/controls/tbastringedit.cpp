/*
 * Keeps a line edit and a string item in step. ValueChanged puts the server's text in; Enter, Tab
 * and leaving the field send the current text through Write, which shows the server's text again
 * when the item raises an error. Event handlers run on the way may free the edit, so a life token
 * is checked before going on.
 */
#include "client/controls/tbastringedit.h"

#include <exception>

namespace client {

using namespace vcl;

TBAStringEdit::TBAStringEdit(TComponent* owner)
    : TEdit(owner), m_binding(this, TItemEvent(this, &TBAStringEdit::ValueChanged),
                              TBABinding::TCleared(this, &TBAStringEdit::Cleared))
{
}

// Releasing a subscribed item runs Cleared, so it is done while the edit is still whole.
TBAStringEdit::~TBAStringEdit() { m_binding.SetItemName(""); }

void TBAStringEdit::Notification(TComponent* component, TOperation operation)
{
    m_binding.Notification(component, operation);
    TEdit::Notification(component, operation);
}

void TBAStringEdit::Cleared() { Clear(); }

void TBAStringEdit::SetVisible(bool visible)
{
    TEdit::SetVisible(visible);
    if (Item())
        m_binding.SetSubscribed(visible);
}

void TBAStringEdit::SetEnabled(bool enabled)
{
    TEdit::SetEnabled(enabled);
    if (Item())
        m_binding.SetSubscribed(enabled);
}

void TBAStringEdit::ContainerChanged(TObject*, std::uint8_t flags)
{
    if (Item())
        m_binding.SetSubscribed((flags & bfVisible) && (flags & bfEnabled));
}

void TBAStringEdit::SetIsMonitorOnly(bool monitorOnly)
{
    m_monitorOnly = monitorOnly;
    // m_monitorLook is the look applied now, kept apart from the flag wanted. A true stored while
    // loading still differs from it when Loaded passes the flag in again; a repeated true returns
    // here and so cannot save the grey as the normal colour.
    if (m_binding.Loading() || monitorOnly == m_monitorLook)
        return;
    m_monitorLook = monitorOnly;
    if (monitorOnly) {
        m_normalColor = Font().Color();
        Font().SetColor(clGrayText);
        SetReadOnly(true);
    } else {
        Font().SetColor(m_normalColor);
        SetReadOnly(false);
    }
}

void TBAStringEdit::ShowItemText()
{
    if (!Item())
        return;
    std::string text;
    try {
        text = Item()->Value().AsString();
    } catch (const std::exception&) {
        // Runs from the DDE callback: nothing may be raised into it.
        return;
    }
    SetText(text);
}

void TBAStringEdit::ValueChanged(TObject*)
{
    const auto alive = LifeToken();
    ShowItemText();
    if (!alive.expired())
        m_onValueChange(this);
}

void TBAStringEdit::Write()
{
    TBAQuorbusItem* item = Item();
    if (m_monitorOnly || !item)
        return;
    try {
        item->SetValue(Variant(Text()));
    } catch (const TBAItemException&) {
        ShowItemText();
    }
}

void TBAStringEdit::KeyDown(Word& key, TShiftState shift)
{
    // Tab never reaches the key press of a line edit: it is taken here, as the key press would.
    if (key == VK_TAB && !m_monitorOnly) {
        key = 0;
        Write();
        return;
    }
    TEdit::KeyDown(key, shift);
}

void TBAStringEdit::KeyPress(char& key)
{
    if (m_monitorOnly)
        return;
    const auto alive = LifeToken();
    TEdit::KeyPress(key);
    if (alive.expired())
        return;
    // Tested after the base class has run, so a key it changed is judged by its new value. The key
    // is zeroed before Write to swallow it.
    if (key == '\r' || key == '\t') {
        key = 0;
        Write();
    } else if (key == 27) {
        ShowItemText();
    }
}

void TBAStringEdit::DoExit()
{
    const auto alive = LifeToken();
    TEdit::DoExit();
    if (!alive.expired() && Item())
        Write();
}

void TBAStringEdit::Loaded()
{
    m_binding.Loaded();
    m_registration.Register(this, TBoundNotify(this, &TBAStringEdit::ContainerChanged));
    SetIsMonitorOnly(m_monitorOnly);
}

} // namespace client
