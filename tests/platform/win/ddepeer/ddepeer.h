#pragma once

// A raw DDE test peer: a hidden window that records every message it gets, and helpers that
// build, decode and free DDE blocks and parameters exactly as a DDE client or server must, so a
// test can play either side of a conversation and assert who frees what (LiveCounts).

#include "platform/win/win.h"
#include "platform/win/atom.h"
#include "platform/win/dde.h"
#include "platform/win/globalmem.h"
#include "platform/win/session.h"
#include "tests/support/childprocess.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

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
    // PostOrFree from this window.
    bool Post(HWND to, UINT msg, LPARAM lParam);

private:
    HWND hwnd_ = 0;
    std::deque<MSG> inbox_;
    bool initiating_ = false;
    std::vector<HWND> acks_;
};

// What win_peer prints once it serves: "ready <main window> <thread id>".
struct PeerReady {
    HWND main = 0;
    DWORD thread = 0;
};
// Reads that line from a started win_peer; false when it did not come or is not that line.
bool ReadPeerReady(testsupport::ChildProcess& peer, PeerReady* ready);

// Posts from `from`, and on a failed post frees what the receiver would have freed (the block and
// item atom of a data, poke or advise; the item atom of an acknowledgement, request or unadvise;
// an execute's commands). True when posted.
bool PostOrFree(HWND from, HWND to, UINT msg, LPARAM lParam);

// One run of rounds of acknowledged advise updates over every link of a raw server: how many
// updates are still owed, how many were acknowledged and how long each waited for its ack. When
// it is armed and nothing is owed any more, it posts `reply` to the window it was begun for:
// wParam the positive acknowledgements, lParam the p50 (low 32 bits) and p99 (high 32 bits) of
// send-to-ack in nanoseconds. One thread (the server windows').
class AdviseRun {
public:
    // A fresh run answering to `replyTo`; false while another run is still owed updates.
    bool Begin(HWND replyTo, UINT reply);
    // Every link has been given its rounds: the answer goes out once nothing is owed.
    void Arm();
    void Owe(long updates) { m_owed += updates; }
    void Acked(std::chrono::steady_clock::duration waited);
    // Updates that will never be sent or acknowledged (a refusal, an unadvise, a lost client).
    void GiveUp(long updates);

private:
    void MaybeAnswer();

    HWND m_replyTo = 0;
    UINT m_reply = 0;
    bool m_armed = false;
    bool m_running = false;
    long m_owed = 0;
    long m_acked = 0;
    std::vector<std::uint32_t> m_waitedNs;
};

// The server side of advise links on numbered items ("Bulk0", "Bulk1", ...), many in one
// conversation, for updates in flight together: an advise of such an item is accepted once (no
// data is sent with it), and Run gives every advised item `rounds` updates that each ask for an
// ack, an item's next one sent only after its last was acknowledged, as the protocol requires.
// The conversation window passes each message to Handle before its own handling. Holds no atom or
// block between messages; every block and atom of a message it takes is freed or handed on here.
// One thread (the conversation window's).
class AdviseLinks {
public:
    AdviseLinks(HWND me, HWND client) : m_me(me), m_client(client) {}
    AdviseLinks(const AdviseLinks&) = delete;
    AdviseLinks& operator=(const AdviseLinks&) = delete;

    static constexpr std::string_view kPrefix = "Bulk";

    // True when the message was an advise, unadvise or acknowledgement of one of these items and
    // has been answered; anything else is left to the caller untouched.
    bool Handle(UINT msg, LPARAM lParam);
    void Run(long rounds, AdviseRun* run);
    // The conversation ended: updates still owed are given up.
    void End();

private:
    struct Link {
        bool advised = false;
        bool inFlight = false;
        long left = 0; // updates of the run not yet sent
        long sent = 0;
        std::chrono::steady_clock::time_point sentAt;
    };
    // The link an item atom names, or null when it is not one of these items.
    Link* Find(ATOM item, bool create);
    bool Send(std::size_t index);
    void Stop(Link& link);

    HWND m_me = 0;
    HWND m_client = 0;
    std::vector<Link> m_links; // by item number
    AdviseRun* m_run = nullptr;
};

} // namespace ddepeer
