/*
 * Runs a single-threaded poll loop that accepts same-user clients on a Unix socket, cuts their
 * byte streams into frames and answers requests from shared tables. Input goes from ReadFrom
 * through Handle to Route; SendTo queues an outgoing frame and has WriteSome push it at once,
 * leaving the rest for POLLOUT. Tables name clients by id, not by pointer, so an entry may outlive
 * its client. Sending never removes a client, it only marks it; Reap and ReadFrom call Drop, which
 * settles what other clients were waiting for. Listen must succeed before Run.
 */
#include "platform/session/broker.h"

#include "platform/session/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace session {

namespace {

// The DDE messages form one block, 0x03E0 to 0x03E8, so TrackDde can sort them with a range check.
constexpr std::uint32_t kDdeFirst = 0x03E0;
constexpr std::uint32_t kDdeInitiate = 0x03E0;
constexpr std::uint32_t kDdeTerminate = 0x03E1;
constexpr std::uint32_t kDdeLast = 0x03E8;
// The child-window style bit: TopLevel leaves out the windows that have it.
constexpr std::uint32_t kWsChild = 0x40000000u;
constexpr std::uint32_t kHandleRange = 256;
// The last handle range that can be given out without the counter wrapping.
constexpr std::uint32_t kLastRange = 0xFFFF0000u;
// Read from one client per turn, so one busy writer cannot keep the others waiting.
constexpr std::size_t kReadPerTurn = 256u * 1024u;
// A window-list reply stays well below the frame limit; the client asks for the next page.
constexpr std::size_t kPageBytes = 1024u * 1024u;
// After EMFILE the listening socket stays readable: look at it again after this pause.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// For the listening socket: a connection can vanish between poll and accept, and a blocking accept
// would then stop the whole loop. Accepted sockets get the same flags from accept4.
void SetNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

// One connection and what it is charged for. It ends in one of two ways: closing stops reading but
// lets queued output go out first, broken gives up the output too. Either way the object lives on
// until Drop erases it, so references held during a turn stay valid across sends.
struct Broker::Client {
    int id = 0;
    int fd = -1;
    std::uint32_t pid = 0;
    bool hello = false;
    bool closing = false; // drop once the output is written
    bool broken = false;  // drop at the next turn of the loop
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    // Bytes of out before this offset are already written; the unread backlog is out.size() -
    // outPos.
    std::size_t outPos = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // [first, first + count)
    std::chrono::steady_clock::time_point connected;
    std::size_t atoms = 0; // live atoms it made
    std::size_t blocks = 0;
    std::uint64_t blockBytes = 0;
    // Only ever grows: withdrawing a window does not give its handle back to the quota.
    std::uint64_t handles = 0;
    bool more = false; // the last read stopped at its bound: the socket may hold more
    std::uint32_t noticeSlot = 0; // its count of window-gone notices in the arena, 0 = none
};

Broker::Broker(std::string dir) : m_dir(std::move(dir)) {}

Broker::Broker(std::string dir, Limits limits) : m_dir(std::move(dir)), m_limits(limits) {}

// The order matters: the serving thread uses these descriptors, so it is stopped and joined before
// any of them is closed.
Broker::~Broker()
{
    Stop();
    Join();
    for (auto& [id, c] : m_clients) {
        ::close(c->fd);
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(SocketPath(m_dir).c_str());
    }
    // The lock goes after the socket file is unlinked. Released earlier, it would let a new broker
    // bind the same path and then lose its fresh socket file to this unlink.
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
    for (int fd : m_wake) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// Sets up everything Run needs. On failure the descriptors opened so far stay in the members, and
// the destructor closes them.
bool Broker::Listen(std::string* error)
{
    if (!PrepareDir(m_dir, error)) {
        return false;
    }
    // The flock is what counts, not the file: the kernel releases it when the holder's descriptor
    // closes, even in a crash, so a leftover lock file blocks nobody.
    m_lockFd = ::open(LockPath(m_dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lockFd < 0 || ::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        *error = "another broker serves " + m_dir;
        return false;
    }
    std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(m_lockFd, 0) != 0 || ::pwrite(m_lockFd, pid.data(), pid.size(), 0) < 0) {
        // Only informative (for tools and tests): serving goes on without it.
    }
    // With the lock held, a socket file at this path can only be a leftover. It has to go before
    // bind, which fails on a path that exists.
    std::string path = SocketPath(m_dir);
    sockaddr_un addr{};
    // The terminating zero must fit too: with a sun_path of 108 bytes, 107 characters pass and 108
    // are refused. The memcpy of size + 1 below relies on this.
    if (path.size() >= sizeof addr.sun_path) {
        *error = "socket path too long: " + path;
        return false;
    }
    ::unlink(path.c_str());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    SetNonBlocking(m_listenFd);
    std::string arenaError;
    m_arena = Arena::Create(&arenaError); // without one, clients keep atoms and blocks here
    // Both ends are non-blocking: Stop never waits on a full pipe, and the draining loop in Run
    // ends when the pipe is empty.
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = "cannot make the wake pipe";
        return false;
    }
    return true;
}

void Broker::Stop()
{
    // The flag is set before the byte is written. The other way round, the loop could wake, still
    // see false and go back to a poll without a timeout.
    m_stop = true;
    if (m_wake[1] >= 0) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(m_wake[1], &b, 1);
    }
}

