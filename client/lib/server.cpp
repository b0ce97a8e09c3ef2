/*
 * Runs the client's link to the server in a chain of callbacks. Connect names the server, which
 * leads to ServerConnected; that reads the topics, if need be through a file the user picks, and
 * makes one control per topic. Each control reports to ControlReady, which fires the completion
 * when the count of reports equals the count of controls. DDE failures and a lost conversation
 * take separate paths, to the error and terminate callbacks.
 */
#include "client/lib/server.h"

#include "platform/vcl/dialogs.h"
#include "platform/vcl/stringlist.h"
#include "platform/vcl/sysutils.h"

#include <cctype>
#include <vector>

namespace client {

namespace {

bool SameNoCase(const std::string& a, const std::string& b)
{
    // Equal lengths are needed before the loop, which uses one index for both strings.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast keeps bytes above 127 from reaching toupper as negative values, for which its
        // behaviour is undefined.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

const char* PrefixOf(const std::string& kind)
{
    struct Entry {
        const char* kind;
        const char* prefix;
    };
    static const Entry kPrefixes[] = {
        {"Start Advise", "Request of communications failed:"},
        {"Stop Advise", "Request of disconnection failed:"},
        {"Poke", "Error while trying to write:"},
        {"Execute", "Error during execution of command:"},
        {"Request", "Error during request of data:"},
    };
    // The match is exact, case included; a kind not in the table gets the general wording below.
    for (const Entry& e : kPrefixes) {
        if (kind == e.kind) {
            return e.prefix;
        }
    }
    return "Error during transaction:";
}

} // namespace

TServer::TServer() : m_server(std::make_unique<TBAServer>())
{
    m_server->SetDdeErrorHandler(TDdeErrorEvent(this, &TServer::DdeError));
}

TServer::~TServer()
{
    // Cleared first, so that tearing down the link can't bring up the disconnect box and the
    // terminate callback.
    m_server->SetOnDisconnect({});
    std::vector<vcl::TObject*> controls;
    for (auto it = m_controls.First()->CloneList(); it->IsValid(); it->Next()) {
        controls.push_back(it->Current());
    }
    // The list is emptied before the deletes, so it never holds a pointer to a freed control.
    m_controls.Clear();
    for (vcl::TObject* control : controls) {
        delete control;
    }
    // The controls hold this raw pointer, so the server goes after them. Resetting it here rather
    // than in member destruction also keeps m_onError alive while it goes.
    m_server.reset();
}

std::string TServer::DdeErrorMessage(const std::string& kind, const std::string& topic, const std::string& item)
{
    // "Poke", "T" and "I" give "Error while trying to write:T:I", with no space after the colons.
    return PrefixOf(kind) + topic + ":" + item;
}

void TServer::DdeError(const std::string& kind, const std::string& topic, const std::string& item)
{
    if (m_onError) {
        m_onError(DdeErrorMessage(kind, topic, item));
    }
}

bool TServer::Connect(const TServerObjectEvent& completion)
{
    // Completion and handler are stored before the name is set, because setting it can run
    // ServerConnected at once.
    m_completion = completion;
    m_server->SetOnServerConnected(TServerEvent(this, &TServer::ServerConnected));
    m_server->SetServerName(kServerName);
    return m_server->ServerName() == kServerName;
}

TBAQuorbusControl* TServer::Control(int index) const
{
    int i = 0;
    for (auto it = m_controls.First()->CloneList(); it->IsValid(); it->Next(), ++i) {
        if (i == index) {
            return static_cast<TBAQuorbusControl*>(it->Current());
        }
    }
    return nullptr;
}

TBAQuorbusControl* TServer::FindControl(const std::string& identifier) const
{
    for (auto it = m_controls.First()->CloneList(); it->IsValid(); it->Next()) {
        auto* control = static_cast<TBAQuorbusControl*>(it->Current());
        if (SameNoCase(control->Identifier(), identifier)) {
            return control;
        }
    }
    return nullptr;
}

void TServer::ServerConnected(vcl::TObject*)
{
    m_server->SetOnDisconnect(TServerEvent(this, &TServer::ServerDisconnected));
    vcl::TStringList topics;
    m_server->GetControlTopics(topics);
    if (topics.Count() == 0) {
        vcl::TOpenDialog dialog;
        dialog.Title = "Open Network Definition File";
        dialog.InitialDir = "../Quorbus Server";
        dialog.Filter = "Network Definition Files (*.net)|*.net|All Files (*.*)|*.*";
        dialog.Options = vcl::ofHideReadOnly | vcl::ofFileMustExist;
        if (!dialog.Execute()) {
            m_completion(this);
            return;
        }
        m_server->OpenNetworkFile(dialog.FileName);
        m_server->GetControlTopics(topics);
        // Opening the file may not yield topics at once, so this rereads up to ten times, a second
        // apart, and stops at the first that appear.
        for (int i = 0; i < kTopicRereads && topics.Count() == 0; ++i) {
            vcl::Sleep(kRereadMs);
            m_server->GetControlTopics(topics);
        }
        if (topics.Count() == 0) {
            m_completion(this);
            return;
        }
    }
    for (const std::string& topic : topics.Items()) {
        auto* control = new TBAQuorbusControl();
        m_controls.Append(control);
        control->SetServer(m_server.get());
        // The control is listed and has its server and handler before it gets its topic, so a
        // report from it finds everything in place.
        control->NotifyOnConnect(TDeviceEvent(this, &TServer::ControlReady));
        control->SetIdentifier(topic);
    }
}

void TServer::ControlReady(TBADevice*)
{
    ++m_readyCount;
    if (m_readyCount == m_controls.Count()) {
        m_completion(this);
    }
}

void TServer::ServerDisconnected(vcl::TObject*)
{
    // Dropped before the box opens, since a modal box keeps dispatching messages and a further
    // disconnect would open a second one.
    m_server->SetOnDisconnect({});
    vcl::MessageDlg("Communications have been lost and the application will be terminated.", vcl::TMsgDlgType::mtError,
                    vcl::mbOK);
    m_onTerminate(this);
}

} // namespace client
