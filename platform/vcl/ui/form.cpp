/*
 * Runs top-level windows: showing, closing, modal loops and activation. Close requests from the
 * window frame, from WM_CLOSE on the platform window and from the program meet in Close, which
 * asks CloseQuery first. For a modal form Close only sets m_modalResult; the loop in ShowModal
 * watches that field and does the hiding. ShowModal and Close hold a weak LifeToken to notice a
 * form destroyed while they run handlers or messages.
 */
#include "platform/vcl/ui/form.h"

#include "platform/vcl/application.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/screen.h"
#include "platform/win/window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace vcl {

// The window frame's close button asks the form, which may refuse.
class FormCloseFilter final : public QObject {
public:
    FormCloseFilter(TForm* form, QObject* parent) : QObject(parent), m_form(form) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter is a child of the widget and may still get events after ~TForm, which sets
        // m_form to null.
        if (!m_form || watched != parent())
            return false;
        if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) {
            m_form->Activation(event->type() == QEvent::WindowActivate);
            return false;
        }
        if (event->type() != QEvent::Close)
            return false;
        // The event is ignored and swallowed, so Qt does not close the window itself; Close alone
        // decides what happens to it.
        event->ignore();
        // Exceptions must not travel through Qt's event dispatch, so they end here.
        try {
            m_form->Close();
        } catch (...) {
            Application().HandleException(std::current_exception());
        }
        return true;
    }
    TForm* m_form;
};

TForm::TForm(TComponent* owner) : TWinControl(owner)
{
    SetVisible(false);
    SetBounds(100, 100, 400, 300);
    m_closeFilter = new FormCloseFilter(this, Widget());
    Widget()->installEventFilter(m_closeFilter);
}

TForm::~TForm()
{
    if (m_closeFilter)
        static_cast<FormCloseFilter*>(m_closeFilter)->m_form = nullptr;
    // Messages still queued for the form go with its window.
    if (m_handle)
        win::DestroyWindow(m_handle);
}

void TForm::TextChanged()
{
    if (Widget())
        Widget()->setWindowTitle(QString::fromStdString(Caption()));
}

TWinControl* TForm::ActiveControl() const
{
    const QWidget* focus = QApplication::focusWidget();
    if (!focus)
        return nullptr;
    // Depth-first search that skips controls without a window of their own. Only an exact match
    // with a control's Widget() counts, so focus in some other widget gives null.
    std::function<TWinControl*(const TWinControl*)> find = [&](const TWinControl* c) -> TWinControl* {
        for (int i = 0; i < c->ControlCount(); ++i) {
            auto* w = dynamic_cast<TWinControl*>(c->Controls(i));
            if (!w)
                continue;
            if (w->Widget() == focus)
                return w;
            if (TWinControl* inner = find(w))
                return inner;
        }
        return nullptr;
    };
    return find(this);
}

void TForm::SetBorderStyle(TFormBorderStyle style)
{
    m_borderStyle = style;
    ApplyBorderStyle();
}