bool Broker::Start(std::string* error)
{
    // Listening happens on the caller's thread, so its error can be returned and clients may
    // connect as soon as Start returns; they queue until the thread accepts them.
    if (!Listen(error)) {
        return false;
    }
    m_thread = std::thread([this] { Run(0, true); });
    return true;
}

void Broker::Join()
{
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// Each turn drops finished clients, checks the end conditions, polls and then serves. Reap comes
// first so that a client broken in the last turn is gone before the poll set is built and before
// the test for an empty client list.
void Broker::Run(int idleMs, bool keepAlive)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    std::vector<int> ids;
    while (!m_stop) {
        const auto now = std::chrono::steady_clock::now();
        Reap(now);
        if (!keepAlive && m_hadClient && m_clients.empty()) {
            return;
        }
        // The idle limit only counts until the first accepted client; after that, the departure of
        // the last client decides.
        if (!m_hadClient && idleMs > 0 && now - started > std::chrono::milliseconds(idleMs)) {
            return;
        }
        fds.clear();
        ids.clear();
        // During a pause entry 0 holds -1, which poll ignores. The entry itself stays, because
        // client i is always looked up at fds[i + 2], after the listener and the wake pipe.
        const bool listening = now >= m_listenPausedUntil;
        fds.push_back({listening ? m_listenFd : -1, POLLIN, 0});
        fds.push_back({m_wake[0], POLLIN, 0});
        // -1 sleeps until something happens; 100 ms lets the idle limit be compared regularly. The
        // cases below override this in order and the last one wins: a client without a hello gives
        // 100, an accept pause 20, and leftover input 0.
        int timeout = m_hadClient || idleMs == 0 ? -1 : 100;
        bool moreInput = false;
        for (auto& [id, c] : m_clients) {
            // A closing client is not read any more. It stays in the set for POLLOUT, and poll
            // reports hang-ups and errors even with no events asked for.
            short ev = c->closing ? 0 : (POLLIN | POLLRDHUP);
            if (c->outPos < c->out.size()) {
                ev |= POLLOUT;
            }
            fds.push_back({c->fd, ev, 0});
            ids.push_back(id);
            if (!c->hello) {
                timeout = 100; // the hello deadline is checked by Reap
            }
            moreInput = moreInput || (!c->closing && c->more);
        }
        if (!listening) {
            timeout = 20;
        }
        if (moreInput) {
            timeout = 0; // frames left over from a bounded read
        }
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // The byte must be taken out, or every later poll would return at once. The flag itself is
        // read at the top of the loop.
        if (fds[1].revents != 0) {
            char buf[64];
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            Accept();
        }
        // Clients that hung up go first: whatever they did before leaving happened before any
        // request that a survivor makes after seeing them gone.
        for (int pass = 0; pass < 2; ++pass) {
            // Walks the ids polled in this turn, so a client accepted just above has no entry yet
            // and is served from the next turn on.
            for (std::size_t i = 0; i < ids.size(); ++i) {
                short re = fds[i + 2].revents;
                bool hung = (re & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
                if (hung != (pass == 0)) {
                    continue;
                }
                auto it = m_clients.find(ids[i]);
                if (it == m_clients.end()) {
                    continue; // dropped meanwhile
                }
                // Writing comes before reading, which empties the queue a little before new
                // requests add to it.
                if (re & POLLOUT) {
                    WriteSome(*it->second);
                }
                it = m_clients.find(ids[i]);
                // The more flag leads to a read even when poll reported nothing for this client,
                // and that read clears the flag if the socket turns out to be empty.
                if (it != m_clients.end() && ((re & (POLLIN | POLLHUP | POLLRDHUP | POLLERR)) || it->second->more)) {
                    ReadFrom(*it->second);
                }
            }
        }
    }
}

// Takes every queued connection until accept4 fails, which with an empty queue is the normal end.
void Broker::Accept()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The pending connection stays queued: waiting is better than a busy loop.
                m_listenPausedUntil = std::chrono::steady_clock::now() + kAcceptPause;
            }
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        // The kernel fills in these credentials, so the peer cannot choose the uid it is judged
        // by. If they cannot be read, the peer is refused as well.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            // Refused before anything is read: a short error frame, then close.
            Writer refusal(Op::Error, 0);
            const auto& f = refusal.U32(0).Str("refused: not the session's user").Frame();
            [[maybe_unused]] auto w = ::send(fd, f.data(), f.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        // Ids start at 1 and count up. 0 stands for a free slot in m_noticeOwner, and since an id
        // is not reused, an old table entry cannot point to a newer client.
        c->id = m_nextClient++;
        c->fd = fd;
        c->pid = static_cast<std::uint32_t>(cred.pid);
        c->connected = std::chrono::steady_clock::now();
        // Set only for accepted peers: a refused one neither ends the idle limit nor makes Run
        // return once the list is empty.
        m_hadClient = true;
        m_clients[c->id] = std::move(c);
    }
}

