#pragma once

// The dialog service of a widget program: MessageDlg shows a QMessageBox with the kind's icon and
// caption and one button per button of the set (their usual captions, "Yes to All" included);
// Escape or closing the box answers Cancel when the box has one, else No, else OK. The box runs
// a nested Qt loop, which (with a win::qt::MessagePump) keeps dispatching window messages and
// timers. Plugged in for its lifetime. User-interface thread only.

#include "platform/vcl/dialogs.h"

#include <functional>

class QMessageBox;

namespace vcl {

class QtDialogService : public DialogService {
public:
    QtDialogService();
    ~QtDialogService() override;

    int Run(const DialogRequest& request) override;

    // Tests: runs with every box once it is shown (before its loop waits for the user).
    std::function<void(QMessageBox*)> onShown;

private:
    DialogService* m_previous = nullptr;
};

} // namespace vcl
