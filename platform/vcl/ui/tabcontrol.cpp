/*
 * Wraps a QTabBar so that only selections made by the user reach Change. The bar signals
 * currentChanged for the program's changes as well, so the methods that can move the current tab
 * run them through Quietly, and the handler connected in the constructor stays silent while
 * m_quiet is above 0.
 */
#include "platform/vcl/ui/tabcontrol.h"

#include <QTabBar>

namespace vcl {

TTabControl::TTabControl(TComponent* owner) : TWinControl(owner, new QTabBar)
{
    TabBar()->setExpanding(false);
    TabBar()->setDrawBase(true);
    SetBounds(0, 0, 289, 25);
    QObject::connect(TabBar(), &QTabBar::currentChanged, TabBar(), [this](int) {
        if (m_quiet == 0) {
            Change();
        }
    });
}

QTabBar* TTabControl::TabBar() const { return static_cast<QTabBar*>(Widget()); }

template <class F>
void TTabControl::Quietly(F&& change)
{
    // A counter rather than a flag, so nested calls stay quiet until the outermost ends. It is
    // lowered on an exception too, or later choices by the user would go unreported.
    ++m_quiet;
    try {
        change();
    } catch (...) {
        --m_quiet;
        throw;
    }
    --m_quiet;
}

int TTabControl::TabCount() const { return TabBar() ? TabBar()->count() : 0; }

std::string TTabControl::Tab(int index) const
{
    return TabBar() ? TabBar()->tabText(index).toStdString() : std::string();
}

void TTabControl::SetTab(int index, const std::string& text)
{
    if (TabBar()) {
        TabBar()->setTabText(index, QString::fromStdString(text));
    }
}

int TTabControl::AddTab(const std::string& text)
{
    int index = -1;
    // The first tab added to an empty bar becomes current, which Qt signals like a selection.
    Quietly([&] { index = TabBar()->addTab(QString::fromStdString(text)); });
    return index;
}

void TTabControl::InsertTab(int index, const std::string& text)
{
    Quietly([&] { TabBar()->insertTab(index, QString::fromStdString(text)); });
}

void TTabControl::DeleteTab(int index)
{
    if (index < 0 || index >= TabCount()) {
        return;
    }
    Quietly([&] { TabBar()->removeTab(index); });
}

void TTabControl::ClearTabs()
{
    Quietly([&] {
        while (TabBar()->count() > 0) {
            TabBar()->removeTab(TabBar()->count() - 1);
        }
    });
}

int TTabControl::TabIndex() const { return TabBar() ? TabBar()->currentIndex() : -1; }

void TTabControl::SetTabIndex(int index)
{
    // An index out of range, -1 included, is ignored, so this cannot clear the selection.
    if (index < 0 || index >= TabCount()) {
        return;
    }
    Quietly([&] { TabBar()->setCurrentIndex(index); });
}

int TTabControl::IndexOfTabAt(int x, int y) const { return TabBar() ? TabBar()->tabAt(QPoint(x, y)) : -1; }

} // namespace vcl
