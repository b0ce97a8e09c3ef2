#pragma once

// The plain containers and captions: a label, a panel (raised frame, centred caption), a group
// box (framed, captioned), a scroll box (children scroll inside) and a tab sheet (a page with a
// caption). User-interface thread only.

#include "platform/vcl/ui/controls.h"

class QScrollArea;

namespace vcl {

class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);

protected:
    void Paint() override;
    void TextChanged() override;
};

class TPanel : public TCustomControl {
public:
    explicit TPanel(TComponent* owner);

protected:
    void Paint() override;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);

protected:
    void TextChanged() override;
};

class TScrollBox : public TWinControl {
public:
    explicit TScrollBox(TComponent* owner);
    QWidget* ClientWidget() const override { return m_area; }

private:
    QWidget* m_area;
};

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    int PageIndex() const { return m_pageIndex; }
    void SetPageIndex(int index) { m_pageIndex = index; }

private:
    int m_pageIndex = 0;
};

} // namespace vcl
