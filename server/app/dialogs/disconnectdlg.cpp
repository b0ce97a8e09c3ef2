/*
 * Drops the call as the dialog opens and turns the outcome into a one-second timer whose id is
 * also the dialog's answer. The drop completion starts that timer, or OnInitDialog itself when no
 * drop is under way; OnTimer then kills it and ends the dialog.
 */
#include "server/app/dialogs/disconnectdlg.h"

#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/link/tapi/ctapicall.h"
#include "server/link/tapi/tapiexception.h"

#include <vector>

using namespace dlg;

CDisconnectDlg::CDisconnectDlg(CLinkDocument& document, QWidget* parent)
    : CDialog(IDD_DISCONNECT, parent), m_document(document),
      m_done(std::make_unique<DialogResult>([this](tapi::LONG r) { OnDropDone(r); }))
{
    setWindowTitle("Disconnect");
    resize(120, 100);
    AddAnimation(IDC_CALL_ANIMATION, {20, 10, 80, 80});
}

CDisconnectDlg::~CDisconnectDlg() { DialogResult::Release(std::move(m_done)); }

bool CDisconnectDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    Item<afx::CAnimateCtrl>(IDC_CALL_ANIMATION)->Open(IDR_CLIP_HANGUP);
    try {
        if (CTAPICall* call = m_document.GetCall())
            call->Drop(m_done.get());
        else
            m_timers.Set(1, 1000);
    } catch (const CTAPIException&) {
        // After a drop that failed to start, this timer is what ends the dialog.
        m_timers.Set(1, 1000);
    }
    return true;
}

// Result 0 leads to answer 1, any other result to answer 2.
void CDisconnectDlg::OnDropDone(tapi::LONG result) { m_timers.Set(result == 0 ? 1 : 2, 1000); }

void CDisconnectDlg::OnTimer(unsigned id)
{
    m_timers.Kill(id);
    EndDialog(static_cast<int>(id));
}
