/*
 * Finds and starts the communications server, connects to it and shares one counted DDE
 * conversation per topic. A start runs from SetServerName through StartServer and FindServerPath
 * to OnServerStarted; RetryConnect takes over while the shell service does not answer, and
 * ServerReady then serves the requests queued meanwhile. ConnectTopic queues a request in m_queue
 * while the server is not running, hands it to a timed wait in m_waits while the topic cannot be
 * opened, or answers it at once from a counted entry in m_topics. ReleaseTopic gives a user's
 * share of that entry back. Callbacks can call back into the server, so lists are copied and
 * cleared before their requests are answered.
 */
#include "client/lib/baserver.h"

#include "platform/vcl/dialogs.h"
#include "platform/win/registry.h"

#include <cctype>
#include <vector>

namespace client {

namespace {

constexpr const char* kSystemTopic = "System";

// Takes a snapshot of the pointers, so callers can clear or change the list while they work
// through the objects. Ownership does not move by itself: a caller that clears the list must free
// or pass on what it got.
std::vector<vcl::TObject*> Objects(const TBListOfObject& list)
{
    std::vector<vcl::TObject*> out;
    for (auto it = list.First()->CloneList(); it->IsValid(); it->Next()) {
        out.push_back(it->Current());
    }
    return out;
}

// Takes out the first match without deleting it, and returns at once so the walk does not go on
// over a changed list.
void RemoveObject(TBListOfObject& list, vcl::TObject* object)
{
    for (auto it = list.First()->CloneList(); it->IsValid(); it->Next()) {
        if (it->Current() == object) {
            list.Remove(*it);
            return;
        }
    }
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: toupper is undefined for negative char values other than EOF.
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// A decimal count: digits only.
bool ParseCount(const std::string& text, long* value)
{
    // Nine digits reach at most 999999999, which fits a 32-bit long, so the sum below cannot
    // overflow. An empty text, a sign or a blank fails, and *value is then left untouched.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

win::WORD ShowModeOf(TBRunMode mode)
{
    switch (mode) {
    case TBRunMode::Normal: return win::SW_SHOWNORMAL;
    case TBRunMode::Hidden: return win::SW_HIDE;
    case TBRunMode::Minimized: break;
    }
    return win::SW_SHOWMINIMIZED;
}

void ErrorBox(const std::string& text) { vcl::MessageDlg(text, vcl::TMsgDlgType::mtError, vcl::mbOK); }

} // namespace

void SplitTabList(const std::string& text, vcl::TStringList& list)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = text.find('\t', start);
        if (tab == std::string::npos) {
            // "A", TAB, "B", TAB gives A and B, because start has reached the end of the text.
            // "A", TAB, TAB, "B" gives A, an empty entry and B.
            if (start < text.size()) {
                list.Add(text.substr(start));
            }
            return;
        }
        list.Add(text.substr(start, tab - start));
        start = tab + 1;
    }
}

// --- TNetworkConfiguration ---

TNetworkConfiguration::TNetworkConfiguration(TConvNotificationInfo* request, const std::string& topic,
                                             TDdeConvInfo* info, TBAServer* server)
    : m_topic(topic), m_info(info), m_server(server), m_timer(std::make_unique<vcl::TTimer>())
{
    m_requests.Append(request);
    // The first tick comes a second later; ConnectTopic has just tried and failed before it
    // creates a wait.
    m_timer->SetInterval(1000);
    m_timer->SetOnTimer(vcl::Method<void(vcl::TObject*)>(this, &TNetworkConfiguration::Tick));
    m_timer->SetEnabled(true);
}

TNetworkConfiguration::~TNetworkConfiguration()
{
    // The timer goes first, so no tick can reach a wait that is being taken apart.
    m_timer.reset();
    for (vcl::TObject* r : Objects(m_requests)) {
        delete r;
    }
    m_requests.Clear();
    // An entry found in the table belongs to the table. Otherwise this wait is its last owner,
    // either because the topic never connected or because FreeTopics has emptied the table.
    if (m_info && m_server->FindTopicInfo(m_topic) != m_info) {
        delete m_info; // the table never took it
    }
}

void TNetworkConfiguration::Add(TConvNotificationInfo* request)
{
    m_requests.Append(request);
    // The entry's count already covers the request that created the wait, so each further one adds
    // its own share. Two requests for a new topic make the count 2, and two ReleaseTopic calls are
    // needed to close it.
    m_info->Count += 1;
}

void TNetworkConfiguration::Notify(TBADdeClientConv* conv)
{
    std::vector<vcl::TObject*> requests = Objects(m_requests);
    m_requests.Clear();
    for (vcl::TObject* r : requests) {
        auto* request = static_cast<TConvNotificationInfo*>(r);
        TConnectedEvent callback = request->Callback;
        delete request;
        callback(conv);
    }
}

void TNetworkConfiguration::Tick(vcl::TObject*)
{
    // Starts at 60: ticks 1 to 60 bring it to 59 down to 0 and each tries to connect, while tick
    // 61 makes it -1 and gives up.
    --m_countdown;
    // RemoveWait deletes this object, so everything needed afterwards is copied to locals first,
    // on both the success and the give-up path.
    TBAServer* server = m_server;
    if (m_countdown >= 0) {
        if (!m_info->Conversation->Connect(server->m_serverName, m_topic)) {
            return;
        }
        m_timer->SetEnabled(false);
        // The table takes the conversation with the count of its requests, so releasing the
        // topic and the shutdown count reach it.
        if (!server->FindTopicInfo(m_topic)) {
            server->m_topics.Add(m_topic, m_info);
        }
        TBADdeClientConv* conv = m_info->Conversation;
        // The requests must leave m_requests before RemoveWait, because the destructor deletes
        // those still listed.
        std::vector<vcl::TObject*> requests = Objects(m_requests);
        m_requests.Clear();
        server->RemoveWait(this); // frees this wait; the entry stays with the table
        for (vcl::TObject* r : requests) {
            auto* request = static_cast<TConvNotificationInfo*>(r);
            TConnectedEvent callback = request->Callback;
            delete request;
            callback(conv);
        }
        server->InstallLostHandler();
        return;
    }
    m_timer->SetEnabled(false);
    std::string topic = m_topic;
    int users = m_requests.Count();
    // Tells whether the topic already had users when this wait began. It has to be read before
    // RemoveWait, which also deletes an entry that is not in the table.
    bool shared = server->FindTopicInfo(topic) == m_info;
    std::vector<vcl::TObject*> requests = Objects(m_requests);
    m_requests.Clear();
    server->RemoveWait(this);
    for (vcl::TObject* r : requests) {
        auto* request = static_cast<TConvNotificationInfo*>(r);
        TConnectedEvent callback = request->Callback;
        delete request;
        callback(nullptr);
    }
    // Every waiting request had raised the shared count, so the same number of shares goes back.
    // With one earlier user and two waiting requests the count is 3, and two releases leave the
    // earlier user's 1.
    if (shared) {
        for (int i = 0; i < users; ++i) {
            server->ReleaseTopic(topic);
        }
    }
    server->SetStatus("Not Active.");
    throw vcl::Exception("Could not open topic: " + topic);
}

// --- TBAServer ---

TBAServer::TBAServer(vcl::TComponent* owner)
    : vcl::TComponent(owner), m_mgr(std::make_unique<TBADdeMgr>()),
      m_statusPanel(std::make_unique<TBAStatusPanel>(this)), m_shellConv(std::make_unique<TBADdeClientConv>()),
      m_systemConv(std::make_unique<TBADdeClientConv>()), m_module(std::make_unique<TExeModule>()),
      m_retryTimer(std::make_unique<vcl::TTimer>()), m_waiter(std::make_unique<Synchronizer>())
{
    SetDdeManager(m_mgr.get());
    // Stays off until OnServerStarted fails to reach the shell service.
    m_retryTimer->SetEnabled(false);
    m_retryTimer->SetInterval(1000);
    m_retryTimer->SetOnTimer(vcl::Method<void(vcl::TObject*)>(this, &TBAServer::RetryConnect));
}

TBAServer::~TBAServer()
{
    // Removed first, so closing the conversations below does not report a lost connection to the
    // owner.
    m_mgr->SetOnConnectionLost({});
    // Needs the module, the system conversation and the waiter, so it has to run before they are
    // reset below.
    Disconnect();
    FreeTopics();
    for (vcl::TObject* q : Objects(m_queue)) {
        delete q;
    }
    m_queue.Clear();
    std::vector<vcl::TObject*> waits = Objects(m_waits);
    m_waits.Clear();
    for (vcl::TObject* w : waits) {
        // The table is empty by now, so each wait also deletes the topic entry it still holds.
        delete w;
    }
    m_retryTimer.reset();
    m_module.reset();
    m_statusPanel.reset();
    m_waiter.reset();
    m_shellConv.reset();
    m_systemConv.reset();
    // Clears the process-wide manager only if it is still this one; a manager installed by someone
    // else stays in place.
    if (DdeManager() == m_mgr.get()) {
        SetDdeManager(nullptr);
    }
    m_mgr.reset();
}

void TBAServer::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    vcl::TComponent::Notification(component, operation);
    // The panel is null once the destructor has reset it, and notifications can still arrive after
    // that.
    if (operation == vcl::opRemove && m_statusPanel) {
        m_statusPanel->StatusBarDestroyed(component);
    }
}

