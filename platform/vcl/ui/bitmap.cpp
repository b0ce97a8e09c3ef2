/*
 * Keeps a 32-bit image and the canvas that draws on it in step when the size changes.
 */
#include "platform/vcl/ui/bitmap.h"

#include <algorithm>

namespace vcl {

TBitmap::TBitmap() : m_canvas(nullptr) {}

TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    // The same size keeps the picture; a new size starts again in white.
    if (width == Width() && height == Height() && !m_image.isNull())
        return;
    m_image = QImage(width, height, QImage::Format_RGB32);
    m_image.fill(Qt::white);
    // A zero side gives a null image, which cannot be painted on.
    m_canvas.SetDevice(m_image.isNull() ? nullptr : &m_image);
}

TColor TBitmap::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return clBlack;
    return FromQColor(QColor(m_image.pixel(x, y)));
}

} // namespace vcl
