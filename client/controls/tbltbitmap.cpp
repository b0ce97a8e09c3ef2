/*
 * Both public overloads end in this routine, which resizes first so that the fill covers the whole
 * new area.
 */
#include "client/controls/tbltbitmap.h"

namespace client {

void TBltBitmap::MakeLike(int width, int height)
{
    SetSize(width, height);
    Canvas().Brush().Style = vcl::TBrushStyle::bsSolid;
    Canvas().Brush().Color = vcl::clWindowFrame;
    Canvas().FillRect({0, 0, width, height});
}

} // namespace client
