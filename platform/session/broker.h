#pragma once

// The session broker: serves the clients of one user on the Unix-domain socket of a session
// folder. It keeps the registry of windows, the global atoms and the shareable memory blocks, and
// routes posted and sent messages between processes in the order each client sent them. A peer of
// another uid is refused at once. When a client goes, its windows go with it, its pending sends
// are answered as failed, and every window of another process that a window of the dead one was
// talking DDE with gets WM_DDE_TERMINATE on its behalf.
//
// Run() serves on the calling thread; Start() runs it on a thread of its own (the in-process mode
// tests use). Everything but Stop() belongs to the serving thread.

#include "platform/session/atomtable.h"
#include "platform/session/blocktable.h"
#include "platform/session/wire.h"

#include <atomic>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace session {

class Broker {
public:
    explicit Broker(std::string dir);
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

    const std::string& Dir() const { return dir_; }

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

    void accept();
    void readFrom(Client& c);
    void handle(Client& c, const std::vector<std::uint8_t>& body);
    void route(Client& c, Op op, std::uint32_t id, Reader& r);
    void send(int client, const std::vector<std::uint8_t>& frame);
    // Writes what the socket takes now; never drops (a broken client is marked for the loop).
    void writeSome(Client& c);
    void reap();
    void drop(int client);
    void trackDde(std::uint32_t from, std::uint32_t to, std::uint32_t msg);
    bool ownsHandle(const Client& c, std::uint32_t hwnd) const;

    std::string dir_;
    int listenFd_ = -1;
    int lockFd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stop_{false};
    std::thread thread_;

    std::map<int, std::unique_ptr<Client>> clients_;
    int nextClient_ = 1;
    bool hadClient_ = false;

    std::map<std::uint32_t, WindowEntry> windows_;
    std::uint64_t nextOrder_ = 1;
    std::uint32_t nextHandle_ = 0x00010000u;
    std::map<std::uint32_t, PendingSend> sends_;
    std::uint32_t nextToken_ = 1;
    // Open DDE links: (window that sent, window it sent to), until the sender terminates.
    std::set<std::pair<std::uint32_t, std::uint32_t>> dde_;
    AtomTable atoms_;
    BlockTable blocks_;
};

} // namespace session