// Reads a bounded amount, serves every complete frame in the buffer and keeps the rest for the
// next call. The client may be destroyed before this returns, since the end of the stream leads to
// Drop.
void Broker::ReadFrom(Client& c)
{
    // A copy, because the id is still needed for lookups when c itself may be gone.
    const int id = c.id;
    bool ended = false;
    std::size_t taken = 0;
    std::uint8_t buf[65536];
    // A client that hung up cannot send more than is buffered: take all of it.
    while (!c.closing && (taken < kReadPerTurn || ended)) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.insert(c.in.end(), buf, buf + n);
            // The bound is tested before each recv, so the last one may pass it: at 262143 bytes
            // one more read of 65536 is allowed, 327679 in all.
            taken += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ended = true;
        }
        break;
    }
    c.more = !ended && taken >= kReadPerTurn;
    // What arrived before the end is served before the client is dropped: its last posts and
    // the answer to a send it handled just before it left.
    std::size_t consumed = 0;
    // consumed moves past each frame and the buffer is cut once at the end. With three frames of
    // 100 bytes and 40 bytes of a fourth, 300 bytes go and 40 wait for the rest.
    std::vector<std::uint8_t> body;
    try {
        while (TakeFrame(c.in, consumed, body)) {
            Handle(c, body);
            if (m_clients.count(id) == 0) {
                return;
            }
            if (c.closing) {
                break;
            }
        }
    } catch (const WireError& e) {
        // The stream cannot be resynchronised after a bad length: say why and close.
        SendTo(id, Writer(Op::Error, 0).U32(static_cast<std::uint32_t>(Fault::BadLength)).Str(e.what()).Frame());
        // Set after the error frame is sent: SendTo discards frames for a closing client whose
        // queue is empty, so the reason would be lost. Reap drops the client once the output is
        // written.
        c.closing = true;
        c.in.clear();
        return;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(consumed));
    if (ended) {
        Drop(id);
    }
}

void Broker::Refuse(Client& c, std::uint32_t id, Fault fault, const char* why)
{
    SendTo(c.id, Writer(Op::Error, id).U32(static_cast<std::uint32_t>(fault)).Str(why).Frame());
}

std::uint16_t Broker::AddAtom(std::string_view name) { return m_arena ? m_arena->AddAtom(name) : m_atoms.Add(name); }

std::uint16_t Broker::FindAtom(std::string_view name) { return m_arena ? m_arena->FindAtom(name) : m_atoms.Find(name); }

bool Broker::AtomName(std::uint32_t atom, std::string* name)
{
    // The cast below would keep the low 16 bits, so 0x1C001 would silently name atom 0xC001.
    if (atom > 0xFFFF) {
        return false; // never cut to another atom's number
    }
    return m_arena ? m_arena->AtomName(atom, name) : m_atoms.Name(static_cast<std::uint16_t>(atom), name);
}

bool Broker::DeleteAtom(std::uint32_t atom)
{
    if (atom > 0xFFFF) {
        return false;
    }
    return m_arena ? m_arena->DeleteAtom(atom) : m_atoms.Delete(static_cast<std::uint16_t>(atom));
}

