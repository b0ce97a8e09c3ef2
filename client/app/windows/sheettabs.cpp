/*
 * Starts drags from the tabs of an inspector and hands the drag-over and drop decisions to its
 * form.
 */
#include "client/app/windows/sheettabs.h"

#include "client/app/windows/inspectorform.h"

namespace client {

TSheetTabs::TSheetTabs(TInspectorForm* form) : vcl::TTabControl(form), vcl::TDragClient(this), m_form(form) {}

void TSheetTabs::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y)
{
    vcl::TTabControl::MouseDown(button, shift, x, y);
    if (button == vcl::TMouseButton::mbLeft && IndexOfTabAt(x, y) >= 0) {
        // False delays the drag until the mouse has moved a little, so a plain click still just
        // selects the tab.
        BeginDrag(false);
    }
}

bool TSheetTabs::DragOver(vcl::TObject* source, int, int) { return m_form->TabDragOver(source); }

void TSheetTabs::DragDrop(vcl::TObject* source, int x, int y) { m_form->TabDragDrop(source, x, y); }

} // namespace client
