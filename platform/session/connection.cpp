/*
 * Connects to the broker's Unix socket, starting the broker if nobody answers, and matches replies
 * to requests by id. Open connects, builds the Connection, whose constructor starts the reader
 * thread, and sends the hello as an ordinary Call. A request passes through CallAsync into
 * m_pending and out by Write; ReadLoop cuts the incoming stream into frames and either runs the
 * pending callback or tells the Handler. m_mutex guards the pending map and the lost flag,
 * m_writeMutex the outgoing bytes. However the connection ends, ReadLoop leaves through Fail,
 * which answers whatever is still pending.
 */
#include "platform/session/connection.h"

#include "platform/session/paths.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace session {

namespace {

// Returns a connected descriptor the caller owns, or -1 with the errno in *err. Open decides from
// that code whether starting a broker makes sense, so errno is saved before close can overwrite
// it.
int ConnectTo(const std::string& path, int* err)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The comparison is >= because the terminating NUL must fit too: with the 108 bytes Linux
    // gives sun_path, 107 characters is the longest path.
    if (path.size() >= sizeof addr.sun_path) {
        ::close(fd);
        *err = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        *err = errno;
        ::close(fd);
        return -1;
    }
    return fd;
}

// Starts the broker detached (it outlives nobody: it ends with its last client).
bool SpawnBroker(const std::string& dir, std::string* error)
{
    std::string program = BrokerProgram();
    if (program.empty()) {
        *error = "the session broker program (quorbus-session) was not found; set QB_SESSION_BROKER";
        return false;
    }
    std::string dirArg = dir;
    char* argv[] = {program.data(), const_cast<char*>("--dir"), dirArg.data(), nullptr};
    pid_t child = ::fork();
    if (child < 0) {
        *error = "cannot start the session broker";
        return false;
    }
    if (child == 0) {
        ::setsid();
        // The second fork makes the broker a grandchild. Its parent exits at once and is reaped by
        // the waitpid below, so the broker is handed to init and never becomes this process's
        // zombie.
        if (::fork() == 0) {
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // True says only that the fork worked. Whether the broker came up shows in Open's connect
    // loop.
    return true;
}

// send may take only part of the buffer, so the loop advances by what was taken. MSG_NOSIGNAL
// turns a closed peer into a false return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0 && errno == EINTR) {
            continue;
        }
        if (k <= 0) {
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

} // namespace

std::unique_ptr<Connection> Connection::Open(const std::string& dir, Handler* handler, bool startBroker,
                                             std::string* error, int timeoutMs)
{
    std::string path = SocketPath(dir);
    int err = 0;
    int fd = ConnectTo(path, &err);
    // Only these two errors mean that nobody is serving: no socket file, or a file left behind
    // with no listener. Others, such as a denied permission, would not be cured by a new broker.
    if (fd < 0 && startBroker && (err == ENOENT || err == ECONNREFUSED)) {
        if (!PrepareDir(dir, error) || !SpawnBroker(dir, error)) {
            return nullptr;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The new broker needs time to bind its socket, so the connect is tried every 5 ms for up
        // to 10 seconds. err keeps the last failure for the message below.
        while (fd < 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            fd = ConnectTo(path, &err);
        }
    }
    if (fd < 0) {
        *error = "cannot reach the session broker at " + path + ": " + std::strerror(err);
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection(fd, handler, timeoutMs));
    std::uint32_t id = c->NextId();
    Writer hello(Op::Hello, id);
    hello.U32(static_cast<std::uint32_t>(::getpid()));
    std::vector<std::uint8_t> reply;
    // On failure c is destroyed on return, which also stops the reader and closes the socket.
    if (!c->Call(id, hello.Frame(), &reply)) {
        *error = "the session broker refused this process";
        return nullptr;
    }
    Reader r(reply.data(), reply.size());
    // The reply is the whole body, so the type and the id are read again before the fields.
    if (r.ReadOp() != Op::Ok) {
        *error = "the session broker refused this process";
        return nullptr;
    }
    try {
        r.U32(); // id
        r.U32(); // the broker's uid
        std::uint64_t arenaSize = r.U64();
        if (arenaSize != 0 && !r.AtEnd()) {
            c->m_noticeSlot = r.U32();
        }
    } catch (const WireError&) {
        c->m_noticeSlot = 0; // an older answer: every post asks the socket then
    }
    return c;
}

// The thread starts in the body, not in the initializer list: m_reader is declared before several
// members that ReadLoop uses, and they must be initialized first. The Handler can be called from
// here on, before Open has returned.
Connection::Connection(int fd, Handler* handler, int timeoutMs)
    : m_fd(fd), m_handler(handler), m_timeoutMs(timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs)
{
    m_reader = std::thread([this] { ReadLoop(); });
}

// The shutdown wakes the reader, which runs Fail and so may call OnLost: the Handler must outlive
// the Connection. The descriptor is closed only after the join, or its number could be reused
// while the reader still polls it. Must not run on the reader thread, which cannot join itself.
Connection::~Connection()
{
    ::shutdown(m_fd, SHUT_RDWR);
    if (m_reader.joinable()) {
        m_reader.join();
    }
    ::close(m_fd);
    // Still here only if nobody called TakeArenaFd.
    if (m_arenaFd >= 0) {
        ::close(m_arenaFd);
    }
}

std::uint32_t Connection::NextId()
{
    std::lock_guard lock(m_mutex);
    std::uint32_t id = m_nextId++;
    // Id 0 is skipped on wrap-around (0xFFFFFFFF is followed by 1) because ReadLoop takes an Error
    // with id 0 as the end of the whole connection.
    if (m_nextId == 0) {
        m_nextId = 1;
    }
    return id;
}

bool Connection::Write(const std::vector<std::uint8_t>& frame)
{
    if (!Alive()) {
        return false;
    }
    // One frame at a time: partial sends from two threads would otherwise mix their bytes. The
    // lock is separate from m_mutex so that the reader can go on delivering replies while a writer
    // is blocked in send.
    std::lock_guard lock(m_writeMutex);
    return WriteAll(m_fd, frame.data(), frame.size());
}

bool Connection::CallAsync(std::uint32_t id, const std::vector<std::uint8_t>& frame,
                           std::function<void(bool, const std::vector<std::uint8_t>&)> done)
{
    {
        // Registered before the write, since the reply can arrive before Write returns. Testing
        // m_lost under the same lock that Fail holds for its swap means an entry is either refused
        // here or answered there, never stranded.
        std::lock_guard lock(m_mutex);
        if (m_lost) {
            return false;
        }
        m_pending[id] = std::move(done);
    }
    if (!Write(frame)) {
        Forget(id);
        return false;
    }
    return true;
}

// Turns CallAsync into a blocking call. Not for the reader thread, so not from a Handler method or
// a done callback: the reply it waits for would have to be delivered by the waiting thread itself.
// Nor may another thread Forget this id meanwhile, as the second wait below ends only when the
// callback runs.
bool Connection::Call(std::uint32_t id, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>* reply)
{
    struct Slot {
        bool done = false;
        bool ok = false;
        std::vector<std::uint8_t> body;
    };
    // Shared with the callback: after a failed send Call returns at once, while Fail on the reader
    // thread may still hold the callback and write to the slot.
    auto slot = std::make_shared<Slot>();
    bool sent = CallAsync(id, frame, [this, slot](bool ok, const std::vector<std::uint8_t>& body) {
        std::lock_guard lock(m_mutex);
        slot->ok = ok;
        slot->body = body;
        slot->done = true;
        m_cv.notify_all();
    });
    if (!sent) {
        return false;
    }
    std::unique_lock lock(m_mutex);
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(m_timeoutMs), [&] { return slot->done; })) {
        // A broker this slow is a broker gone: everything else would hang on it too.
        lock.unlock();
        Abandon();
        lock.lock();
        m_cv.wait(lock, [&] { return slot->done; }); // Fail() answers it at once
    }
    *reply = std::move(slot->body);
    // *reply is filled even when this is false: with the Error body if the broker refused the
    // request, empty if the connection was lost.
    return slot->ok;
}

