#pragma once

#include "platform/afx/filedialogservice.h"

namespace afx {

// The file dialogs as Qt widgets (the toolkit's own dialog, not the desktop's, so they behave the
// same everywhere). Plugs itself in while it lives. Needs a QApplication.
class QtFileDialogs : public FileDialogService {
public:
    QtFileDialogs();
    ~QtFileDialogs() override;
    QtFileDialogs(const QtFileDialogs&) = delete;
    QtFileDialogs& operator=(const QtFileDialogs&) = delete;

    std::optional<std::string> Ask(const FileDialogRequest& request) override;

private:
    FileDialogService* m_previous;
};

} // namespace afx
