/*
 * Writes and reads one panel's text, keeping both the index asked for and the panel it resolves
 * to. SetStatusBar moves the owner's free notification to the new bar and resolves the kept index
 * again, so index 5 gives -1 on a three-panel bar and 5 on a six-panel one.
 */
#include "client/lib/bastatuspanel.h"

namespace client {

TBAStatusPanel::~TBAStatusPanel()
{
    if (m_notified && m_owner && m_bar) {
        m_owner->RemoveFreeNotification(m_bar);
    }
}

void TBAStatusPanel::SetStatusBar(vcl::TCustomStatusBar* bar)
{
    if (m_notified && m_owner && m_bar && m_bar != bar) {
        m_owner->RemoveFreeNotification(m_bar);
        m_notified = false;
    }
    m_bar = bar;
    SetPanelIndex(m_index);
    if (m_bar && m_owner) {
        m_owner->FreeNotification(m_bar);
        m_notified = true;
    }
}

void TBAStatusPanel::SetPanelIndex(int index)
{
    if (!m_bar) {
        m_index = 0;
        m_panel = -1;
        return;
    }
    m_index = index;
    m_panel = (index >= 0 && index < m_bar->PanelCount()) ? index : -1;
}

std::string TBAStatusPanel::GetText() const
{
    return (m_bar && m_panel >= 0) ? m_bar->PanelText(m_panel) : std::string();
}

void TBAStatusPanel::SetText(const std::string& text)
{
    if (m_bar && m_panel >= 0 && m_panel < m_bar->PanelCount()) {
        m_bar->SetPanelText(m_panel, text);
    }
}

void TBAStatusPanel::StatusBarDestroyed(vcl::TComponent* component)
{
    if (component != m_bar || !m_bar) {
        return;
    }
    m_bar = nullptr;
    m_panel = -1;
    m_index = 0;
    // With the flag and pointer cleared, the destructor does not touch the freed bar.
    m_notified = false;
}

} // namespace client
