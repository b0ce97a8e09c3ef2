#include "platform/win/peerhub.h"

#include "platform/session/wire.h"
#include "platform/win/tick.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace win::detail {

using session::Op;
using session::Reader;
using session::Writer;

namespace {

// Read from one connection per turn before the others get theirs.
constexpr std::size_t kReadPerTurn = 256u * 1024u;
// A frame on a direct socket is a message or an answer: small.
constexpr std::uint32_t kMaxPeerFrame = 64;
// Read at once by a receiving thread: more is a flood, better read beside it by the hub.
constexpr std::size_t kFlood = 8u * 1024u;

bool FillAddress(const std::string& path, sockaddr_un* addr)
{
    if (path.size() >= sizeof addr->sun_path) {
        return false;
    }
    *addr = sockaddr_un{};
    addr->sun_family = AF_UNIX;
    std::memcpy(addr->sun_path, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

struct PeerHub::Signal {
    // The hub sleeps without a time-out (as it does from the start) while every owner waits.
    std::atomic<bool> idle{true};
    int fd = -1; // an eventfd in the hub's poll set
    ~Signal()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void Wake()
    {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(fd, &one, sizeof one);
    }
};

struct PeerHub::Conn final : ReplySource, std::enable_shared_from_this<PeerHub::Conn> {
    int fd = -1;
    int epollFd = -1; // the hub's poll set, for write interest
    std::size_t maxBacklog = 0;
    int pid = 0;
    PeerHub* hub = nullptr; // valid while not dead (Stop waits out the readers)
    std::shared_ptr<Signal> signal;
    std::mutex writeMutex;
    std::vector<std::uint8_t> out; // what the socket did not take yet
    bool watchingOut = false;
    int readers = 0;                  // waiting senders reading it themselves (the hub then does not)
    bool owned = false;               // it has an owner that may claim it
    std::uint32_t watched = 0;        // the events asked of the poll set
    std::weak_ptr<ThreadQueue> home;  // written under both locks
    std::atomic<bool> claimed{false}; // its owner reads it (the hub then does not); set under writeMutex
    std::atomic<bool> dead{false};
    std::mutex readMutex; // one reader at a time, so frames are handled in their order
    std::vector<std::uint8_t> in;
    enum class Home { Undecided, One, Several };
    Home homeState = Home::Undecided; // under readMutex
    std::mutex pendingMutex;
    std::map<std::uint32_t, std::function<void(bool, LRESULT)>> pending;

    ~Conn()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    // ReplySource, for the owner's waits
    int Fd() const override { return fd; }
    void Drain() override
    {
        auto self = shared_from_this();
        std::lock_guard reading(readMutex);
        if (!dead && hub->ReadLocked(self) >= kFlood && claimed.load(std::memory_order_acquire)) {
            // A flood: the hub reads on while this thread handles what it has; the thread takes
            // the connection back when it waits again.
            std::lock_guard lock(writeMutex);
            GiveBack();
        }
    }
    bool Claim() override
    {
        if (dead) {
            return false;
        }
        if (claimed.load(std::memory_order_acquire)) {
            return true;
        }
        std::lock_guard lock(writeMutex);
        if (dead || !owned) {
            return false;
        }
        claimed.store(true, std::memory_order_release);
        Watch(*this);
        return true;
    }
    void Released() override
    {
        if (signal->idle.load() && signal->idle.exchange(false)) {
            signal->Wake(); // the hub looks again whether this owner stays busy
        }
    }
    bool Gone() const override { return dead; }
    // The hub reads it again (under writeMutex).
    void GiveBack()
    {
        if (claimed.load(std::memory_order_relaxed)) {
            claimed.store(false, std::memory_order_release);
            Watch(*this);
        }
    }
};

PeerHub::PeerHub(std::string dir, Handler* handler, std::size_t maxBacklog, int takeOverMs)
    : m_dir(std::move(dir)), m_handler(handler), m_maxBacklog(maxBacklog), m_takeOverMs(takeOverMs)
{
}

PeerHub::~PeerHub() { Stop(); }

std::string PeerHub::SocketPathFor(const std::string& dir, int pid)
{
    return dir + "/p-" + std::to_string(pid) + ".sock";
}

bool PeerHub::Start(std::string* error)
{
    m_path = SocketPathFor(m_dir, static_cast<int>(::getpid()));
    sockaddr_un addr{};
    if (!FillAddress(m_path, &addr)) {
        *error = "socket path too long: " + m_path;
        return false;
    }
    ::unlink(m_path.c_str()); // a process of the same number that died before us
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0) {
        *error = "cannot listen on " + m_path + ": " + std::strerror(errno);
        return false;
    }
    ::chmod(m_path.c_str(), 0600);
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_signal = std::make_shared<Signal>();
    m_signal->fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epollFd < 0 || m_signal->fd < 0) {
        *error = "cannot make the hub's poll set";
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_listenFd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &ev);
    ev.data.fd = m_signal->fd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_signal->fd, &ev);
    m_thread = std::thread([this] { Loop(); });
    return true;
}

