#pragma once

// The in-process drag manager. A control that takes part in drags derives from TDragClient too;
// BeginDrag(false) arms a drag that starts once the mouse moves a few pixels with the button held
// (released before that, nothing happens), BeginDrag(true) starts at once. At the start the
// source's OnStartDrag may hand a drag object (e.g. the program's variable clipboard); targets then
// see that object as the source, else the source control. While dragging, the control under the
// pointer is asked OnDragOver(source, x, y, accept) (client co-ordinates); releasing the button
// over an accepting target runs its OnDragDrop, and Escape cancels. The drag object's EndDrag runs
// once at every end; the manager never frees it. No Qt drag and no system clipboard are involved.
// User-interface thread only; handlers may not free the source during a drag.

#include "platform/vcl/dragobject.h"
#include "platform/vcl/method.h"
#include "platform/vcl/ui/controls.h"

#include <QPoint>

namespace vcl {

using TStartDragEvent = Method<void(TObject*, TDragObject*&)>;
using TDragOverEvent = Method<void(TObject*, TObject*, int, int, bool&)>;
using TDragDropEvent = Method<void(TObject*, TObject*, int, int)>;
using TEndDragEvent = Method<void(TObject*, TObject*, int, int)>;

class TDragClient {
public:
    // self: the control this is part of; its widget (or drop widget) is looked up under the pointer.
    explicit TDragClient(TControl* self);
    virtual ~TDragClient();
    TDragClient(const TDragClient&) = delete;
    TDragClient& operator=(const TDragClient&) = delete;

    void BeginDrag(bool immediate);
    // True from the start of a drag from this control until it ends.
    bool Dragging() const;
    void EndDrag(bool drop);

    TControl* DragControl() const { return m_self; }

    const TStartDragEvent& OnStartDrag() const { return m_onStartDrag; }
    void SetOnStartDrag(const TStartDragEvent& e) { m_onStartDrag = e; }
    const TDragOverEvent& OnDragOver() const { return m_onDragOver; }
    void SetOnDragOver(const TDragOverEvent& e) { m_onDragOver = e; }
    const TDragDropEvent& OnDragDrop() const { return m_onDragDrop; }
    void SetOnDragDrop(const TDragDropEvent& e) { m_onDragDrop = e; }
    const TEndDragEvent& OnEndDrag() const { return m_onEndDrag; }
    void SetOnEndDrag(const TEndDragEvent& e) { m_onEndDrag = e; }

    // Handlers of the drag; the defaults run the events. DragOver accepts only when OnDragOver is
    // set and leaves accept true.
    virtual void DoStartDrag(TDragObject*& dragObject);
    virtual bool DragOver(TObject* source, int x, int y);
    virtual void DragDrop(TObject* source, int x, int y);
    virtual void DoEndDrag(TObject* target, int x, int y);

    // Client co-ordinates of a global point.
    virtual QPoint ClientFromGlobal(const QPoint& global) const;

private:
    TControl* m_self;
    TStartDragEvent m_onStartDrag;
    TDragOverEvent m_onDragOver;
    TDragDropEvent m_onDragDrop;
    TEndDragEvent m_onEndDrag;
};

class TDragManager {
public:
    enum class State { Idle, Armed, Dragging };

    State GetState() const { return m_state; }
    TDragClient* Source() const { return m_source; }
    // What targets see as the source: the drag object, or the source control.
    TObject* SourceObject() const;
    TDragObject* DragObject() const { return m_dragObject; }
    // The client under the pointer at the last move; null when none.
    TDragClient* Target() const { return m_target; }
    bool TargetAccepts() const { return m_accepted; }

    void Begin(TDragClient* source, bool immediate);
    // Pointer moved to a global point with the button held / released there / Escape.
    void MoveTo(const QPoint& global);
    void Drop(const QPoint& global);
    void Cancel();

    // The drag client whose widget holds the global point (walking up from the widget there).
    TDragClient* ClientAt(const QPoint& global) const;

    void Register(TDragClient* client);
    void Unregister(TDragClient* client);

private:
    void Start(const QPoint& global);
    void Finish(TDragClient* target, const QPoint& global, bool accepted);
    void Reset();

    State m_state = State::Idle;
    TDragClient* m_source = nullptr;
    TDragObject* m_dragObject = nullptr;
    TDragClient* m_target = nullptr;
    bool m_accepted = false;
    QPoint m_origin;
    QObject* m_filter = nullptr;
};

TDragManager& DragManager();

} // namespace vcl
