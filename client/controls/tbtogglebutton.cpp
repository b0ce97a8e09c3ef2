/*
 * Flips its state on a mouse press and paints the matching face through a bitmap. The setters
 * store a value and ask for painting, and DrawButton picks caption and colours from the stored
 * state when the paint comes. Caption, font and size changes pass through FitSize first, which may
 * set the bounds and so be entered again through Resize; a flag ends that loop.
 */
#include "client/controls/tbtogglebutton.h"

#include <algorithm>

namespace client {

using namespace vcl;

TBToggleButton::TBToggleButton(TComponent* owner) : TCustomControl(owner)
{
    SetTabStop(true);
    SetBounds(0, 0, 20, 20);
}

void TBToggleButton::SetButtonOn(bool on)
{
    if (on == m_on)
        return;
    m_on = on;
    // State and face are brought up to date before the event, so a handler that reads ButtonOn
    // gets the new value.
    Repaint();
    m_onStateChange(this);
}

void TBToggleButton::SetOnColor(TColor color)
{
    m_onColor = color;
    if (Visible())
        Repaint();
}

void TBToggleButton::SetOffColor(TColor color)
{
    m_offColor = color;
    if (Visible())
        Repaint();
}

void TBToggleButton::SetOnText(const std::string& text)
{
    if (text == m_onText)
        return;
    m_onText = text;
    FitSize();
    Invalidate();
}

void TBToggleButton::SetOffText(const std::string& text)
{
    if (text == m_offText)
        return;
    m_offText = text;
    FitSize();
    Invalidate();
}

void TBToggleButton::SetOnTextColor(TColor color)
{
    if (color != m_onTextColor) {
        m_onTextColor = color;
        Invalidate();
    }
}

void TBToggleButton::SetOffTextColor(TColor color)
{
    if (color != m_offTextColor) {
        m_offTextColor = color;
        Invalidate();
    }
}

void TBToggleButton::SetEnabled(bool enabled)
{
    // The own copy of the flag is what DrawButton uses to choose the grey face and text.
    m_enabled = enabled;
    TCustomControl::SetEnabled(enabled);
    Invalidate();
}

// Only grows the control, since it starts from the current size. Both captions are measured for
// the width, so a flip does not need a wider button: a widest text of 50 pixels asks for at least
// 58.
void TBToggleButton::FitSize()
{
    if (m_fitting)
        return;
    m_fitting = true;
    TCanvas& c = m_face.Canvas();
    // The measuring font has to be the one DrawButton uses, or the caption would not fit.
    c.Font().Assign(TControl::Font());
    int w = Width();
    int h = std::max(Height(), 17);
    const std::string& caption = m_on ? m_onText : m_offText;
    if (!caption.empty()) {
        const int textWidth = std::max(c.TextWidth(m_onText), c.TextWidth(m_offText));
        w = std::max(w, textWidth + 8);
        h = std::max(h, c.TextHeight(caption) + 6);
    }
    if (w != Width() || h != Height())
        SetBounds(Left(), Top(), w, h);
    m_fitting = false;
}

void TBToggleButton::Resize()
{
    FitSize();
    TCustomControl::Resize();
}

void TBToggleButton::FontChanged()
{
    TCustomControl::FontChanged();
    FitSize();
}

void TBToggleButton::HandleFocusIn(QEvent* event)
{
    // The focus frame is part of the face, so a change of focus needs a new painting.
    Repaint();
    TCustomControl::HandleFocusIn(event);
}

void TBToggleButton::HandleFocusOut(QEvent* event)
{
    Repaint();
    TCustomControl::HandleFocusOut(event);
}

void TBToggleButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    TCustomControl::MouseDown(button, shift, x, y);
    if (x >= 0 && x <= Width() && y >= 0 && y <= Height() && CanFocus())
        SetFocus();
    // The position test above concerns the focus alone; the flip happens on the press, and the
    // release only ends the capture.
    SetButtonOn(!m_on);
    SetMouseCapture(true);
}

void TBToggleButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    SetMouseCapture(false);
    TCustomControl::MouseUp(button, shift, x, y);
}

void TBToggleButton::Paint()
{
    const int w = Width();
    const int h = Height();
    Canvas().Brush().Style = TBrushStyle::bsSolid;
    Canvas().Brush().Color = clBtnFace;
    Canvas().FillRect({0, 0, w, h});
    m_face.MakeLike(*this);
    DrawButton(m_face, {0, 0, w, h});
    Canvas().Draw(0, 0, m_face);
}

void TBToggleButton::DrawButton(TBitmap& bitmap, const TRect& rect)
{
    TCanvas& c = bitmap.Canvas();
    c.Font().Assign(TControl::Font());
    const std::string& caption = m_on ? m_onText : m_offText;
    const int w = rect.Width();
    const int h = rect.Height();
    c.Brush().Style = TBrushStyle::bsSolid;
    c.Brush().Color = clBtnFace;
    c.FillRect({0, 0, w, h});
    // Disabled wins over both state colours.
    const TColor face = !m_enabled ? clBtnFace : m_on ? m_onColor : m_offColor;
    c.Pen().Style = TPenStyle::psSolid;
    c.Pen().Width = 1;
    c.Pen().Color = face;
    c.Brush().Color = face;
    c.Rectangle(2, 2, w - 1, h - 1);

    // Two rings of edge lines follow, the outer one first. Light and dark colours swap with the
    // state, which makes the face look sunken or raised.
    c.Pen().Color = m_on ? clBtnShadow : clBtnHighlight;
    c.MoveTo(0, h - 1);
    c.LineTo(0, 0);
    c.LineTo(w - 1, 0);
    c.Pen().Color = m_on ? clBtnHighlight : cl3DDkShadow;
    c.LineTo(w - 1, h - 1);
    // LineTo leaves out its end point, as in GDI, so the line runs to -1 to colour pixel 0.
    c.LineTo(-1, h - 1);
    c.Pen().Color = m_on ? cl3DDkShadow : clBtnFace;
    c.MoveTo(1, h - 2);
    c.LineTo(1, 1);
    c.LineTo(w - 1, 1);
    c.Pen().Color = m_on ? clBtnFace : clBtnShadow;
    c.MoveTo(1, h - 2);
    c.LineTo(w - 2, h - 2);
    c.LineTo(w - 2, 0);

    c.Font().SetColor(!m_enabled ? clGrayText : m_on ? m_onTextColor : m_offTextColor);
    if (Focused())
        c.DrawFocusRect({4, 4, w - 4, h - 4});
    c.TextOut(w / 2 - c.TextWidth(caption) / 2, h / 2 - c.TextHeight(caption) / 2, caption);
}

} // namespace client