void PeerHub::Stop()
{
    std::lock_guard stopping(m_stopMutex);
    m_stop = true; // no connection is adopted from here on
    if (m_thread.joinable()) {
        m_signal->Wake();
        m_thread.join();
    }
    std::vector<std::shared_ptr<Conn>> all;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [fd, c] : m_byFd) {
            all.push_back(c);
        }
    }
    for (auto& c : all) {
        Lose(c);
    }
    // A thread reading one of them right now finishes before the hub may go; later ones find it dead.
    for (auto& c : all) {
        std::lock_guard reading(c->readMutex);
    }
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_path.c_str());
        m_listenFd = -1;
    }
    // Under the maps' lock: a connection lost by a thread reading it leaves the poll set under it.
    std::lock_guard lock(m_mutex);
    if (m_epollFd >= 0) {
        ::close(m_epollFd);
        m_epollFd = -1;
    }
}

std::shared_ptr<PeerHub::Conn> PeerHub::Adopt(int fd, int pid)
{
    auto c = std::make_shared<Conn>();
    c->fd = fd;
    c->maxBacklog = m_maxBacklog;
    c->pid = pid;
    c->hub = this;
    c->signal = m_signal;
    c->watched = EPOLLIN | EPOLLRDHUP;
    std::lock_guard lock(m_mutex);
    if (m_stop) {
        c->dead = true; // Stop has taken or is taking its list: closed when the caller lets go
        return c;
    }
    c->epollFd = m_epollFd;
    m_byFd[fd] = c;
    m_byPid.emplace(pid, c); // the first connection stays the writing one
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev);
    return c;
}

std::shared_ptr<PeerHub::Conn> PeerHub::ConnFor(int pid, bool connect)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_byPid.find(pid); it != m_byPid.end()) {
            return it->second;
        }
    }
    if (!connect || m_stop || pid == static_cast<int>(::getpid())) {
        return nullptr;
    }
    sockaddr_un addr{};
    if (!FillAddress(SocketPathFor(m_dir, pid), &addr)) {
        return nullptr;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return nullptr;
    }
    // The listener must be the process asked for, of this user.
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid() || cred.pid != pid) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    auto c = Adopt(fd, pid);
    std::lock_guard lock(m_mutex);
    return m_byPid.count(pid) != 0 ? m_byPid[pid] : c;
}

bool PeerHub::Reachable(int pid)
{
    auto c = ConnFor(pid, true);
    return c && !c->dead;
}

std::size_t PeerHub::PeerCount()
{
    std::lock_guard lock(m_mutex);
    return m_byPid.size();
}

std::size_t PeerHub::OwnerReadCount()
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_byFd.begin(), m_byFd.end(), [](const auto& e) { return e.second->claimed.load(); }));
}