void TForm::ApplyBorderStyle()
{
    QWidget* w = Widget();
    if (!w)
        return;
    if (m_borderStyle == TFormBorderStyle::bsDialog) {
        w->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // A fixed size sets both the minimum and the maximum, which is why the other branch has to
        // reset both.
        w->setFixedSize(w->size());
    } else {
        w->setWindowFlags(Qt::Window);
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    // The fixed size changes first; otherwise a resize of the widget would be held to the old one.
    if (m_borderStyle == TFormBorderStyle::bsDialog && Widget())
        Widget()->setFixedSize(std::max(width, 0), std::max(height, 0));
    TWinControl::SetBounds(left, top, width, height);
}

void TForm::CentreOnScreen()
{
    // A 400 by 300 form on a 1920 by 1080 screen lands at 760, 390.
    SetBounds((Screen().Width() - Width()) / 2, (Screen().Height() - Height()) / 2, Width(), Height());
}

void TForm::SetVisible(bool visible)
{
    // Only the step from hidden to shown centres the form; showing a visible one again leaves it
    // where the user put it.
    if (visible && !Visible() && m_position == TPosition::poScreenCenter)
        CentreOnScreen();
    TWinControl::SetVisible(visible);
}

int TForm::ShowModal()
{
    // A nested call returns before m_modalResult is reset, so the outer loop's result is not
    // disturbed.
    if (m_modal || !Widget())
        return mrCancel;
    const std::weak_ptr<int> alive = LifeToken();
    m_modal = true;
    // Cleared before Show, so that a result set by a handler during showing survives and ends the
    // loop.
    m_modalResult = mrNone;
    // Qt applies a change of modality only when the window is next shown, so this comes before
    // Show, and the reset below comes after Hide.
    Widget()->setWindowModality(Qt::ApplicationModal);
    Show();
    Widget()->activateWindow();
    TApplication& app = Application();
    // The life token is tested first because m_modalResult may be read only while the form exists.
    while (!alive.expired() && m_modalResult == mrNone && !app.Terminated()) {
        app.HandleMessage();
        // A form that posts to itself keeps the loop's steps busy; the user's input still gets in.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    if (alive.expired())
        return mrCancel;
    // No result here means that the application was terminated.
    const int result = m_modalResult == mrNone ? mrCancel : m_modalResult;
    m_modal = false;
    Hide();
    Widget()->setWindowModality(Qt::NonModal);
    return result;
}

bool TForm::CloseQuery()
{
    // A handler that leaves the flag alone allows the close.
    bool canClose = true;
    m_onCloseQuery(this, canClose);
    return canClose;
}

void TForm::Close()
{
    if (!CloseQuery())
        return;
    if (m_modal) {
        // A result that is already set wins over mrCancel. The form stays visible until
        // ShowModal's loop sees the result.
        if (m_modalResult == mrNone)
            m_modalResult = mrCancel;
        return;
    }
    TCloseAction action = TCloseAction::caHide;
    const std::weak_ptr<int> alive = LifeToken();
    m_onClose(this, action);
    // The OnClose handler may have destroyed the form, and what follows uses its members.
    if (alive.expired())
        return;
    if (action == TCloseAction::caHide)
        Hide();
    else if (action == TCloseAction::caMinimize)
        SetWindowState(TWindowState::wsMinimized);
}

void TForm::Activation(bool active)
{
    // Repeated events of one kind are dropped. The new state is stored before the handler runs, so
    // Active() is already right inside it.
    if (active == m_active)
        return;
    m_active = active;
    try {
        (active ? m_onActivate : m_onDeactivate)(this);
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

TWindowState TForm::WindowState() const
{
    const Qt::WindowStates s = Widget() ? Widget()->windowState() : Qt::WindowNoState;
    // A minimized window can carry the maximized flag too, so minimized is tested first.
    if (s & Qt::WindowMinimized)
        return TWindowState::wsMinimized;
    if (s & Qt::WindowMaximized)
        return TWindowState::wsMaximized;
    return TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState state)
{
    if (!Widget())
        return;
    // Only these two flags are replaced; the others, such as full screen, are kept.
    Qt::WindowStates s = Widget()->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == TWindowState::wsMinimized)
        s |= Qt::WindowMinimized;
    else if (state == TWindowState::wsMaximized)
        s |= Qt::WindowMaximized;
    Widget()->setWindowState(s);
}

void TForm::BringToFrontAndActivate()
{
    if (!Widget())
        return;
    Show();
    Widget()->raise();
    Widget()->activateWindow();
}

win::HWND TForm::Handle()
{
    if (m_handle)
        return m_handle;
    const std::weak_ptr<int> alive = LifeToken();
    m_handle = win::CreateWindow("TForm", Caption(), 0, 0, 0, 0, 0, win::HWND_DESKTOP,
                                 [this, alive](win::HWND h, win::UINT m, win::WPARAM wp,
                                               win::LPARAM lp) -> win::LRESULT {
                                     // Messages that arrive during CreateWindow find m_handle
                                     // still 0 and get the default answer. The token comes first
                                     // because m_handle is a member of the form.
                                     if (alive.expired() || h != m_handle)
                                         return win::DefWindowProc(h, m, wp, lp);
                                     TMessage message{m, wp, lp, 0};
                                     try {
                                         WndProc(message);
                                     } catch (...) {
                                         Application().HandleException(std::current_exception());
                                     }
                                     return message.Result;
                                 });
    return m_handle;
}

void TForm::WndProc(TMessage& message)
{
    if (message.Msg == win::WM_CLOSE) {
        // Close may destroy the form, so the method returns at once without touching members;
        // Result keeps its initial 0.
        Close();
        return;
    }
    message.Result = win::DefWindowProc(m_handle, message.Msg, message.WParam, message.LParam);
}

} // namespace vcl
