#pragma once

// The "Load Application" command: asks for an application script and downloads it into a control.
// While the download runs the hourglass shows and EnableInterface(false) has the program's windows
// disabled; both come back on every way out, an exception's included. User-interface thread only.

#include "client/app/commands/commandcontrol.h"
#include "platform/vcl/statusbar.h"

#include <functional>
#include <string>

namespace client {

class TCtrlApplication {
public:
    inline static const char* const kFilter = "Application Script Files (*.scp)|*.SCP";

    // True with the file kept when the user confirmed one.
    bool AskFile();
    const std::string& FileName() const { return m_fileName; }
    void SetFileName(const std::string& name) { m_fileName = name; }

    // The download's result (false without a file name).
    bool Load(TCommandControl* control, vcl::TCustomStatusBar* statusBar);

    // Disables (false) or enables (true) the main window, the Explorer and the Inspectors.
    std::function<void(bool)> EnableInterface;

private:
    std::string m_fileName;
};

} // namespace client
