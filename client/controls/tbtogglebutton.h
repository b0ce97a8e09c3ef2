#pragma once

// A two-state push button, drawn pressed in while on and raised while off, with a caption, face
// colour and text colour per state. Any mouse button going down flips it (one
// OnButtonStateChange per flip; setting the state it already has fires nothing). It grows to fit
// the wider caption and is never lower than 17; the size is fitted when captions, font or bounds
// change, never while painting. The face is drawn off-screen (DrawButton) and copied in one step.
// The bound button derives from it. User-interface thread only.

#include "client/controls/tbltbitmap.h"
#include "platform/vcl/ui/controls.h"

#include <string>

namespace client {

class TBToggleButton : public vcl::TCustomControl {
public:
    explicit TBToggleButton(vcl::TComponent* owner);

    bool ButtonOn() const { return m_on; }
    virtual void SetButtonOn(bool on);
    vcl::TColor OnColor() const { return m_onColor; }
    void SetOnColor(vcl::TColor color);
    vcl::TColor OffColor() const { return m_offColor; }
    void SetOffColor(vcl::TColor color);
    const std::string& OnText() const { return m_onText; }
    void SetOnText(const std::string& text);
    const std::string& OffText() const { return m_offText; }
    void SetOffText(const std::string& text);
    vcl::TColor OnTextColor() const { return m_onTextColor; }
    void SetOnTextColor(vcl::TColor color);
    vcl::TColor OffTextColor() const { return m_offTextColor; }
    void SetOffTextColor(vcl::TColor color);
    void SetEnabled(bool enabled) override;

    const vcl::TNotifyEvent& OnButtonStateChange() const { return m_onStateChange; }
    void SetOnButtonStateChange(const vcl::TNotifyEvent& e) { m_onStateChange = e; }

    // The face of the current state into `bitmap`, `rect` being the control's client area.
    virtual void DrawButton(vcl::TBitmap& bitmap, const vcl::TRect& rect);

protected:
    void Paint() override;
    void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
    void MouseUp(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
    void Resize() override;
    void FontChanged() override;
    void HandleFocusIn(QEvent* event) override;
    void HandleFocusOut(QEvent* event) override;

private:
    void FitSize();

    bool m_on = false;
    bool m_enabled = true;
    bool m_fitting = false;
    vcl::TColor m_onColor = vcl::clBtnFace;
    vcl::TColor m_offColor = vcl::clBtnFace;
    std::string m_onText;
    std::string m_offText;
    vcl::TColor m_onTextColor = vcl::clBtnText;
    vcl::TColor m_offTextColor = vcl::clBtnText;
    vcl::TNotifyEvent m_onStateChange;
    TBltBitmap m_face;
};

} // namespace client
