/*
 * Runs the overridable hook, then clears target, position and cancel flag, which Finished can
 * still read.
 */
#include "platform/vcl/dragobject.h"

namespace vcl {

void TDragObject::EndDrag(TObject* target, int x, int y, bool accepted)
{
    Finished(target, x, y, accepted);
    m_dragTarget = nullptr;
    m_dragX = 0;
    m_dragY = 0;
    m_cancelling = false;
}

void TDragObject::Finished(TObject*, int, int, bool) {}

} // namespace vcl
