#pragma once

#include "platform/afx/msgboxpresenter.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// A presenter for tests: records every box, answers modal boxes from a script and lets the test
// press the buttons of the modeless boxes on "screen". Plugs itself in while it lives (nest them
// last in, first out). Boxes may outlive it.
//
// Press* call into the box's owner synchronously, as a real button would; they refuse (false)
// buttons the box does not have, so a test cannot answer a box in a way a user could not.
class ScriptedMsgBoxPresenter : public afx::MsgBoxPresenter {
public:
    struct Shown {
        bool modal = false;
        afx::MsgBoxLayout layout;
        std::uint32_t style = 0; // modal boxes only: the style as shown
        bool owned = false;      // modal boxes only
    };

    ScriptedMsgBoxPresenter();
    ~ScriptedMsgBoxPresenter() override;

    // Answers for the coming modal boxes, in order. With none left a modal box is answered with
    // its default button.
    void QueueModalAnswer(int button) { m_modalAnswers.push_back(button); }
    // When set, answers modal boxes in place of the queue; it runs "inside" the modal loop, so it
    // may press modeless boxes or show further boxes first.
    std::function<int(const afx::ModalMsgBox&)> onModal;

    // The next modeless window cannot be created.
    void FailNextOpen() { m_failNextOpen = true; }

    // Every box shown, modal and modeless, oldest first.
    const std::vector<Shown>& History() const { return m_history; }
    // Modeless boxes on screen, oldest first.
    std::size_t OpenCount() const { return m_open.size(); }
    const afx::MsgBoxLayout& Open(std::size_t index = 0) const;

    bool Press(int button, std::size_t index = 0);
    bool PressEscape(std::size_t index = 0);
    bool PressHelp(std::size_t index = 0); // the Help button
    bool PressF1(std::size_t index = 0);

    int Beeps() const { return m_beeps; }
    const std::vector<std::uint32_t>& BeepStyles() const { return m_beepStyles; }
    // Contexts the application's help was asked for (0 = contents).
    const std::vector<std::uint32_t>& HelpRequests() const { return m_help; }

    int RunModal(const afx::ModalMsgBox& box) override;
    std::unique_ptr<afx::MsgBoxWindow> OpenModeless(const afx::MsgBoxLayout& layout,
                                                    afx::MsgBoxEvents& events) override;
    void Beep(std::uint32_t style) override;
    void ShowHelp(std::uint32_t contextId) override { m_help.push_back(contextId); }
    afx::MsgBoxRect DesktopRect() const override { return {0, 0, 1280, 1024}; }

private:
    class Window;
    struct OpenBox {
        Window* window;
        afx::MsgBoxLayout layout;
        afx::MsgBoxEvents* events;
    };
    void Close(Window* window);

    afx::MsgBoxPresenter* m_previous;
    std::shared_ptr<ScriptedMsgBoxPresenter*> m_self;
    std::deque<int> m_modalAnswers;
    bool m_failNextOpen = false;
    std::vector<Shown> m_history;
    std::vector<OpenBox> m_open;
    int m_beeps = 0;
    std::vector<std::uint32_t> m_beepStyles;
    std::vector<std::uint32_t> m_help;
};
