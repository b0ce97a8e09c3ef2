/*
 * Creates a control's topic on first demand and deletes it on request, unregistering each topic
 * before deleting it so the server does not keep a dangling pointer.
 */
#include "server/dde/quorbusddeserver.h"

QuorbusDdeServer::~QuorbusDdeServer()
{
    while (DdeTopic* topic = RemoveFirstTopic()) {
        delete topic;
    }
}

DdeTopic* QuorbusDdeServer::GetOrCreateTopic(const std::string& name, QBControl* control, CServerMsgBox* box)
{
    if (DdeTopic* topic = FindTopic(name)) {
        return topic;
    }
    auto* topic = new QuorbusDdeTopic(name, control, box);
    AddTopic(topic);
    return topic;
}

void QuorbusDdeServer::DeleteTopic(DdeTopic* topic)
{
    // The system topic was not allocated by GetOrCreateTopic and must not be deleted.
    if (!topic || topic == &GetSystemTopic()) {
        return;
    }
    RemoveTopic(topic);
    delete topic;
}
