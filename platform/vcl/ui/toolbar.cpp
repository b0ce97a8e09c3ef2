/*
 * Lines up controls and dividers from left to right in the order they were added. m_slots holds
 * that order, a slot without a control being a divider, and m_buttons lists the controls alone.
 * Each change of contents, button size or auto-sizing ends in Arrange, which sets the controls'
 * bounds and gives BarWidget the positions of the lines to paint.
 */
#include "platform/vcl/ui/toolbar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace vcl {

namespace {

constexpr int kMargin = 2;
constexpr int kDividerWidth = 8;

// The bar's own widget draws the dividers between its buttons.
class BarWidget : public QWidget {
public:
    std::vector<int> dividers; // x of each line

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int x : dividers) {
            // A dark line with a light one to its right looks like a groove. In a bar 26 high they
            // run from y = 2 to 23.
            p.setPen(palette().color(QPalette::Dark));
            p.drawLine(x, kMargin, x, height() - kMargin - 1);
            p.setPen(palette().color(QPalette::Light));
            p.drawLine(x + 1, kMargin, x + 1, height() - kMargin - 1);
        }
    }
};

} // namespace

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner, new BarWidget)
{
    Widget()->setFocusPolicy(Qt::NoFocus);
    SetTabStop(false);
    SetBounds(0, 0, 150, m_buttonHeight + 2 * kMargin);
}

void TToolBar::SetButtonWidth(int width)
{
    m_buttonWidth = std::max(0, width);
    Arrange();
}

void TToolBar::SetButtonHeight(int height)
{
    m_buttonHeight = std::max(0, height);
    Arrange();
}

void TToolBar::SetAutoSize(bool autoSize)
{
    m_autoSize = autoSize;
    Arrange();
}

void TToolBar::AddButton(TControl* control)
{
    if (!control || std::find(m_buttons.begin(), m_buttons.end(), control) != m_buttons.end()) {
        return;
    }
    control->SetParent(this);
    // Brings the control's destruction to Notification, which removes it from both lists before
    // Arrange could use a dead pointer.
    control->FreeNotification(this);
    m_slots.push_back({control});
    m_buttons.push_back(control);
    Arrange();
}

void TToolBar::AddDivider()
{
    m_slots.push_back({});
    Arrange();
}

void TToolBar::Notification(TComponent* component, TOperation operation)
{
    TWinControl::Notification(component, operation);
    if (operation != opRemove) {
        return;
    }
    auto gone = [component](const Slot& s) { return s.control == component; };
    // Removals of components that are not on the bar end here, without a new layout.
    if (std::find_if(m_slots.begin(), m_slots.end(), gone) == m_slots.end()) {
        return;
    }
    m_slots.erase(std::remove_if(m_slots.begin(), m_slots.end(), gone), m_slots.end());
    m_buttons.erase(std::remove(m_buttons.begin(), m_buttons.end(), component), m_buttons.end());
    if (!IsDestroying()) {
        Arrange();
    }
}

void TToolBar::Arrange()
{
    auto* bar = static_cast<BarWidget*>(Widget());
    bar->dividers.clear();
    int x = kMargin;
    for (const Slot& slot : m_slots) {
        if (!slot.control) {
            // With buttons 20 wide, one button ends at 22, the divider's lines fall at 25 and 26,
            // and the next button starts at 30.
            bar->dividers.push_back(x + kDividerWidth / 2 - 1);
            x += kDividerWidth;
            continue;
        }
        slot.control->SetBounds(x, kMargin, m_buttonWidth, m_buttonHeight);
        x += m_buttonWidth;
    }
    if (m_autoSize) {
        // Only the height follows the buttons; the width stays as set.
        SetBounds(Left(), Top(), Width(), m_buttonHeight + 2 * kMargin);
    }
    bar->update();
}

} // namespace vcl