// Answers directly with sendmsg, since a descriptor has to travel with bytes of the frame and the
// output queue holds bytes alone. Every path sends exactly one answer; an arena size of 0 tells
// the client that it gets no arena.
void Broker::Welcome(Client& c, std::uint32_t id)
{
    // Older output must leave first, because the sendmsg below bypasses the queue and would land
    // in the middle of it. If some is still waiting, the answer is queued without an arena.
    WriteSome(c);
    Writer w(Op::Ok, id);
    w.U32(::getuid());
    if (!m_arena || c.outPos < c.out.size()) {
        SendTo(c.id, w.U64(0).Frame());
        return;
    }
    // Takes the first free slot. A client that says hello again keeps the one it has, and when all
    // are taken it gets the arena with slot 0.
    for (std::uint32_t slot = 1; slot <= Arena::kNoticeSlots && c.noticeSlot == 0; ++slot) {
        if (m_noticeOwner[slot] == 0) {
            m_noticeOwner[slot] = c.id;
            m_arena->ResetNotices(slot);
            c.noticeSlot = slot;
        }
    }
    const auto& f = w.U64(Arena::kSize).U32(c.noticeSlot).Frame();
    iovec io{const_cast<std::uint8_t*>(f.data()), f.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* cm = CMSG_FIRSTHDR(&msg);
    cm->cmsg_level = SOL_SOCKET;
    cm->cmsg_type = SCM_RIGHTS;
    // The control message carries one int; the kernel gives the receiver its own descriptor for
    // the same arena.
    cm->cmsg_len = CMSG_LEN(sizeof(int));
    int fd = m_arena->Fd();
    std::memcpy(CMSG_DATA(cm), &fd, sizeof fd);
    ssize_t n = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(f.size())) {
        return;
    }
    // Not taken whole: the rest goes the usual way (the descriptor went with the first byte).
    std::size_t done = n > 0 ? static_cast<std::size_t>(n) : 0;
    // Nothing was sent, so the descriptor did not go either, and a fresh answer without an arena
    // replaces the frame. The slot goes back for another client.
    if (n < 0) {
        m_noticeOwner[c.noticeSlot] = 0; // without the arena it is of no use
        c.noticeSlot = 0;
        Writer plain(Op::Ok, id);
        SendTo(c.id, plain.U32(::getuid()).U64(0).Frame());
        return;
    }
    // The queue is known to be empty here, so the tail follows directly on the bytes already sent
    // and the client sees one whole frame.
    c.out.insert(c.out.end(), f.begin() + static_cast<std::ptrdiff_t>(done), f.end());
    WriteSome(c);
}

// A body too short for its request is refused but the connection stays: the frame's length was
// good, so the next frame starts where it should. ReadFrom closes only when the length itself is
// bad.
void Broker::Handle(Client& c, const std::vector<std::uint8_t>& body)
{
    Reader r(body.data(), body.size());
    Op op = r.ReadOp();
    std::uint32_t id = r.U32(); // kMinFrame guarantees both
    try {
        if (!c.hello && op != Op::Hello) {
            Refuse(c, id, Fault::NotHello, "hello first");
            return;
        }
        Route(c, op, id, r);
    } catch (const WireError& e) {
        Refuse(c, id, Fault::ShortFrame, e.what());
    }
}

bool Broker::OwnsHandle(const Client& c, std::uint32_t hwnd) const
{
    for (auto [first, count] : c.ranges) {
        // Subtracting avoids first + count, which could wrap near the top. For first 0x10100 and
        // count 256, 0x101FF gives 255 and belongs to the range, 0x10200 gives 256 and does not.
        if (hwnd >= first && hwnd - first < count) {
            return true;
        }
    }
    return false;
}

std::size_t Broker::WindowsOf(int client) const
{
    std::size_t n = 0;
    for (const auto& [h, e] : m_windows) {
        n += e.client == client ? 1 : 0;
    }
    return n;
}

// Records a link for each direction that has spoken, so that Drop can end the conversation for a
// dead window. An initiate is only a call for partners and opens nothing; the acknowledgement that
// follows does.
void Broker::TrackDde(std::uint32_t from, std::uint32_t to, std::uint32_t msg)
{
    if (msg < kDdeFirst || msg > kDdeLast || msg == kDdeInitiate) {
        return;
    }
    if (msg == kDdeTerminate) {
        // Ends only the sender's direction. If the partner has spoken as well, its own pair stays
        // until it terminates too.
        m_dde.erase({from, to});
    } else if (m_windows.count(from) != 0) {
        m_dde.insert({from, to});
    }
}

