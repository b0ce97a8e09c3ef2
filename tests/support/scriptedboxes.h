#pragma once

#include "platform/afx/msgboxpresenter.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Message boxes answered from a script (IDCANCEL once it is used up), recording each box's text;
// plugged in while it lives. `during` runs inside the box, as work arriving in its loop would.
class ScriptedBoxes : public afx::MsgBoxPresenter {
public:
    ScriptedBoxes() : m_previous(SetCurrent(this)) {}
    ~ScriptedBoxes() override { SetCurrent(m_previous); }

    void Answer(int button) { m_answers.push_back(button); }

    int RunModal(const afx::ModalMsgBox& box) override
    {
        texts.push_back(box.layout.text);
        if (during)
            during();
        if (m_answers.empty())
            return 2; // IDCANCEL
        const int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    std::unique_ptr<afx::MsgBoxWindow> OpenModeless(const afx::MsgBoxLayout& layout, afx::MsgBoxEvents&) override
    {
        texts.push_back(layout.text);
        return nullptr;
    }
    void Beep(std::uint32_t) override {}
    void ShowHelp(std::uint32_t) override {}
    afx::MsgBoxRect DesktopRect() const override { return {0, 0, 1024, 768}; }

    std::vector<std::string> texts;
    std::function<void()> during;

private:
    std::deque<int> m_answers;
    afx::MsgBoxPresenter* m_previous;
};

} // namespace testsupport
