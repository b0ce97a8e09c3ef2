/*
 * Draws a glyph over the normal speed button face, chosen by the kind and, for the arrows,
 * coloured by the active look. The look is purely visual: it neither disables the button nor
 * blocks its clicks.
 */
#include "client/controls/tbspeedbutton.h"

namespace client {

using namespace vcl;

TBSpeedButton::TBSpeedButton(TComponent* owner) : TSpeedButton(owner) {}

void TBSpeedButton::SetKind(int kind)
{
    m_kind = kind;
    Invalidate();
}

void TBSpeedButton::SetActiveLook(bool active)
{
    if (active != m_active) {
        m_active = active;
        Repaint();
    }
}

void TBSpeedButton::Paint()
{
    TSpeedButton::Paint();
    TCanvas& c = Canvas();
    const int w = Width();
    const int h = Height();
    const TColor ink = m_active ? clBlack : clGray;
    c.Pen().Style = TPenStyle::psSolid;
    if (m_kind == gkUp || m_kind == gkDown) {
        c.Pen().Width = 1;
        c.Pen().Color = ink;
        c.Brush().Style = TBrushStyle::bsSolid;
        c.Brush().Color = ink;
        DrawTriangle(c, m_kind, w, h);
        return;
    }
    // Any other kind gets two bars. At 20 by 24 the pen is 3 wide and the bars run from x 6 to 14
    // at y 9 and 15. The grey line goes first, one pixel lower, so the black one leaves it showing
    // as a shadow; the active look plays no part here.
    const int pen = w / 6;
    c.Pen().Width = pen;
    for (int y : {h / 2 - h / 8, h / 2 + h / 8}) {
        c.Pen().Color = clGray;
        c.MoveTo(2 * pen, y + 1);
        c.LineTo(w - 2 * pen, y + 1);
        c.Pen().Color = clBlack;
        c.MoveTo(2 * pen, y);
        c.LineTo(w - 2 * pen, y);
    }
}

} // namespace client
