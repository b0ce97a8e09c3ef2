/*
 * Converts between TColor values and Qt colours, and builds Qt fonts from TFont. A system colour
 * stays symbolic until ColorToRGB looks it up in the current palette, and ToQColor goes through
 * the same lookup. The TFont setters report a change only when the value differs, while Assign
 * reports once in every case.
 */
#include "platform/vcl/ui/graphics.h"

#include <QGuiApplication>
#include <QPalette>

namespace vcl {

namespace {

QPalette CurrentPalette()
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::palette();
    // Without a GUI application there is no application palette to ask, so one is derived from
    // light gray.
    return QPalette(Qt::lightGray);
}

} // namespace

TColor FromQColor(const QColor& color) { return RGB(color.red(), color.green(), color.blue()); }

TColor ColorToRGB(TColor color)
{
    // Plain colours lose their top byte: 0x010000ff becomes 0x000000ff, which is red.
    if ((color & clSystemColor) == 0)
        return color & 0x00ffffff;
    const QPalette p = CurrentPalette();
    // The whole value is compared, so a system colour without a case here becomes black.
    switch (color) {
    case clWindow: return FromQColor(p.color(QPalette::Active, QPalette::Base));
    case clWindowFrame: return FromQColor(p.color(QPalette::Active, QPalette::WindowText));
    case clWindowText: return FromQColor(p.color(QPalette::Active, QPalette::Text));
    case clInactiveCaption: return FromQColor(p.color(QPalette::Active, QPalette::Mid));
    case clInactiveCaptionText: return FromQColor(p.color(QPalette::Active, QPalette::BrightText));
    case clHighlight: return FromQColor(p.color(QPalette::Active, QPalette::Highlight));
    case clHighlightText: return FromQColor(p.color(QPalette::Active, QPalette::HighlightedText));
    case clBtnFace: return FromQColor(p.color(QPalette::Active, QPalette::Button));
    case clBtnShadow: return FromQColor(p.color(QPalette::Active, QPalette::Dark));
    // The Disabled group supplies the dimmed text; the other cases read the Active group.
    case clGrayText: return FromQColor(p.color(QPalette::Disabled, QPalette::Text));
    case clBtnText: return FromQColor(p.color(QPalette::Active, QPalette::ButtonText));
    case clBtnHighlight: return FromQColor(p.color(QPalette::Active, QPalette::Light));
    case cl3DDkShadow: return FromQColor(p.color(QPalette::Active, QPalette::Shadow));
    default: return clBlack;
    }
}

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    // Red is the lowest byte: 0x00ff8000 gives red 0, green 128, blue 255.
    return QColor(rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
}

TFont::TFont() = default;

void TFont::SetName(const std::string& name)
{
    if (name != m_name) {
        m_name = name;
        Changed();
    }
}

void TFont::SetHeight(int pixels)
{
    // QFont does not accept a pixel size of zero or less. Clamping before the comparison keeps
    // SetHeight(0) silent when the height is already 1.
    if (pixels < 1)
        pixels = 1;
    if (pixels != m_height) {
        m_height = pixels;
        Changed();
    }
}

void TFont::SetColor(TColor color)
{
    if (color != m_color) {
        m_color = color;
        Changed();
    }
}

void TFont::SetStyle(TFontStyles style)
{
    if (style != m_style) {
        m_style = style;
        Changed();
    }
}

void TFont::Assign(const TFont& other)
{
    // OnChange is not copied, so each font keeps reporting to its own owner.
    m_name = other.m_name;
    m_height = other.m_height;
    m_color = other.m_color;
    m_style = other.m_style;
    Changed();
}

QFont TFont::ToQFont() const
{
    QFont f;
    // An empty name keeps the default family of the application.
    if (!m_name.empty())
        f.setFamily(QString::fromStdString(m_name));
    f.setPixelSize(m_height);
    f.setBold(m_style & fsBold);
    f.setItalic(m_style & fsItalic);
    f.setUnderline(m_style & fsUnderline);
    f.setStrikeOut(m_style & fsStrikeOut);
    return f;
}

void TFont::Changed()
{
    // Calling an empty std::function would throw.
    if (OnChange)
        OnChange();
}

} // namespace vcl
