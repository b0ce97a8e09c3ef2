/*
 * Takes the place of the current message-box presenter while it lives and records boxes instead of
 * drawing them. Modal boxes are answered at once, by onModal, the queue or the default button. A
 * modeless box gets a Window object that its owner keeps, plus an entry in m_open through which
 * the Press methods reach the owner's events. Destroying the Window removes the entry.
 */
#include "server/app/msg/scriptedmsgboxpresenter.h"

#include "platform/afx/msgboxstyle.h"

#include <algorithm>
#include <stdexcept>

// A box may outlive the presenter (a fixture that declares the box first); its window then has
// nobody to tell.
class ScriptedMsgBoxPresenter::Window final : public afx::MsgBoxWindow {
public:
    explicit Window(const std::shared_ptr<ScriptedMsgBoxPresenter*>& owner) : m_owner(owner) {}
    ~Window() override
    {
        // The lock fails once the presenter's destructor has reset m_self, and then there is no
        // list to update.
        if (auto owner = m_owner.lock())
            (*owner)->Close(this);
    }

private:
    std::weak_ptr<ScriptedMsgBoxPresenter*> m_owner;
};

// m_self owns only a small cell holding this pointer, not the presenter; windows watch that cell
// through weak pointers.
ScriptedMsgBoxPresenter::ScriptedMsgBoxPresenter()
    : m_previous(afx::MsgBoxPresenter::SetCurrent(this)), m_self(std::make_shared<ScriptedMsgBoxPresenter*>(this))
{
}

ScriptedMsgBoxPresenter::~ScriptedMsgBoxPresenter()
{
    m_self.reset();
    // If another presenter has been made current since, it is left in place.
    if (&afx::MsgBoxPresenter::Current() == this)
        afx::MsgBoxPresenter::SetCurrent(m_previous);
}

const afx::MsgBoxLayout& ScriptedMsgBoxPresenter::Open(std::size_t index) const
{
    if (index >= m_open.size())
        throw std::out_of_range("no such message box on screen");
    return m_open[index].layout;
}

bool ScriptedMsgBoxPresenter::Press(int button, std::size_t index)
{
    if (index >= m_open.size() || button == IDHELP || !m_open[index].layout.HasButton(button))
        return false;
    // The handler may close this box and open another, so m_open is not read afterwards and the
    // index may then mean a different box.
    m_open[index].events->OnBoxAnswer(button);
    return true;
}

bool ScriptedMsgBoxPresenter::PressEscape(std::size_t index)
{
    if (index >= m_open.size())
        return false;
    // IDCANCEL is sent even when the layout has no Cancel button.
    m_open[index].events->OnBoxAnswer(IDCANCEL);
    return true;
}

bool ScriptedMsgBoxPresenter::PressHelp(std::size_t index)
{
    if (index >= m_open.size() || !m_open[index].layout.HasButton(IDHELP))
        return false;
    m_open[index].events->OnBoxHelp();
    return true;
}

bool ScriptedMsgBoxPresenter::PressF1(std::size_t index)
{
    if (index >= m_open.size())
        return false;
    m_open[index].events->OnBoxHelp();
    return true;
}

int ScriptedMsgBoxPresenter::RunModal(const afx::ModalMsgBox& box)
{
    // Recorded before the answer is chosen, so onModal already finds the box in History.
    m_history.push_back({true, box.layout, box.style, box.owner != nullptr});
    if (onModal)
        return onModal(box);
    if (!m_modalAnswers.empty()) {
        const int button = m_modalAnswers.front();
        m_modalAnswers.pop_front();
        return button;
    }
    const afx::MsgBoxButton* def = box.layout.DefaultButton();
    return def ? def->id : IDOK;
}

std::unique_ptr<afx::MsgBoxWindow> ScriptedMsgBoxPresenter::OpenModeless(const afx::MsgBoxLayout& layout,
                                                                         afx::MsgBoxEvents& events)
{
    // The failure applies to one open only and leaves no history entry.
    if (m_failNextOpen) {
        m_failNextOpen = false;
        return nullptr;
    }
    m_history.push_back({false, layout, 0, false});
    auto window = std::make_unique<Window>(m_self);
    m_open.push_back({window.get(), layout, &events});
    return window;
}

void ScriptedMsgBoxPresenter::Beep(std::uint32_t style)
{
    ++m_beeps;
    m_beepStyles.push_back(style);
}

void ScriptedMsgBoxPresenter::Close(Window* window)
{
    // Matched by window pointer, since indexes shift as older boxes close.
    std::erase_if(m_open, [window](const OpenBox& b) { return b.window == window; });
}
