#pragma once

// A raw DDE test peer: a hidden window that records every message it gets, and helpers that
// build, decode and free DDE blocks and parameters exactly as a DDE client or server must, so a
// test can play either side of a conversation and assert who frees what (LiveCounts).

#include "platform/win/win.h"
#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/session.h"

#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace ddepeer {

using namespace win;

// Atoms and blocks alive in the session (or the process without one).
struct Counts {
    DWORD atoms = 0;
    DWORD blocks = 0;
    bool operator==(const Counts&) const = default;
};
Counts LiveCounts();

// Blocks. Each returns 0 when it cannot allocate.
HGLOBAL MakeData(std::string_view text, bool response, bool release, bool ackReq, short format = CF_TEXT);
HGLOBAL MakePoke(std::string_view text, bool release, short format = CF_TEXT);
HGLOBAL MakeAdvise(bool ackReq, bool deferUpd, short format = CF_TEXT);
// An execute block: the command and its NUL.
HGLOBAL MakeCommands(std::string_view command);

// Decoded data or poke block (text up to the first NUL).
struct Block {
    bool response = false;
    bool release = false;
    bool ackReq = false;
    bool deferUpd = false;
    short format = 0;
    std::string text;
};
bool ReadData(HGLOBAL block, Block* out);
bool ReadPoke(HGLOBAL block, Block* out);
bool ReadAdvise(HGLOBAL block, Block* out);
std::string ReadCommands(HGLOBAL block);

// A window that records DDE messages and messages from WM_APP up. Handlers run on the creating
// thread from its message loop.
class RawPeer {
public:
    explicit RawPeer(std::string_view className = "QbDdePeer", std::string_view title = "DDE Peer");
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    HWND hwnd() const { return hwnd_; }

    // Called for each message before it is recorded; returning true keeps it out of the inbox.
    // For a sent message *result is the answer.
    std::function<bool(const MSG& m, LRESULT* result)> onMessage;

    // Takes the first recorded message of that number (0: any), dispatching this thread's
    // messages while it waits up to ms real milliseconds. False on time-out.
    bool WaitFor(UINT msg, MSG* out, DWORD ms = 5000);
    // True when nothing of that number (0: any) arrives within ms (messages dispatched meanwhile).
    bool NothingFor(UINT msg, DWORD ms);
    std::deque<MSG>& Inbox() { return inbox_; }

    // Client side: broadcasts a sent WM_DDE_INITIATE and returns the first server window that
    // acknowledged (the application and topic atoms of every acknowledgement are deleted, later
    // servers are told WM_DDE_TERMINATE). 0 when none answered.
    HWND Initiate(std::string_view service, std::string_view topic);
    // Posts, and on a failed post frees what the receiver would have freed. True when posted.
    bool Post(HWND to, UINT msg, LPARAM lParam);

private:
    HWND hwnd_ = 0;
    std::deque<MSG> inbox_;
    bool initiating_ = false;
    std::vector<HWND> acks_;
};

} // namespace ddepeer
