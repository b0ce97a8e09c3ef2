#pragma once

#include "platform/afx/msgboxlayout.h"

#include <cstdint>
#include <memory>

namespace afx {

// The service that puts message boxes on screen. The message-box logic sees only this interface;
// the application plugs in the Qt presenter (platform/afxui), tests a scripted one.
// Everything here runs on the user-interface thread.

// The window that owns modal boxes (main frame, view, dialog).
class MsgBoxOwner {
public:
    virtual ~MsgBoxOwner() = default;
    // Help asked for in a modal box this window owns: the topic `contextId`, or general help for 0.
    virtual void OnBoxHelp(std::uint32_t contextId) = 0;
};

struct ModalMsgBox {
    MsgBoxLayout layout;
    std::uint32_t style = 0;      // as shown: with MB_SETFOREGROUND, and MB_HELP when Help is offered
    MsgBoxOwner* owner = nullptr; // null: an unowned box, never with Help
};

// What a modeless box reports. The presenter may be destroying the window when it calls; it must
// touch nothing of the window afterwards.
class MsgBoxEvents {
public:
    // A button with an answer id was pressed, or Escape typed (IDCANCEL whatever the buttons are).
    virtual void OnBoxAnswer(int button) = 0;
    // The Help button or F1.
    virtual void OnBoxHelp() = 0;

protected:
    ~MsgBoxEvents() = default;
};

// A modeless box on screen; destroying it takes the box off screen.
class MsgBoxWindow {
public:
    virtual ~MsgBoxWindow() = default;
};

class MsgBoxPresenter {
public:
    virtual ~MsgBoxPresenter() = default;

    // Shows the box and waits for its answer in a nested loop that keeps dispatching window
    // messages, timers and other boxes' answers. Returns the button; 0 when no box could be shown.
    virtual int RunModal(const ModalMsgBox& box) = 0;

    // Puts a modeless box on screen and returns at once; null when its window cannot be created.
    // `events` outlives the returned window. A presenter outlives the windows it made.
    virtual std::unique_ptr<MsgBoxWindow> OpenModeless(const MsgBoxLayout& layout, MsgBoxEvents& events) = 0;

    // The sound that goes with a box of this style.
    virtual void Beep(std::uint32_t style) = 0;

    // The application's help for a modeless box: the topic `contextId`, or the contents for 0.
    virtual void ShowHelp(std::uint32_t contextId) = 0;

    // Rectangle of the desktop window; boxes are centred on it.
    virtual MsgBoxRect DesktopRect() const = 0;

    // The presenter boxes use. Until one is plugged in, a headless one that shows nothing: modal
    // boxes give 0 and modeless ones cannot be created.
    static MsgBoxPresenter& Current();
    // Plugs `presenter` in (not owned); null goes back to the headless one. Returns the previous one
    // (null when it was the headless one).
    static MsgBoxPresenter* SetCurrent(MsgBoxPresenter* presenter);
};

} // namespace afx
