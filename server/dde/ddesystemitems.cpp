/*
 * Writes each system text afresh from the server reached through the topic; without a topic or
 * server the list is still "System" and the count 0.
 */
#include "server/dde/ddesystemitems.h"

#include "server/dde/ddeserver.h"
#include "server/dde/ddetopic.h"

void DdeSystemItem_TopicList::WriteText(std::ostream& os)
{
    DdeServer* server = GetTopic() ? GetTopic()->GetServer() : nullptr;
    os << "System";
    if (!server) {
        return;
    }
    for (const DdeTopic* t : server->GetTopics()) {
        os << '\t' << t->GetName();
    }
}

void DdeSystemItem_ConvCount::WriteText(std::ostream& os)
{
    DdeServer* server = GetTopic() ? GetTopic()->GetServer() : nullptr;
    os << (server ? server->GetConversationCount() : 0);
}
