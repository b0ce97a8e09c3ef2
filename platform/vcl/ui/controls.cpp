/*
 * Ties Qt widgets to control objects. Each control has a widget, and an EventRouter filtering that
 * widget's events hands them to DispatchEvent, which calls the overridable methods that run the
 * handlers. Painting goes another way, from PaintHost's paint event to Paint on a canvas with a
 * borrowed painter. A handler may free its own control, so the dispatch code tests a life token
 * before touching the control again, and the destructor puts off deleting the widget while
 * g_dispatching is above zero.
 */
#include "platform/vcl/ui/controls.h"

#include "platform/vcl/application.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace vcl {

namespace {

// Counts open ProgramFocusScope objects; a count rather than a flag, because scopes nest.
int g_programFocus = 0;
// Depth of event handling over all controls, as a handler can cause further events.
int g_dispatching = 0;

// A child of the widget it filters, so it goes when the widget goes.
class EventRouter final : public QObject {
public:
    EventRouter(TControl* control, QObject* parent) : QObject(parent), m_control(control) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The destructor of the control clears m_control, after which late events pass by
        // untouched.
        if (!m_control || watched != parent())
            return false;
        ++g_dispatching;
        bool stop = false;
        try {
            stop = m_control->DispatchEvent(event);
        } catch (...) {
            // Exceptions must not travel through Qt's event code, so they end here and the event
            // counts as handled.
            stop = true;
            Application().HandleException(std::current_exception());
        }
        // The router is still there even if the control was freed meanwhile, since its widget is
        // then deleted later.
        --g_dispatching;
        return stop;
    }
    // Not owned; null once the control is gone.
    TControl* m_control;
};

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons = Qt::NoButton)
{
    TShiftState s = 0;
    if (modifiers & Qt::ShiftModifier)
        s |= ssShift;
    if (modifiers & Qt::AltModifier)
        s |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        s |= ssCtrl;
    if (buttons & Qt::LeftButton)
        s |= ssLeft;
    if (buttons & Qt::RightButton)
        s |= ssRight;
    if (buttons & Qt::MiddleButton)
        s |= ssMiddle;
    return s;
}

// Returns false and leaves out unset for buttons other than these three.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out)
{
    switch (b) {
    case Qt::LeftButton: out = TMouseButton::mbLeft; return true;
    case Qt::RightButton: out = TMouseButton::mbRight; return true;
    case Qt::MiddleButton: out = TMouseButton::mbMiddle; return true;
    default: return false;
    }
}

Word VirtualKeyOf(int key)
{
    // For letters and digits Qt's key codes equal the Windows virtual keys: Key_A is 0x41 in both,
    // with or without Shift.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<Word>(key);
    // The function keys run in sequence on both sides, so Key_F5 gives VK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<Word>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    // Qt reports Shift+Tab as Backtab; here both are VK_TAB and the shift state tells them apart.
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Plus: return 0xBB;
    case Qt::Key_Equal: return 0xBB;
    case Qt::Key_Comma: return 0xBC;
    case Qt::Key_Minus: return 0xBD;
    case Qt::Key_Period: return 0xBE;
    // Zero means no virtual key, and HandleKeyEvent then skips KeyDown.
    default: return 0;
    }
}

// True for focus moved by the Tab key, the mouse or a shortcut, not by a call such as SetFocus.
bool IsUserFocusReason(Qt::FocusReason reason)
{
    return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason ||
           reason == Qt::ShortcutFocusReason;
}

} // namespace

int QtCursorShape(TCursor cursor)
{
    switch (cursor) {
    case crArrow: return Qt::ArrowCursor;
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    // No matching shape; SetCursor then lets the widget inherit its parent's cursor.
    default: return -1;
    }
}

// The widget of a painting control: its paint events run the control's Paint on its canvas.
class PaintHost final : public QWidget {
public:
    explicit PaintHost(TCanvas* canvas) : m_canvas(canvas) {}
    // Set by the control's constructor; until then a paint event draws nothing.
    std::function<void()> paint;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Lent for this one event. Detach has to run even after an exception, or the canvas would
        // keep a pointer to a painter that dies with this function.
        m_canvas->Attach(&painter);
        try {
            if (paint)
                paint();
        } catch (...) {
            // Painting only paints.
        }
        m_canvas->Detach();
    }

private:
    TCanvas* m_canvas;
};

// Held around changes that can make Qt move the focus as a side effect, such as hiding, disabling
// or reparenting a widget.
ProgramFocusScope::ProgramFocusScope() { ++g_programFocus; }

ProgramFocusScope::~ProgramFocusScope() { --g_programFocus; }