bool PeerHub::Write(Conn& c, const std::vector<std::uint8_t>& frame)
{
    bool lose = false;
    {
        std::lock_guard lock(c.writeMutex);
        if (c.dead) {
            return false;
        }
        std::size_t done = 0;
        if (c.out.empty()) {
            while (done < frame.size()) {
                ssize_t n = ::send(c.fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    done += static_cast<std::size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                    break;
                } else {
                    return false; // the hub thread sees the end and loses the connection
                }
            }
        }
        if (done < frame.size()) {
            if (c.out.size() + frame.size() - done > c.maxBacklog) {
                lose = true; // it stopped reading: dropped, as the broker drops such a client
            } else {
                c.out.insert(c.out.end(), frame.begin() + static_cast<std::ptrdiff_t>(done), frame.end());
                if (!c.watchingOut) {
                    c.watchingOut = true;
                    Watch(c);
                }
            }
        }
    }
    if (lose) {
        ::shutdown(c.fd, SHUT_RDWR); // the hub thread finishes it
        return false;
    }
    return true;
}

namespace {

constexpr std::size_t kBatchBytes = 64u * 1024u;

struct ThreadBatch {
    int depth = 0;
    std::size_t bytes = 0;
    std::vector<std::pair<std::shared_ptr<void>, std::vector<std::uint8_t>>> perPeer;
};

thread_local ThreadBatch t_batch;

} // namespace

PostBatch::PostBatch() { ++t_batch.depth; }

PostBatch::~PostBatch()
{
    if (--t_batch.depth == 0) {
        FlushPosts();
    }
}

void FlushPosts()
{
    if (t_batch.perPeer.empty()) {
        return;
    }
    auto peers = std::move(t_batch.perPeer);
    t_batch.perPeer.clear();
    t_batch.bytes = 0;
    for (auto& [conn, bytes] : peers) {
        PeerHub::Write(*static_cast<PeerHub::Conn*>(conn.get()), bytes);
    }
}

bool PeerHub::Post(int pid, const MSG& m)
{
    auto c = ConnFor(pid, true);
    if (!c || c->dead) {
        return false;
    }
    Writer w(Op::DeliverPost, 0);
    const auto& frame = w.U32(m.hwnd).U32(m.message).U64(m.wParam).I64(m.lParam).Frame();
    if (t_batch.depth == 0) {
        return Write(*c, frame);
    }
    auto it = std::find_if(t_batch.perPeer.begin(), t_batch.perPeer.end(),
                           [&](const auto& e) { return e.first.get() == c.get(); });
    if (it == t_batch.perPeer.end()) {
        t_batch.perPeer.emplace_back(c, std::vector<std::uint8_t>{});
        it = std::prev(t_batch.perPeer.end());
    }
    it->second.insert(it->second.end(), frame.begin(), frame.end());
    t_batch.bytes += frame.size();
    if (t_batch.bytes >= kBatchBytes) {
        FlushPosts();
    }
    return true;
}

std::uint32_t PeerHub::Send(int pid, const MSG& m, UINT flags, std::function<void(bool, LRESULT)> done)
{
    FlushPosts(); // what this thread posted before goes first
    auto c = ConnFor(pid, true);
    if (!c) {
        return 0;
    }
    std::uint32_t token = m_nextToken.fetch_add(1);
    if (token == 0) {
        token = m_nextToken.fetch_add(1);
    }
    {
        std::lock_guard lock(c->pendingMutex);
        if (c->dead) {
            return 0;
        }
        c->pending[token] = std::move(done);
    }
    Writer w(Op::DeliverSend, 0);
    w.U32(token).U32(m.hwnd).U32(m.message).U64(m.wParam).I64(m.lParam).U32(flags);
    if (!Write(*c, w.Frame())) {
        std::lock_guard lock(c->pendingMutex);
        c->pending.erase(token); // not sent: the caller fails it
        return 0;
    }
    return token;
}

