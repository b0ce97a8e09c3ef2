#pragma once

// The Inspector grid's string grid: seven columns, rows of 24 pixels, whole rows selected in
// ranges, thumb tracking, a vertical scroll bar. It keeps the sheet it shows (not owned), the
// owner's delete and change callbacks, and what its last drag started with. Delete runs the
// delete callback; after every key the change callback runs. User-interface thread only.

#include "client/app/core/vtvariablelist.h"
#include "platform/vcl/ui/stringgrid.h"

namespace client {

class TVTStringGrid : public vcl::TStringGrid {
public:
    explicit TVTStringGrid(vcl::TComponent* owner);

    TVTVariableList* List() const { return m_list; }
    void SetList(TVTVariableList* list) { m_list = list; }

    vcl::TNotifyEvent OnDeleteRows;
    vcl::TNotifyEvent OnEditStateChange;

    // The rows a drag from this grid started with, and whether they move.
    int DragFirst = 0;
    int DragLast = 0;
    bool DragMove = false;

protected:
    void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;

private:
    TVTVariableList* m_list = nullptr;
};

} // namespace client
