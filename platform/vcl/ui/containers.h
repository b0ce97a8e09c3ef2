#pragma once

// The plain containers and captions: a label, a panel (raised frame, centred caption), a group
// box (framed, captioned), a scroll box (children scroll inside) and a tab sheet (a page with a
// caption). User-interface thread only.

#include "platform/vcl/ui/controls.h"

#include <string>
#include <vector>

class QScrollArea;

namespace vcl {


// WordWrap breaks the caption at blanks into lines that fit the width (a word wider than the
// label stands alone on its line); each line is placed by Alignment.
class TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);

    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool wrap);
    // The lines the caption is drawn as, with the label's font.
    std::vector<std::string> Lines();

protected:
    void Paint() override;
    void TextChanged() override;

private:
    TAlignment m_alignment = TAlignment::taLeftJustify;
    bool m_wordWrap = false;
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
