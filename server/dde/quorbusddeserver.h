#pragma once

// The server's DDE service with one topic per connected control. Owns the control topics it
// creates; destroying it ends their conversations and deletes them. User-interface thread only.

#include "server/dde/ddeserver.h"
#include "server/dde/quorbusddetopic.h"

class QuorbusDdeServer : public DdeServer {
public:
    QuorbusDdeServer() = default;
    ~QuorbusDdeServer() override;

    // The topic of that name (any case) unchanged, or a new QuorbusDdeTopic registered with the
    // server and still to be populated.
    DdeTopic* GetOrCreateTopic(const std::string& name, QBControl* control, CServerMsgBox* box);
    // Unregisters the topic, ends its conversations and deletes it (null: nothing).
    void DeleteTopic(DdeTopic* topic);
};
