/*
 * Places the document's call when the dialog opens and then follows it by events. OnInitDialog
 * builds the address, starts listening and dials; OnCallState turns line states into progress text
 * and clips, and starts a timer once the call connects or goes idle. OnTimer ends the dialog after
 * the user has had time to read the last text. Every way of closing from these handlers passes
 * through End, which detaches the listener and stops the timers first.
 */
#include "server/app/dialogs/condlg.h"

#include "platform/afx/errorbox.h"
#include "platform/afx/exception.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afxui/dialogcontrols.h"
#include "server/app/dialogs/dialogids.h"
#include "server/app/dialogs/linkdocument.h"
#include "server/app/msg/stringtable.h"
#include "server/link/tapi/ctapiaddress.h"
#include "server/link/tapi/ctapicall.h"
#include "server/link/tapi/ctapidevice.h"
#include "server/link/tapi/tapiexception.h"

#include <QLabel>
#include <QPushButton>

#include <vector>

using namespace dlg;

namespace {

constexpr unsigned kTimerConnected = 0;
constexpr unsigned kTimerFailed = 1;
constexpr unsigned kTimerRemoteReady = 2;


} // namespace

CConnectDlg::CConnectDlg(CLinkDocument& document, CTAPIDevice*& device, QWidget* parent)
    : CDialog(IDD_CONNECT, parent), m_document(document), m_device(device),
      m_done(std::make_unique<DialogResult>([this](tapi::LONG r) { OnMakeCallDone(r); }))
{
    setWindowTitle("Connect");
    resize(340, 170);
    AddAnimation(IDC_CALL_ANIMATION, {10, 10, 80, 80});
    AddStatic(IDC_CALL_DEVICE, "", {100, 10, 230, 20});
    AddStatic(IDC_CALL_NUMBER, "", {100, 35, 230, 20});
    AddStatic(IDC_CALL_PROGRESS, "", {100, 60, 230, 40})->setWordWrap(true);
    AddButton(IDCANCEL, "Cancel", {250, 130, 80, 26}, true);
}

// The call may outlive the dialog, so the listener is removed here too, and the completion object
// is handed to Release instead of being deleted directly.
CConnectDlg::~CConnectDlg()
{
    StopListening();
    DialogResult::Release(std::move(m_done));
}

void CConnectDlg::SetProgress(std::uint32_t textId)
{
    Item<QLabel>(IDC_CALL_PROGRESS)->setText(QString::fromStdString(ServerText(textId)));
}

void CConnectDlg::StopListening()
{
    // Only the call the dialog listens to, and only while the document still has it.
    if (m_listenedCall && m_document.GetCall() == m_listenedCall)
        m_listenedCall->RemoveStateListener(&m_state);
    m_listenedCall = nullptr;
}

// Listener and timers go first, so that no late state or tick reaches a dialog that has already
// ended.
void CConnectDlg::End(int result)
{
    StopListening();
    m_timers.Kill(kTimerConnected);
    m_timers.Kill(kTimerFailed);
    m_timers.Kill(kTimerRemoteReady);
    EndDialog(result);
}

bool CConnectDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const LinkFields& fields = m_document.GetLinkFields();
    CTAPICall* call = m_document.GetCall();
    auto* animation = Item<afx::CAnimateCtrl>(IDC_CALL_ANIMATION);
    try {
        m_address = std::make_unique<CTAPIAddress>(m_device);
        m_address->SetCountryCode(fields.countryCode);
        m_address->SetAreaCode(fields.areaCode);
        m_address->SetNumber(fields.number);
        Item<QLabel>(IDC_CALL_DEVICE)->setText(QString::fromStdString(m_device->GetName()));
        Item<QLabel>(IDC_CALL_NUMBER)->setText(QString::fromStdString(m_address->GetDisplayable()));
        SetProgress(IDS_ORIGINATING);
        animation->Open(IDR_CLIP_ORIGINATE);
        if (!call)
            throw CTAPIException(tapi::LINEERR_INVALCALLHANDLE);
        // Attached before MakeCall so that states reported while dialing starts are not missed.
        call->AddStateListener(&m_state);
        m_listenedCall = call;
        call->MakeCall(m_done.get(), *m_address);
        SetProgress(IDS_OFF_HOOK);
        animation->Open(IDR_CLIP_DIALING);
        return true;
    } catch (const CTAPIException& e) {
        // Must precede DestroyCall: StopListening removes the listener only while the document
        // still has the call.
        StopListening();
        m_document.DestroyCall();
        // A line in use is not reported in a box: the dialog stays open with the text for 1.5 s,
        // then kTimerFailed cancels it.
        if (e.GetResult() == tapi::LINEERR_CALLUNAVAIL) {
            SetProgress(IDS_IN_USE);
            m_timers.Set(kTimerFailed, 1500);
            return true;
        }
        afx::ErrorBox::Report(e.GetErrorMessage());
    } catch (const afx::CUserException&) {
        // The user cancelled the reconfigure question: nothing to say.
        StopListening();
        m_document.DestroyCall();
    } catch (const std::exception& e) {
        StopListening();
        m_document.DestroyCall();
        afx::ErrorBox::Report(e);
    }
    return false;
}

// Zero changes nothing here, as progress comes through OnCallState; any other result is reported
// and cancels the dialog.
void CConnectDlg::OnMakeCallDone(tapi::LONG result)
{
    if (result == 0)
        return;
    afx::ErrorBox::Report(CTAPIException(result, "condlg", 235).GetErrorMessage());
    End(IDCANCEL);
}

void CConnectDlg::OnCallState(tapi::DWORD state, tapi::DWORD, tapi::DWORD)
{
    auto* animation = Item<afx::CAnimateCtrl>(IDC_CALL_ANIMATION);
    switch (state) {
    case tapi::LINECALLSTATE_IDLE:
        SetProgress(IDS_DROPPED);
        StopListening();
        // The delay keeps the text readable before the dialog cancels itself.
        m_timers.Set(kTimerFailed, 1500);
        break;
    case tapi::LINECALLSTATE_DIALING:
        SetProgress(IDS_DIALING);
        animation->Play();
        break;
    case tapi::LINECALLSTATE_RINGBACK:
        SetProgress(IDS_RINGBACK);
        animation->Open(IDR_CLIP_RINGBACK);
        break;
    case tapi::LINECALLSTATE_BUSY: SetProgress(IDS_BUSY); break;
    case tapi::LINECALLSTATE_SPECIALINFO: SetProgress(IDS_SPECIALINFO); break;
    case tapi::LINECALLSTATE_CONNECTED:
        SetProgress(IDS_CONNECTED);
        // From here only the timers drive the dialog: 1500 ms for this text, then 10000 ms for the
        // next, then IDOK. A later IDLE no longer reaches it.
        StopListening();
        m_timers.Set(kTimerConnected, 1500);
        break;
    case tapi::LINECALLSTATE_PROCEEDING: SetProgress(IDS_PROCEEDING); break;
    default: break;
    }
}

void CConnectDlg::OnTimer(unsigned id)
{
    // Killed before acting, so each timer acts once per Set.
    m_timers.Kill(id);
    switch (id) {
    case kTimerConnected:
        SetProgress(IDS_REMOTE_INIT);
        m_timers.Set(kTimerRemoteReady, 10000);
        break;
    case kTimerFailed: End(IDCANCEL); break;
    case kTimerRemoteReady: End(IDOK); break;
    default: break;
    }
}

void CConnectDlg::OnCancel() { End(IDCANCEL); }