bool ProgramFocusScope::Active() { return g_programFocus > 0; }

// ---------------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, QWidget* widget) : TComponent(owner), m_widget(widget)
{
    m_router = new EventRouter(this, widget);
    widget->installEventFilter(m_router);
    // Any change made through the font object reaches the widget without a call by the user of the
    // control.
    m_font.OnChange = [this] { FontChanged(); };
    widget->setFont(m_font.ToQFont());
    // Hidden until ApplyVisible finds that it has a parent or is a window.
    widget->hide();
}

TControl::~TControl()
{
    // Removing a focused widget moves the focus, which must not count as an exit by the user.
    ProgramFocusScope scope;
    if (m_parent)
        m_parent->Remove(this);
    m_parent = nullptr;
    m_font.OnChange = nullptr;
    if (!m_widget)
        return;
    // Cut off before the widget goes, since its deletion or hiding can still send events.
    static_cast<EventRouter*>(m_router)->m_control = nullptr;
    QWidget* w = m_widget;
    // Cleared first, so methods reached during the deletion find no widget and return.
    m_widget = nullptr;
    if (g_dispatching == 0) {
        delete w;
        return;
    }
    // The widget may be the one whose event is being handled.
    w->hide();
    // Taken from its parent so that the parent's deletion cannot delete it while its event is
    // still being handled.
    w->setParent(nullptr);
    w->deleteLater();
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent == m_parent)
        return;
    ProgramFocusScope scope;
    if (m_parent)
        m_parent->Remove(this);
    m_parent = parent;
    if (m_widget) {
        // Qt moves a reparented widget to (0,0) and hides it, so the place is put back here and
        // ApplyVisible shows it again.
        const QRect g = m_widget->geometry();
        // The client widget may be an inner one, as in a scroll box.
        m_widget->setParent(parent ? parent->ClientWidget() : nullptr);
        m_widget->setGeometry(g);
    }
    if (parent)
        parent->Insert(this);
    ApplyVisible();
}

int TControl::Left() const { return m_widget ? m_widget->x() : 0; }

int TControl::Top() const { return m_widget ? m_widget->y() : 0; }

int TControl::Width() const { return m_widget ? m_widget->width() : 0; }

int TControl::Height() const { return m_widget ? m_widget->height() : 0; }

void TControl::SetBounds(int left, int top, int width, int height)
{
    if (!m_widget)
        return;
    width = std::max(width, 0);
    height = std::max(height, 0);
    const bool resized = width != m_widget->width() || height != m_widget->height();
    // A visible widget gets a resize event, which reaches Resize through DispatchEvent; calling it
    // here as well would run it twice.
    const bool sendsResize = m_widget->isVisible();
    if (IsWindowLevel()) {
        // Left and Top of a window are its frame's (x(), y()), so the place set reads back.
        m_widget->resize(width, height);
        m_widget->move(left, top);
    } else {
        m_widget->setGeometry(left, top, width, height);
    }
    // A hidden widget is told of its new size only when shown; the layout must follow now.
    if (resized && !sendsResize)
        Resize();
}

void TControl::SetVisible(bool visible)
{
    m_visible = visible;
    ApplyVisible();
}

void TControl::ApplyVisible()
{
    if (!m_widget)
        return;
    // A control without a parent stays hidden whatever m_visible says, because Qt would open its
    // widget as a window of its own.
    const bool show = m_visible && (m_parent || IsWindowLevel());
    // isHidden is the widget's own state; isVisible would also be false when only an ancestor is
    // hidden.
    if (show == !m_widget->isHidden())
        return;
    ProgramFocusScope scope;
    m_widget->setVisible(show);
}

bool TControl::Showing() const { return m_widget && m_widget->isVisible(); }

void TControl::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!m_widget)
        return;
    // Disabling a focused widget makes Qt move the focus on.
    ProgramFocusScope scope;
    m_widget->setEnabled(enabled);
    m_widget->update();
}

void TControl::BringToFront()
{
    if (m_widget)
        m_widget->raise();
}

void TControl::SendToBack()
{
    if (m_widget)
        m_widget->lower();
}

void TControl::Invalidate()
{
    if (m_widget)
        m_widget->update();
}

void TControl::Repaint()
{
    if (m_widget)
        m_widget->repaint();
}

void TControl::SetColor(TColor color)
{
    m_color = color;
    ColorChanged();
}

void TControl::SetCursor(TCursor cursor)
{
    m_cursor = cursor;
    if (!m_widget)
        return;
    const int shape = QtCursorShape(cursor);
    if (shape < 0)
        m_widget->unsetCursor();
    else
        m_widget->setCursor(QCursor(static_cast<Qt::CursorShape>(shape)));
}

