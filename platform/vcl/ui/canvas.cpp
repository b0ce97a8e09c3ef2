/*
 * Draws each operation through a Scope, which picks the painter and cleans up after it. A borrowed
 * painter is saved and restored, while one opened on the own device lasts for that single
 * operation. The pen, brush, font and pen position live in the canvas and are applied anew each
 * time, so they carry over from one painter to the next.
 */
#include "platform/vcl/ui/canvas.h"

#include "platform/vcl/ui/bitmap.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <cstdlib>


namespace vcl {

// The painter of one operation: the borrowed one, or one opened on the own device.
class TCanvas::Scope {
public:
    explicit Scope(TCanvas& canvas) : m_canvas(canvas)
    {
        // An attached painter wins over the device.
        if (canvas.m_painter) {
            m_painter = canvas.m_painter;
            // Paired with restore in the destructor, so pen, font and composition mode do not leak
            // into later drawing.
            m_painter->save();
        } else if (canvas.m_device) {
            m_own.begin(canvas.m_device);
            // Stays null when the device cannot be painted on; callers test the scope before using
            // it.
            m_painter = m_own.isActive() ? &m_own : nullptr;
        }
        if (m_painter)
            m_painter->setRenderHint(QPainter::Antialiasing, false);
    }
    ~Scope()
    {
        if (m_painter == m_canvas.m_painter && m_painter)
            m_painter->restore();
        else if (m_own.isActive())
            m_own.end();
    }
    QPainter* operator->() const { return m_painter; }
    explicit operator bool() const { return m_painter != nullptr; }
    QPainter* Get() const { return m_painter; }

    void UsePen()
    {
        const TPen& pen = m_canvas.m_pen;
        if (pen.Style == TPenStyle::psClear) {
            m_painter->setPen(Qt::NoPen);
            return;
        }
        QPen qpen(ToQColor(pen.Color));
        // Width 0 is Qt's cosmetic pen, one pixel wide under any scaling.
        qpen.setWidth(pen.Width <= 1 ? 0 : pen.Width);
        qpen.setStyle(pen.Style == TPenStyle::psDot ? Qt::DotLine : Qt::SolidLine);
        // Flat caps end a wide line at its end points; square ones would add half the width at
        // both ends.
        qpen.setCapStyle(Qt::FlatCap);
        m_painter->setPen(qpen);
    }
    void UseBrush()
    {
        const TBrush& brush = m_canvas.m_brush;
        if (brush.Style == TBrushStyle::bsClear)
            m_painter->setBrush(Qt::NoBrush);
        else
            m_painter->setBrush(ToQColor(brush.Color));
    }

private:
    TCanvas& m_canvas;
    QPainter m_own;
    QPainter* m_painter = nullptr;
};

void TCanvas::MoveTo(int x, int y) { m_penPos = {x, y}; }

void TCanvas::LineTo(int x, int y)
{
    const TPoint from = m_penPos;
    // Moved even when there is no surface, so a chain of LineTo calls keeps its place.
    m_penPos = {x, y};
    Scope p(*this);
    if (!p)
        return;
    p.UsePen();
    // The end point is left out, so a line of no length has no pixels.
    if (from.X == x && from.Y == y)
        return;
    if (m_pen.Width > 1) {
        // The half pixel puts the line through pixel centres.
        p->drawLine(QPointF(from.X + 0.5, from.Y + 0.5), QPointF(x + 0.5, y + 0.5));
        return;
    }
    // Qt's thin lines leave out one end or the other by direction; walk the pixels instead,
    // start point in, end point out.
    QPolygon pixels;
    int cx = from.X;
    int cy = from.Y;
    const int dx = std::abs(x - cx);
    const int dy = -std::abs(y - cy);
    const int sx = cx < x ? 1 : -1;
    const int sy = cy < y ? 1 : -1;
    // Bresenham's walk: err tells which axis steps next. From (0,0) to (3,1), dx is 3, dy is -1
    // and err starts at 2; the pixels are (0,0), (1,0) and (2,1), and the loop stops on reaching
    // (3,1).
    int err = dx + dy;
    while (cx != x || cy != y) {
        pixels << QPoint(cx, cy);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            cx += sx;
        }
        if (e2 <= dx) {
            err += dx;
            cy += sy;
        }
    }
    p->drawPoints(pixels);
}

void TCanvas::Polygon(const std::vector<TPoint>& points)
{
    Scope p(*this);
    if (!p || points.empty())
        return;
    p.UsePen();
    p.UseBrush();
    QPolygon poly;
    for (const TPoint& pt : points)
        poly << QPoint(pt.X, pt.Y);
    p->drawPolygon(poly);
}

void TCanvas::FillRect(const TRect& rect)
{
    Scope p(*this);
    if (!p || rect.Width() <= 0 || rect.Height() <= 0 || m_brush.Style == TBrushStyle::bsClear)
        return;
    p->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(m_brush.Color));
}

void TCanvas::Rectangle(int left, int top, int right, int bottom)
{
    Scope p(*this);
    if (!p || right <= left || bottom <= top)
        return;
    if (m_brush.Style != TBrushStyle::bsClear)
        p->fillRect(QRect(left, top, right - left, bottom - top), ToQColor(m_brush.Color));
    if (m_pen.Style == TPenStyle::psClear)
        return;
    // A one-pixel drawRect covers one column and one row more than its size, hence the -1 below.
    // For (0,0,10,5) both the fill and the frame cover columns 0 to 9 and rows 0 to 4.
    p.UsePen();
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::TextOut(int x, int y, const std::string& text)
{
    // The pen position ends up just right of the text, with or without a surface.
    m_penPos = {x + TextWidth(text), y};
    Scope p(*this);
    if (!p || text.empty())
        return;
    p->setFont(m_font.ToQFont());
    p->setPen(ToQColor(m_font.Color()));
    const QFontMetrics fm(m_font.ToQFont());
    // Qt places text by its baseline; adding the ascent makes y the top of the text.
    p->drawText(QPoint(x, y + fm.ascent()), QString::fromStdString(text));
}

int TCanvas::TextWidth(const std::string& text) const
{
    return QFontMetrics(m_font.ToQFont()).horizontalAdvance(QString::fromStdString(text));
}

int TCanvas::TextHeight(const std::string&) const { return QFontMetrics(m_font.ToQFont()).height(); }

void TCanvas::DrawFocusRect(const TRect& rect)
{
    Scope p(*this);
    if (!p || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    QPen pen(Qt::white);
    pen.setWidth(0);
    pen.setStyle(Qt::DotLine);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // XOR with white inverts each channel: 0x30 becomes 0xCF, and a second pass gives 0x30 again.
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p->drawRect(QRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1));
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap)
{
    Scope p(*this);
    if (!p || bitmap.Image().isNull())
        return;
    p->drawImage(QPoint(x, y), bitmap.Image());
}

} // namespace vcl
