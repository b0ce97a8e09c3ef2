#pragma once

// A flat push button that never takes the focus and has no auto-repeat of its own (owners that
// repeat run their own timer from OnMouseDown/OnMouseUp). It looks pressed while the left button
// is held on it; OnClick runs when the left button comes up over it. Subclasses draw their glyph
// in Paint after the inherited frame. User-interface thread only.

#include "platform/vcl/ui/controls.h"

namespace vcl {

class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* owner);

    // Drawn pressed in.
    bool Down() const { return m_down; }
    // Drawn pressed because the left button is held on it.
    bool Pressed() const { return m_pressed; }
    void SetDown(bool down);
    int NumGlyphs() const { return m_numGlyphs; }
    void SetNumGlyphs(int n) { m_numGlyphs = n; }
    // Lets go of a press without a click (a box took the mouse away).
    void Release();

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
    void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    bool m_down = false;
    bool m_pressed = false;
    int m_numGlyphs = 1;
};

} // namespace vcl