void Broker::Route(Client& c, Op op, std::uint32_t id, Reader& r)
{
    switch (op) {
    case Op::Hello: {
        r.U32(); // the pid the client names; the socket's own is kept
        c.hello = true;
        Welcome(c, id);
        return;
    }
    case Op::AllocHandles: {
        // An exhausted space or client gets an empty range, never a wrapped one.
        if (m_nextHandle > kLastRange || c.handles + kHandleRange > m_limits.handles) {
            SendTo(c.id, Writer(Op::Handles, id).U32(0).U32(0).Frame());
            return;
        }
        std::uint32_t first = m_nextHandle;
        m_nextHandle += kHandleRange;
        c.handles += kHandleRange;
        c.ranges.emplace_back(first, kHandleRange);
        SendTo(c.id, Writer(Op::Handles, id).U32(first).U32(kHandleRange).Frame());
        return;
    }
    case Op::Publish: {
        WindowRecord rec = r.Record();
        // A handle is accepted only from the client whose range holds it, so two clients cannot
        // publish the same window.
        if (!OwnsHandle(c, rec.hwnd)) {
            Refuse(c, id, Fault::NotYours, "not your handle");
            return;
        }
        auto existing = m_windows.find(rec.hwnd);
        // Only a new window is counted: a client at its limit can still update the ones it has.
        if (existing == m_windows.end() && WindowsOf(c.id) >= m_limits.windows) {
            Refuse(c, id, Fault::OverQuota, "too many windows");
            return;
        }
        // Overwrites whatever pid the record named with the one the socket reported.
        rec.pid = c.pid;
        auto& e = m_windows[rec.hwnd];
        // 0 marks an entry just created by operator[]. Publishing again keeps the old number, so
        // an update does not move a window in the TopLevel order.
        if (e.order == 0) {
            e.order = m_nextOrder++;
        }
        e.record = std::move(rec);
        e.client = c.id;
        SendTo(c.id, Writer(Op::Ok, id).U32(1).Frame());
        return;
    }
    case Op::Withdraw: {
        std::uint32_t h = r.U32();
        auto it = m_windows.find(h);
        bool mine = it != m_windows.end() && it->second.client == c.id;
        if (mine) {
            m_windows.erase(it);
            std::erase_if(m_dde, [h](auto& p) { return p.first == h || p.second == h; });
            // The others are told before the owner gets its Ok, so their notices are already
            // queued or written when it goes on.
            TellGone({h}, c.id);
        }
        SendTo(c.id, Writer(Op::Ok, id).U32(mine ? 1 : 0).Frame());
        return;
    }
    case Op::Lookup: {
        auto it = m_windows.find(r.U32());
        Writer w(Op::Window, id);
        w.U8(it != m_windows.end() ? 1 : 0);
        if (it != m_windows.end()) {
            w.Record(it->second.record);
        }
        SendTo(c.id, w.Frame());
        return;
    }
    case Op::TopLevel: {
        // The cursor is an order number, not a position, so windows that vanish between two pages
        // do not shift the rest. Without it the listing starts at the beginning.
        std::uint64_t after = r.AtEnd() ? 0 : r.U64();
        std::vector<const WindowEntry*> top;
        for (auto& [h, e] : m_windows) {
            if ((e.record.style & kWsChild) == 0 && e.order > after) {
                top.push_back(&e);
            }
        }
        std::sort(top.begin(), top.end(), [](auto* a, auto* b) { return a->order < b->order; });
        // One page: the records that fit, and where the next page starts.
        std::size_t bytes = 0;
        std::size_t n = 0;
        // At least one record is taken, however large, or a client would ask for the same page for
        // ever. The size is tested before adding, so the last record may pass the bound.
        while (n < top.size() && (n == 0 || bytes < kPageBytes)) {
            bytes += 32 + top[n]->record.className.size() + top[n]->record.title.size();
            ++n;
        }
        Writer w(Op::Windows, id);
        w.U32(static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            w.Record(top[i]->record);
        }
        // The last order sent, or 0 at the end. With orders 3, 5 and 9 and room for two records,
        // this is 5, and the next request picks those above 5.
        w.U64(n < top.size() ? top[n - 1]->order : 0);
        SendTo(c.id, w.Frame());
        return;
    }
    case Op::Post: {
        std::uint32_t h = r.U32();
        std::uint32_t msg = r.U32();
        std::uint64_t wp = r.U64();
        std::int64_t lp = r.I64();
        auto it = m_windows.find(h);
        if (it == m_windows.end()) {
            if (id != 0) {
                SendTo(c.id, Writer(Op::Ok, id).U32(0).Frame());
            }
            return;
        }
        // DDE messages carry the sending window in wParam, which gives the link from wp to h.
        // Other messages leave the table alone.
        TrackDde(static_cast<std::uint32_t>(wp), h, msg);
        SendTo(it->second.client, Writer(Op::DeliverPost, 0).U32(h).U32(msg).U64(wp).I64(lp).Frame());
        if (id != 0) { // id 0: one-way, nobody waits for the answer
            // The 1 says that the window was found and the post handed to SendTo, not that the
            // window has handled it.
            SendTo(c.id, Writer(Op::Ok, id).U32(1).Frame());
        }
        return;
    }
    // The sender's answer is not given here but when the target replies or goes. The loop does not
    // wait in between, so the target can itself send to the sender while it works on the message.
    case Op::Send: {
        std::uint32_t h = r.U32();
        std::uint32_t msg = r.U32();
        std::uint64_t wp = r.U64();
        std::int64_t lp = r.I64();
        std::uint32_t flags = r.AtEnd() ? 0 : r.U32();
        auto it = m_windows.find(h);
        if (it == m_windows.end()) {
            SendTo(c.id, Writer(Op::SendDone, id).U8(0).I64(0).Frame());
            return;
        }
        std::uint32_t token = m_nextToken++;
        // After the counter wraps, 0 is skipped as a token.
        if (m_nextToken == 0) {
            m_nextToken = 1;
        }
        // Example: client 1 sends with request 7 to a window of client 2 and gets token 5. The
        // entry {1, 7, 2} lets a reply to token 5 become a SendDone for request 7 at client 1.
        m_sends[token] = PendingSend{c.id, id, it->second.client};
        TrackDde(static_cast<std::uint32_t>(wp), h, msg);
        SendTo(it->second.client,
               Writer(Op::DeliverSend, 0).U32(token).U32(h).U32(msg).U64(wp).I64(lp).U32(flags).Frame());
        return;
    }
    case Op::Reply: {
        std::uint32_t token = r.U32();
        std::int64_t result = r.I64();
        // A reply that ends after the result counts as handled.
        std::uint8_t handled = r.AtEnd() ? 1 : r.U8();
        auto it = m_sends.find(token);
        // Only the client that the message was delivered to may answer it. A token already
        // answered, or one whose sender has left, is ignored.
        if (it != m_sends.end() && it->second.target == c.id) {
            // Copied because the erase destroys the entry that the answer still needs.
            PendingSend p = it->second;
            m_sends.erase(it);
            SendTo(p.sender, Writer(Op::SendDone, p.senderRequest).U8(handled != 0 ? 1 : 0).I64(result).Frame());
        }
        return;
    }
    case Op::AtomAdd:
    case Op::AtomFind: {
        // Longer names are read (so the frame stays in step) and refused by the table.
        std::string name = r.Str(AtomTable::kMaxName + 1);
        std::uint16_t a = 0;
        if (op == Op::AtomFind) {
            // A lookup creates nothing and is charged to nobody.
            a = FindAtom(name);
        } else if (std::uint16_t known = FindAtom(name); known != 0) {
            a = AddAtom(name);
        } else if (c.atoms < m_limits.atoms) {
            a = AddAtom(name);
            if (a != 0) {
                m_atomMaker[a] = c.id;
                ++c.atoms;
            }
        }
        SendTo(c.id, Writer(Op::Ok, id).U32(a).Frame());
        return;
    }
    case Op::AtomName: {
        std::uint32_t a = r.U32();
        std::string name;
        bool ok = AtomName(a, &name);
        SendTo(c.id, Writer(Op::Text, id).U8(ok ? 1 : 0).Str(name).Frame());
        return;
    }
    case Op::AtomDelete: {
        std::uint32_t a = r.U32();
        bool ok = DeleteAtom(a);
        // A successful delete need not remove the atom, since it may have been added more than
        // once. The maker gets its quota back only when the name can no longer be found.
        if (ok && !AtomName(a, nullptr)) {
            if (auto m = m_atomMaker.find(static_cast<std::uint16_t>(a)); m != m_atomMaker.end()) {
                // The maker may have left, as Drop does not remove its atoms. Then there is no
                // count to lower.
                if (auto maker = m_clients.find(m->second); maker != m_clients.end()) {
                    --maker->second->atoms;
                }
                m_atomMaker.erase(m);
            }
        }
        SendTo(c.id, Writer(Op::Ok, id).U32(ok ? 1 : 0).Frame());
        return;
    }
    case Op::MemAlloc: {
        r.U32(); // flags: every block is shareable and zeroed
        std::uint32_t size = r.U32();
        std::uint32_t h = 0;
        // The sum is made in 64 bits, so a large size cannot wrap past the limit. With the default
        // 256 MiB, a client holding 250 MiB is refused 8 more but may take 6.
        if (c.blocks < m_limits.blocks && c.blockBytes + size <= m_limits.blockBytes) {
            h = m_arena ? m_arena->Alloc(size) : m_blocks.Alloc(size);
        }
        if (h != 0) {
            ++c.blocks;
            c.blockBytes += size;
            // The size is kept because any client may free the block, and the charge must come off
            // the one that made it.
            m_blockMaker[h] = {c.id, size};
        }
        SendTo(c.id, Writer(Op::Ok, id).U32(h).Frame());
        return;
    }
    case Op::MemRead: {
        std::uint32_t h = r.U32();
        std::uint32_t size = 0;
        const std::uint8_t* p = nullptr;
        // With an arena, the handle itself tells which store holds the block; the other one is
        // asked for the rest.
        if (m_arena && Arena::IsBlockHandle(h)) {
            p = m_arena->Data(h, &size);
        } else if (const auto* b = m_blocks.Read(h)) {
            p = b->data();
            size = static_cast<std::uint32_t>(b->size());
        }
        Writer w(Op::Bytes, id);
        w.U8(p ? 1 : 0);
        // An unknown handle gives the flag 0 and an empty blob, while a known block sends its
        // whole content.
        w.Blob(p, p ? size : 0);
        SendTo(c.id, w.Frame());
        return;
    }
    case Op::MemWrite: {
        std::uint32_t h = r.U32();
        auto bytes = r.Blob(BlockTable::kMaxSize);
        bool ok = false;
        if (m_arena && Arena::IsBlockHandle(h)) {
            std::uint32_t size = 0;
            if (std::uint8_t* p = m_arena->Data(h, &size)) {
                // Writes from the start and at most the block's size, the same rule as
                // BlockTable::Write.
                std::memcpy(p, bytes.data(), std::min<std::size_t>(size, bytes.size()));
                ok = true;
            }
        } else {
            ok = m_blocks.Write(h, bytes.data(), bytes.size());
        }
        if (id != 0) {
            SendTo(c.id, Writer(Op::Ok, id).U32(ok ? 1 : 0).Frame());
        }
        return;
    }
    case Op::MemFree: {
        std::uint32_t h = r.U32();
        bool ok = m_arena && Arena::IsBlockHandle(h) ? m_arena->Free(h) : m_blocks.Free(h);
        // The maker's entry is looked up only for its charge and removed only after a successful
        // free, so freeing a handle twice cannot lower the counts twice.
        if (auto m = m_blockMaker.find(h); ok && m != m_blockMaker.end()) {
            if (auto maker = m_clients.find(m->second.first); maker != m_clients.end()) {
                --maker->second->blocks;
                maker->second->blockBytes -= m->second.second;
            }
            m_blockMaker.erase(m);
        }
        SendTo(c.id, Writer(Op::Ok, id).U32(ok ? 1 : 0).Frame());
        return;
    }
    case Op::MemSize: {
        std::uint32_t h = r.U32();
        std::uint32_t size = m_arena && Arena::IsBlockHandle(h) ? m_arena->Size(h) : m_blocks.Size(h);
        SendTo(c.id, Writer(Op::Ok, id).U32(size).Frame());
        return;
    }
    case Op::Stats: {
        // Both stores are added up, so the counts read the same with and without an arena.
        std::uint32_t arenaAtoms = m_arena ? m_arena->AtomCount() : 0;
        std::uint32_t arenaBlocks = m_arena ? m_arena->BlockCount() : 0;
        SendTo(c.id, Writer(Op::Counts, id)
                         .U32(static_cast<std::uint32_t>(m_atoms.Count()) + arenaAtoms)
                         .U32(static_cast<std::uint32_t>(m_blocks.Count()) + arenaBlocks)
                         .U32(static_cast<std::uint32_t>(m_windows.size()))
                         .U32(static_cast<std::uint32_t>(m_clients.size()))
                         .Frame());
        return;
    }
    default: Refuse(c, id, Fault::UnknownOp, "unknown request"); return;
    }
}