void TBAServer::FreeTopics()
{
    std::vector<vcl::TObject*> infos;
    for (auto it = m_topics.First()->Clone(); it->IsValid(); it->Next()) {
        infos.push_back(it->Current());
    }
    m_topics.Clear();
    for (vcl::TObject* info : infos) {
        // A wait still working on a shared entry keeps it.
        bool waited = false;
        for (vcl::TObject* w : Objects(m_waits)) {
            waited = waited || static_cast<TNetworkConfiguration*>(w)->Info() == info;
        }
        // The table no longer lists a kept entry, so the wait's destructor will delete it.
        if (!waited) {
            delete info;
        }
    }
}

TDdeConvInfo* TBAServer::FindTopicInfo(const std::string& topic) const
{
    return static_cast<TDdeConvInfo*>(m_topics.Find(topic));
}

void TBAServer::SetServerName(const std::string& name)
{
    if (name == m_serverName) {
        return;
    }
    // Disconnect weighs the server's conversation count against the topic table, so it runs before
    // FreeTopics empties that table. An empty new name stops after this clean-up and starts
    // nothing.
    Disconnect();
    FreeTopics();
    m_serverName = name;
    if (!m_serverName.empty()) {
        StartServer(m_serverName);
    }
}

void TBAServer::StartServer(const std::string& name)
{
    SetStatus("Starting server ...");
    std::string path = FindServerPath(name);
    try {
        // A successful start is reported through OnServerStarted, which opens the conversations.
        m_module->Start(path, ShowModeOf(m_runMode), TExeModuleEvent(this, &TBAServer::OnServerStarted));
    } catch (const ExeModuleException& e) {
        SetStatus("Not Active.");
        // SetServerName ignores a name equal to the current one, so clearing it lets the same name
        // be tried again.
        m_serverName.clear();
        ErrorBox("Could not start server. " + e.Message());
    }
}

