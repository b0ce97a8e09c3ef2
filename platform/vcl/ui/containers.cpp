#include "platform/vcl/ui/containers.h"

#include <QGroupBox>
#include <QScrollArea>
#include <QWidget>

namespace vcl {

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 17); }

void TLabel::Paint()
{
    Canvas().Font().Assign(Font());
    if (!Widget()->isEnabled())
        Canvas().Font().SetColor(clGrayText);
    Canvas().TextOut(0, 0, Caption());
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
    m_area->resize(2000, 2000);
    area->setWidget(m_area);
    area->setWidgetResizable(false);
    SetBounds(0, 0, 185, 41);
}

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) {}

} // namespace vcl
