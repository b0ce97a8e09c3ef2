#pragma once

// A speed button with a drawn glyph: an up triangle, a down triangle or an equals sign, the
// triangles filled with one colour while enabled and another while disabled. The step and accept
// buttons of the spin edit. User-interface thread only.

#include "platform/vcl/ui/speedbutton.h"

namespace client {

enum TBGlyphKind { gkUp = 0, gkDown = 1, gkEquals = 2 };

class TBArrowButton : public vcl::TSpeedButton {
public:
    explicit TBArrowButton(vcl::TComponent* owner);

    int Kind() const { return m_kind; }
    void SetKind(int kind);
    vcl::TColor EnabledColor() const { return m_enabledColor; }
    void SetEnabledColor(vcl::TColor color);
    vcl::TColor DisabledColor() const { return m_disabledColor; }
    void SetDisabledColor(vcl::TColor color);

protected:
    void Paint() override;

private:
    int m_kind = gkUp;
    vcl::TColor m_enabledColor = vcl::clBlack;
    vcl::TColor m_disabledColor = vcl::clGray;
};

// The triangles of both glyph buttons: kind up or down in a button of w x h.
void DrawTriangle(vcl::TCanvas& canvas, int kind, int w, int h);

} // namespace client
