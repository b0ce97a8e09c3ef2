#pragma once

// A list of same-sized images, taken by index (tree icons). AddMasked makes one colour of the
// bitmap transparent. User-interface thread only.

#include "platform/vcl/component.h"
#include "platform/vcl/ui/bitmap.h"

#include <QPixmap>

#include <vector>

namespace vcl {

class TImageList : public TComponent {
public:
    explicit TImageList(TComponent* owner);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // Empties the list.
    void SetSize(int width, int height);
    int Count() const { return static_cast<int>(m_images.size()); }

    // Each returns the new image's index. The bitmap is scaled to the list's size when it differs.
    int Add(const TBitmap& bitmap);
    int AddMasked(const TBitmap& bitmap, TColor transparent);
    void Clear() { m_images.clear(); }

    // Null pixmap outside the list.
    QPixmap Pixmap(int index) const;

private:
    int Append(QImage image);

    int m_width = 16;
    int m_height = 16;
    std::vector<QPixmap> m_images;
};

} // namespace vcl