void TControl::SetHint(const std::string& hint)
{
    m_hint = hint;
    // The text is kept in m_hint while hints are off, so SetShowHint can bring it back.
    if (m_widget)
        m_widget->setToolTip(m_showHint ? QString::fromStdString(hint) : QString());
}

void TControl::SetShowHint(bool show)
{
    m_showHint = show;
    SetHint(m_hint);
}

void TControl::SetCaption(const std::string& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    TextChanged();
}

void TControl::SetMouseCapture(bool capture)
{
    // Qt keeps the mouse with the widget a button went down on until it comes up; the flag
    // records that the control asked for it.
    m_capture = capture;
}

void TControl::Click() { m_onClick(this); }

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    m_onMouseDown(this, button, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) { m_onMouseUp(this, button, shift, x, y); }

void TControl::DblClick() { m_onDblClick(this); }

void TControl::Resize() { m_onResize(this); }

void TControl::TextChanged() { Invalidate(); }

void TControl::FontChanged()
{
    if (!m_widget)
        return;
    m_widget->setFont(m_font.ToQFont());
    QPalette pal = m_widget->palette();
    const QColor c = ToQColor(m_font.Color());
    // The disabled group is left out, so disabled widgets keep their grayed text.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(g, QPalette::WindowText, c);
        pal.setColor(g, QPalette::Text, c);
        pal.setColor(g, QPalette::ButtonText, c);
    }
    m_widget->setPalette(pal);
    m_widget->update();
}

void TControl::ColorChanged()
{
    if (!m_widget)
        return;
    QPalette pal = m_widget->palette();
    pal.setColor(m_widget->backgroundRole(), ToQColor(m_color));
    m_widget->setPalette(pal);
    // A plain QWidget does not paint its palette background unless told to.
    m_widget->setAutoFillBackground(true);
    m_widget->update();
}

bool TControl::HandleKeyEvent(QEvent*) { return false; }

void TControl::HandleFocusIn(QEvent*) {}

void TControl::HandleFocusOut(QEvent*) {}

bool TControl::DispatchEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        TMouseButton button;
        if (!ButtonOf(me->button(), button))
            return false;
        const QPoint p = me->position().toPoint();
        // On a release Qt no longer lists the released button, so letting go of the left one alone
        // arrives without ssLeft.
        TShiftState shift = ShiftOf(me->modifiers(), me->buttons());
        const bool inside = m_widget && m_widget->rect().contains(p);
        const std::weak_ptr<int> alive = m_life;
        if (event->type() == QEvent::MouseButtonRelease) {
            // A click needs a left press and a left release, both inside the control. It is worked
            // out and the pending flag cleared before MouseUp, whose handler may free the control.
            const bool click = m_clickPending && button == TMouseButton::mbLeft && inside;
            if (button == TMouseButton::mbLeft)
                m_clickPending = false;
            MouseUp(button, shift, p.x(), p.y());
            if (click && !alive.expired())
                Click();
            // False lets the widget handle the mouse event itself as well.
            return false;
        }
        // Qt sends a double click in place of the second press, so the handlers see MouseDown,
        // MouseUp, Click, MouseDown with ssDouble, DblClick, MouseUp and Click.
        if (event->type() == QEvent::MouseButtonDblClick)
            shift |= ssDouble;
        if (button == TMouseButton::mbLeft)
            m_clickPending = inside;
        MouseDown(button, shift, p.x(), p.y());
        if (!alive.expired() && event->type() == QEvent::MouseButtonDblClick && button == TMouseButton::mbLeft)
            DblClick();
        return false;
    }
    case QEvent::KeyPress: return HandleKeyEvent(event);
    case QEvent::FocusIn: HandleFocusIn(event); return false;
    case QEvent::FocusOut: HandleFocusOut(event); return false;
    case QEvent::Resize: Resize(); return false;
    default: return false;
    }
}

// ---------------------------------------------------------------------------------------------

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner, new PaintHost(&m_canvas))
{
    auto* host = static_cast<PaintHost*>(Widget());
    // Graphic controls never take the focus, neither by Tab nor by a click.
    host->setFocusPolicy(Qt::NoFocus);
    host->paint = [this] { Paint(); };
}

// ---------------------------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TWinControl(owner, new QWidget) {}

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget)
{
    // A widget that takes no focus by nature, such as a plain QWidget, does not become a tab stop;
    // the others accept both Tab and clicks.
    if (widget->focusPolicy() == Qt::NoFocus)
        return;
    widget->setFocusPolicy(Qt::StrongFocus);
    m_tabStop = true;
}

