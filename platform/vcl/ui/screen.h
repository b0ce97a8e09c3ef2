#pragma once

// The screen: its size and the application-wide cursor. Cursor crHourGlass shows the wait
// cursor over every window until the cursor is set back to crDefault. User-interface thread only;
// without a widget application the size is 1024 x 768 and the cursor is only remembered.

#include "platform/vcl/ui/controls.h"

namespace vcl {

class TScreen : public TComponent {
public:
    TScreen() = default;

    int Width() const;
    int Height() const;
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);

private:
    TCursor m_cursor = crDefault;
    bool m_overridden = false;
};

TScreen& Screen();

// The hourglass for the length of a scope; the cursor before it comes back.
class THourGlass {
public:
    THourGlass() : m_previous(Screen().Cursor()) { Screen().SetCursor(crHourGlass); }
    ~THourGlass() { Screen().SetCursor(m_previous); }
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;

private:
    TCursor m_previous;
};

} // namespace vcl
