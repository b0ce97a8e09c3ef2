/*
 * Draws a row of captioned sections whose right edges can be dragged to resize them. MouseDown
 * records the grabbed section in m_resizing together with the grab offset, MouseMoved applies the
 * new width and reports it through SectionResize, and MouseUp ends the drag. Moves come through an
 * event filter on the widget rather than as control events. Section positions are not stored but
 * summed from the widths, so a new width shifts all sections to its right.
 */
#include "platform/vcl/ui/headercontrol.h"

#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

namespace vcl {

namespace {

// How near a section's right edge the pointer grabs it.
constexpr int kGrip = 3;

} // namespace

// Mouse moves without a button are not control events; this watches them for the edge cursor
// and for resizing.
class HeaderMouse final : public QObject {
public:
    HeaderMouse(THeaderControl* header, QObject* parent) : QObject(parent), m_header(header) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseMove)
            return false;
        auto* me = static_cast<QMouseEvent*>(event);
        m_header->MouseMoved(me->position().toPoint().x(), me->buttons() & Qt::LeftButton);
        // The event is only observed; the widget still gets it.
        return false;
    }
    THeaderControl* m_header;
};

void THeaderSection::SetWidth(int width)
{
    width = std::max(width, 0);
    if (width == m_width)
        return;
    m_width = width;
    m_header->Invalidate();
}

void THeaderSection::SetText(const std::string& text)
{
    m_text = text;
    m_header->Invalidate();
}

void THeaderSection::SetAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    m_header->Invalidate();
}

// Adds up the widths before this section: with widths 50, 30 and 40, the third starts at 80. This
// relies on m_index matching the section's place in the list, which holds because sections are
// only appended or cleared together.
int THeaderSection::Left() const
{
    int left = 0;
    for (int i = 0; i < m_index; ++i)
        left += m_header->Sections(i)->Width();
    return left;
}

THeaderControl::THeaderControl(TComponent* owner) : TCustomControl(owner)
{
    SetTabStop(false);
    Widget()->setFocusPolicy(Qt::NoFocus);
    // Without tracking, Qt reports moves only while a button is held, and the edge cursor would
    // not appear on hovering.
    Widget()->setMouseTracking(true);
    m_mouse = new HeaderMouse(this, Widget());
    Widget()->installEventFilter(m_mouse);
    SetBounds(0, 0, 200, 17);
}

THeaderControl::~THeaderControl()
{
    if (m_mouse)
        static_cast<HeaderMouse*>(m_mouse)->m_header = nullptr;
}

THeaderSection* THeaderControl::Sections(int index) const
{
    if (index < 0 || index >= SectionCount())
        return nullptr;
    return m_sections[static_cast<std::size_t>(index)].get();
}

THeaderSection* THeaderControl::AddSection()
{
    // The count before the insertion is the new section's index. The list holds pointers, so a
    // returned section keeps its address as the list grows, until ClearSections destroys it.
    m_sections.push_back(std::make_unique<THeaderSection>(this, SectionCount()));
    Invalidate();
    return m_sections.back().get();
}

void THeaderControl::ClearSections()
{
    m_sections.clear();
    // A drag in progress refers to a section that no longer exists.
    m_resizing = -1;
    Invalidate();
}

void THeaderControl::SectionResize(THeaderSection* section) { m_onSectionResize(this, section); }

int THeaderControl::EdgeAt(int x) const
{
    // With widths 50, 0 and 40 the edges lie at 50, 50 and 90: x = 48 finds the empty section 1,
    // and x = 54 finds none and gives -1.
    int right = 0;
    int found = -1;
    for (int i = 0; i < SectionCount(); ++i) {
        right += Sections(i)->Width();
        // The last of several edges at one place wins, so a section of width 0 can be widened.
        if (std::abs(x - right) <= kGrip)
            found = i;
    }
    return found;
}

void THeaderControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == TMouseButton::mbLeft) {
        m_resizing = EdgeAt(x);
        if (m_resizing >= 0) {
            const THeaderSection* s = Sections(m_resizing);
            // Keeps the edge from jumping to the pointer. A press at 48 on an edge at 50 stores
            // -2, and a move to 58 then puts the edge at 60.
            m_grabOffset = x - (s->Left() + s->Width());
        }
    }
    TCustomControl::MouseDown(button, shift, x, y);
}

void THeaderControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y)
{
    if (button == TMouseButton::mbLeft)
        m_resizing = -1;
    TCustomControl::MouseUp(button, shift, x, y);
}

void THeaderControl::MouseMoved(int x, bool leftHeld)
{
    // Ends a drag whose release did not reach MouseUp.
    if (!leftHeld)
        m_resizing = -1;
    // The upper bound is checked as well as the lower one because it indexes a list that can
    // change during a drag.
    if (m_resizing < 0 || m_resizing >= SectionCount()) {
        Widget()->setCursor(EdgeAt(x) >= 0 ? Qt::SplitHCursor : Qt::ArrowCursor);
        return;
    }
    THeaderSection* s = Sections(m_resizing);
    const int width = std::max(x - m_grabOffset - s->Left(), 0);
    if (width == s->Width())
        return;
    // The width is stored before the event, so the handler reads the new value.
    s->SetWidth(width);
    SectionResize(s);
}

void THeaderControl::Paint()
{
    TCanvas& c = Canvas();
    c.Font().Assign(Font());
    c.Brush().Style = TBrushStyle::bsSolid;
    c.Brush().Color = clBtnFace;
    c.FillRect({0, 0, Width(), Height()});
    int left = 0;
    for (int i = 0; i < SectionCount(); ++i) {
        const THeaderSection* s = Sections(i);
        const int right = left + s->Width();
        // An empty section draws nothing, not even its edges.
        if (s->Width() > 0) {
            // Light left and top edges with dark right and bottom ones make the section look
            // raised.
            c.Pen().Color = clBtnHighlight;
            c.MoveTo(left, Height() - 1);
            c.LineTo(left, 0);
            c.LineTo(right - 1, 0);
            c.Pen().Color = clBtnShadow;
            c.MoveTo(right - 1, 0);
            c.LineTo(right - 1, Height() - 1);
            c.LineTo(left - 1, Height() - 1);
            const int tw = c.TextWidth(s->Text());
            // Left and right alignment keep 4 pixels of margin. In a section from 0 to 100, a text
            // 40 wide starts at 4, at 30 when centred and at 56 when right-aligned.
            int tx = left + 4;
            if (s->Alignment() == TAlignment::taCenter)
                tx = left + (s->Width() - tw) / 2;
            else if (s->Alignment() == TAlignment::taRightJustify)
                tx = right - 4 - tw;
            const int ty = (Height() - c.TextHeight(s->Text())) / 2;
            // Text too wide for its section still starts inside the left edge: 40 pixels
            // right-aligned in a section from 0 to 20 would start at -24 and is moved to 1.
            c.TextOut(std::max(tx, left + 1), ty, s->Text());
        }
        left = right;
    }
}

} // namespace vcl
