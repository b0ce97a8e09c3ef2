#pragma once

// A raw DDE server in the test's own thread, answering one service and topic with the DDE
// messages and ownership rules a real server follows, so the client library runs its whole road
// (DDEML, atoms, blocks) and every atom and block can be counted back to zero. Items are compared
// without regard to case. Replies can be held back or replaced to play a misbehaving server.

#include "tests/platform/win/ddepeer/ddepeer.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ddetest {

using namespace win;

class FakeDdeServer {
public:
    FakeDdeServer(std::string service, std::string topic);
    ~FakeDdeServer();

    // Request answers by item (upper-cased key); a request for anything else is refused.
    void SetItem(const std::string& item, const std::string& text) { m_items[Upper(item)] = text; }
    // A reply block of exactly these bytes (no NUL added) in that format.
    void SetRawItem(const std::string& item, const std::string& bytes, short format);
    // Requests of this item are recorded and never answered.
    void Hold(const std::string& item) { m_held.insert(Upper(item)); }
    // Accepted execute commands; others are refused.
    void AcceptCommand(const std::string& command) { m_commands.insert(command); }

    // Advise data to the client for a loop on the item, spelt as given; with `block` 0 a data
    // message without data.
    void SendAdvise(const std::string& spelling, const std::string& text, bool withBlock = true);
    // The server ends the conversation.
    void Terminate();
    // Frees what held requests handed over (their item atoms).
    void ReleaseHeld();

    bool Advised(const std::string& item) const { return m_advised.count(Upper(item)) != 0; }
    int Requests() const { return m_requests; }
    std::vector<std::string> pokes;    // "ITEM=value"
    std::vector<std::string> executed; // accepted commands
    int adviseAcks = 0;                // acknowledgements of our advise data
    int negativeAdviseAcks = 0;
    // Runs after each accepted command.
    std::function<void(const std::string&)> onExecute;
    // Advise loops get the item's value when they start and after each poke, as a hot link.
    bool sendsValues = false;
    bool refuseAdvise = false;
    bool refusePoke = false;

    HWND Client() const { return m_client; }
    HWND Window() const { return m_peer.hwnd(); }

    static std::string Upper(std::string s);

private:
    bool Handle(const MSG& m, LRESULT* result);
    void Ack(UINT status, UINT_PTR high);

    std::string m_service;
    std::string m_topic;
    ddepeer::RawPeer m_peer{"QbFakeDdeServer", "DDE Server"};
    HWND m_client = 0;
    std::map<std::string, std::string> m_items;
    std::map<std::string, std::pair<std::string, short>> m_raw;
    std::set<std::string> m_held;
    std::vector<ATOM> m_heldAtoms;
    std::set<std::string> m_commands;
    std::set<std::string> m_advised;
    int m_requests = 0;
};

} // namespace ddetest
