/*
 * Runs one drag at a time within the process, fed by event filters on the application object
 * rather than by Qt's own drag support. Clients enter a widget-to-client registry as they are
 * constructed, and a drag looks there for the one under the pointer. Begin arms or starts a drag
 * and installs a filter; that filter turns moves, releases and Escape into MoveTo, Drop and
 * Cancel, which advance the shared state from Idle through Armed to Dragging. Ending a drag goes
 * through Reset, which returns the state to Idle and removes the filter.
 */
#include "platform/vcl/ui/dragmanager.h"

#include "platform/vcl/application.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <exception>
#include <map>

namespace vcl {

namespace {

// The pointer travel that turns an armed drag into a drag.
constexpr int kDragThreshold = 5;

// Keyed by widget, so a second client registered for the same widget replaces the first.
std::map<QWidget*, TDragClient*>& Clients()
{
    static std::map<QWidget*, TDragClient*> clients;
    return clients;
}

// Watches the whole application while a drag is armed or running.
class DragFilter final : public QObject {
public:
    explicit DragFilter(TDragManager& manager) : m_manager(manager) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt hands one input event to the window and then to each widget it propagates to.
        if (!watched->isWidgetType())
            return false;
        // Drag handlers run beneath this call, and an exception must not unwind through Qt's event
        // delivery. If Drop threw it, the state is already Idle and Cancel only resets.
        try {
            return Handle(event);
        } catch (...) {
            m_manager.Cancel();
            Application().HandleException(std::current_exception());
            return true;
        }
    }

private:
    bool Handle(QEvent* event)
    {
        // Read up front, because Cancel and Drop set the state back to Idle while the result must
        // still say whether the event belonged to a running drag.
        const bool dragging = m_manager.GetState() == TDragManager::State::Dragging;
        switch (event->type()) {
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (!(me->buttons() & Qt::LeftButton)) {
                // The button came up where no release reached us: the drag is over.
                m_manager.Cancel();
                return dragging;
            }
            // The state is read again afterwards because this move may start the drag: the move
            // that crosses the threshold is swallowed, shorter ones still reach the widget.
            m_manager.MoveTo(me->globalPosition().toPoint());
            return m_manager.GetState() == TDragManager::State::Dragging;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton)
                return dragging;
            // Too little travel for a drag: the widget still gets its release, so an ordinary
            // click works on a control that arms drags.
            if (!dragging) {
                m_manager.Cancel();
                return false;
            }
            m_manager.Drop(me->globalPosition().toPoint());
            return true;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: return dragging;
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape ||
                m_manager.GetState() == TDragManager::State::Idle)
                return dragging;
            m_manager.Cancel();
            return true;
        case QEvent::ShortcutOverride: return dragging;
        default: return false;
        }
    }

    TDragManager& m_manager;
};

// Compares addresses without dereferencing the client, so it can be asked about one that has
// already been freed.
bool IsRegistered(const TDragClient* client)
{
    for (const auto& entry : Clients()) {
        if (entry.second == client)
            return true;
    }
    return false;
}

// Remembers where the last press was, so an armed drag measures its travel from there.
class PressWatch final : public QObject {
public:
    // Only observes and lets the event continue. Qt reports the second press of a double click as
    // MouseButtonDblClick, so both types are recorded.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched->isWidgetType() &&
            (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick))
            m_lastPress = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        return false;
    }
    QPoint m_lastPress;
};

PressWatch* g_pressWatch = nullptr;

// Without an application object this does nothing, and the next client constructed tries again.
// The application owns the watch; the destroyed handler clears the pointer so LastPress falls back
// to the cursor position.
void WatchPresses()
{
    if (g_pressWatch || !QCoreApplication::instance())
        return;
    g_pressWatch = new PressWatch;
    g_pressWatch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(g_pressWatch);
    QObject::connect(g_pressWatch, &QObject::destroyed, [] { g_pressWatch = nullptr; });
}

QPoint LastPress() { return g_pressWatch ? g_pressWatch->m_lastPress : QCursor::pos(); }

} // namespace

