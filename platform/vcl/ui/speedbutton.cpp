/*
 * Draws a button face whose edge colours show whether it is up or down, and tracks the left button
 * to switch between them. Down is set by the program and Pressed by the mouse; either one gives
 * the sunken look, and a release clears only Pressed.
 */
#include "platform/vcl/ui/speedbutton.h"

#include <QWidget>

namespace vcl {

TSpeedButton::TSpeedButton(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 23, 22); }

void TSpeedButton::SetDown(bool down)
{
    if (down != m_down) {
        m_down = down;
        Invalidate();
    }
}

void TSpeedButton::Release()
{
    if (m_pressed) {
        m_pressed = false;
        Invalidate();
    }
}

void TSpeedButton::Paint()
{
    TCanvas& c = Canvas();
    const int w = Width();
    const int h = Height();
    const bool sunken = m_down || m_pressed;
    c.Brush().Color = clBtnFace;
    c.Brush().Style = TBrushStyle::bsSolid;
    c.FillRect({0, 0, w, h});
    c.Pen().Width = 1;
    c.Pen().Style = TPenStyle::psSolid;
    // Light on the left and top with dark on the right and bottom looks raised; sunken swaps the
    // two sides.
    c.Pen().Color = sunken ? clBtnShadow : clBtnHighlight;
    c.MoveTo(0, h - 1);
    c.LineTo(0, 0);
    c.LineTo(w, 0);
    c.Pen().Color = sunken ? clBtnHighlight : cl3DDkShadow;
    c.MoveTo(w - 1, 0);
    c.LineTo(w - 1, h - 1);
    c.LineTo(-1, h - 1);
    // Only the raised look has a second, inner shadow: at 23 by 22 it lies on column 21 and row
    // 20.
    if (!sunken) {
        c.Pen().Color = clBtnShadow;
        c.MoveTo(w - 2, 1);
        c.LineTo(w - 2, h - 2);
        c.LineTo(0, h - 2);
    }
}

void TSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == TMouseButton::mbLeft && Enabled()) {
        m_pressed = true;
        Repaint();
    }
    // The state changes before the inherited call, so code run from there already sees Pressed()
    // as true.
    TGraphicControl::MouseDown(button, shift, x, y);
}

void TSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    // After Release the flag is already clear, so there is nothing to redraw, but the inherited
    // handling still runs.
    if (button == TMouseButton::mbLeft && m_pressed) {
        m_pressed = false;
        Invalidate();
    }
    TGraphicControl::MouseUp(button, shift, x, y);
}

} // namespace vcl
