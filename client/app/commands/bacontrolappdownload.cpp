/*
 * Takes a script from disk to the control in one call: load, ask, lock, then run in a modal
 * window. A script that fails to load, an answer other than Yes or a missing device each return
 * false before the device is touched. The script lives on the stack of Download and the window
 * works on a pointer to it, so neither outlasts the call.
 */
#include "client/app/commands/bacontrolappdownload.h"

#include "client/app/commands/bdownloadscript.h"
#include "client/app/commands/bprogressdialog.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/ui/screen.h"

#include <memory>

namespace client {

namespace {

// The normal cursor again on every way out.
struct HourGlass {
    HourGlass() { vcl::Screen().SetCursor(vcl::crHourGlass); }
    ~HourGlass() { vcl::Screen().SetCursor(vcl::crDefault); }
    HourGlass(const HourGlass&) = delete;
    HourGlass& operator=(const HourGlass&) = delete;
};

} // namespace

TBAControlAppDownload::TBAControlAppDownload(vcl::TComponent* owner) : vcl::TComponent(owner) {}

TBAControlAppDownload::~TBAControlAppDownload() = default;

void TBAControlAppDownload::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    vcl::TComponent::Notification(component, operation);
    if (operation == vcl::opRemove)
        m_statusPanel.StatusBarDestroyed(component);
}

bool TBAControlAppDownload::Download(const std::string& path)
{
    HourGlass cursor;
    auto dialog = std::make_unique<TBProgressDialog>(nullptr);
    TBDownloadScript script;
    m_statusPanel.SetText("Reading in file.");
    try {
        script.Load(path);
    } catch (const vcl::Exception&) {
        // The guard object is still alive here, so without this line the hourglass would stay over
        // the message box.
        vcl::Screen().SetCursor(vcl::crDefault);
        vcl::MessageDlg(script.Error() ? script.Error()->Message() : "Error in Script file read.",
                        vcl::TMsgDlgType::mtError, vcl::mbOK);
        return false;
    }
    if (vcl::MessageDlg("The I/O on the control must be locked in order to download software. Do you want to "
                        "continue the download?",
                        vcl::TMsgDlgType::mtWarning, vcl::mbYesNo) != vcl::mrYes)
        return false;
    // With no device set the script is still read and the question still asked; the call ends only
    // here.
    if (!m_device)
        return false;
    // Nothing is written unless the control is locked.
    m_device->Shutdown();
    m_statusPanel.SetText("Not Active.");
    dialog->Setup(&script, m_device, path);
    if (OnDialogReady)
        OnDialogReady(*dialog);
    dialog->ShowModal();
    // Must be read before the window is freed on the next line.
    const bool changed = dialog->ProgrammingBegan();
    // Locals are destroyed in reverse order, so script would go before the window that points to
    // it. Freeing the window here keeps the pointer valid for its whole life.
    dialog.reset();
    m_statusPanel.SetText("Active.");
    return changed;
}

} // namespace client