void PeerHub::Forget(int pid, std::uint32_t token)
{
    auto c = ConnFor(pid, false);
    if (!c) {
        return;
    }
    std::lock_guard lock(c->pendingMutex);
    c->pending.erase(token);
}

void PeerHub::Loop()
{
    epoll_event events[64];
    int ownersMs = -1;
    while (!m_stop) {
        if (m_acceptPaused && std::chrono::steady_clock::now() >= m_acceptResume) {
            m_acceptPaused = false;
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = m_listenFd;
            ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_listenFd, &ev);
        }
        int timeout = m_acceptPaused ? 20 : -1;
        if (ownersMs >= 0 && (timeout < 0 || ownersMs < timeout)) {
            timeout = ownersMs;
        }
        int n = ::epoll_wait(m_epollFd, events, 64, timeout);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (int i = 0; i < n && !m_stop; ++i) {
            int fd = events[i].data.fd;
            if (fd == m_signal->fd) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto r = ::read(fd, &count, sizeof count);
                continue;
            }
            if (fd == m_listenFd) {
                Accept();
                continue;
            }
            std::shared_ptr<Conn> c;
            {
                std::lock_guard lock(m_mutex);
                if (auto it = m_byFd.find(fd); it != m_byFd.end()) {
                    c = it->second;
                }
            }
            if (!c) {
                continue;
            }
            if (events[i].events & EPOLLOUT) {
                Flush(*c);
            }
            if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP | EPOLLERR)) {
                ReadFrom(c);
            }
        }
        ownersMs = CheckOwners();
    }
}

int PeerHub::CheckOwners()
{
    // Set before the owners are looked at: one that leaves its wait after the look wakes the hub
    // (also the first owner to claim a connection after this look).
    m_signal->idle.store(true);
    std::vector<std::shared_ptr<Conn>> claimed;
    {
        std::lock_guard lock(m_mutex);
        for (auto& [fd, c] : m_byFd) {
            if (c->claimed.load(std::memory_order_acquire)) {
                claimed.push_back(c);
            }
        }
    }
    if (claimed.empty()) {
        return -1;
    }
    const std::int64_t now = SteadyNowNs();
    const std::int64_t takeOver = std::int64_t{m_takeOverMs} * 1000000;
    std::int64_t next = -1;
    for (auto& c : claimed) {
        std::shared_ptr<ThreadQueue> q;
        {
            std::lock_guard lock(c->writeMutex);
            q = c->home.lock();
        }
        std::int64_t left = 0;
        if (q && q->InWait()) {
            if (q->LeftWaitAt() < m_lastLook) {
                continue; // it has waited since the last look: idle, it wakes the hub when it leaves
            }
            left = takeOver; // busy in turns: look again later
        } else {
            const std::int64_t out = q ? now - q->LeftWaitAt() : takeOver;
            if (out >= takeOver) {
                std::lock_guard lock(c->writeMutex);
                c->GiveBack(); // its owner is busy elsewhere: its peer must not stall meanwhile
                continue;
            }
            left = takeOver - out;
        }
        next = next < 0 ? left : std::min(next, left);
    }
    m_lastLook = now;
    if (next < 0) {
        return -1;
    }
    m_signal->idle.store(false);
    return static_cast<int>(std::min<std::int64_t>(next / 1000000 + 1, 0x7FFFFFFF));
}

void PeerHub::Accept()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The socket stays readable while no descriptor is free: rest instead of spinning;
                // the caller waits in the backlog.
                m_acceptPaused = true;
                m_acceptResume = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
                ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, m_listenFd, nullptr);
            }
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            ::close(fd); // another user: nothing is read from it
            continue;
        }
        Adopt(fd, cred.pid);
    }
}