// Takes an id so that a client that has left is simply skipped. It never erases a client, which is
// why callers may hold iterators and Client references across it.
void Broker::SendTo(int client, const std::vector<std::uint8_t>& frame)
{
    auto it = m_clients.find(client);
    if (it == m_clients.end()) {
        return;
    }
    Client& c = *it->second;
    if (c.closing && c.out.empty()) {
        return;
    }
    // Counts only unwritten bytes: with a limit of 64 MiB, 63 waiting and a frame of 2 mark the
    // client broken.
    if (c.out.size() - c.outPos + frame.size() > m_limits.backlog) {
        c.broken = true; // a client that does not read loses its connection
        c.out.clear();
        c.outPos = 0;
        return;
    }
    c.out.insert(c.out.end(), frame.begin(), frame.end());
    WriteSome(c); // at once: a reply should not wait for the next turn of the loop
}

// Writes until the queue is empty or the socket is full. In the second case Run asks for POLLOUT,
// because outPos is still below the size.
void Broker::WriteSome(Client& c)
{
    while (c.outPos < c.out.size()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outPos += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Keep only what is still unwritten, so memory follows the backlog, not the history.
            if (c.outPos >= 65536 && c.outPos * 2 >= c.out.size()) {
                // Moving the tail costs time, so it is done only when at least half is written:
                // with 100000 of 150000 bytes sent, the last 50000 move to the front.
                c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(c.outPos));
                c.outPos = 0;
            }
            return;
        }
        c.broken = true;
        return;
    }
    c.out.clear();
    c.outPos = 0;
}

