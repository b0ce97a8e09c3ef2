#pragma once

// The server's DDE service: a hidden top-level window "DDE Server" that answers WM_DDE_INITIATE for
// one service name (compared without regard to case; no wildcard service or topic), keeps the
// topics it offers in registration order (not owned) and the conversations open on them (owned,
// newest first), and ends a topic's conversations when the topic goes. Destroying the server ends
// every conversation still open. User-interface thread only.
// Failures: a conversation window that cannot be created raises afx::CResourceException from the
// initiate handler (the framework reports it; the client gets no acknowledgement).

#include "platform/afx/wnd.h"
#include "server/dde/ddeserverconversation.h"
#include "server/dde/ddesystemitems.h"
#include "server/dde/ddetopic.h"

#include <list>
#include <string>
#include <string_view>
#include <vector>

class DdeServer : public afx::CWnd {
    AFX_DECLARE_DYNAMIC(DdeServer)
public:
    DdeServer();
    ~DdeServer() override;

    // Creates the window and enters "Topics" and "Conversation Count" in the system topic. False
    // when the window cannot be created.
    bool Create(std::string serviceName);

    // "System" (any case) or the first registered topic of that name in any case; null when none.
    DdeTopic* FindTopic(std::string_view name);
    // Registers the topic (once); always true.
    virtual bool AddTopic(DdeTopic* topic);
    // Unregisters the topic and ends its conversations; the topic stays alive.
    void RemoveTopic(DdeTopic* topic);
    // The first registered topic, unregistered with its conversations ended; null when none.
    DdeTopic* RemoveFirstTopic();

    const std::vector<DdeTopic*>& GetTopics() const { return m_topics; }
    int GetConversationCount() const { return static_cast<int>(m_conversations.size()); }
    const std::string& GetServiceName() const { return m_serviceName; }
    DdeTopic& GetSystemTopic() { return m_systemTopic; }

    // A client ended the conversation: when listed, it is unlinked, its window destroyed and the
    // object deleted (after its own handler has returned).
    void OnConvTerminate(DdeServerConversation* conversation);

protected:
    win::LRESULT OnDdeInitiate(win::WPARAM, win::LPARAM);
    win::LRESULT OnClose(win::WPARAM, win::LPARAM);
    AFX_DECLARE_MESSAGE_MAP()

private:
    class OnConvTerminateCallback final : public DdeServerConversation::OnTerminateCallback {
    public:
        explicit OnConvTerminateCallback(DdeServer* server) : m_server(server) {}
        void OnConvTerminate(DdeServerConversation* conversation) override { m_server->OnConvTerminate(conversation); }

    private:
        DdeServer* m_server;
    };

    void EndConversations(const DdeTopic* topic);
    static void Dispose(DdeServerConversation* conversation);

    std::string m_serviceName;
    std::vector<DdeTopic*> m_topics;
    std::list<DdeServerConversation*> m_conversations;
    DdeTopic m_systemTopic{"System"};
    DdeSystemItem_TopicList m_topicsItem;
    DdeSystemItem_ConvCount m_countItem;
    OnConvTerminateCallback m_terminateCallback{this};
};
