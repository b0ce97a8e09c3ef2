#pragma once

// A row of captioned sections side by side; the user drags a section's right edge to resize it,
// which runs OnSectionResize(section) for each change. Widths never go below 0. Painted on its
// canvas. User-interface thread only.

#include "platform/vcl/ui/controls.h"

#include <memory>
#include <string>
#include <vector>

namespace vcl {


class THeaderControl;

class THeaderSection {
public:
    THeaderSection(THeaderControl* header, int index) : m_header(header), m_index(index) {}

    int Index() const { return m_index; }
    int Width() const { return m_width; }
    void SetWidth(int width);
    const std::string& Text() const { return m_text; }
    void SetText(const std::string& text);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment alignment);
    // The section's left edge in the header.
    int Left() const;

private:
    THeaderControl* m_header;
    int m_index;
    int m_width = 50;
    std::string m_text;
    TAlignment m_alignment = TAlignment::taLeftJustify;
};

using TSectionNotifyEvent = Method<void(TObject*, THeaderSection*)>;

class THeaderControl : public TCustomControl {
public:
    explicit THeaderControl(TComponent* owner);
    ~THeaderControl() override;

    int SectionCount() const { return static_cast<int>(m_sections.size()); }
    // Null outside 0..SectionCount()-1.
    THeaderSection* Sections(int index) const;
    THeaderSection* AddSection();
    void ClearSections();

    const TSectionNotifyEvent& OnSectionResize() const { return m_onSectionResize; }
    void SetOnSectionResize(const TSectionNotifyEvent& e) { m_onSectionResize = e; }

protected:
    void Paint() override;
    virtual void SectionResize(THeaderSection* section);
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    friend class HeaderMouse;
    void MouseMoved(int x, bool leftHeld);
    // The section whose right edge is near x; -1 when none.
    int EdgeAt(int x) const;

    std::vector<std::unique_ptr<THeaderSection>> m_sections;
    int m_resizing = -1;
    int m_grabOffset = 0;
    QObject* m_mouse = nullptr;
    TSectionNotifyEvent m_onSectionResize;
};

} // namespace vcl
