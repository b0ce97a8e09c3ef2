#pragma once

// An off-screen surface of a size, drawn on through its canvas and copied to a screen canvas with
// TCanvas::Draw. A new or resized bitmap is white. User-interface thread only.

#include "platform/vcl/object.h"
#include "platform/vcl/ui/canvas.h"

#include <QImage>

namespace vcl {

class TBitmap : public TPersistent {
public:
    TBitmap();
    ~TBitmap() override;

    int Width() const { return m_image.width(); }
    int Height() const { return m_image.height(); }
    void SetWidth(int width) { SetSize(width, Height()); }
    void SetHeight(int height) { SetSize(Width(), height); }
    void SetSize(int width, int height);
    TCanvas& Canvas() { return m_canvas; }

    const QImage& Image() const { return m_image; }
    TColor Pixel(int x, int y) const;

private:
    QImage m_image;
    TCanvas m_canvas;
};

} // namespace vcl
