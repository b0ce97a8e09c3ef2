// Drawing on an off-screen bitmap, pixel by pixel, and the system colours.

#include "platform/vcl/ui/bitmap.h"
#include "tests/support/qtapplication.h"

#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

using namespace vcl;

namespace {

class CanvasTest : public ::testing::Test {
protected:
    // Starts from an all-white 20 by 10 bitmap, so a pixel that is not white was drawn by the
    // test.
    void SetUp() override
    {
        bmp.SetSize(20, 10);
        c().Brush().Color = clWhite;
        c().FillRect({0, 0, 20, 10});
    }
    TCanvas& c() { return bmp.Canvas(); }
    TBitmap bmp;
};

TEST_F(CanvasTest, RectanglesLeaveOutRightAndBottomEdges)
{
    c().Brush().Color = clRed;
    // Right and bottom are exclusive: {2, 2, 5, 4} fills columns 2 to 4 and rows 2 to 3.
    c().FillRect({2, 2, 5, 4});
    EXPECT_EQ(bmp.Pixel(2, 2), clRed);
    EXPECT_EQ(bmp.Pixel(4, 3), clRed);
    EXPECT_EQ(bmp.Pixel(5, 3), clWhite);
    EXPECT_EQ(bmp.Pixel(4, 4), clWhite);

    c().Pen().Color = clBlack;
    c().Brush().Color = clLime;
    // The outline lies inside the same exclusive bounds: the pen draws columns 10 and 14 and rows
    // 1 and 5, and the brush fills what is between.
    c().Rectangle(10, 1, 15, 6);
    EXPECT_EQ(bmp.Pixel(10, 1), clBlack);
    EXPECT_EQ(bmp.Pixel(14, 5), clBlack);
    EXPECT_EQ(bmp.Pixel(12, 3), clLime);
    EXPECT_EQ(bmp.Pixel(15, 3), clWhite);
    EXPECT_EQ(bmp.Pixel(12, 6), clWhite);
}

TEST_F(CanvasTest, LinesLeaveOutTheirEndPointAndMoveThePen)
{
    c().Pen().Color = clBlack;
    c().MoveTo(1, 1);
    // Paints x 1 to 5 and leaves the pen at (6, 1), unpainted. The next line starts there, so it
    // paints the corner and runs down to y 4.
    c().LineTo(6, 1);
    EXPECT_EQ(bmp.Pixel(1, 1), clBlack);
    EXPECT_EQ(bmp.Pixel(5, 1), clBlack);
    EXPECT_EQ(bmp.Pixel(6, 1), clWhite);
    c().LineTo(6, 5);
    EXPECT_EQ(bmp.Pixel(6, 1), clBlack);
    EXPECT_EQ(bmp.Pixel(6, 4), clBlack);
    EXPECT_EQ(bmp.Pixel(6, 5), clWhite);
    EXPECT_EQ(c().PenPos().X, 6);
    EXPECT_EQ(c().PenPos().Y, 5);
}

TEST_F(CanvasTest, PolygonsFillWithTheBrushAndFocusFramesUndoThemselves)
{
    c().Pen().Color = clBlack;
    c().Brush().Color = clNavy;
    // At row 6 the triangle spans roughly x 6 to 14, so (10, 6) is well inside, clear of the
    // outline.
    c().Polygon({{10, 1}, {4, 8}, {16, 8}});
    EXPECT_EQ(bmp.Pixel(10, 6), clNavy);
    EXPECT_EQ(bmp.Pixel(1, 1), clWhite);

    // A deep copy is needed, as drawing would otherwise change the picture it is compared with.
    const QImage before = bmp.Image().copy();
    c().DrawFocusRect({0, 0, 20, 10});
    EXPECT_NE(bmp.Image(), before);
    // Drawing the same frame again must restore the exact pixels, which lets a caller erase it
    // without repainting.
    c().DrawFocusRect({0, 0, 20, 10});
    EXPECT_EQ(bmp.Image(), before);
}

TEST_F(CanvasTest, TextIsMeasuredInTheCanvasFontAndDrawnInItsColour)
{
    c().Font().SetHeight(10);
    // Widths depend on the installed font, so they are compared with each other and not with fixed
    // numbers.
    const int narrow = c().TextWidth("i");
    const int wide = c().TextWidth("WWWW");
    EXPECT_GT(wide, narrow);
    EXPECT_GE(c().TextHeight("W"), 10);
    TBitmap big;
    big.SetSize(60, 20);
    big.Canvas().Font().SetColor(clRed);
    big.Canvas().TextOut(2, 2, "WW");
    // Glyph shapes and smoothing differ between fonts, so one pixel of pure red anywhere is
    // enough.
    bool red = false;
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 20; ++y)
            red = red || big.Pixel(x, y) == clRed;
    EXPECT_TRUE(red);
}

TEST_F(CanvasTest, DrawCopiesABitmap)
{
    TBitmap small;
    small.SetSize(3, 3);
    small.Canvas().Brush().Color = clRed;
    small.Canvas().FillRect({0, 0, 3, 3});
    // A 3 by 3 bitmap at (5, 5) covers 5 to 7 both ways, so (8, 8) stays white.
    c().Draw(5, 5, small);
    EXPECT_EQ(bmp.Pixel(5, 5), clRed);
    EXPECT_EQ(bmp.Pixel(7, 7), clRed);
    EXPECT_EQ(bmp.Pixel(8, 8), clWhite);
}

TEST(SystemColours, FollowTheApplicationPalette)
{
    // The palette is shared by the whole application and must be put back for later tests.
    const QPalette saved = QApplication::palette();
    QPalette p = saved;
    p.setColor(QPalette::Button, QColor(10, 20, 30));
    p.setColor(QPalette::Highlight, QColor(40, 50, 60));
    QApplication::setPalette(p);
    // System colours are looked up at the time of the call, so a palette changed while running
    // takes effect.
    EXPECT_EQ(ColorToRGB(clBtnFace), RGB(10, 20, 30));
    EXPECT_EQ(ColorToRGB(clHighlight), RGB(40, 50, 60));
    // Restored before the shades are read, so the comparison uses the normal palette and not the
    // two test colours.
    QApplication::setPalette(saved);
    // The three-dimensional frame needs four different shades.
    const TColor shades[] = {ColorToRGB(clBtnFace), ColorToRGB(clBtnShadow), ColorToRGB(clBtnHighlight),
                             ColorToRGB(cl3DDkShadow)};
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            EXPECT_NE(shades[i], shades[j]) << i << " " << j;
    // An ordinary colour passes through unchanged.
    EXPECT_EQ(ColorToRGB(clRed), clRed);
}

} // namespace
