#pragma once

// A row of tabs (QTabBar). OnChange runs only when the user selects another tab (mouse or keys),
// never when the program sets the index or adds, moves or removes tabs. User-interface thread
// only.

#include "platform/vcl/ui/controls.h"

#include <string>

class QTabBar;

namespace vcl {

class TTabControl : public TWinControl {
public:
    explicit TTabControl(TComponent* owner);

    int TabCount() const;
    std::string Tab(int index) const;
    void SetTab(int index, const std::string& text);
    // Returns the index of the new tab.
    int AddTab(const std::string& text);
    void InsertTab(int index, const std::string& text);
    void DeleteTab(int index);
    void ClearTabs();

    // -1 when there is no tab.
    int TabIndex() const;
    void SetTabIndex(int index);
    // The tab under the point of the control's area; -1 when none.
    int IndexOfTabAt(int x, int y) const;

    QTabBar* TabBar() const;

private:
    // Runs a change of the program's with OnChange held back.
    template <class F>
    void Quietly(F&& change);

    int m_quiet = 0;
};

} // namespace vcl