void Connection::Forget(std::uint32_t id)
{
    std::lock_guard lock(m_mutex);
    m_pending.erase(id);
}

// Shuts down but does not close, so the descriptor stays valid for other threads until the
// destructor. The reader sees the end of the stream and does the rest.
void Connection::Abandon() { ::shutdown(m_fd, SHUT_RDWR); }

int Connection::TakeArenaFd()
{
    std::lock_guard lock(m_mutex);
    int fd = m_arenaFd;
    m_arenaFd = -1;
    return fd;
}

int Connection::BrokerPid() const
{
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies this pid, so no request to the broker is needed.
    return ::getsockopt(m_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 ? cred.pid : 0;
}

bool Connection::Alive()
{
    std::lock_guard lock(m_mutex);
    return !m_lost;
}

void Connection::Fail()
{
    // The callbacks are swapped out and run without m_mutex, because Call's callback locks it
    // itself. m_lost is set in the same locked step, so a second Fail finds nothing to do and
    // OnLost runs once.
    std::map<std::uint32_t, std::function<void(bool, const std::vector<std::uint8_t>&)>> waiting;
    {
        std::lock_guard lock(m_mutex);
        if (m_lost) {
            return;
        }
        m_lost = true;
        waiting.swap(m_pending);
        m_noticeCv.notify_all();
    }
    static const std::vector<std::uint8_t> none;
    for (auto& [id, done] : waiting) {
        done(false, none);
    }
    if (m_handler) {
        m_handler->OnLost();
    }
}

// With published 2 and 0xFFFFFFFF handled the difference is 3, so one waits; with 5 and 7 it is
// -2, so one does not. This holds while the counts are less than 2^31 apart. The reader thread
// gets true at once, since waiting for itself would never end. A lost connection also counts as
// caught up.
bool Connection::CaughtUpTo(std::uint32_t published)
{
    // Counted as a difference: the counts wrap.
    auto behind = [&] { return static_cast<std::int32_t>(published - m_noticesHandled.load()) > 0; };
    if (!behind() || std::this_thread::get_id() == m_reader.get_id()) {
        return true;
    }
    std::unique_lock lock(m_mutex);
    m_noticeWaiters.fetch_add(1); // before the look at the count: the reader sees one or the other
    bool ok = m_noticeCv.wait_for(lock, std::chrono::milliseconds(m_timeoutMs), [&] { return !behind() || m_lost; });
    m_noticeWaiters.fetch_sub(1);
    return ok;
}

bool Connection::CaughtUp()
{
    if (std::this_thread::get_id() == m_reader.get_id()) {
        return true;
    }
    // Nothing unread in the socket and no read being handled, seen the same way twice around the
    // look at the socket: everything the broker sent before now has been handled.
    for (int round = 0; round < 1000000; ++round) {
        if (m_readerDone.load()) {
            return true;
        }
        std::uint64_t g1 = m_readGeneration.load();
        bool r1 = m_reading.load();
        int unread = 0;
        if (::ioctl(m_fd, FIONREAD, &unread) != 0) {
            return true; // the socket is gone: so is everything it could say
        }
        bool r2 = m_reading.load();
        std::uint64_t g2 = m_readGeneration.load();
        // Equal generations show that no read began between the two looks; both flags false show
        // that none was still being handled.
        if (!r1 && !r2 && g1 == g2 && unread == 0) {
            return true;
        }
        std::this_thread::yield();
    }
    // Reached only if a million rounds found no quiet moment.
    return false;
}

void Connection::ReadLoop()
{
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> body;
    std::uint8_t buf[65536];
    for (;;) {
        iovec io{buf, sizeof buf};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
        msghdr msg{};
        msg.msg_iov = &io;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        // Busy from before the read until its frames are handled (see CaughtUp).
        m_readGeneration.fetch_add(1);
        m_reading.store(true);
        // Does not block, so that m_reading can drop to false while the reader sleeps in poll; a
        // blocking read would look busy to CaughtUp all the time.
        ssize_t n = ::recvmsg(m_fd, &msg, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_reading.store(false);
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        if (n <= 0) {
            break;
        }
        // Descriptors are stored before the frames of the same read are handled, so one that came
        // with the hello's answer is ready for TakeArenaFd when Open returns.
        for (cmsghdr* cm = CMSG_FIRSTHDR(&msg); cm; cm = CMSG_NXTHDR(&msg, cm)) {
            if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) {
                continue;
            }
            // The payload length divided by the size of an int: 8 bytes are two descriptors. Extra
            // ones are closed, as each received descriptor belongs to this process and would leak.
            std::size_t count = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd = -1;
                std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
                std::lock_guard lock(m_mutex);
                if (m_arenaFd < 0) {
                    m_arenaFd = fd; // only the first: the hello's
                } else {
                    ::close(fd);
                }
            }
        }
        in.insert(in.end(), buf, buf + n);
        std::size_t consumed = 0;
        try {
            while (TakeFrame(in, consumed, body)) {
                Reader r(body.data(), body.size());
                Op op = r.ReadOp();
                std::uint32_t id = r.U32();
                if (op == Op::DeliverPost) {
                    std::uint32_t h = r.U32();
                    std::uint32_t m = r.U32();
                    std::uint64_t wp = r.U64();
                    std::int64_t lp = r.I64();
                    m_handler->OnPost(h, m, wp, lp);
                    continue;
                }
                if (op == Op::DeliverSend) {
                    std::uint32_t token = r.U32();
                    std::uint32_t h = r.U32();
                    std::uint32_t m = r.U32();
                    std::uint64_t wp = r.U64();
                    std::int64_t lp = r.I64();
                    // The flags are an optional last field; a frame that ends before them means 0.
                    std::uint32_t flags = r.AtEnd() ? 0 : r.U32();
                    m_handler->OnSend(token, h, m, wp, lp, flags);
                    continue;
                }
                if (op == Op::WindowGone) {
                    m_handler->OnWindowGone(r.U32());
                    // Counted after the Handler has run, so a thread released by CaughtUpTo finds
                    // the window already gone. The notify takes m_mutex so that it cannot fall
                    // between a waiter's check and its sleep.
                    m_noticesHandled.fetch_add(1);
                    if (m_noticeWaiters.load() > 0) {
                        std::lock_guard lock(m_mutex);
                        m_noticeCv.notify_all();
                    }
                    continue;
                }
                if (op == Op::Error && id == 0) {
                    m_readerDone.store(true);
                    Fail(); // refused, or the stream broke
                    return;
                }
                std::function<void(bool, const std::vector<std::uint8_t>&)> done;
                {
                    std::lock_guard lock(m_mutex);
                    auto it = m_pending.find(id);
                    if (it != m_pending.end()) {
                        // Moved out under the lock and run without it. An id not found, such as
                        // one dropped by Forget, is ignored.
                        done = std::move(it->second);
                        m_pending.erase(it);
                    }
                }
                if (done) {
                    done(op != Op::Error, body);
                }
            }
        } catch (const WireError&) {
            // After a malformed frame the next boundary cannot be trusted, so this leaves the
            // outer loop and ends the connection.
            break;
        }
        // Erased once per read, not per frame. With 30 bytes held and a first frame of 13, the 17
        // left over stay for the next read to complete.
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(consumed));
    }
    // Set before Fail because m_reading is still true on this way out; CaughtUp would otherwise
    // spin until its rounds ran out.
    m_readerDone.store(true);
    Fail();
}

} // namespace session
