/*
 * Paints a glyph over what the base speed button draws: a filled triangle, or two shaded bars for
 * a kind that is neither up nor down. The setters store the value and invalidate, leaving the
 * drawing to Paint.
 */
#include "client/controls/tbarrowbutton.h"

#include <QWidget>

namespace client {

using namespace vcl;

void DrawTriangle(TCanvas& canvas, int kind, int w, int h)
{
    // Half the base and also the height: for 30 x 20, m is 10 and top is 5, so the up triangle has
    // its tip at (15, 5) and its base from (5, 15) to (25, 15).
    const int m = (w - 10) / 2;
    const int top = (h - m) / 2;
    if (kind == gkUp)
        canvas.Polygon({{w / 2, top}, {w / 2 - m, top + m}, {w / 2 + m, top + m}});
    else
        canvas.Polygon({{w / 2, m + top}, {w / 2 - m, top}, {w / 2 + m, top}});
}

TBArrowButton::TBArrowButton(TComponent* owner) : TSpeedButton(owner) {}

void TBArrowButton::SetKind(int kind)
{
    m_kind = kind;
    Invalidate();
}

void TBArrowButton::SetEnabledColor(TColor color)
{
    m_enabledColor = color;
    Invalidate();
}

void TBArrowButton::SetDisabledColor(TColor color)
{
    m_disabledColor = color;
    Invalidate();
}

void TBArrowButton::Paint()
{
    TSpeedButton::Paint();
    TCanvas& c = Canvas();
    const int w = Width();
    const int h = Height();
    c.Pen().Style = TPenStyle::psSolid;
    // Disabled by itself or with its parent.
    const bool enabled = Widget()->isEnabled();
    if (m_kind == gkUp || m_kind == gkDown) {
        c.Pen().Width = 1;
        c.Pen().Color = enabled ? clBlack : clGray;
        c.Brush().Style = TBrushStyle::bsSolid;
        c.Brush().Color = enabled ? m_enabledColor : m_disabledColor;
        DrawTriangle(c, m_kind, w, h);
        return;
    }
    // At height 40 the pen is 2 wide and the bars lie at 16 and 24. Grey is drawn first, one pixel
    // lower, so black leaves only its edge showing.
    c.Pen().Width = h / 20;
    const int y1 = h / 2 - h / 10;
    const int y2 = h / 2 + h / 10;
    for (int y : {y1, y2}) {
        c.Pen().Color = clGray;
        c.MoveTo(w / 3, y + 1);
        c.LineTo(w - w / 3, y + 1);
        c.Pen().Color = clBlack;
        c.MoveTo(w / 3, y);
        c.LineTo(w - w / 3, y);
    }
}

} // namespace client
