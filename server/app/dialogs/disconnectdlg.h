#pragma once

// The disconnect dialog: hangs up the document's modem call while an animation plays, and stays
// up at least a second. Ends with 1 (OK) after a hang-up that worked or failed to start, 2
// (Cancel) after a failed one; hang-up failures are never shown. The document destroys the call
// afterwards. A late drop completion after the dialog is gone reaches nobody. User-interface
// thread only.

#include "platform/afxui/dialog.h"
#include "server/app/dialogs/dialogresult.h"
#include "server/app/dialogs/dialogtimers.h"
#include "server/link/tapi/tapicallbacks.h"

#include <memory>

class CLinkDocument;

class CDisconnectDlg : public afx::CDialog {
public:
    explicit CDisconnectDlg(CLinkDocument& document, QWidget* parent = nullptr);
    ~CDisconnectDlg() override;

protected:
    bool OnInitDialog() override;

private:
    void OnDropDone(tapi::LONG result);
    void OnTimer(unsigned id);

    CLinkDocument& m_document;
    std::unique_ptr<DialogResult> m_done; // the drop completion
    CDialogTimers m_timers{[this](unsigned id) { OnTimer(id); }};
};