void PeerHub::Flush(Conn& c)
{
    std::lock_guard lock(c.writeMutex);
    std::size_t done = 0;
    while (done < c.out.size()) {
        ssize_t n = ::send(c.fd, c.out.data() + done, c.out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // EAGAIN: later; an error: the read side sees the end
        }
    }
    c.out.erase(c.out.begin(), c.out.begin() + static_cast<std::ptrdiff_t>(done));
    if (c.out.empty() && c.watchingOut) {
        c.watchingOut = false;
        Watch(c);
    }
}

void PeerHub::Watch(Conn& c)
{
    if (c.dead) {
        return; // out of the poll set, which may be gone
    }
    epoll_event ev{};
    // Hang-ups stay reported: the hub then finds the end when the thread reading it has not yet.
    ev.events = EPOLLRDHUP | (c.readers == 0 && !c.claimed.load(std::memory_order_relaxed) ? EPOLLIN : 0u) |
                (c.watchingOut ? EPOLLOUT : 0u);
    if (ev.events == c.watched) {
        return;
    }
    c.watched = ev.events;
    ev.data.fd = c.fd;
    ::epoll_ctl(c.epollFd, EPOLL_CTL_MOD, c.fd, &ev);
}

bool PeerHub::Await(int pid, const SendReply& reply, DWORD timeoutMs)
{
    auto c = ConnFor(pid, false);
    if (!c) {
        return WaitForReply(reply, timeoutMs);
    }
    struct Source final : ReplySource {
        std::shared_ptr<Conn> conn;
        int Fd() const override { return conn->fd; }
        void Drain() override { conn->Drain(); }
        bool Claim() override { return !conn->dead; }
    } source;
    source.conn = c;
    auto watch = [&](int delta) {
        std::lock_guard lock(c->writeMutex);
        c->readers += delta;
        if (c->readers == (delta > 0 ? 1 : 0)) {
            Watch(*c);
        }
    };
    watch(1);
    bool done = WaitForReply(reply, timeoutMs, c->dead ? nullptr : &source);
    watch(-1);
    return done;
}

void PeerHub::ReadFrom(const std::shared_ptr<Conn>& c)
{
    std::lock_guard reading(c->readMutex);
    if (c->dead) {
        return; // the other reader found the end
    }
    ReadLocked(c);
}

