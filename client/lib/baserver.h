#pragma once

// The client's handle on the communications server: owns the process's DDE manager, finds the
// server program through the registry (HKEY_LOCAL_MACHINE\SOFTWARE\Brenmar\DDE Servers\<name>,
// default value: the program's path), has it found running or started (TExeModule), opens the
// shell-open and system conversations, reads the topic list, asks the server to open network
// files, and hands out one shared conversation per control topic, counted, waiting up to 60 s for
// a topic the server does not offer yet. When freed it closes a server it started itself if this
// client was the server's last user.
//
// Failures show error boxes or raise vcl::Exception with the texts below; exceptions raised from
// timer ticks and the ready callback reach the application's exception handler. Connected
// callbacks may get nil (the topic could not be opened). User-interface thread only.

#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/bastatuspanel.h"
#include "client/lib/bcontainer.h"
#include "client/lib/exemodule.h"
#include "client/lib/synchronizer.h"
#include "platform/vcl/component.h"
#include "platform/vcl/method.h"
#include "platform/vcl/stringlist.h"
#include "platform/vcl/timer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace client {

class TBAServer;

enum class TBRunMode { Minimized, Hidden, Normal };

using TServerEvent = vcl::Method<void(vcl::TObject*)>;
// Called with the topic's conversation, or nil when it could not be opened.
using TConnectedEvent = vcl::Method<void(TBADdeClientConv*)>;

// One shared topic conversation and the number of its users.
class TDdeConvInfo : public vcl::TObject {
public:
    explicit TDdeConvInfo(TBADdeClientConv* conv) : Conversation(conv) {}
    ~TDdeConvInfo() override { delete Conversation; }
    std::int32_t Count = 1;
    TBADdeClientConv* Conversation;
};

class TConvNotificationInfo : public vcl::TObject {
public:
    TConvNotificationInfo(const TConnectedEvent& callback, vcl::TObject* device, std::string topic)
        : Callback(callback), Device(device), Topic(std::move(topic))
    {
    }
    TConnectedEvent Callback;
    vcl::TObject* Device;
    std::string Topic;
};

// A topic waited for: tried once a second, 60 times.
class TNetworkConfiguration : public vcl::TObject {
public:
    TNetworkConfiguration(TConvNotificationInfo* request, const std::string& topic, TDdeConvInfo* info,
                          TBAServer* server);
    ~TNetworkConfiguration() override;

    void Add(TConvNotificationInfo* request);
    const std::string& Topic() const { return m_topic; }
    int Countdown() const { return m_countdown; }
    int Requests() const { return m_requests.Count(); }
    TDdeConvInfo* Info() const { return m_info; }

    static constexpr int kTries = 60;

private:
    friend class TBAServer;
    void Tick(vcl::TObject* sender);
    // Calls every waiting callback with conv and forgets the requests.
    void Notify(TBADdeClientConv* conv);

    TBListOfObject m_requests; // TConvNotificationInfo, owned
    std::string m_topic;
    TDdeConvInfo* m_info; // owned until the topic table takes it
    TBAServer* m_server;
    int m_countdown = kTries;
    std::unique_ptr<vcl::TTimer> m_timer;
};

class TBAServer : public vcl::TComponent {
public:
    explicit TBAServer(vcl::TComponent* owner = nullptr);
    ~TBAServer() override;

    const std::string& ServerName() const { return m_serverName; }
    void SetServerName(const std::string& name);
    TBAStatusPanel& StatusPanel() { return *m_statusPanel; }
    TBRunMode RunMode() const { return m_runMode; }
    void SetRunMode(TBRunMode mode) { m_runMode = mode; }
    const vcl::TStringList& NetworkDefFiles() const { return m_netFiles; }
    void SetNetworkDefFiles(const vcl::TStringList& files);

    void StartServer(const std::string& name);
    // The registered program path of the name; an error box and empty when there is none.
    std::string FindServerPath(const std::string& name);
    void OpenNetworkFile(const std::string& path);
    void GetTopics(vcl::TStringList& list);
    void GetControlTopics(vcl::TStringList& list);
    void ConnectTopic(const std::string& topic, const TConnectedEvent& callback, vcl::TObject* device);
    void ReleaseTopic(const std::string& topic);
    // Closes a server started here when this client is its last user.
    void Disconnect();

    void SetOnServerConnected(const TServerEvent& handler);
    void SetOnDisconnect(const TServerEvent& handler) { m_onDisconnect = handler; }
    void SetDdeErrorHandler(const TDdeErrorEvent& handler);

    // For tests and owners.
    TBADdeMgr* DdeMgr() const { return m_mgr.get(); }
    TExeModule& Module() { return *m_module; }
    TBADdeClientConv& ShellConversation() { return *m_shellConv; }
    TBADdeClientConv& SystemConversation() { return *m_systemConv; }
    // The topic's shared entry, or null.
    TDdeConvInfo* FindTopicInfo(const std::string& topic) const;
    int WaitCount() const { return m_waits.Count(); }
    int QueuedCount() const { return m_queue.Count(); }
    int RetriesLeft() const { return m_retries; }
    bool Retrying() const { return m_retryTimer->Enabled(); }

    static constexpr int kRetries = 25;

protected:
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    friend class TNetworkConfiguration;

    void OnServerStarted(TExeModule* module);
    void RetryConnect(vcl::TObject* sender);
    void OnConnectionLost(TBADdeMgr* mgr);
    void OnReply(const char* text, EDdeError* error);
    // The system conversation is up: serve the queue, open the files, tell the owner.
    void ServerReady(bool filesFirst);
    void FailQueue();
    void ServeQueue();
    void InstallLostHandler();
    void SetStatus(const std::string& text) { m_statusPanel->SetText(text); }
    void RemoveWait(TNetworkConfiguration* wait);
    void FreeTopics();
    // The conversations this client holds with the server's service: the system one and every
    // connected topic one.
    int OwnConversations() const;
    // A synchronous request on the system conversation; the reply text, or throws.
    std::string RequestSync(const std::string& item);

    std::unique_ptr<TBADdeMgr> m_mgr;
    std::string m_serverName;
    std::unique_ptr<TBAStatusPanel> m_statusPanel;
    TBRunMode m_runMode = TBRunMode::Minimized;
    vcl::TStringList m_netFiles;
    std::unique_ptr<TBADdeClientConv> m_shellConv;
    std::unique_ptr<TBADdeClientConv> m_systemConv;
    TBMapStringToObject m_topics; // topic -> TDdeConvInfo, owned
    TBListOfObject m_waits;       // TNetworkConfiguration, owned
    TBListOfObject m_queue;       // TConvNotificationInfo, owned
    std::unique_ptr<TExeModule> m_module;
    std::unique_ptr<vcl::TTimer> m_retryTimer;
    int m_retries = 0;
    std::unique_ptr<Synchronizer> m_waiter;
    std::string m_reply;
    std::string m_replyError;
    bool m_replyFailed = false;
    TServerEvent m_onServerConnected;
    TServerEvent m_onDisconnect;
};

// Splits a TAB-separated reply: every piece followed by a TAB is an entry (empty ones too); the
// piece after the last TAB only when it is not empty.
void SplitTabList(const std::string& text, vcl::TStringList& list);

} // namespace client
