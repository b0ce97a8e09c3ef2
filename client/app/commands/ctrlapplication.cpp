/*
 * Lets the user pick a script file and runs its download with the program's windows locked.
 * AskFile or SetFileName supplies the name that Load needs, and the name is kept for later calls.
 * Load ties cursor and windows to a local object, so they are restored when it goes out of scope.
 */
#include "client/app/commands/ctrlapplication.h"

#include "client/app/commands/bacontrolappdownload.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/screen.h"

namespace client {

bool TCtrlApplication::AskFile()
{
    vcl::TOpenDialog dialog;
    dialog.Filter = kFilter;
    dialog.Options = vcl::ofHideReadOnly | vcl::ofNoChangeDir | vcl::ofPathMustExist | vcl::ofFileMustExist;
    if (!dialog.Execute())
        return false;
    // Reached only after a confirmed dialog; a cancel keeps the earlier name.
    m_fileName = dialog.FileName;
    return true;
}

bool TCtrlApplication::Load(TCommandControl* control, vcl::TCustomStatusBar* statusBar)
{
    if (m_fileName.empty())
        return false;
    struct Interface {
        explicit Interface(const std::function<void(bool)>& enable) : m_enable(enable)
        {
            vcl::Screen().SetCursor(vcl::crHourGlass);
            if (m_enable)
                m_enable(false);
        }
        ~Interface()
        {
            try {
                // An exception leaving a destructor would end the program, so it is stopped here
                // and the cursor is still reset.
                if (m_enable)
                    m_enable(true);
            } catch (...) {
                // The windows' own failure; the download's result or error comes first.
            }
            vcl::Screen().SetCursor(vcl::crDefault);
        }
        const std::function<void(bool)>& m_enable;
    } off(EnableInterface);
    // Declared after the guard and so destroyed before it: the windows come back only once the
    // download object is gone.
    TBAControlAppDownload download;
    download.SetDevice(control);
    download.StatusPanel().SetStatusBar(statusBar);
    return download.Download(m_fileName);
}

} // namespace client
