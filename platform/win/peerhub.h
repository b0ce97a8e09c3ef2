#pragma once

// Internal: direct sockets between the processes of a session, so that messages do not pass
// through the broker. Each process listens on a path socket of its own in the session folder
// (the folder is the user's, mode 0700); an accepted peer of another uid is closed at once, and a
// connecting process checks that the listener is its own user's and the process it asked for.
// One connection per pair of processes carries posts, sends and their answers both ways; a
// sender keeps using the connection it first had, so messages from one thread keep their order.
//
// A hub thread accepts, reads every connection until it would block before it sleeps again, and
// hands what it read to the Handler (which must only queue). A thread waiting for the answer to
// its send reads that connection itself meanwhile (the hub leaves it alone then), so the answer
// wakes the sender directly; what it reads is handed on in order as the hub would.
// A connection whose messages all went to one thread becomes a source of that thread's queue: the
// thread reads it while it waits, so a message wakes only the receiver. The hub leaves it alone
// from the thread's first such wait on, until the thread has been busy elsewhere for kTakeOverMs
// or finds a flood in it (then the hub reads it until the thread waits again), or until it
// delivers to a second thread (then the hub keeps it). Whoever reads, frames are handled in their
// order under the connection's read lock, and the hub still notices at once when it closes.
// Writes come from any thread; what a socket does not take at once waits in a bounded queue
// written by the hub thread; a peer that lets that queue fill is dropped. A connection that
// closes is a peer gone: its pending sends fail and Handler::OnPeerGone runs.

#include "platform/win/threadqueue.h"
#include "platform/win/types.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace win::detail {

// Posts to other processes made while this thread handles a message wait in a batch of the
// thread's own and go out together, one write per peer, when the handling ends, before the thread
// waits or sends, or when the batch fills; posts made outside any handling go out at once. So a
// handler's burst costs one write and one wake-up at the receiver, and nothing waits longer than
// the handler runs.
class PostBatch {
public:
    PostBatch();
    ~PostBatch();
    PostBatch(const PostBatch&) = delete;
    PostBatch& operator=(const PostBatch&) = delete;
};
// Writes the calling thread's batch now.
void FlushPosts();
// Connections of the session's hub that their receiving thread reads now (tests; 0 without one).
std::size_t SessionOwnerReads();

class PeerHub {
public:
    using ReplyFn = std::function<void(LRESULT result, bool handled)>;

    class Handler {
    public:
        virtual ~Handler() = default;
        // Both return the queue the message went to (null: none), which then may read the
        // connection itself.
        virtual std::shared_ptr<ThreadQueue> OnPeerPost(int pid, const MSG& msg) = 0;
        // reply may be called from any thread, once.
        virtual std::shared_ptr<ThreadQueue> OnPeerSend(int pid, const MSG& msg, UINT flags, ReplyFn reply) = 0;
        virtual void OnPeerGone(int pid) = 0;
    };

    static constexpr std::size_t kMaxBacklog = 16u * 1024u * 1024u;
    // A receiving thread busy this long outside its waits has its connections read by the hub.
    static constexpr int kTakeOverMs = 20;

    PeerHub(std::string dir, Handler* handler, std::size_t maxBacklog = kMaxBacklog, int takeOverMs = kTakeOverMs);
    ~PeerHub();
    PeerHub(const PeerHub&) = delete;
    PeerHub& operator=(const PeerHub&) = delete;

    // Listens on the process's socket and starts the hub thread.
    bool Start(std::string* error);
    // Closes every connection (peers see this process gone) and joins the hub thread.
    void Stop();

    static std::string SocketPathFor(const std::string& dir, int pid);

    // False when pid cannot be reached directly (the caller then goes through the broker).
    bool Reachable(int pid);
    // False when the connection is gone or cannot be made.
    bool Post(int pid, const MSG& msg);
    // The answer comes through done (on the hub thread, or at once when the peer is gone). A
    // token for Forget; 0 when nothing was sent.
    std::uint32_t Send(int pid, const MSG& msg, UINT flags, std::function<void(bool ok, LRESULT result)> done);
    void Forget(int pid, std::uint32_t token);
    // Waits as WaitForReply does for the answer to a Send to pid, reading pid's connection on the
    // calling thread meanwhile.
    bool Await(int pid, const SendReply& reply, DWORD timeoutMs);
    // Connected peers (tests).
    std::size_t PeerCount();
    // Connections read by the thread they deliver to while it waits (tests).
    std::size_t OwnerReadCount();

    struct Conn;   // public for the thread batches
    struct Signal; // shared with the connections: wakes the hub when it watches owners idly

private:
    std::shared_ptr<Conn> ConnFor(int pid, bool connect);
    std::shared_ptr<Conn> Adopt(int fd, int pid);
    static bool Write(Conn& c, const std::vector<std::uint8_t>& frame);
    // The poll set's interest in c from its state (under c's write lock).
    static void Watch(Conn& c);
    friend void FlushPosts();
    void Loop();
    void Accept();
    // Gives back connections whose owner is busy; the time until the next look (-1: none needed).
    int CheckOwners();
    // Reads c on the calling thread (hub, owner or waiting sender).
    void ReadFrom(const std::shared_ptr<Conn>& c);
    std::size_t ReadLocked(const std::shared_ptr<Conn>& c); // under c's read lock; the bytes read
    void NoteDelivery(Conn& c, const std::shared_ptr<ThreadQueue>& q);
    void Flush(Conn& c);
    void Lose(const std::shared_ptr<Conn>& c);
    void Frame(const std::shared_ptr<Conn>& c, const std::uint8_t* body, std::size_t n);

    const std::string m_dir;
    Handler* const m_handler;
    const std::size_t m_maxBacklog;
    const int m_takeOverMs;
    std::string m_path;
    int m_listenFd = -1;
    int m_epollFd = -1;
    std::shared_ptr<Signal> m_signal;
    std::atomic<bool> m_stop{false};
    std::mutex m_stopMutex; // Stop may come from the broker's reader and from the closing thread
    std::thread m_thread;
    bool m_acceptPaused = false; // hub thread only
    std::chrono::steady_clock::time_point m_acceptResume;
    std::int64_t m_lastLook = 0; // hub thread only: when CheckOwners last looked (steady ns)

    std::mutex m_mutex; // guards the maps; never held while calling the Handler
    std::map<int, std::shared_ptr<Conn>> m_byFd;
    std::map<int, std::shared_ptr<Conn>> m_byPid; // the connection used to write to a process
    std::atomic<std::uint32_t> m_nextToken{1};
};

} // namespace win::detail
