#pragma once

#include "platform/afx/msgboxlayout.h"

#include <exception>
#include <string>

namespace afx {

// The framework's error box: how an exception that ended a message handler, or a failure no caller
// can take (a destructor that could not free), is reported. A modal OK box with the stop icon on the
// current message-box presenter (msgboxpresenter.h), so it needs no window of its own: headless by
// default, Qt once the application plugs its presenter in, scripted in tests.
// User-interface thread only; never throws.
class ErrorBox {
public:
    // Shows the exception's text; a CUserException is shown nowhere.
    static void Report(const std::exception& e) noexcept;
    static void Report(const std::string& text) noexcept;

    // The caption of every error box (the application's title); "Error" until set.
    static void SetCaption(std::string caption);
    // The OK button's caption comes from here ("OK" until set).
    static void SetButtonTexts(const MsgBoxButtonTexts& texts);
};

} // namespace afx
