#pragma once

#include "platform/vcl/statusbar.h"

#include <string>

namespace clientrig {

// A one-panel status bar that keeps what the component under test last wrote to it, so a test can
// read the status text back. One thread.
class TextStatusBar : public vcl::TCustomStatusBar {
public:
    int PanelCount() const override { return 1; }
    std::string PanelText(int) const override { return text; }
    void SetPanelText(int, const std::string& t) override { text = t; }
    std::string text;
};

} // namespace clientrig