std::size_t PeerHub::ReadLocked(const std::shared_ptr<Conn>& c)
{
    std::uint8_t buf[65536];
    std::size_t taken = 0;
    bool ended = false;
    while (taken < kReadPerTurn) {
        ssize_t n = ::recv(c->fd, buf, sizeof buf, 0);
        if (n > 0) {
            c->in.insert(c->in.end(), buf, buf + n);
            taken += static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(n) < sizeof buf) {
                break; // all there was, most likely: the poll reports anything later (or the end)
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ended = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    // Every complete frame first, also those that came with the end.
    std::size_t pos = 0;
    while (c->in.size() - pos >= 4) {
        const std::uint8_t* b = c->in.data() + pos;
        std::uint32_t len = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                            (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
        if (len < session::kMinFrame || len > kMaxPeerFrame) {
            ended = true; // cannot be resynchronised
            break;
        }
        if (c->in.size() - pos - 4 < len) {
            break;
        }
        Frame(c, b + 4, len);
        pos += 4 + len;
    }
    c->in.erase(c->in.begin(), c->in.begin() + static_cast<std::ptrdiff_t>(pos));
    if (ended) {
        Lose(c);
    }
    // Stopped at the bound: level-triggered epoll reports the rest after the others had a turn.
    return taken;
}

void PeerHub::Frame(const std::shared_ptr<Conn>& c, const std::uint8_t* body, std::size_t n)
{
    try {
        Reader r(body, n);
        Op op = r.ReadOp();
        std::uint32_t id = r.U32();
        switch (op) {
        case Op::DeliverPost: {
            MSG m{};
            m.hwnd = r.U32();
            m.message = r.U32();
            m.wParam = static_cast<WPARAM>(r.U64());
            m.lParam = static_cast<LPARAM>(r.I64());
            m.time = GetTickCount();
            NoteDelivery(*c, m_handler->OnPeerPost(c->pid, m));
            return;
        }
        case Op::DeliverSend: {
            std::uint32_t token = r.U32();
            MSG m{};
            m.hwnd = r.U32();
            m.message = r.U32();
            m.wParam = static_cast<WPARAM>(r.U64());
            m.lParam = static_cast<LPARAM>(r.I64());
            m.time = GetTickCount();
            UINT flags = r.U32();
            // The answer may come after the hub has gone: it needs only the connection.
            std::weak_ptr<Conn> weak = c;
            auto q = m_handler->OnPeerSend(c->pid, m, flags, [weak, token](LRESULT result, bool handled) {
                FlushPosts(); // the handler's posts reach the sender before its answer
                if (auto conn = weak.lock()) {
                    Writer w(Op::SendDone, token);
                    w.U8(handled ? 1 : 0).I64(result);
                    Write(*conn, w.Frame());
                }
            });
            NoteDelivery(*c, q);
            return;
        }
        case Op::SendDone: {
            bool ok = r.U8() != 0;
            LRESULT result = static_cast<LRESULT>(r.I64());
            std::function<void(bool, LRESULT)> done;
            {
                std::lock_guard lock(c->pendingMutex);
                if (auto it = c->pending.find(id); it != c->pending.end()) {
                    done = std::move(it->second);
                    c->pending.erase(it);
                }
            }
            if (done) {
                done(ok, result);
            }
            return;
        }
        default: return; // unknown frames are skipped: the length kept the stream in step
        }
    } catch (const session::WireError&) {
        // A short message: dropped, the stream stays in step.
    }
}

void PeerHub::NoteDelivery(Conn& c, const std::shared_ptr<ThreadQueue>& q)
{
    if (!q || c.homeState == Conn::Home::Several) {
        return;
    }
    if (c.homeState == Conn::Home::One) {
        auto home = c.home.lock();
        if (home == q) {
            return;
        }
        if (home && !home->Ended()) {
            // Messages for a second thread: no single owner can read it for all of them.
            c.homeState = Conn::Home::Several;
            home->RemoveSource(&c);
            std::lock_guard lock(c.writeMutex);
            c.owned = false;
            c.GiveBack();
            return;
        }
        // Its thread ended: the next one to receive takes it over.
    }
    c.homeState = Conn::Home::One;
    {
        std::lock_guard lock(c.writeMutex);
        c.home = q;
        c.owned = true;
    }
    q->AddSource(c.shared_from_this());
}

void PeerHub::Lose(const std::shared_ptr<Conn>& c)
{
    std::shared_ptr<ThreadQueue> home;
    {
        std::lock_guard lock(c->writeMutex);
        if (c->dead) {
            return;
        }
        c->dead = true;
        c->out.clear();
        c->owned = false;
        home = c->home.lock();
    }
    if (home) {
        home->RemoveSource(c.get());
    }
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        m_byFd.erase(c->fd);
        if (auto it = m_byPid.find(c->pid); it != m_byPid.end() && it->second == c) {
            m_byPid.erase(it);
            // Another connection of the same process (both dialled at once) takes over.
            for (auto& [fd, other] : m_byFd) {
                if (other->pid == c->pid) {
                    m_byPid[c->pid] = other;
                    break;
                }
            }
        }
        last = m_byPid.count(c->pid) == 0;
        if (m_epollFd >= 0) { // Stop closes it under this lock
            ::epoll_ctl(m_epollFd, EPOLL_CTL_DEL, c->fd, nullptr);
        }
    }
    ::shutdown(c->fd, SHUT_RDWR);
    std::map<std::uint32_t, std::function<void(bool, LRESULT)>> pending;
    {
        std::lock_guard lock(c->pendingMutex);
        pending.swap(c->pending);
    }
    for (auto& [token, done] : pending) {
        done(false, 0);
    }
    if (last) {
        m_handler->OnPeerGone(c->pid);
    }
}

} // namespace win::detail
