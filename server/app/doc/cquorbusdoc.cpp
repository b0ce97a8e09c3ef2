/*
 * Runs the life of one network document: the link comes up, a network starts on it, a scan finds
 * controls, and the controls that pass their workflow become DDE topics. OnNewDocument drives
 * OpenLink, StartNetwork and ScanNetwork in that order; the scan's end comes back through
 * m_scanDone to OnScanDone, which builds the map, and the map's workflows report through
 * OnControlAdded. Ticks and device events enter separately and go to m_network. Modal boxes can
 * let other work run, even the document's deletion, so methods that go on after one watch m_alive
 * through a weak pointer and test their members again.
 */
#include "server/app/doc/cquorbusdoc.h"

#include "platform/afx/commandids.h"
#include "platform/afx/errorbox.h"
#include "platform/afx/exception.h"
#include "platform/afx/modalloop.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "server/app/dialogs/condlg.h"
#include "server/app/dialogs/disconnectdlg.h"
#include "server/app/dialogs/netoptions.h"
#include "server/app/doc/ccontrolproperties.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/mainframe.h"
#include "server/app/msg/servermsgbox.h"
#include "server/app/msg/stringtable.h"
#include "server/app/scanningdialog.h"
#include "server/app/statisticsdialog.h"
#include "server/app/view/chint.h"
#include "server/dde/quorbusddeserver.h"
#include "server/dde/quorbusddetopic.h"
#include "server/link/core/messageids.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connection.h"
#include "server/link/tapi/ctapicall.h"
#include "server/link/tapi/ctapidevice.h"
#include "server/link/tapi/ctapiline.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbmultidropnetwork.h"
#include "server/model/control/qbpointtopointnetwork.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint32_t kIdleText = 57345;
constexpr std::uint32_t kScanningText = 36897;

// No string of the table says this; a topic name must never be offered twice.
constexpr const char* kTopicTaken = "Another open network definition file already offers the topic %1.";

