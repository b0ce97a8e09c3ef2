#pragma once

// A list of equally sized images, each an image with its mask (set mask bits are transparent),
// numbered by position. Owned by whoever made it; a control it is set on only refers to it.
// User-interface thread only.

#include <QIcon>
#include <QImage>

#include <vector>

namespace afx {

class CImageList {
public:
    CImageList() = default;

    // Sizes the images; `initial` and `grow` only reserve room.
    bool Create(int cx, int cy, bool masked, int initial, int grow);
    // The image's position, -1 when the list is not created or the image has another size.
    int Add(const QImage& image, const QImage& mask);
    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    QSize GetImageSize() const { return {m_cx, m_cy}; }
    // A null icon for a position outside the list.
    QIcon GetIcon(int index) const;
    QImage GetImage(int index) const;

private:
    int m_cx = 0;
    int m_cy = 0;
    bool m_masked = false;
    std::vector<QImage> m_images;
};

} // namespace afx
