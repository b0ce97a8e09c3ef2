/*
 * Holds the range and position itself and copies them to the Qt bar. Each setter changes its own
 * value, and Apply then clamps the position and updates the widget.
 */
#include "platform/vcl/ui/progressbar.h"

#include <QProgressBar>

#include <algorithm>

namespace vcl {

namespace {

QWidget* MakeBar()
{
    auto* bar = new QProgressBar;
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
    return bar;
}

} // namespace

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner, MakeBar())
{
    SetTabStop(false);
    SetBounds(0, 0, 150, 16);
    Apply();
}

void TProgressBar::SetMin(int min)
{
    m_min = min;
    // Drags the other limit along: SetMin(150) on 0..100 gives 150..150, and the position becomes
    // 150.
    m_max = std::max(m_max, m_min);
    Apply();
}

void TProgressBar::SetMax(int max)
{
    m_max = max;
    m_min = std::min(m_min, m_max);
    Apply();
}

void TProgressBar::SetPosition(int position)
{
    m_position = position;
    Apply();
}

void TProgressBar::Apply()
{
    // std::clamp requires m_min <= m_max, which both limit setters restore before calling.
    m_position = std::clamp(m_position, m_min, m_max);
    if (auto* bar = static_cast<QProgressBar*>(Widget())) {
        bar->setRange(m_min, m_max);
        bar->setValue(m_position);
    }
}

} // namespace vcl
