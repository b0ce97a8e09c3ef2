#pragma once

// A drawing surface with a pen, a brush, a font and a pen position, on QPainter. A canvas either
// borrows the painter of a widget's paint event (Attach/Detach, done by the controls) or draws on
// a paint device of its own (a bitmap), opening a painter for each operation. Lines leave out
// their end point and rectangles their right and bottom edges. Drawing without a surface does
// nothing; nothing here throws. User-interface thread only.

#include "platform/vcl/ui/graphics.h"

#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

namespace vcl {

class TBitmap;

class TCanvas {
public:
    explicit TCanvas(QPaintDevice* device = nullptr) : m_device(device) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen& Pen() { return m_pen; }
    TBrush& Brush() { return m_brush; }
    TFont& Font() { return m_font; }
    TPoint PenPos() const { return m_penPos; }

    void MoveTo(int x, int y);
    void LineTo(int x, int y);
    void Polygon(const std::vector<TPoint>& points);
    void FillRect(const TRect& rect);
    void Rectangle(int left, int top, int right, int bottom);
    void TextOut(int x, int y, const std::string& text);
    int TextWidth(const std::string& text) const;
    int TextHeight(const std::string& text) const;
    // An inverting dotted frame: drawn twice it is gone.
    void DrawFocusRect(const TRect& rect);
    void Draw(int x, int y, const TBitmap& bitmap);

    // The paint event's painter, for the length of one paint.
    void Attach(QPainter* painter) { m_painter = painter; }
    void Detach() { m_painter = nullptr; }
    void SetDevice(QPaintDevice* device) { m_device = device; }

private:
    class Scope;

    TPen m_pen;
    TBrush m_brush;
    TFont m_font;
    TPoint m_penPos;
    QPainter* m_painter = nullptr;
    QPaintDevice* m_device = nullptr;
};

} // namespace vcl