// Walks the registered servers and compares their names without regard to case, then reads the
// default value of the matching key. Each key is closed at the level that opened it, so a failed
// step still releases the outer ones.
std::string TBAServer::FindServerPath(const std::string& name)
{
    std::string path;
    bool found = false;
    win::HKEY machine = 0;
    if (win::RegConnectRegistry(nullptr, win::HKEY_LOCAL_MACHINE, &machine) == win::ERROR_SUCCESS) {
        win::HKEY software = 0;
        if (win::RegOpenKeyEx(machine, "SOFTWARE", 0, win::KEY_READ, &software) == win::ERROR_SUCCESS) {
            win::HKEY maker = 0;
            if (win::RegOpenKeyEx(software, "Brenmar", 0, win::KEY_READ, &maker) == win::ERROR_SUCCESS) {
                win::HKEY servers = 0;
                if (win::RegOpenKeyEx(maker, "DDE Servers", 0, win::KEY_ENUMERATE_SUB_KEYS | win::KEY_READ, &servers) ==
                    win::ERROR_SUCCESS) {
                    std::vector<char> buffer(256);
                    for (win::DWORD index = 0;;) {
                        // The call overwrites size with the length of the name, so it is set to
                        // the full buffer size before every try.
                        win::DWORD size = static_cast<win::DWORD>(buffer.size());
                        win::LSTATUS status = win::RegEnumKeyEx(servers, index, buffer.data(), &size);
                        if (status == win::ERROR_MORE_DATA) {
                            // The index is not advanced here, so the same name is read again into
                            // the larger buffer, 512 bytes after the first 256.
                            buffer.resize(buffer.size() * 2);
                            continue;
                        }
                        if (status != win::ERROR_SUCCESS) {
                            break;
                        }
                        // Advanced before the key is opened, so skipping an unreadable key with
                        // continue does not repeat it forever.
                        ++index;
                        std::string subName(buffer.data(), size);
                        win::HKEY entry = 0;
                        if (win::RegOpenKeyEx(servers, subName.c_str(), 0, win::KEY_READ, &entry) !=
                            win::ERROR_SUCCESS) {
                            continue;
                        }
                        if (SameNoCase(subName, name)) {
                            win::DWORD type = 0;
                            win::DWORD bytes = 0;
                            // The first query passes no buffer and only learns the type and the
                            // byte count; anything but a plain string is ignored.
                            if (win::RegQueryValueEx(entry, nullptr, nullptr, &type, nullptr, &bytes) ==
                                    win::ERROR_SUCCESS &&
                                type == win::REG_SZ) {
                                // The extra zero byte ends the text even if the stored value has
                                // no terminator of its own.
                                std::vector<win::BYTE> data(bytes + 1, 0);
                                win::DWORD room = bytes;
                                if (win::RegQueryValueEx(entry, nullptr, nullptr, &type, data.data(), &room) ==
                                    win::ERROR_SUCCESS) {
                                    path = reinterpret_cast<const char*>(data.data());
                                    found = true;
                                }
                            }
                        }
                        win::RegCloseKey(entry);
                    }
                    win::RegCloseKey(servers);
                }
                win::RegCloseKey(maker);
            }
            win::RegCloseKey(software);
        }
        win::RegCloseKey(machine);
    }
    // Tests the flag and not the path: a registered but empty value returns empty without this
    // box.
    if (!found) {
        ErrorBox(name + " has not been registered.");
        return {};
    }
    return path;
}