void Broker::TellGone(const std::set<std::uint32_t>& windows, int owner)
{
    if (windows.empty()) {
        return;
    }
    std::vector<std::pair<int, std::uint32_t>> others; // (client, notice slot)
    for (auto& [id, c] : m_clients) {
        if (id != owner && c->hello) {
            others.emplace_back(id, c->noticeSlot);
        }
    }
    for (std::uint32_t h : windows) {
        Writer w(Op::WindowGone, 0);
        const auto& f = w.U32(h).Frame();
        for (auto [id, slot] : others) {
            SendTo(id, f);
            if (slot != 0) {
                // A non-zero slot implies an arena, since Welcome hands out slots only when there
                // is one.
                m_arena->CountNotice(slot); // before the owner hears its withdrawal is done
            }
        }
    }
}

void Broker::Reap(TimePoint now)
{
    // Collected first, because Drop erases from the map this loop walks.
    std::vector<int> gone;
    for (auto& [id, c] : m_clients) {
        bool silent = !c->hello && now - c->connected > std::chrono::milliseconds(m_limits.helloMs);
        if (c->broken || silent || (c->closing && c->outPos >= c->out.size())) {
            gone.push_back(id);
        }
    }
    for (int id : gone) {
        Drop(id);
    }
}

// Removes the client first and then cleans up what refers to it. From the erase on, SendTo ignores
// its id, so none of the messages below can go back to the closed socket.
void Broker::Drop(int client)
{
    auto it = m_clients.find(client);
    if (it == m_clients.end()) {
        return;
    }
    ::close(it->second->fd);
    // Freed before the others are told, and the client is out of the map by then, so TellGone does
    // not count into its slot.
    if (it->second->noticeSlot != 0) {
        m_noticeOwner[it->second->noticeSlot] = 0;
    }
    m_clients.erase(it);

    std::set<std::uint32_t> gone;
    for (auto w = m_windows.begin(); w != m_windows.end();) {
        if (w->second.client == client) {
            gone.insert(w->first);
            w = m_windows.erase(w);
        } else {
            ++w;
        }
    }
    // The windows are out of the table by now, so a lookup made after the notice no longer finds
    // them.
    TellGone(gone, client);
    // The dead process cannot end its DDE conversations: end them for it, whichever side spoke
    // last (a server's acknowledgement to a client that died at once is a link too). Each live
    // window hears once per dead partner.
    std::set<std::pair<std::uint32_t, std::uint32_t>> told; // (live, dead)
    for (auto p = m_dde.begin(); p != m_dde.end();) {
        bool fromGone = gone.count(p->first) != 0;
        bool toGone = gone.count(p->second) != 0;
        // If both windows belonged to the dead client, nobody is left to tell and the pair is just
        // removed.
        if (fromGone != toGone) {
            std::uint32_t live = fromGone ? p->second : p->first;
            std::uint32_t dead = fromGone ? p->first : p->second;
            auto target = m_windows.find(live);
            // When both sides have spoken there are two pairs, (A, B) and (B, A). If A dies, both
            // yield live B and dead A, and the set lets only the first one send.
            if (target != m_windows.end() && told.insert({live, dead}).second) {
                SendTo(target->second.client,
                       Writer(Op::DeliverPost, 0).U32(live).U32(kDdeTerminate).U64(dead).I64(0).Frame());
            }
        }
        if (fromGone || toGone) {
            p = m_dde.erase(p);
        } else {
            ++p;
        }
    }
    // A sender waiting for the dead client gets a failed SendDone, or it would wait for ever.
    // Sends the dead client made itself are forgotten, and a late reply to one finds no token.
    for (auto s = m_sends.begin(); s != m_sends.end();) {
        if (s->second.target == client) {
            SendTo(s->second.sender, Writer(Op::SendDone, s->second.senderRequest).U8(0).I64(0).Frame());
            s = m_sends.erase(s);
        } else if (s->second.sender == client) {
            s = m_sends.erase(s);
        } else {
            ++s;
        }
    }
}

} // namespace session
