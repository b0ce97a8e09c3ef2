/*
 * Stores images as pixmaps of one common size. Both ways of adding go through Append, which fits
 * the image to that size and returns its index, and Pixmap hands them out by that index.
 */
#include "platform/vcl/ui/imagelist.h"

#include <algorithm>

namespace vcl {

TImageList::TImageList(TComponent* owner) : TComponent(owner) {}

void TImageList::SetSize(int width, int height)
{
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    // Stored pixmaps have the old size, so they go; indexes handed out earlier no longer hold.
    m_images.clear();
}

int TImageList::Append(QImage image)
{
    if (image.isNull())
        image = QImage(m_width, m_height, QImage::Format_ARGB32);
    // The scaling ignores the aspect ratio, so a 32x16 bitmap is squeezed into 16x16.
    if (image.width() != m_width || image.height() != m_height)
        image = image.scaled(m_width, m_height);
    m_images.push_back(QPixmap::fromImage(image));
    return Count() - 1;
}

int TImageList::Add(const TBitmap& bitmap) { return Append(bitmap.Image()); }

int TImageList::AddMasked(const TBitmap& bitmap, TColor transparent)
{
    QImage image = bitmap.Image().convertToFormat(QImage::Format_ARGB32);
    // The alpha byte is masked off here and below, so pixels match on red, green and blue alone.
    const QRgb key = ToQColor(transparent).rgb() & 0xffffff;
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xffffff) == key)
                line[x] = 0;
        }
    }
    // The mask is made before Append scales, so the key colour is matched against the bitmap's own
    // pixels.
    return Append(image);
}

QPixmap TImageList::Pixmap(int index) const
{
    if (index < 0 || index >= Count())
        return {};
    return m_images[static_cast<std::size_t>(index)];
}

} // namespace vcl
