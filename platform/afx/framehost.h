#pragma once

// The application's main frame as the window-free framework sees it.

#include <string>

namespace afx {

class CFrameHost {
public:
    virtual ~CFrameHost() = default;
    // The user closes the frame: save prompts, documents closed, window destroyed.
    virtual void CloseFrame() = 0;
    // The status bar's message pane.
    virtual void SetMessageText(const std::string& text) = 0;
};

} // namespace afx
