#pragma once

// A top-level window. Hidden at creation; Show and Hide show and hide the window, Enabled
// enables or disables all its input. The caption is the window title. User-interface thread only.
//
// ShowModal shows the form over every other window and runs the application's loop until
// ModalResult is set (a button with a ModalResult, Close, or the program), then hides it and
// returns the result; it returns mrCancel at once when the application is terminated. Close asks
// OnCloseQuery first: a refusal keeps the form open (the user's close of the window frame goes
// the same way). Handle is a platform window of the form, made on first use: messages posted to
// it reach WndProc on the form's loop; it dies with the form, and so do messages still queued.

#include "platform/vcl/ui/controls.h"
#include "platform/win/types.h"

#include <memory>

namespace vcl {

enum class TFormBorderStyle { bsSizeable, bsDialog };
enum class TPosition { poDesigned, poScreenCenter };

struct TMessage {
    win::UINT Msg = 0;
    win::WPARAM WParam = 0;
    win::LPARAM LParam = 0;
    win::LRESULT Result = 0;
};

using TCloseQueryEvent = Method<void(TObject*, bool&)>;

// What a closing form does once OnClose has run: stays open, hides or is minimized.
enum class TCloseAction { caNone, caHide, caMinimize };
using TCloseEvent = Method<void(TObject*, TCloseAction&)>;
enum class TWindowState { wsNormal, wsMinimized, wsMaximized };

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // The focused control of the window, when it is one of this form's controls.
    TWinControl* ActiveControl() const;

    int ShowModal();
    bool Modal() const { return m_modal; }
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result) { m_modalResult = result; }
    // Closes when OnCloseQuery allows: a modal form ends with mrCancel (unless a result is set),
    // another one hides.
    void Close();
    const TCloseQueryEvent& OnCloseQuery() const { return m_onCloseQuery; }
    void SetOnCloseQuery(const TCloseQueryEvent& e) { m_onCloseQuery = e; }

    // bsDialog: a fixed size, no minimize or maximize box.
    TFormBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TFormBorderStyle style);
    // poScreenCenter: centred on the screen each time it is shown.
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition position) { m_position = position; }
    void SetVisible(bool visible) override;
    void SetBounds(int left, int top, int width, int height) override;

    win::HWND Handle();

    // OnClose runs after OnCloseQuery allowed a close that is not a modal form's; its action
    // (caHide unless changed) decides what follows.
    const TCloseEvent& OnClose() const { return m_onClose; }
    void SetOnClose(const TCloseEvent& e) { m_onClose = e; }
    // The window became, or stopped being, the active window of the application.
    const TNotifyEvent& OnActivate() const { return m_onActivate; }
    void SetOnActivate(const TNotifyEvent& e) { m_onActivate = e; }
    const TNotifyEvent& OnDeactivate() const { return m_onDeactivate; }
    void SetOnDeactivate(const TNotifyEvent& e) { m_onDeactivate = e; }
    bool Active() const { return m_active; }
    TWindowState WindowState() const;
    void SetWindowState(TWindowState state);
    // The window comes to the front and takes the focus.
    void BringToFrontAndActivate();

protected:
    bool IsWindowLevel() const override { return true; }
    void TextChanged() override;
    // A message of the form's platform window; the default answers as DefWindowProc, except
    // that WM_CLOSE runs Close. An exception goes to the application's handler.
    virtual void WndProc(TMessage& message);
    virtual bool CloseQuery();

private:
    friend class FormCloseFilter;
    void Activation(bool active);
    void ApplyBorderStyle();
    void CentreOnScreen();

    bool m_modal = false;
    int m_modalResult = 0;
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
    TPosition m_position = TPosition::poDesigned;
    TCloseQueryEvent m_onCloseQuery;
    TCloseEvent m_onClose;
    TNotifyEvent m_onActivate;
    TNotifyEvent m_onDeactivate;
    bool m_active = false;
    win::HWND m_handle = 0;
    QObject* m_closeFilter = nullptr; // the widget's child
};

} // namespace vcl
