#pragma once

#include "platform/afx/msgboxpresenter.h"

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;

namespace afx {

// The window that owns modal boxes, when it is a Qt widget: boxes it owns are parented to it.
class QtMsgBoxOwner : public MsgBoxOwner {
public:
    explicit QtMsgBoxOwner(QWidget* widget = nullptr) : m_widget(widget) {}
    QWidget* Widget() const { return m_widget; }
    void SetWidget(QWidget* widget) { m_widget = widget; }
    // Help for a box this window owns; by default the help handler of the current presenter.
    void OnBoxHelp(std::uint32_t contextId) override;

private:
    QWidget* m_widget;
};

// Message boxes as Qt widgets. Modal boxes run a nested Qt event loop, during which Qt dispatches
// window messages, timers and the answers of modeless boxes (attach the thread's window layer to
// Qt's loop, platform/win/qt, so posted window messages keep flowing). Modeless boxes return at
// once. Needs a QApplication on the calling thread (the user-interface thread); without one no box
// is shown (modal 0, modeless null).
//
// Widgets are named for tests and tools: the box "CMessageBox", its text "text", its icon "icon",
// its buttons "button<id>".
class QtMsgBoxPresenter : public MsgBoxPresenter {
public:
    // Plugs itself in as the current presenter while it lives.
    QtMsgBoxPresenter();
    ~QtMsgBoxPresenter() override;
    QtMsgBoxPresenter(const QtMsgBoxPresenter&) = delete;
    QtMsgBoxPresenter& operator=(const QtMsgBoxPresenter&) = delete;

    // Where help requests go (context 0 = contents); none by default.
    void SetHelpHandler(std::function<void(std::uint32_t)> handler) { m_help = std::move(handler); }

    int RunModal(const ModalMsgBox& box) override;
    std::unique_ptr<MsgBoxWindow> OpenModeless(const MsgBoxLayout& layout, MsgBoxEvents& events) override;
    void Beep(std::uint32_t style) override;
    void ShowHelp(std::uint32_t contextId) override;
    MsgBoxRect DesktopRect() const override;

private:
    MsgBoxPresenter* m_previous;
    std::function<void(std::uint32_t)> m_help;
};

} // namespace afx
