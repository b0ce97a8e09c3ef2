#pragma once

// The session broker: serves the clients of one user on the Unix-domain socket of a session
// folder. It keeps the registry of windows, the global atoms and the shareable memory blocks, and
// routes posted and sent messages between processes in the order each client sent them. A peer of
// another uid is refused at once. When a client goes, its windows go with it, its pending sends
// are answered as failed, and every window of another process that a window of the dead one was
// talking DDE with (in either direction) gets WM_DDE_TERMINATE on its behalf.
//
// Every client is peer input: frames are checked, each client is read a bounded amount per turn,
// holds a bounded share of the tables, and is dropped when it stops reading or never says hello.
//
// Run() serves on the calling thread; Start() runs it on a thread of its own (the in-process mode
// tests use). Everything but Stop() belongs to the serving thread.

#include "platform/session/arena.h"
#include "platform/session/atomtable.h"
#include "platform/session/blocktable.h"
#include "platform/session/wire.h"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace session {

class Broker {
public:
    // What one client may hold at a time.
    struct Limits {
        std::size_t atoms = 4096;                          // atoms it created that still live
        std::uint64_t blockBytes = 256ull * 1024u * 1024u; // bytes of blocks it allocated
        std::size_t blocks = 65536;
        std::size_t windows = 16384;
        std::uint32_t handles = 1u << 20;          // window handles given out over its life
        int helloMs = 5000;                        // time to say hello after connecting
        std::size_t backlog = 64u * 1024u * 1024u; // unread output before it is dropped
    };

    explicit Broker(std::string dir);
    Broker(std::string dir, Limits limits);
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // Takes the folder's lock and listens. False (with a reason) when another broker holds the
    // lock or the socket cannot be made.
    bool Listen(std::string* error);

    // Serves until Stop(), or until the last client left, or until no client came within idleMs
    // of the start (idleMs 0: wait for ever). keepAlive: do not end when the last client leaves.
    void Run(int idleMs, bool keepAlive = false);
    void Stop();

    // In-process mode: Listen, then Run on a thread (keepAlive). False when Listen failed.
    bool Start(std::string* error);
    void Join();

    const std::string& Dir() const { return m_dir; }

    // The first handle the next AllocHandles gives (tests of the end of the handle space).
    void SetNextHandle(std::uint32_t next) { m_nextHandle = next; }

private:
    struct Client;
    struct WindowEntry {
        WindowRecord record;
        int client = 0;
        std::uint64_t order = 0;
    };
    struct PendingSend {
        int sender = 0;
        std::uint32_t senderRequest = 0;
        int target = 0;
    };
    using TimePoint = std::chrono::steady_clock::time_point;

    void Accept();
    void ReadFrom(Client& c);
    void Handle(Client& c, const std::vector<std::uint8_t>& body);
    void Route(Client& c, Op op, std::uint32_t id, Reader& r);
    void SendTo(int client, const std::vector<std::uint8_t>& frame);
    void Refuse(Client& c, std::uint32_t id, Fault fault, const char* why);
    // The atoms live in the arena when there is one (clients without its mapping share them so).
    std::uint16_t AddAtom(std::string_view name);
    std::uint16_t FindAtom(std::string_view name);
    bool AtomName(std::uint32_t atom, std::string* name);
    bool DeleteAtom(std::uint32_t atom);
    // The hello's answer, with the arena's descriptor attached when the socket takes it whole.
    void Welcome(Client& c, std::uint32_t id);
    // Writes what the socket takes now; never drops (a broken client is marked for the loop).
    void WriteSome(Client& c);
    void Reap(TimePoint now);
    void Drop(int client);
    // Tells every other client that these windows are gone (they cache what they looked up).
    void TellGone(const std::set<std::uint32_t>& windows, int owner);
    void TrackDde(std::uint32_t from, std::uint32_t to, std::uint32_t msg);
    bool OwnsHandle(const Client& c, std::uint32_t hwnd) const;
    std::size_t WindowsOf(int client) const;

    std::string m_dir;
    Limits m_limits;
    int m_listenFd = -1;
    int m_lockFd = -1;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    TimePoint m_listenPausedUntil{};

    std::map<int, std::unique_ptr<Client>> m_clients;
    int m_nextClient = 1;
    bool m_hadClient = false;

    std::map<std::uint32_t, WindowEntry> m_windows;
    std::uint64_t m_nextOrder = 1;
    std::uint32_t m_nextHandle = 0x00010000u;
    std::map<std::uint32_t, PendingSend> m_sends;
    std::uint32_t m_nextToken = 1;
    // Open DDE links: (window that sent, window it sent to), until the sender terminates.
    std::set<std::pair<std::uint32_t, std::uint32_t>> m_dde;
    AtomTable m_atoms;
    BlockTable m_blocks;
    // Atoms and blocks that clients keep without asking the broker; handed out with the hello.
    std::unique_ptr<Arena> m_arena;
    // The client holding each notice slot of the arena (0: free); index 0 is unused.
    std::vector<int> m_noticeOwner = std::vector<int>(Arena::kNoticeSlots + 1, 0);
    // Who made each live atom and block, for the per-client limits.
    std::map<std::uint16_t, int> m_atomMaker;
    std::map<std::uint32_t, std::pair<int, std::uint32_t>> m_blockMaker; // handle -> (client, size)
};

} // namespace session