void TBAServer::InstallLostHandler() { m_mgr->SetOnConnectionLost(TDdeMgrEvent(this, &TBAServer::OnConnectionLost)); }

void TBAServer::OnConnectionLost(TBADdeMgr*)
{
    if (!IsDestroying()) {
        m_onDisconnect(this);
    }
}

void TBAServer::FailQueue()
{
    std::vector<vcl::TObject*> queued = Objects(m_queue);
    // Emptied before the callbacks run, so a request that a callback queues stays in m_queue for
    // the next start.
    m_queue.Clear();
    for (vcl::TObject* q : queued) {
        auto* request = static_cast<TConvNotificationInfo*>(q);
        TConnectedEvent callback = request->Callback;
        delete request;
        callback(nullptr);
    }
}

void TBAServer::ServeQueue()
{
    std::vector<vcl::TObject*> queued = Objects(m_queue);
    // Cleared first, because ConnectTopic puts a request back into m_queue if the server is no
    // longer running.
    m_queue.Clear();
    for (vcl::TObject* q : queued) {
        // Frees the request even when ConnectTopic or its callback throws.
        std::unique_ptr<TConvNotificationInfo> request(static_cast<TConvNotificationInfo*>(q));
        ConnectTopic(request->Topic, request->Callback, request->Device);
    }
}

// OnServerStarted has the files opened before the owner is told; RetryConnect tells the owner
// first. Queued topics are served before either, and the lost-connection handler goes in last.
void TBAServer::ServerReady(bool filesFirst)
{
    ServeQueue();
    if (filesFirst) {
        for (const std::string& file : m_netFiles.Items()) {
            OpenNetworkFile(file);
        }
        m_onServerConnected(this);
    } else {
        m_onServerConnected(this);
        for (const std::string& file : m_netFiles.Items()) {
            OpenNetworkFile(file);
        }
    }
    InstallLostHandler();
}

