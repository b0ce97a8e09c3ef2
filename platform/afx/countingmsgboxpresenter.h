#pragma once

// A presenter that counts each modal box it shows as a modal loop (modalloop.h) and hands every
// call to the presenter it wraps. Plugged in over the real presenter, it makes work that arrives
// while a box waits for its answer (a frame close, a dropped file, a shell open) wait until the
// box has returned to its caller. Plugs itself in while it lives; user-interface thread only.

#include "platform/afx/msgboxpresenter.h"

namespace afx {

class CountingMsgBoxPresenter : public MsgBoxPresenter {
public:
    explicit CountingMsgBoxPresenter(MsgBoxPresenter& inner);
    ~CountingMsgBoxPresenter() override;
    CountingMsgBoxPresenter(const CountingMsgBoxPresenter&) = delete;
    CountingMsgBoxPresenter& operator=(const CountingMsgBoxPresenter&) = delete;

    int RunModal(const ModalMsgBox& box) override;
    std::unique_ptr<MsgBoxWindow> OpenModeless(const MsgBoxLayout& layout, MsgBoxEvents& events) override
    {
        return m_inner.OpenModeless(layout, events);
    }
    void Beep(std::uint32_t style) override { m_inner.Beep(style); }
    void ShowHelp(std::uint32_t contextId) override { m_inner.ShowHelp(contextId); }
    MsgBoxRect DesktopRect() const override { return m_inner.DesktopRect(); }

private:
    MsgBoxPresenter& m_inner;
    MsgBoxPresenter* m_previous;
};

} // namespace afx
