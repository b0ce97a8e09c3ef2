/*
 * Answers file dialog requests with the component library's open or save dialog while the object
 * lives, then puts the replaced service back.
 */
#include "client/app/windows/filedialogbridge.h"

#include "platform/vcl/dialogs.h"

namespace client {

TComponentFileDialogs::TComponentFileDialogs() : m_previous(SetCurrent(this)) {}

// Objects must go in the reverse order of their making, because each puts back the service it
// replaced.
TComponentFileDialogs::~TComponentFileDialogs() { SetCurrent(m_previous); }

std::optional<std::string> TComponentFileDialogs::Execute(const TFileDialogRequest& request)
{
    vcl::TSaveDialog save;
    vcl::TOpenDialog open;
    vcl::TOpenDialog& dialog = request.save ? save : open;
    dialog.Filter = request.filter;
    dialog.DefaultExt = request.defaultExt;
    dialog.FileName = request.fileName;
    // Both sets of options use the same bits.
    dialog.Options = (request.options & (ofReadOnly | ofOverwritePrompt | ofHideReadOnly | ofFileMustExist)) |
                     vcl::ofEnableSizing;
    // An accepted dialog without a name counts as cancelled.
    if (!dialog.Execute() || dialog.FileName.empty()) {
        return std::nullopt;
    }
    return dialog.FileName;
}

} // namespace client