void TBAServer::OnServerStarted(TExeModule*)
{
    if (!m_shellConv->Connect(TExeModule::kShellService, TExeModule::kShellTopic)) {
        // The server runs but its shell service does not answer yet, so the retry timer takes over
        // and the queue is kept.
        m_retries = kRetries;
        m_retryTimer->SetEnabled(true);
        return;
    }
    if (!m_systemConv->Connect(m_serverName, kSystemTopic)) {
        Disconnect();
        // Queued requests get nil before the exception leaves, so their callers learn that no
        // conversation will come.
        FailQueue();
        throw vcl::Exception("Unable to establish communication with server");
    }
    ServerReady(true);
}

void TBAServer::RetryConnect(vcl::TObject*)
{
    --m_retries;
    // Off during the attempt, so no second tick can start while this one is connecting. Only the
    // last line turns it on again, so success and giving up both leave it off.
    m_retryTimer->SetEnabled(false);
    if (m_shellConv->Connect(TExeModule::kShellService, TExeModule::kShellTopic)) {
        if (!m_systemConv->Connect(m_serverName, kSystemTopic)) {
            Disconnect();
            FailQueue();
            SetStatus("NotActive");
            throw vcl::Exception("Unable to establish communication with server");
        }
        ServerReady(false);
        return;
    }
    // With 25 retries the count is 0 after the 25th tick, so that attempt is the last one.
    if (m_retries <= 0) {
        Disconnect();
        FailQueue();
        SetStatus("NotActive");
        throw vcl::Exception("Unable to establish communication with server");
    }
    m_retryTimer->SetEnabled(true);
}

void TBAServer::OpenNetworkFile(const std::string& path)
{
    if (path.find('"') != std::string::npos) {
        // The open command has no escape: the quote would end the path early.
        ErrorBox("The network file path \"" + path + "\" holds a quote character (\") and cannot be opened.");
        return;
    }
    m_shellConv->Execute("[open(\"" + path + "\")]");
}

void TBAServer::SetNetworkDefFiles(const vcl::TStringList& files)
{
    // Kept as well as opened now, because ServerReady opens the stored files whenever a server
    // becomes ready.
    m_netFiles.Assign(files);
    for (const std::string& file : m_netFiles.Items()) {
        OpenNetworkFile(file);
    }
}

void TBAServer::OnReply(const char* text, EDdeError* error)
{
    if (error) {
        m_replyFailed = true;
        m_replyError = error->Message();
    } else {
        m_replyFailed = false;
        m_reply = text ? text : "";
    }
    // The destructor frees the waiter before the system conversation, so a late reply may find it
    // null.
    if (m_waiter) {
        m_waiter->Complete();
    }
}

// Turns the reply callback into a plain return value: OnReply stores the text or the error and
// completes the waiter, and this call then picks up the result.
std::string TBAServer::RequestSync(const std::string& item)
{
    m_waiter->BeginTransaction();
    m_replyFailed = false;
    try {
        m_systemConv->Request(item, TDdeReplyEvent(this, &TBAServer::OnReply));
    } catch (...) {
        m_waiter = std::make_unique<Synchronizer>(); // nothing will complete the transaction
        throw;
    }
    m_waiter->WaitForCompletion();
    // The error is raised here and not in OnReply, so it reaches the caller who asked for the
    // item.
    if (m_replyFailed) {
        throw EDdeError(m_replyError);
    }
    return m_reply;
}

void TBAServer::GetTopics(vcl::TStringList& list)
{
    // Cleared before the check, so the list is empty when this throws.
    list.Clear();
    if (!m_systemConv->Connected()) {
        throw vcl::Exception("Control has not been connected.");
    }
    SplitTabList(RequestSync("Topics"), list);
}

void TBAServer::GetControlTopics(vcl::TStringList& list)
{
    GetTopics(list);
    for (int i = 0; i < list.Count(); ++i) {
        if (SameNoCase(list[i], kSystemTopic)) {
            list.Delete(i);
            // Returns after the first deletion, so the shifted indexes do not matter.
            return;
        }
    }
}