std::string FileNamePartOfPath(const std::string& path)
{
    // "/data/plant.net" gives "plant.net": the extension stays. A path without a slash is returned
    // whole, and one that ends in a slash gives an empty string.
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Both callback members hold this document's address and are themselves handed out by address,
// m_scanDone to the network and m_deviceEvent to the device, so the network and the device have to
// go before these members do.
CQuorbusDoc::CQuorbusDoc()
    : m_scanDone(this, &CQuorbusDoc::OnScanDone), m_deviceEvent(this, &CQuorbusDoc::OnDeviceEvent)
{
    OnCommand(ID_SCAN_NETWORK, [this] { OnScanNetwork(); });
    OnCommand(ID_OPTIONS_ERROR, [this] { OnErrorOptions(); });
    OnCommand(ID_STATISTICS, [this] { OnStatistics(); });
    // Statistics is left out on purpose of this rule: it reads the network and not the map, so it
    // stays usable during a scan.
    for (std::uint32_t id : {ID_SCAN_NETWORK, ID_OPTIONS_ERROR})
        OnUpdateCommand(id, [this](afx::CCmdUI& ui) { ui.Enable(CanUseMap()); });
}

CQuorbusDoc::~CQuorbusDoc()
{
    *m_alive = false;
    // A document deleted without closing still leaves nothing behind that calls it.
    if (m_registered)
        if (CMainFrame* frame = Frame())
            frame->RemoveDocument(this);
    // Topics go first because they are found by walking the network's controls; once m_network is
    // gone, DeleteTopics returns without doing anything.
    DeleteTopics();
    m_scanningDialog.reset();
    m_map.reset();
    m_network.reset();
    // The device closes before the call goes, since on a modem link it works on the call's handle;
    // the call in turn goes before the line it was built on.
    if (m_device)
        m_device->Close();
    m_device.reset();
    m_call.reset();
    m_line.reset();
}

bool CQuorbusDoc::OnCmdMsg(std::uint32_t id, int code, afx::CCmdUI* ui)
{
    // Save and Save As store the map: not while a scan has none.
    if ((id == afx::ID_FILE_SAVE || id == afx::ID_FILE_SAVE_AS) && !CanUseMap()) {
        // Both the question whether the item is enabled and the command itself end here, so a
        // keyboard shortcut can't start a save during a scan either.
        if (code == CN_UPDATE_COMMAND_UI && ui)
            ui->Enable(false);
        return true;
    }
    return afx::CDocument::OnCmdMsg(id, code, ui);
}

CMainFrame* CQuorbusDoc::Frame() const
{
    afx::CWinApp* app = afx::CWinApp::Current();
    // Null without an application or when its main window is of another type. Code that needs the
    // frame tests for this; dialogs and box owners are simply given the null.
    return app ? dynamic_cast<CMainFrame*>(app->m_pMainWnd) : nullptr;
}

QuorbusDdeServer* CQuorbusDoc::DdeServer() const
{
    CMainFrame* frame = Frame();
    return frame ? &frame->GetDdeServer() : nullptr;
}

CTAPI* CQuorbusDoc::GetTapi()
{
    CMainFrame* frame = Frame();
    return frame ? frame->GetTAPI() : nullptr;
}

std::string CQuorbusDoc::GetServiceName() const
{
    QuorbusDdeServer* server = DdeServer();
    return server ? server->GetServiceName() : std::string();
}

void CQuorbusDoc::SetStatusText(std::uint32_t id) const
{
    if (afx::CWinApp* app = afx::CWinApp::Current())
        if (app->m_pMainWnd)
            app->m_pMainWnd->SetMessageText(ServerText(id));
}

void CQuorbusDoc::Hint(std::intptr_t code, const std::string& text)
{
    // The hint object lives on the stack, so a view must copy what it needs during the update and
    // not keep the pointer.
    CHint hint(code, text);
    UpdateAllViews(nullptr, code, &hint);
}

void CQuorbusDoc::SetBusy(std::uint32_t statusTextId)
{
    SetStatusText(statusTextId);
    Hint(CHint::Busy);
}

void CQuorbusDoc::SetIdle()
{
    SetStatusText(kIdleText);
    Hint(CHint::Idle);
}

void CQuorbusDoc::MakeMessageBox()
{
    // Both boxes are given the address of the member, not a copy, so assigning a new owner to
    // m_boxOwner also reaches a box that was made earlier.
    m_boxOwner = afx::QtMsgBoxOwner(Frame());
    m_msgBox = std::make_unique<CServerMsgBox>();
    m_msgBox->SetOwner(&m_boxOwner);
    m_notices = std::make_unique<CServerMsgBox>();
    m_notices->SetOwner(&m_boxOwner);
}

void CQuorbusDoc::SetMessageBox(std::unique_ptr<CServerMsgBox> box)
{
    m_boxOwner = afx::QtMsgBoxOwner(Frame());
    m_msgBox = std::move(box);
    if (m_msgBox)
        m_msgBox->SetOwner(&m_boxOwner);
    if (!m_notices) {
        m_notices = std::make_unique<CServerMsgBox>();
        m_notices->SetOwner(&m_boxOwner);
    }
}

void CQuorbusDoc::SetNetwork(std::unique_ptr<QBNetwork> network) { m_network = std::move(network); }
void CQuorbusDoc::SetDevice(std::unique_ptr<WinCommDev> device) { m_device = std::move(device); }
void CQuorbusDoc::SetNetworkMap(std::unique_ptr<CNetworkMap> map)
{
    m_map = std::move(map);
    // A map read from a file has no document until this point, and its workflows report to the
    // document, so this must come before verification starts.
    if (m_map)
        m_map->SetDocument(this);
}
void CQuorbusDoc::SetLine(std::unique_ptr<CTAPILine> line) { m_line = std::move(line); }
void CQuorbusDoc::SetCall(std::unique_ptr<CTAPICall> call) { m_call = std::move(call); }

void CQuorbusDoc::ShowNotice(std::uint32_t messageId, bool modal)
{
    if (modal) {
        CServerMsgBox box;
        afx::QtMsgBoxOwner owner(Frame());
        box.SetOwner(&owner);
        // The call returns only once the box is answered, so a local box and owner are enough
        // here.
        box.ShowModal(messageId, 0, MB_OK, 0);
        return;
    }
    // Kept up until answered: the box is the document's, not a temporary one.
    if (!m_notices) {
        m_notices = std::make_unique<CServerMsgBox>();
        m_notices->SetOwner(&m_boxOwner);
    }
    m_notices->ShowModeless(messageId, 0, MB_OK, 0);
}

bool CQuorbusDoc::OnNewDocument()
{
    if (!afx::CDocument::OnNewDocument())
        return false;
    Hint(CHint::Busy);
    MakeMessageBox();
    m_link.port = ComPort::None;
    ReadLinkDefaults(m_link);

    // Stays null unless the options dialog fills it in; OpenLink refuses a modem link without it.
    CTAPIDevice* device = nullptr;
    {
        CNetOptions options(*this, device, false, Frame());
        if (options.DoModal() != IDOK) {
            Hint(CHint::Idle);
            return false;
        }
    }
    // The choice is stored before the link is tried, so a port that fails to open is still the
    // default offered next time.
    WriteLinkDefaults(m_link);
    SetModifiedFlag(true);

    // What was opened stays with the document, whose close (run by the framework on a failed
    // new document) closes it.
    if (!OpenLink(device) || !StartNetwork()) {
        Hint(CHint::Idle);
        return false;
    }
    // Events start once the network is running, because OnDeviceEvent drops them while there is no
    // network. Joining the frame's list before the scan lets clock ticks reach the network while
    // it scans.
    m_device->StartEvents(&m_deviceEvent);
    if (CMainFrame* frame = Frame()) {
        frame->AddDocument(this);
        m_registered = true;
    }
    ScanNetwork();
    Hint(CHint::Idle);
    return true;
}

bool CQuorbusDoc::OpenLink(CTAPIDevice* device)
{
    try {
        if (!m_link.port.IsModem()) {
            m_device = std::make_unique<WinCommDev>();
            m_device->Open(m_link.port);
            m_device->SetBaudRate(m_link.baudCode);
        } else {
            if (!device)
                return false;
            try {
                // An old call must go before its line is replaced on the next statement, since the
                // call was built on that line.
                m_call.reset();
                m_line = std::make_unique<CTAPILine>(device);
                m_line->Open();
                m_call = std::make_unique<CTAPICall>(m_line.get());
                auto& params = m_call->GetCallParams();
                params.dwMediaMode = tapi::LINEMEDIAMODE_DATAMODEM;
                // A device without voice support gets the pass-through bearer; the media mode is
                // data modem in both cases.
                params.dwBearerMode = device->SupportsVoice() ? tapi::LINEBEARERMODE_VOICE
                                                              : tapi::LINEBEARERMODE_PASSTHROUGH;
            } catch (const afx::CException& e) {
                afx::ErrorBox::Report(e);
                return false;
            }
            CConnectDlg connect(*this, device, Frame());
            // The dialog reaches the document and can drop the call through DestroyCall, so an OK
            // alone does not prove that there is still a call to take the handle from.
            if (connect.DoModal() != IDOK || !m_call)
                return false;
            const int handle = m_call->GetCommHandle();
            m_device = std::make_unique<WinCommDev>();
            // The handle still belongs to the call. The device only borrows it, which is why
            // closing a document closes the device before it hangs up.
            m_device->Attach(handle, ComPort::Modem);
        }
        // These settings apply to both kinds of link, while the baud code is set only on a port
        // opened here, not on a modem's handle.
        m_device->SetByteSize(8);
        m_device->SetParity(0);
        m_device->SetStopBits(0);
    } catch (const NetException& e) {
        if (m_msgBox)
            m_msgBox->ReportNetException(e);
        return false;
    } catch (const afx::CException& e) {
        afx::ErrorBox::Report(e);
        return false;
    }
    return true;
}

bool CQuorbusDoc::StartNetwork()
{
    // Mode 1 is multidrop and every other value falls to point-to-point. The network is given
    // plain pointers to the device and the message box, so both must outlive it.
    if (m_link.mode == 1)
        m_network = std::make_unique<QBMultidropNetwork>(m_device.get(), m_msgBox.get());
    else
        m_network = std::make_unique<QBPointToPointNetwork>(m_device.get(), m_msgBox.get());
    // Start is tried again for as long as the user answers Retry. Without a message box nobody can
    // be asked, and the first failure ends it.
    while (true) {
        try {
            m_network->Start();
            return true;
        } catch (const NetException& e) {
            if (!m_msgBox || m_msgBox->ReportNetException(e) != IDRETRY)
                return false;
        }
    }
}

void CQuorbusDoc::FinishOpen()
{
    // m_registered keeps the document from joining the list twice and tells the close whether
    // there is anything to take back.
    if (CMainFrame* frame = Frame(); frame && !m_registered) {
        frame->AddDocument(this);
        m_registered = true;
    }
    if (m_device && m_device->IsOpen())
        m_device->StartEvents(&m_deviceEvent);
    Hint(CHint::Idle);
}

void CQuorbusDoc::OnCloseDocument()
{
    Hint(CHint::Busy);
    // Leaving the frame's list comes first: the disconnect dialog below runs a loop in which clock
    // ticks go on, and they should not reach a document that is being taken apart.
    if (m_registered) {
        if (CMainFrame* frame = Frame())
            frame->RemoveDocument(this);
        m_registered = false;
    }
    if (m_device)
        m_device->Close();
    if (m_call) {
        CDisconnectDlg disconnect(*this, Frame());
        disconnect.DoModal();
    }
    m_call.reset();
    m_line.reset();
    // This needs the network still in place, as the controls are the way to their topics.
    DeleteTopics();
    m_scanningDialog.reset();
    // The map and the network go before the box they report through.
    m_map.reset();
    m_network.reset();
    m_msgBox.reset();
    m_notices.reset();
    m_device.reset();
    Hint(CHint::Idle);
    afx::CDocument::OnCloseDocument(); // may delete this
}

void CQuorbusDoc::DeleteTopics()
{
    QuorbusDdeServer* server = DdeServer();
    if (!server || !m_network)
        return;
    // The server is shared with other open documents, so the walk goes over this network's
    // controls and leaves the topics of other documents alone.
    for (std::size_t i = 0; i < m_network->GetControlCount(); ++i)
        if (DdeTopic* topic = FindTopicOf(m_network->GetControlAt(i)))
            server->DeleteTopic(topic);
}

DdeTopic* CQuorbusDoc::FindTopicOf(const QBControl* control) const
{
    QuorbusDdeServer* server = DdeServer();
    if (!server || !control)
        return nullptr;
    // Looks through the whole server's topics and compares control addresses, so a topic is found
    // even after its name has changed. Topics of another type are passed over.
    for (DdeTopic* topic : server->GetTopics())
        if (auto* own = dynamic_cast<QuorbusDdeTopic*>(topic); own && own->GetControl() == control)
            return topic;
    return nullptr;
}

bool CQuorbusDoc::NameTakenByOther(const std::string& topicName, const QBControl* control) const
{
    QuorbusDdeServer* server = DdeServer();
    if (!server)
        return false;
    DdeTopic* topic = server->FindTopic(topicName);
    if (!topic)
        return false;
    auto* own = dynamic_cast<QuorbusDdeTopic*>(topic);
    // A topic of another type counts as taken too, since it has no control to compare. A control's
    // own topic does not, so giving a control the name it already has is allowed.
    return !own || own->GetControl() != control;
}

void CQuorbusDoc::ReportTopicTaken(const std::string& topicName) const
{
    CServerMsgBox box;
    afx::QtMsgBoxOwner owner(Frame());
    box.SetOwner(&owner);
    // Calls the base class's version by name because that one takes finished text, where the box's
    // own takes a message id.
    box.CMessageBox::ShowModal(FormatInserts(kTopicTaken, {topicName}), ServerText(afx::AFX_IDS_APP_TITLE),
                               MB_OK | MB_ICONEXCLAMATION, 0);
}

std::string CQuorbusDoc::FileNamePartOf(const std::string& path) const
{
    return path.empty() ? GetTitle() : FileNamePartOfPath(path);
}

// File "/data/plant.net" and alias "Boiler" give "plant.net(Boiler)". RenameTopicsForPath builds
// the same form by itself, so a change here has to be made there as well.
std::string CQuorbusDoc::GetTopicName(const std::string& alias) const { return GetFileNamePart() + "(" + alias + ")"; }

std::string CQuorbusDoc::FindAlias(const QBControl& control) const
{
    if (!m_map)
        return {};
    // The entry that holds this very control wins. The search by identifier is a fallback and
    // returns the first match in key order, which could be another control's entry if two share an
    // identifier.
    std::string alias = m_map->FindAliasOf(&control);
    return alias.empty() ? m_map->FindAlias(control.GetName()) : alias;
}

std::vector<QBControl*> CQuorbusDoc::GetConnectedControls() const
{
    std::vector<QBControl*> controls;
    if (!m_network)
        return controls;
    for (std::size_t i = 0; i < m_network->GetControlCount(); ++i)
        if (QBControl* control = m_network->GetControlAt(i); control && IsConnected(*control))
            controls.push_back(control);
    return controls;
}

void CQuorbusDoc::OnControlAdded(QBControl* control)
{
    Hint(CHint::Busy);
    QuorbusDdeServer* server = DdeServer();
    const std::string alias = control ? FindAlias(*control) : std::string();
    if (server && control && !alias.empty()) {
        const std::string name = GetTopicName(alias);
        // Three outcomes: a name offered by another control is reported and no topic is made; a
        // control that already has a topic keeps it under the new name; otherwise a topic is made
        // and filled.
        if (NameTakenByOther(name, control)) {
            ReportTopicTaken(name);
        } else if (auto* topic = dynamic_cast<QuorbusDdeTopic*>(FindTopicOf(control))) {
            topic->SetName(name);
        } else if (auto* made = dynamic_cast<QuorbusDdeTopic*>(
                       server->GetOrCreateTopic(name, control, m_msgBox.get()))) {
            made->Populate(control, m_msgBox.get());
        }
    }
    // Sent even when no topic was made, so the views still learn of the control. It carries the
    // control's name, not its alias.
    Hint(CHint::ControlAdded, control ? control->GetName() : std::string());
}

void CQuorbusDoc::OnControlFailed(Connection* connection)
{
    if (!m_network || !connection)
        return;
    QuorbusDdeServer* server = DdeServer();
    std::vector<std::string> failed;
    for (std::size_t i = 0; i < m_network->GetControlCount(); ++i) {
        QBControl* control = m_network->GetControlAt(i);
        if (!control || control->GetConnection() != connection || control->GetName().empty())
            continue;
        if (DdeTopic* topic = FindTopicOf(control)) {
            // The name is copied before the topic is deleted, because the message below needs it.
            // The server can't be null here: FindTopicOf finds nothing without one.
            failed.push_back(topic->GetName());
            server->DeleteTopic(topic);
        }
    }
    // The boxes come after the walk: their loops may change the network.
    const std::weak_ptr<bool> alive = m_alive;
    for (const std::string& name : failed) {
        CServerMsgBox box;
        afx::QtMsgBoxOwner owner(Frame());
        box.SetOwner(&owner);
        box.CMessageBox::ShowModal(FormatServerText(MsgId::ControlFailed, {name}), std::string(), MB_OK, 0);
        if (alive.expired())
            return;
    }
}

bool CQuorbusDoc::RenameControl(const std::string& oldAlias, const std::string& newAlias)
{
    // An alias counts as unknown when its entry has no identifier, so an entry whose identifier is
    // still empty can't be renamed.
    if (newAlias.empty() || !m_map || m_map->GetControlID(oldAlias).empty())
        return false;
    // Kept to recognise the entry after the box: if the alias then leads to another control, the
    // rename is dropped.
    QBControl* control = m_map->GetControl(oldAlias);
    {
        const std::weak_ptr<bool> alive = m_alive;
        CServerMsgBox box;
        afx::QtMsgBoxOwner owner(Frame());
        box.SetOwner(&owner);
        const int answer = box.ShowModal(MsgId::RenameBreaksLinks, 0, MB_OKCANCEL, 0);
        if (alive.expired() || answer != IDOK || !m_map)
            return false;
    }
    // The box's loop may have changed the map.
    if (m_map->GetControl(oldAlias) != control || m_map->GetControlID(oldAlias).empty())
        return false;
    // The same alias is accepted without touching the map or marking the document modified.
    if (oldAlias == newAlias)
        return true;
    if (!m_map->GetControlID(newAlias).empty() || m_map->GetControl(newAlias))
        return false;
    DdeTopic* topic = FindTopicOf(control);
    const std::string newName = GetTopicName(newAlias);
    // Checked before the map is touched, so a refusal leaves the alias and the topic name as they
    // were. A control without a topic can be renamed freely.
    if (topic && NameTakenByOther(newName, control)) {
        ReportTopicTaken(newName);
        return false;
    }
    if (!m_map->MoveEntryOf(control, newAlias))
        return false;
    // The topic follows only after the entry has moved, which keeps the alias in the map and the
    // name offered in step.
    if (topic)
        topic->SetName(newName);
    SetModifiedFlag(true);
    return true;
}

bool CQuorbusDoc::RenameTopicsForPath(const std::string& newPath)
{
    if (!m_map || newPath == GetPathName())
        return true;
    const std::string part = FileNamePartOf(newPath);
    // New names are collected and checked in a first pass and applied in a second. Renaming inside
    // the first loop would leave some topics changed when a later one is refused.
    std::vector<std::pair<DdeTopic*, std::string>> renames;
    for (const auto& [alias, entry] : m_map->GetEntries()) {
        if (alias.empty())
            continue;
        QBControl* control = entry->GetControl();
        DdeTopic* topic = FindTopicOf(control);
        if (!topic)
            continue;
        const std::string name = part + "(" + alias + ")";
        if (NameTakenByOther(name, control)) {
            ReportTopicTaken(name);
            return false;
        }
        renames.emplace_back(topic, name);
    }
    for (auto& [topic, name] : renames)
        topic->SetName(name);
    return true;
}

int CQuorbusDoc::TestPort(const ComPort& port)
{
    if (port.IsNone() || port.IsModem())
        return 1;
    // Must come before the trial open: the port is already in use by this very document, and the
    // answer has to tell that apart from a port that can't be opened.
    if (m_device && m_device->IsOpen() && m_device->GetPort() == port)
        return 2;
    return TestPortOpen(port);
}

void CQuorbusDoc::DestroyCall() { m_call.reset(); }

bool CQuorbusDoc::IsDeviceError(std::uint32_t id)
{
    // The size must match the list. Spare elements would be 0, and message id 0 would then count
    // as a device error.
    static constexpr std::array<std::uint32_t, 10> kDeviceErrors = {MsgId::DeviceError, MsgId::Overrun,
                                                                    MsgId::CannotOpen,  MsgId::CannotConfigure,
                                                                    MsgId::Framing,     MsgId::Break,
                                                                    MsgId::Parity,      MsgId::Overflow,
                                                                    MsgId::OutputFull,  MsgId::Mode};
    return std::find(kDeviceErrors.begin(), kDeviceErrors.end(), id) != kDeviceErrors.end();
}

void CQuorbusDoc::OnClockTick(std::uint32_t elapsedMs)
{
    if (!m_network)
        return;
    // The first tick counts as 1 ms whatever time is passed in: with 500 ms on two ticks in a row,
    // the network gets 1 and then 500.
    const std::uint32_t ms = m_firstTick ? 1 : elapsedMs;
    m_firstTick = false;
    const std::weak_ptr<bool> alive = m_alive;
    while (true) {
        try {
            m_network->Tick(ms);
            return;
        } catch (const NetException& e) {
            if (IsDeviceError(e.GetMessageId())) {
                // The error is counted and the tick given up without a box, so a noisy line does
                // not stop the user on each tick.
                ++m_deviceErrors;
                return;
            }
            const int answer = m_msgBox ? m_msgBox->ReportNetException(e) : IDCANCEL;
            if (alive.expired())
                return;
            // Retry repeats the tick with the same ms, as long as the box's loop has not taken the
            // network away. Any other answer shows the document as idle.
            if (answer != IDRETRY || !m_network) {
                SetStatusText(kIdleText);
                Hint(CHint::Idle);
                return;
            }
        }
    }
}

void CQuorbusDoc::OnDeviceEvent(std::uint16_t eventMask)
{
    if (!m_network)
        return;
    try {
        m_network->OnDeviceEvent(eventMask);
    } catch (const NetException& e) {
        if (IsDeviceError(e.GetMessageId()))
            ++m_deviceErrors;
        else if (m_msgBox)
            m_msgBox->ReportNetExceptionModeless(e);
    }
}

// Tells only that no scan is running, not that a map exists; code that uses the map has to test
// m_map too.
bool CQuorbusDoc::CanUseMap() const { return !m_scanning; }

void CQuorbusDoc::OnScanNetwork()
{
    if (!CanUseMap() || !m_network)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    CServerMsgBox box;
    afx::QtMsgBoxOwner owner(Frame());
    box.SetOwner(&owner);
    // The second button, Cancel, is the default, so pressing Enter by habit does not break the DDE
    // links. The test is repeated afterwards because a scan may have begun while the box was up.
    const int answer = box.ShowModal(MsgId::ScanBreaksLinks, 0, MB_OKCANCEL | MB_DEFBUTTON2, 0);
    if (!alive.expired() && answer == IDOK && CanUseMap())
        ScanNetwork();
}

void CQuorbusDoc::ScanNetwork()
{
    if (!m_network)
        return;
    QuorbusDdeServer* server = DdeServer();
    for (std::size_t i = 0; i < m_network->GetControlCount(); ++i) {
        Hint(CHint::Clear);
        if (DdeTopic* topic = FindTopicOf(m_network->GetControlAt(i)))
            server->DeleteTopic(topic);
    }
    // The map does not own the controls its entries point to, so it goes before the scan works on
    // the network again.
    m_map.reset();
    m_scanning = true;
    SetStatusText(kScanningText);
    Hint(CHint::Busy);
    m_scanningDialog = std::make_unique<ScanningDialog>();
    StartScan();
}

void CQuorbusDoc::StartScan()
{
    const std::weak_ptr<bool> alive = m_alive;
    while (true) {
        try {
            // Returning without an exception means only that the scan has started; its end arrives
            // at OnScanDone.
            m_network->Scan(&m_scanDone);
            return;
        } catch (const NetException& e) {
            const int answer = m_msgBox ? m_msgBox->ReportNetException(e) : IDCANCEL;
            if (alive.expired())
                return;
            if (answer != IDRETRY || !m_network) {
                // Undoes by hand what ScanNetwork set up, so the commands are enabled again and
                // the scanning dialog does not stay open.
                m_scanning = false;
                SetStatusText(kIdleText);
                Hint(CHint::Idle);
                CloseScanningDialog();
                return;
            }
        }
    }
}

void CQuorbusDoc::CloseScanningDialog() { m_scanningDialog.reset(); }

void CQuorbusDoc::OnScanDone()
{
    m_scanning = false;
    SetStatusText(kIdleText);
    // Idle has to come before the map is built: its constructor makes the document busy again for
    // the workflows it starts, and a later idle hint would hide that.
    Hint(CHint::Idle);
    CloseScanningDialog();
    if (m_network && m_network->GetControlCount() > 0) {
        m_map.reset();
        m_map = std::make_unique<CNetworkMap>(this);
        return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const int answer = m_msgBox ? m_msgBox->ShowModal(MsgId::NoControlsFound, 0, MB_RETRYCANCEL, 0) : IDCANCEL;
    if (alive.expired())
        return;
    // A retry goes through ScanNetwork, not StartScan, because the flag, the status text and the
    // dialog have just been cleared and must be set up again.
    if (answer == IDRETRY) {
        ScanNetwork();
        return;
    }
    // The scan's end comes from inside the network's own handling: the close waits until it has
    // returned and no modal loop runs.
    afx::PostWhenNotModal([alive, this] {
        if (!alive.expired())
            OnCloseDocument();
    });
}

void CQuorbusDoc::OnErrorOptions()
{
    if (!CanUseMap() || !m_map)
        return;
    m_map->OnErrorOptions(Frame());
}

void CQuorbusDoc::OnStatistics()
{
    if (!m_network)
        return;
    NetworkStatisticsSource source(*m_network);
    // The device error count is passed as text made now, so errors counted while the dialog is
    // open do not change the number it was given.
    StatisticsDialog dialog(source, std::to_string(m_deviceErrors), Frame());
    const std::weak_ptr<bool> alive = m_alive;
    dialog.DoModal();
    // The document is tested first, since the other conditions and the reset below touch its
    // members. A reset clears the document's own count and the counters of each control's
    // connection.
    if (alive.expired() || !dialog.m_reset || !m_network)
        return;
    m_deviceErrors = 0;
    for (std::size_t i = 0; i < m_network->GetControlCount(); ++i)
        if (QBControl* control = m_network->GetControlAt(i))
            if (Connection* connection = control->GetConnection())
                connection->ResetCounters();
}
