#pragma once

// What the items and execute functions of a control topic share: the item descriptor, the guard
// around the modal error box, and the write-result messages. User-interface thread only.

#include "server/app/msg/servermsgbox.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class Connection;

// Held by an object that shows a modal box from inside a DDE handler: the box's nested message
// loop may end the conversation or delete the topic (and with it this object), which the caller
// learns from Alive() afterwards.
class DdeLifeToken {
public:
    class Watch {
    public:
        explicit Watch(const DdeLifeToken& token) : m_alive(token.m_alive) {}
        bool Alive() const { return !m_alive.expired(); }

    private:
        std::weak_ptr<int> m_alive;
    };

private:
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// Link state 3.
bool IsConnected(const Connection* connection);

// Descriptor of a read-only item: kind 1, the type code, NUL.
void WriteReadOnlyDescriptor(std::ostream& os, std::uint8_t typeCode);

// The modal report with Retry. Returns true when the user chose Retry and `owner` survived the box;
// `gone` tells the caller not to touch `owner` any more.
bool ReportAndAskRetry(CServerMsgBox& box, const NetException& e, const DdeLifeToken& owner, bool& gone);

// The message for a value write's result byte (0: none), shown modeless naming the item.
void ShowValueWriteResult(CServerMsgBox& box, std::uint8_t result, const std::string& itemName);

// "Control identifier already defined." / "Security lockout enabled. ..." for results 1 and 0xFE
// of an identifier write; other results show nothing.
void ShowIdentityWriteResult(CServerMsgBox& box, std::uint8_t result, const std::string& itemName);
