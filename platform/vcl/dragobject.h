#pragma once

// The base of drag objects: what a drag carries from its source to its target. Window-free: the
// drag manager that moves it and asks targets comes with the windows and calls these. A drag object
// is owned by whoever started the drag (or is a long-lived object of the program); the manager
// never frees it. User-interface thread only.

#include "platform/vcl/object.h"

#include <string>

namespace vcl {

class TDragObject : public TObject {
public:
    // The object the pointer is over while dragging (null: none), and where (screen co-ordinates).
    TObject* DragTarget() const { return m_dragTarget; }
    int DragX() const { return m_dragX; }
    int DragY() const { return m_dragY; }
    void SetDragTarget(TObject* target) { m_dragTarget = target; }
    void SetDragPos(int x, int y)
    {
        m_dragX = x;
        m_dragY = y;
    }

    // True while the drag is being cancelled (Escape), so targets drop nothing.
    bool Cancelling() const { return m_cancelling; }
    void SetCancelling(bool cancelling) { m_cancelling = cancelling; }

    // A name that identifies what is dragged; empty by default.
    virtual std::string GetName() const { return {}; }

    // Called once when the drag ends, on the target (null: none) at (x, y); accepted tells whether
    // the target took it. The drag position and target are cleared after this returns.
    void EndDrag(TObject* target, int x, int y, bool accepted);

protected:
    virtual void Finished(TObject* target, int x, int y, bool accepted);

private:
    TObject* m_dragTarget = nullptr;
    int m_dragX = 0;
    int m_dragY = 0;
    bool m_cancelling = false;
};

} // namespace vcl
