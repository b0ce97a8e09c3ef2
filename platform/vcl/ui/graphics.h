#pragma once

// Colours, fonts, pens and brushes of the component library's drawing. A TColor is 0x00BBGGRR;
// the system colours (high bit set) are resolved from the application's palette when drawn, so a
// changed style changes them. Fonts tell their owner of every change through OnChange.
// User-interface thread only.

#include <QColor>
#include <QFont>

#include <cstdint>
#include <functional>
#include <string>

namespace vcl {

using TColor = std::int32_t;

inline constexpr TColor RGB(int r, int g, int b)
{
    return static_cast<TColor>((r & 0xff) | ((g & 0xff) << 8) | ((b & 0xff) << 16));
}

inline constexpr TColor clBlack = RGB(0, 0, 0);
inline constexpr TColor clWhite = RGB(255, 255, 255);
inline constexpr TColor clGray = RGB(128, 128, 128);
inline constexpr TColor clSilver = RGB(192, 192, 192);
inline constexpr TColor clRed = RGB(255, 0, 0);
inline constexpr TColor clGreen = RGB(0, 128, 0);
inline constexpr TColor clLime = RGB(0, 255, 0);
inline constexpr TColor clNavy = RGB(0, 0, 128);
inline constexpr TColor clYellow = RGB(255, 255, 0);

// System colours: the high bit and a palette index.
inline constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowFrame = clSystemColor | 6;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clInactiveCaption = clSystemColor | 3;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clBtnShadow = clSystemColor | 16;
inline constexpr TColor clGrayText = clSystemColor | 17;
inline constexpr TColor clBtnText = clSystemColor | 18;
inline constexpr TColor clInactiveCaptionText = clSystemColor | 19;
inline constexpr TColor clBtnHighlight = clSystemColor | 20;
inline constexpr TColor cl3DDkShadow = clSystemColor | 21;

// The plain RGB value of a colour (system colours from the current palette).
TColor ColorToRGB(TColor color);
QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

enum TFontStyle : std::uint32_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = std::uint32_t;

// Height is the character cell height in pixels (the only size measure kept).
class TFont {
public:
    TFont();

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name);
    int Height() const { return m_height; }
    void SetHeight(int pixels);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TFontStyles Style() const { return m_style; }
    void SetStyle(TFontStyles style);
    // Copies everything and fires OnChange once.
    void Assign(const TFont& other);

    QFont ToQFont() const;

    std::function<void()> OnChange;

private:
    void Changed();

    std::string m_name;
    int m_height = 13;
    TColor m_color = clWindowText;
    TFontStyles m_style = 0;
};

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };

enum class TPenStyle { psSolid, psDot, psClear };

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    TPenStyle Style = TPenStyle::psSolid;
};

enum class TBrushStyle { bsSolid, bsClear };

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = TBrushStyle::bsSolid;
};

struct TPoint {
    int X = 0;
    int Y = 0;
};

// Right and bottom are exclusive.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
};

} // namespace vcl
