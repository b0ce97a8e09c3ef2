/*
 * Configures the grid for whole-row selection with drawing left to its owner, and turns key
 * presses into the delete and change callbacks.
 */
#include "client/controls/vtstringgrid.h"

namespace client {

TVTStringGrid::TVTStringGrid(vcl::TComponent* owner) : vcl::TStringGrid(owner)
{
    SetColCount(7);
    SetRowCount(0);
    SetDefaultRowHeight(24);
    SetOptions(vcl::goRangeSelect | vcl::goRowSelect | vcl::goThumbTracking);
    SetScrollBars(vcl::TScrollStyle::ssVertical);
    SetDefaultDrawing(false);
}

void TVTStringGrid::KeyDown(vcl::Word& key, vcl::TShiftState shift)
{
    const std::weak_ptr<int> alive = LifeToken();
    // Only a plain Delete removes rows; with Ctrl, Alt or Shift it goes to the base class.
    if (key == vcl::VK_DELETE && !(shift & (vcl::ssCtrl | vcl::ssAlt | vcl::ssShift))) {
        OnDeleteRows(this);
        // The callback may have freed the grid, so neither key nor members are used then.
        if (alive.expired())
            return;
        key = 0;
    } else {
        vcl::TStringGrid::KeyDown(key, shift);
        if (alive.expired())
            return;
    }
    OnEditStateChange(this);
}

} // namespace client
