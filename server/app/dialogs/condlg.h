#pragma once

// The connect dialog: places the document's modem call and shows its progress until the modem is
// connected (OK, 11.5 s after CONNECTED, so the far modem is ready) or the attempt failed
// (Cancel). A failed dial destroys the document's call, except a failed completion, which leaves
// it to the document's closing; Cancel leaves the call up for the document to hang up. The dialog
// stops listening to the call when it ends, and a completion that arrives after the dialog is
// gone reaches nobody. User-interface thread only.

#include "platform/afxui/dialog.h"
#include "server/app/dialogs/dialogresult.h"
#include "server/app/dialogs/dialogtimers.h"
#include "server/link/tapi/tapicallbacks.h"

#include <memory>

class CLinkDocument;
class CTAPIAddress;
class CTAPICall;
class CTAPIDevice;

class CConnectDlg : public afx::CDialog {
public:
    CConnectDlg(CLinkDocument& document, CTAPIDevice*& device, QWidget* parent = nullptr);
    ~CConnectDlg() override;

protected:
    bool OnInitDialog() override;
    void OnCancel() override;

private:
    void OnMakeCallDone(tapi::LONG result);
    void OnCallState(tapi::DWORD state, tapi::DWORD detail, tapi::DWORD third);
    void OnTimer(unsigned id);
    void SetProgress(std::uint32_t textId);
    void StopListening();
    void End(int result);

    CLinkDocument& m_document;
    CTAPIDevice*& m_device;
    std::unique_ptr<CTAPIAddress> m_address;
    std::unique_ptr<DialogResult> m_done; // the make-call completion
    CTAPICallState<CConnectDlg> m_state{this, &CConnectDlg::OnCallState};
    CTAPICall* m_listenedCall = nullptr;
    CDialogTimers m_timers{[this](unsigned id) { OnTimer(id); }};
};
