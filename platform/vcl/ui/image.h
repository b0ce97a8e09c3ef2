#pragma once

// Pictures and frames drawn by graphic controls: TImage shows a bitmap (at its top left, or
// centred), TShape a rectangle in its pen and brush (a clear brush leaves a frame). User-interface
// thread only.

#include "platform/vcl/ui/bitmap.h"
#include "platform/vcl/ui/controls.h"

namespace vcl {

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);

    // Draw on it or size it, then Invalidate.
    TBitmap& Picture() { return m_picture; }
    bool Center() const { return m_center; }
    void SetCenter(bool center);

protected:
    void Paint() override;

private:
    TBitmap m_picture;
    bool m_center = false;
};

class TShape : public TGraphicControl {
public:
    explicit TShape(TComponent* owner);

    TPen& Pen() { return m_pen; }
    TBrush& Brush() { return m_brush; }

protected:
    void Paint() override;

private:
    TPen m_pen;
    TBrush m_brush;
};

} // namespace vcl
