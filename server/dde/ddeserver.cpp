/*
 * Accepts DDE conversations for one service name: an initiate message is matched against the
 * service, then against a topic, and a match gets a conversation window of its own. A conversation
 * leaves the list when its topic is removed, when it reports its end through the terminate
 * callback, or when the server is destroyed. It is unlinked before it is disposed of, because
 * destroying a connected conversation's window calls back into OnConvTerminate, which must then
 * find nothing left to do.
 */
#include "server/dde/ddeserver.h"

#include "platform/afx/exception.h"
#include "platform/win/atom.h"
#include "platform/win/message.h"

#include <algorithm>
#include <cctype>

using namespace win;

namespace {

bool sameNoCase(std::string_view a, std::string_view b)
{
    // The size test must come first, since std::equal reads as many characters from b as a has.
    // The casts keep negative char values away from tolower, which is undefined for them.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

AFX_IMPLEMENT_DYNAMIC(DdeServer, afx::CWnd)

AFX_BEGIN_MESSAGE_MAP(DdeServer, afx::CWnd)
AFX_ON_MESSAGE(WM_DDE_INITIATE, OnDdeInitiate)
AFX_ON_MESSAGE(WM_CLOSE, OnClose)
AFX_END_MESSAGE_MAP()

DdeServer::DdeServer() = default;

DdeServer::~DdeServer()
{
    // Conversations go before the topics are detached, because ending one withdraws its requests
    // and advises from the topic's items.
    while (!m_conversations.empty()) {
        DdeServerConversation* c = m_conversations.front();
        m_conversations.pop_front();
        Dispose(c);
    }
    for (DdeTopic* t : m_topics) {
        t->SetServer(nullptr);
    }
    if (m_hWnd) {
        DestroyWindow();
    }
}

bool DdeServer::Create(std::string serviceName)
{
    m_serviceName = std::move(serviceName);
    if (!CreateEx(WS_EX_NOPARENTNOTIFY, afx::AfxRegisterWndClass(0), "DDE Server", 0, 0, 0, 0, 0, 0)) {
        return false;
    }
    m_systemTopic.SetServer(this);
    m_systemTopic.AddItem(&m_topicsItem);
    m_systemTopic.AddItem(&m_countItem);
    return true;
}

void DdeServer::Dispose(DdeServerConversation* conversation)
{
    conversation->DestroyWindow();
    // Delete and not a plain delete: this can run inside the conversation's own terminate handler,
    // which still has to return.
    conversation->Delete();
}

DdeTopic* DdeServer::FindTopic(std::string_view name)
{
    // Tested first, so a registered topic that is also called "system" cannot be reached by name.
    if (sameNoCase(name, m_systemTopic.GetName())) {
        return &m_systemTopic;
    }
    for (DdeTopic* t : m_topics) {
        if (sameNoCase(name, t->GetName())) {
            return t;
        }
    }
    return nullptr;
}

bool DdeServer::AddTopic(DdeTopic* topic)
{
    if (std::find(m_topics.begin(), m_topics.end(), topic) == m_topics.end()) {
        m_topics.push_back(topic);
        topic->SetServer(this);
    }
    return true;
}

void DdeServer::RemoveTopic(DdeTopic* topic)
{
    auto it = std::find(m_topics.begin(), m_topics.end(), topic);
    if (it == m_topics.end()) {
        return;
    }
    // Taken out before its conversations end, so that FindTopic no longer offers it meanwhile.
    m_topics.erase(it);
    topic->SetServer(nullptr);
    EndConversations(topic);
}

DdeTopic* DdeServer::RemoveFirstTopic()
{
    if (m_topics.empty()) {
        return nullptr;
    }
    DdeTopic* topic = m_topics.front();
    m_topics.erase(m_topics.begin());
    topic->SetServer(nullptr);
    EndConversations(topic);
    return topic;
}

void DdeServer::EndConversations(const DdeTopic* topic)
{
    // Each round searches from the start, so no iterator is held across Dispose, which runs window
    // handlers and item code.
    for (;;) {
        auto it = std::find_if(m_conversations.begin(), m_conversations.end(),
                               [topic](const DdeServerConversation* c) { return c->GetTopic() == topic; });
        if (it == m_conversations.end()) {
            return;
        }
        DdeServerConversation* c = *it;
        m_conversations.erase(it);
        Dispose(c);
    }
}

void DdeServer::OnConvTerminate(DdeServerConversation* conversation)
{
    auto it = std::find(m_conversations.begin(), m_conversations.end(), conversation);
    if (it == m_conversations.end()) {
        return;
    }
    m_conversations.erase(it);
    Dispose(conversation);
}

LRESULT DdeServer::OnDdeInitiate(WPARAM wParam, LPARAM lParam)
{
    auto client = static_cast<HWND>(wParam);
    std::string service = GlobalGetAtomName(LOWORD(static_cast<std::uintptr_t>(lParam)));
    if (service.empty() || !sameNoCase(service, m_serviceName)) {
        return 0;
    }
    std::string topicName = GlobalGetAtomName(HIWORD(static_cast<std::uintptr_t>(lParam)));
    if (topicName.empty()) {
        return 0; // no wildcard topics
    }
    DdeTopic* topic = FindTopic(topicName);
    if (!topic) {
        return 0;
    }
    auto* conversation = new DdeServerConversation(client, topic);
    if (!conversation->Create(m_serviceName, &m_terminateCallback)) {
        // There is no window to destroy yet, so Dispose is not used.
        conversation->Delete();
        throw afx::CResourceException();
    }
    if (!conversation->IsConnected()) {
        Dispose(conversation); // the client is gone: nothing to count
        return 0;
    }
    m_conversations.push_front(conversation);
    return 0;
}

LRESULT DdeServer::OnClose(WPARAM, LPARAM)
{
    return 0; // a client closing the server's windows must not take the service down
}
