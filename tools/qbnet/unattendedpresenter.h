#pragma once

// Message boxes of a run nobody watches. Every box is written to standard error and kept as the
// run's failure (the first one's text); a modal box is answered with Cancel when it has one, else
// with its default button, so the workflow that asked gives up instead of waiting. Modeless boxes
// are only recorded. Plugs itself in while it lives; user-interface thread only.

#include "platform/afx/msgboxpresenter.h"

#include <memory>
#include <string>

namespace qbnet {

class UnattendedPresenter : public afx::MsgBoxPresenter {
public:
    UnattendedPresenter();
    ~UnattendedPresenter() override;
    UnattendedPresenter(const UnattendedPresenter&) = delete;
    UnattendedPresenter& operator=(const UnattendedPresenter&) = delete;

    bool AnyShown() const { return m_shown > 0; }
    const std::string& FirstText() const { return m_first; }

    int RunModal(const afx::ModalMsgBox& box) override;
    std::unique_ptr<afx::MsgBoxWindow> OpenModeless(const afx::MsgBoxLayout& layout,
                                                    afx::MsgBoxEvents& events) override;
    void Beep(std::uint32_t) override {}
    void ShowHelp(std::uint32_t) override {}
    afx::MsgBoxRect DesktopRect() const override { return {0, 0, 1280, 1024}; }

private:
    void Record(const afx::MsgBoxLayout& layout);

    afx::MsgBoxPresenter* m_previous;
    int m_shown = 0;
    std::string m_first;
};

} // namespace qbnet
