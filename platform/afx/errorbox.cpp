/*
 * Turns an exception or a text into a modal box on the current presenter. The exception overload
 * passes its text on to the string overload, which lays the box out, beeps and runs it. Caption
 * and button texts are shared by all boxes.
 */
#include "platform/afx/errorbox.h"

#include "platform/afx/exception.h"
#include "platform/afx/msgboxpresenter.h"
#include "platform/afx/msgboxstyle.h"

namespace afx {

namespace {

std::string g_caption = "Error";

// A local static is built on first use, so the texts are ready even for a call made during static
// initialisation.
MsgBoxButtonTexts& buttonTexts()
{
    static MsgBoxButtonTexts texts{"OK", "Cancel", "&Abort", "&Retry", "&Ignore", "&Yes", "&No", "Help"};
    return texts;
}

} // namespace

void ErrorBox::Report(const std::exception& e) noexcept
{
    if (dynamic_cast<const CUserException*>(&e)) {
        return;
    }
    // Building the string may throw, and an exception leaving a noexcept function would end the
    // program.
    try {
        Report(std::string(e.what()));
    } catch (...) {
    }
}

void ErrorBox::Report(const std::string& text) noexcept
{
    try {
        constexpr std::uint32_t style = MB_OK | MB_ICONSTOP;
        MsgBoxPresenter& presenter = MsgBoxPresenter::Current();
        ModalMsgBox box;
        if (!MakeMsgBoxLayout(text, g_caption, style, false, 0, presenter.DesktopRect(), buttonTexts(), box.layout)) {
            return;
        }
        box.style = style | MB_SETFOREGROUND;
        presenter.Beep(style);
        presenter.RunModal(box);
    } catch (...) {
        // Nothing is left to report a failing report to.
    }
}

void ErrorBox::SetCaption(std::string caption) { g_caption = std::move(caption); }

void ErrorBox::SetButtonTexts(const MsgBoxButtonTexts& texts) { buttonTexts() = texts; }

} // namespace afx