void TBAServer::ConnectTopic(const std::string& topic, const TConnectedEvent& callback, vcl::TObject* device)
{
    if (m_module->GetState() != TExeModule::Running) {
        // Queued before the start, so the request is already there when ServerReady serves the
        // queue.
        m_queue.Append(new TConvNotificationInfo(callback, device, topic));
        std::string path = FindServerPath(m_serverName);
        if (path.empty()) {
            return;
        }
        try {
            StartServer(m_serverName);
        } catch (...) {
            for (vcl::TObject* q : Objects(m_queue)) {
                delete q;
            }
            m_queue.Clear();
            ErrorBox("Could not start server.");
        }
        return;
    }
    // Checked before the table, because a wait's entry may be missing from the table; going on
    // would open a second conversation for the topic.
    for (vcl::TObject* w : Objects(m_waits)) {
        auto* wait = static_cast<TNetworkConfiguration*>(w);
        if (wait->Topic() == topic) {
            // One conversation per topic: the wait's next try serves this request too.
            wait->Add(new TConvNotificationInfo(callback, device, topic));
            return;
        }
    }
    TDdeConvInfo* info = FindTopicInfo(topic);
    bool isNew = info == nullptr;
    if (info) {
        // The share is taken before connecting. If the connect fails, the wait carries it and Tick
        // gives it back when it gives up. A new entry starts with a count of 1 for this request.
        info->Count += 1;
    } else {
        info = new TDdeConvInfo(new TBADdeClientConv());
    }
    if (info->Conversation->Connect(m_serverName, topic)) {
        // A new entry enters the table only once connected; until then the wait created below owns
        // it.
        if (isNew) {
            m_topics.Add(topic, info);
        }
        callback(info->Conversation);
        return;
    }
    m_waits.Append(new TNetworkConfiguration(new TConvNotificationInfo(callback, device, topic), topic, info, this));
}

void TBAServer::RemoveWait(TNetworkConfiguration* wait)
{
    // Unlisted before it is deleted, so m_waits holds no dangling pointer. A wait that calls this
    // from its own tick must not use its members afterwards.
    RemoveObject(m_waits, wait);
    delete wait;
}

void TBAServer::ReleaseTopic(const std::string& topic)
{
    TDdeConvInfo* info = FindTopicInfo(topic);
    if (!info) {
        return;
    }
    info->Count -= 1;
    // With two users the first release leaves 1 and the conversation open; the second reaches 0
    // and closes it. The entry leaves the table first, so a lookup made during the disconnect
    // cannot find it. An unknown topic is ignored above.
    if (info->Count < 1) {
        m_topics.Remove(topic);
        info->Conversation->Disconnect();
        delete info;
        if (m_topics.IsEmpty()) {
            SetStatus("Not Active.");
        }
    }
}

// The shell conversation is not included, as it is held with the shell service and not under the
// server's name.
int TBAServer::OwnConversations() const
{
    int own = m_systemConv->Connected() ? 1 : 0;
    for (auto it = const_cast<TBMapStringToObject&>(m_topics).First()->Clone(); it->IsValid(); it->Next()) {
        own += static_cast<TDdeConvInfo*>(it->Current())->Conversation->Connected() ? 1 : 0;
    }
    return own;
}

// Stops the server only when it reports no more conversations than this client holds. With the
// system conversation and two connected topics the own count is 3: a reply of 3 stops the server,
// while 4 means another client is using it and it keeps running. A reply that is not a plain
// number also leaves it running.
void TBAServer::Disconnect()
{
    if (m_module->GetState() != TExeModule::Running) {
        return;
    }
    try {
        long count = 0;
        // An error reply leaves the previous text: only a fresh decimal count decides.
        m_reply.clear();
        if (ParseCount(RequestSync("Conversation Count"), &count) && count <= OwnConversations()) {
            m_module->Stop();
        }
    } catch (...) {
        // The destructor calls this, so a failed request must not escape; the server is left
        // running. The new waiter drops a transaction that may still be open.
        m_waiter = std::make_unique<Synchronizer>();
    }
}

void TBAServer::SetOnServerConnected(const TServerEvent& handler)
{
    m_onServerConnected = handler;
    // A handler set after the connection was made is called at once, so a late owner does not miss
    // the event.
    if (m_systemConv->Connected()) {
        m_onServerConnected(this);
    }
}

void TBAServer::SetDdeErrorHandler(const TDdeErrorEvent& handler) { m_mgr->SetOnError(handler); }

} // namespace client
