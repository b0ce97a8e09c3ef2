/*
 * Both controls keep their drawing state in members, and Paint puts it on the control's canvas.
 * SetCenter invalidates by itself, while changes made through the picture, pen or brush references
 * need the caller's Invalidate.
 */
#include "platform/vcl/ui/image.h"

namespace vcl {

TImage::TImage(TComponent* owner) : TGraphicControl(owner)
{
    SetBounds(0, 0, 105, 105);
    m_picture.SetSize(0, 0);
}

void TImage::SetCenter(bool center)
{
    m_center = center;
    Invalidate();
}

void TImage::Paint()
{
    if (m_picture.Width() == 0 || m_picture.Height() == 0) {
        return;
    }
    // A picture larger than the control gets a negative offset and loses both sides equally: 125
    // wide in 105 gives -10.
    const int x = m_center ? (Width() - m_picture.Width()) / 2 : 0;
    const int y = m_center ? (Height() - m_picture.Height()) / 2 : 0;
    Canvas().Draw(x, y, m_picture);
}

TShape::TShape(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 65); }

void TShape::Paint()
{
    TCanvas& c = Canvas();
    c.Pen() = m_pen;
    c.Brush() = m_brush;
    // The pen lies inside the control, as wide as it is.
    const int inset = m_pen.Width / 2;
    // A pen 5 wide gives an inset of 2.
    c.Rectangle(inset, inset, Width() - inset, Height() - inset);
}

} // namespace vcl