// Registering reads the control's widget, so the control part must be constructed before this one.
TDragClient::TDragClient(TControl* self) : m_self(self)
{
    DragManager().Register(this);
    WatchPresses();
}

TDragClient::~TDragClient()
{
    // Unregistered first, so the ending drag calls nothing on this half-destroyed control.
    DragManager().Unregister(this);
    // With the client unregistered, Finish skips its DoEndDrag, but a drag object still gets
    // EndDrag.
    if (DragManager().Source() == this || DragManager().Target() == this)
        DragManager().Cancel();
}

void TDragClient::BeginDrag(bool immediate) { DragManager().Begin(this, immediate); }

bool TDragClient::Dragging() const
{
    return DragManager().Source() == this && DragManager().GetState() == TDragManager::State::Dragging;
}

void TDragClient::EndDrag(bool drop)
{
    if (DragManager().Source() != this)
        return;
    // Drop asks again at the current cursor position, so the client that receives it can differ
    // from the target tested here. A merely armed drag has no target and is cancelled.
    if (drop && DragManager().Target())
        DragManager().Drop(QCursor::pos());
    else
        DragManager().Cancel();
}

void TDragClient::DoStartDrag(TDragObject*& dragObject) { m_onStartDrag(m_self, dragObject); }

bool TDragClient::DragOver(TObject* source, int x, int y)
{
    if (!m_onDragOver)
        return false;
    bool accept = true;
    m_onDragOver(m_self, source, x, y, accept);
    return accept;
}

void TDragClient::DragDrop(TObject* source, int x, int y) { m_onDragDrop(m_self, source, x, y); }

void TDragClient::DoEndDrag(TObject* target, int x, int y) { m_onEndDrag(m_self, target, x, y); }

QPoint TDragClient::ClientFromGlobal(const QPoint& global) const
{
    return m_self->Widget() ? m_self->Widget()->mapFromGlobal(global) : global;
}

// ---------------------------------------------------------------------------------------------

TObject* TDragManager::SourceObject() const
{
    if (m_dragObject)
        return m_dragObject;
    return m_source ? m_source->DragControl() : nullptr;
}

void TDragManager::Begin(TDragClient* source, bool immediate)
{
    if (!source || m_state != State::Idle)
        return;
    m_source = source;
    m_state = State::Armed;
    // Measured from the press, not from where the pointer is now, so travel made before BeginDrag
    // was called counts too.
    m_origin = LastPress();
    if (!m_filter && QCoreApplication::instance()) {
        m_filter = new DragFilter(*this);
        QCoreApplication::instance()->installEventFilter(m_filter);
    }
    if (immediate)
        Start(m_origin);
}

void TDragManager::Start(const QPoint& global)
{
    // Set before the handler so Dragging() is true inside it, and before MoveTo, which would
    // otherwise find the state Armed and call Start again.
    m_state = State::Dragging;
    TDragObject* object = nullptr;
    m_source->DoStartDrag(object);
    m_dragObject = object;
    if (QGuiApplication::instance())
        QGuiApplication::setOverrideCursor(QCursor(Qt::ForbiddenCursor));
    MoveTo(global);
}

void TDragManager::MoveTo(const QPoint& global)
{
    // Travel is the horizontal plus the vertical distance: 3 and 1 pixels give 4 and stay armed, 3
    // and 2 give 5 and start the drag.
    if (m_state == State::Armed) {
        // The first move after arming may come from the press itself, before QCursor knows it.
        if ((global - m_origin).manhattanLength() < kDragThreshold)
            return;
        Start(global);
        return;
    }
    if (m_state != State::Dragging)
        return;
    m_target = ClientAt(global);
    // Cleared before asking, so no target, or an exception from DragOver, counts as a refusal.
    m_accepted = false;
    if (m_target) {
        const QPoint p = m_target->ClientFromGlobal(global);
        m_accepted = m_target->DragOver(SourceObject(), p.x(), p.y());
    }
    if (m_dragObject) {
        // The object learns of the target even when it refuses, and gets the global point, whereas
        // DragOver gets client co-ordinates.
        m_dragObject->SetDragTarget(m_target ? m_target->DragControl() : nullptr);
        m_dragObject->SetDragPos(global.x(), global.y());
    }
    if (QGuiApplication::instance())
        QGuiApplication::changeOverrideCursor(QCursor(m_accepted ? Qt::DragMoveCursor : Qt::ForbiddenCursor));
}