TWinControl::~TWinControl()
{
    // Each child's destructor calls Remove on this list, which is what ends the loop. It must
    // happen before the base destructor deletes the widget, as Qt would delete the children's
    // widgets with it.
    while (!m_controls.empty())
        delete m_controls.back();
}

TControl* TWinControl::Controls(int index) const
{
    if (index < 0 || index >= ControlCount())
        return nullptr;
    return m_controls[static_cast<std::size_t>(index)];
}

void TWinControl::Insert(TControl* control) { m_controls.push_back(control); }

void TWinControl::Remove(TControl* control)
{
    auto it = std::find(m_controls.begin(), m_controls.end(), control);
    if (it != m_controls.end())
        m_controls.erase(it);
}

void TWinControl::SetTabStop(bool tabStop)
{
    m_tabStop = tabStop;
    if (!Widget())
        return;
    if (tabStop)
        Widget()->setFocusPolicy(Qt::StrongFocus);
    else if (Widget()->focusPolicy() != Qt::NoFocus)
        Widget()->setFocusPolicy(Qt::ClickFocus);
}

void TWinControl::SetFocus()
{
    if (Widget())
        Widget()->setFocus(Qt::OtherFocusReason);
}

bool TWinControl::Focused() const { return Widget() && Widget()->hasFocus(); }

bool TWinControl::CanFocus() const
{
    return Widget() && Widget()->isEnabled() && Widget()->isVisible() && Widget()->focusPolicy() != Qt::NoFocus;
}

void TWinControl::KeyDown(Word& key, TShiftState shift) { m_onKeyDown(this, key, shift); }

void TWinControl::KeyPress(char& key) { m_onKeyPress(this, key); }

void TWinControl::DoEnter() { m_onEnter(this); }

void TWinControl::DoExit() { m_onExit(this); }

void TWinControl::Change() { m_onChange(this); }

bool TWinControl::HandleKeyEvent(QEvent* event)
{
    // The replaced key sent below passes through the event filter again and must go straight to
    // the widget.
    if (m_resending)
        return false;
    auto* ke = static_cast<QKeyEvent*>(event);
    const std::weak_ptr<int> alive = LifeToken();
    Word key = VirtualKeyOf(ke->key());
    if (key != 0) {
        KeyDown(key, ShiftOf(ke->modifiers()));
        // A handler that sets the key to 0 has used it up: neither KeyPress nor the widget sees
        // it.
        if (alive.expired() || key == 0)
            return true;
    }
    const QString text = ke->text();
    // Tab moves the focus and Delete edits; neither is a character typed.
    if (text.size() != 1 || text[0].unicode() > 0xff || text[0] == u'\t' || text[0].unicode() == 0x7f)
        return false;
    // One char holds it, as codes above 0xff were turned away.
    const char original = static_cast<char>(text[0].unicode());
    char c = original;
    KeyPress(c);
    if (alive.expired() || c == 0)
        return true;
    // Unchanged, so the original event can go on to the widget.
    if (c == original)
        return false;
    // If the handler turned 'a' into 'A', the original event is stopped and this one carries "A".
    // The cast to unsigned char keeps a code such as 0xE9 from becoming negative.
    QKeyEvent replaced(QEvent::KeyPress, ke->key(), ke->modifiers(), QString(QChar(static_cast<unsigned char>(c))));
    m_resending = true;
    QCoreApplication::sendEvent(Widget(), &replaced);
    // The widget's reaction to the key may have freed the control, and the flag with it.
    if (!alive.expired())
        m_resending = false;
    return true;
}

void TWinControl::HandleFocusIn(QEvent* event)
{
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // The focus comes back to the same control when its window is activated or a popup closes,
    // which is no new entry.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    DoEnter();
}

void TWinControl::HandleFocusOut(QEvent* event)
{
    if (ProgramFocusScope::Active() || !Widget())
        return;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Leaving through SetFocus gives OtherFocusReason and so runs no DoExit.
    if (!IsUserFocusReason(reason))
        return;
    // Qt has already switched to the new focus widget here. Only a move to another widget of the
    // same window counts as an exit.
    const QWidget* next = QApplication::focusWidget();
    if (!next || next == Widget() || next->window() != Widget()->window())
        return;
    DoExit();
}

// ---------------------------------------------------------------------------------------------

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner, new PaintHost(&m_canvas))
{
    // The focus policy is left at QWidget's default of none, so a custom control takes focus only
    // after SetTabStop(true) or a policy set on its widget.
    auto* host = static_cast<PaintHost*>(Widget());
    host->paint = [this] { Paint(); };
}

} // namespace vcl
