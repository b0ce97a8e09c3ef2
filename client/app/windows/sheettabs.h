#pragma once

// The Inspector's row of sheet tabs: a left press starts dragging the tab once the mouse moves,
// and the row takes drops of rows, tabs and the variable clipboard for its Inspector.
// User-interface thread only.

#include "platform/vcl/ui/dragmanager.h"
#include "platform/vcl/ui/tabcontrol.h"

namespace client {

class TInspectorForm;

class TSheetTabs : public vcl::TTabControl, public vcl::TDragClient {
public:
    explicit TSheetTabs(TInspectorForm* form);

    bool DragOver(vcl::TObject* source, int x, int y) override;
    void DragDrop(vcl::TObject* source, int x, int y) override;

protected:
    void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;

private:
    TInspectorForm* m_form;
};

} // namespace client
