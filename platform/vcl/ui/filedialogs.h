#pragma once

// The Qt form of the file dialog service (platform/vcl/dialogs.h): a non-native QFileDialog, so
// that it also runs offscreen, with the request's title, folder, filter (patterns ignore case),
// default extension and options (ofFileMustExist: only existing files; ofOverwritePrompt: asks
// before replacing; ofAllowMultiSelect is not offered). Plugged in for its lifetime; without a
// widget application it answers false. User-interface thread only; the dialog's loop keeps
// dispatching window messages and timers (with a win::qt::MessagePump).

#include "platform/vcl/dialogs.h"

#include <functional>
#include <string>

class QFileDialog;

namespace vcl {

class QtFileDialogService : public FileDialogService {
public:
    QtFileDialogService();
    ~QtFileDialogService() override;

    bool Run(FileDialogRequest& request) override;

    // Tests: runs with every dialog once it is shown (before its loop waits for the user).
    std::function<void(QFileDialog*)> onShown;

private:
    FileDialogService* m_previous = nullptr;
};

// The Qt dialog's filter text of a component-library filter ("Text (*.ext);;Other (*.x *.y)").
std::string QtFilterOf(const std::string& filter);

} // namespace vcl
