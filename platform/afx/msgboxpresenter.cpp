/*
 * Holds the process-wide presenter pointer and the silent presenter used while it is null. The
 * pointer is not owned, so whoever plugs a presenter in must unplug it before destroying it.
 */
#include "platform/afx/msgboxpresenter.h"

namespace afx {

namespace {

class HeadlessPresenter final : public MsgBoxPresenter {
public:
    int RunModal(const ModalMsgBox&) override { return 0; }
    std::unique_ptr<MsgBoxWindow> OpenModeless(const MsgBoxLayout&, MsgBoxEvents&) override { return nullptr; }
    void Beep(std::uint32_t) override {}
    void ShowHelp(std::uint32_t) override {}
    // A fixed size, so layouts can still be worked out without a screen.
    MsgBoxRect DesktopRect() const override { return {0, 0, 1024, 768}; }
};

HeadlessPresenter g_headless;
MsgBoxPresenter* g_current = nullptr;

} // namespace

MsgBoxPresenter& MsgBoxPresenter::Current()
{
    return g_current ? *g_current : static_cast<MsgBoxPresenter&>(g_headless);
}

MsgBoxPresenter* MsgBoxPresenter::SetCurrent(MsgBoxPresenter* presenter)
{
    MsgBoxPresenter* previous = g_current;
    g_current = presenter;
    return previous;
}

} // namespace afx
