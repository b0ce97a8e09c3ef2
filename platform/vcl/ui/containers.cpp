/*
 * Builds simple captions and containers on the control classes. The label and the panel paint
 * themselves on their canvas, while the group box and the scroll box leave the drawing to a Qt
 * widget. A changed caption arrives through TextChanged, which repaints the label or passes the
 * title on to Qt.
 */
#include "platform/vcl/ui/containers.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QScrollArea>
#include <QWidget>

namespace vcl {

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 17); }

void TLabel::SetAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    Invalidate();
}

void TLabel::SetWordWrap(bool wrap)
{
    m_wordWrap = wrap;
    Invalidate();
}

std::vector<std::string> TLabel::Lines()
{
    if (!m_wordWrap)
        return {Caption()};
    const QFontMetrics metrics(Font().ToQFont());
    const auto width = [&](const std::string& t) { return metrics.horizontalAdvance(QString::fromStdString(t)); };
    std::vector<std::string> lines;
    std::string line;
    std::size_t pos = 0;
    const std::string& text = Caption();
    while (pos <= text.size()) {
        const std::size_t blank = text.find(' ', pos);
        const std::string word = text.substr(pos, blank == std::string::npos ? std::string::npos : blank - pos);
        // A blank at the start of a line is dropped, as an empty line takes the word alone.
        // Doubled blanks inside a line stay, because the empty word between them adds its own
        // blank.
        const std::string joined = line.empty() ? word : line + " " + word;
        // If the width holds "aa bb" but not "aa bb cc", "aa bb" is stored here and "cc" starts
        // the next line. An empty line is not stored, so a first word that is too wide causes no
        // blank line before it.
        if (!line.empty() && width(joined) > Width()) {
            lines.push_back(line);
            line = word;
        } else {
            line = joined;
        }
        if (blank == std::string::npos)
            break;
        pos = blank + 1;
    }
    // The last line is still open when the loop ends; an empty caption gives one empty line.
    lines.push_back(line);
    return lines;
}

void TLabel::Paint()
{
    TCanvas& c = Canvas();
    // Copied on each paint, so the gray of a disabled label does not stay after it is enabled.
    c.Font().Assign(Font());
    if (!Widget()->isEnabled())
        c.Font().SetColor(clGrayText);
    int y = 0;
    for (const std::string& line : Lines()) {
        int x = 0;
        if (m_alignment == TAlignment::taRightJustify)
            x = Width() - c.TextWidth(line);
        else if (m_alignment == TAlignment::taCenter)
            x = (Width() - c.TextWidth(line)) / 2;
        c.TextOut(x, y, line);
        y += c.TextHeight(line.empty() ? std::string("X") : line);
    }
}

void TLabel::TextChanged() { Invalidate(); }

TPanel::TPanel(TComponent* owner) : TCustomControl(owner) { SetBounds(0, 0, 185, 41); }

void TPanel::Paint()
{
    TCanvas& c = Canvas();
    const int w = Width();
    const int h = Height();
    c.Brush().Color = Color();
    c.Brush().Style = TBrushStyle::bsSolid;
    c.FillRect({0, 0, w, h});
    c.Pen().Width = 1;
    c.Pen().Color = clBtnHighlight;
    // Each line leaves out its end point, which the next one draws as its start. The last runs to
    // -1 so that column 0 is painted too, in the shadow colour.
    c.MoveTo(0, h - 1);
    c.LineTo(0, 0);
    c.LineTo(w - 1, 0);
    c.Pen().Color = clBtnShadow;
    c.LineTo(w - 1, h - 1);
    c.LineTo(-1, h - 1);
    if (!Caption().empty()) {
        c.Font().Assign(Font());
        c.TextOut(w / 2 - c.TextWidth(Caption()) / 2, h / 2 - c.TextHeight(Caption()) / 2, Caption());
    }
}

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, new QGroupBox) { SetBounds(0, 0, 185, 105); }

void TGroupBox::TextChanged()
{
    if (auto* box = static_cast<QGroupBox*>(Widget()))
        box->setTitle(QString::fromStdString(Caption()));
}

TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner, new QScrollArea), m_area(new QWidget)
{
    auto* area = static_cast<QScrollArea*>(Widget());
    // Children are placed on this inner widget, through ClientWidget. Its fixed size sets how far
    // the box can scroll.
    m_area->resize(2000, 2000);
    area->setWidget(m_area);
    area->setWidgetResizable(false);
    SetBounds(0, 0, 185, 41);
}

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {}

} // namespace vcl
