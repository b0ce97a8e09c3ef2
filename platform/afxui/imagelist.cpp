/*
 * Keeps equally sized ARGB images in a vector and folds each mask into the alpha channel as the
 * image is added, so readers need only an index. Create must have succeeded before Add takes
 * anything.
 */
#include "platform/afxui/imagelist.h"

#include <QPixmap>

namespace afx {

bool CImageList::Create(int cx, int cy, bool masked, int initial, int grow)
{
    if (cx <= 0 || cy <= 0)
        return false;
    m_cx = cx;
    m_cy = cy;
    m_masked = masked;
    // A repeated Create drops the images held so far, so indexes handed out earlier no longer
    // hold.
    m_images.clear();
    m_images.reserve(static_cast<std::size_t>(std::max(0, initial) + std::max(0, grow)));
    return true;
}

int CImageList::Add(const QImage& image, const QImage& mask)
{
    if (m_cx == 0 || image.size() != QSize(m_cx, m_cy))
        return -1;
    QImage combined = image.convertToFormat(QImage::Format_ARGB32);
    if (m_masked && !mask.isNull()) {
        if (mask.size() != image.size())
            return -1;
        // A mask pixel with a gray value above 127 clears the image pixel: white (255) gives
        // transparent, black (0) keeps the colour.
        for (int y = 0; y < m_cy; ++y)
            for (int x = 0; x < m_cx; ++x)
                if (qGray(mask.pixel(x, y)) > 127)
                    combined.setPixel(x, y, qRgba(0, 0, 0, 0));
    }
    m_images.push_back(combined);
    return static_cast<int>(m_images.size()) - 1;
}

QIcon CImageList::GetIcon(int index) const
{
    if (index < 0 || index >= GetImageCount())
        return {};
    return QIcon(QPixmap::fromImage(m_images[static_cast<std::size_t>(index)]));
}

QImage CImageList::GetImage(int index) const
{
    if (index < 0 || index >= GetImageCount())
        return {};
    return m_images[static_cast<std::size_t>(index)];
}

} // namespace afx