void TDragManager::Drop(const QPoint& global)
{
    if (m_state != State::Dragging) {
        Reset();
        return;
    }
    // Acceptance is decided at the release point, not at the last move. On a refusal Finish gets a
    // null target, so no DragDrop runs.
    MoveTo(global);
    Finish(m_accepted ? m_target : nullptr, global, m_accepted);
}

void TDragManager::Cancel()
{
    // An armed drag has told no handler anything, so it ends silently.
    if (m_state != State::Dragging) {
        Reset();
        return;
    }
    if (m_dragObject)
        m_dragObject->SetCancelling(true);
    Finish(nullptr, QCursor::pos(), false);
}

void TDragManager::Finish(TDragClient* target, const QPoint& global, bool accepted)
{
    // The drag is over before any handler runs, so a handler may start the next one or open a box.
    TDragClient* source = m_source;
    TDragObject* object = m_dragObject;
    // Taken before Reset clears the two members it is derived from.
    TObject* sourceObject = SourceObject();
    Reset();
    // Without a target the end handlers receive the point 0, 0.
    QPoint client = target ? target->ClientFromGlobal(global) : QPoint();
    std::exception_ptr failure;
    // A failure is held back so the source and the drag object still hear of the end, then
    // rethrown to the caller.
    if (target && accepted) {
        try {
            target->DragDrop(sourceObject, client.x(), client.y());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    TObject* targetControl = target ? target->DragControl() : nullptr;
    // The drop may have freed the source.
    if (source && IsRegistered(source))
        source->DoEndDrag(targetControl, client.x(), client.y());
    if (object)
        object->EndDrag(targetControl, client.x(), client.y(), accepted);
    if (failure)
        std::rethrow_exception(failure);
}

void TDragManager::Reset()
{
    // Saved before the state is overwritten; an armed drag has set no override cursor to restore.
    const bool cursor = m_state == State::Dragging;
    m_state = State::Idle;
    m_source = nullptr;
    m_dragObject = nullptr;
    m_target = nullptr;
    m_accepted = false;
    if (m_filter) {
        // Reset can run inside this filter's own eventFilter, so deletion waits for the event
        // loop. Removing it stops further events at once, and clearing the pointer lets a
        // handler's Begin install a new one.
        m_filter->deleteLater();
        QCoreApplication::instance()->removeEventFilter(m_filter);
        m_filter = nullptr;
    }
    if (cursor && QGuiApplication::instance())
        QGuiApplication::restoreOverrideCursor();
}

TDragClient* TDragManager::ClientAt(const QPoint& global) const
{
    // The nearest registered ancestor decides: a plain label in a registered panel yields the
    // panel. A disabled client yields null rather than passing the search on to its parents, and
    // the walk stops at the window, so a dialog never targets the window behind it.
    for (QWidget* w = QApplication::widgetAt(global); w; w = w->parentWidget()) {
        auto it = Clients().find(w);
        if (it != Clients().end())
            return it->second->DragControl()->Enabled() ? it->second : nullptr;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

void TDragManager::Register(TDragClient* client)
{
    if (client->DragControl()->Widget())
        Clients()[client->DragControl()->Widget()] = client;
}

void TDragManager::Unregister(TDragClient* client)
{
    // Searched by client instead of by widget, so nothing is asked of the control being destroyed.
    for (auto it = Clients().begin(); it != Clients().end(); ++it) {
        if (it->second == client) {
            Clients().erase(it);
            return;
        }
    }
}

TDragManager& DragManager()
{
    static TDragManager manager;
    return manager;
}

} // namespace vcl
