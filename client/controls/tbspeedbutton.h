#pragma once

// The arrow and accept buttons of the multi-field edit: a speed button with a glyph (up or down
// triangle, equals sign) drawn black in the active look and grey otherwise (the timer editor
// greys its arrows while a write is pending). User-interface thread only.

#include "client/controls/tbarrowbutton.h"

namespace client {

class TBSpeedButton : public vcl::TSpeedButton {
public:
    explicit TBSpeedButton(vcl::TComponent* owner);

    int Kind() const { return m_kind; }
    void SetKind(int kind);
    bool ActiveLook() const { return m_active; }
    void SetActiveLook(bool active);

protected:
    void Paint() override;

private:
    int m_kind = gkUp;
    bool m_active = true;
};

} // namespace client
