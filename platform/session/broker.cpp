#include "platform/session/broker.h"

#include "platform/session/paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace session {

namespace {

constexpr std::uint32_t kDdeFirst = 0x03E0;
constexpr std::uint32_t kDdeInitiate = 0x03E0;
constexpr std::uint32_t kDdeTerminate = 0x03E1;
constexpr std::uint32_t kDdeLast = 0x03E8;
constexpr std::uint32_t kWsChild = 0x40000000u;
constexpr std::uint32_t kHandleRange = 256;
// A client that stops reading is dropped once this much waits for it.
constexpr std::size_t kMaxBacklog = 64u * 1024u * 1024u;

void setNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

} // namespace

struct Broker::Client {
    int id = 0;
    int fd = -1;
    std::uint32_t pid = 0;
    bool hello = false;
    bool closing = false; // drop once the output is written
    bool broken = false;  // drop at the next turn of the loop
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    std::size_t outPos = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // [first, first + count)
};

Broker::Broker(std::string dir) : dir_(std::move(dir)) {}

Broker::~Broker()
{
    Stop();
    Join();
    for (auto& [id, c] : clients_) {
        ::close(c->fd);
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(SocketPath(dir_).c_str());
    }
    if (lockFd_ >= 0) {
        ::close(lockFd_);
    }
    for (int fd : wake_) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

bool Broker::Listen(std::string* error)
{
    if (!PrepareDir(dir_, error)) {
        return false;
    }
    lockFd_ = ::open(LockPath(dir_).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0 || ::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        *error = "another broker serves " + dir_;
        return false;
    }
    std::string path = SocketPath(dir_);
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path) {
        *error = "socket path too long: " + path;
        return false;
    }
    ::unlink(path.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    setNonBlocking(listenFd_);
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
        *error = "cannot make the wake pipe";
        return false;
    }
    return true;
}

void Broker::Stop()
{
    stop_ = true;
    if (wake_[1] >= 0) {
        char b = 1;
        [[maybe_unused]] auto n = ::write(wake_[1], &b, 1);
    }
}

bool Broker::Start(std::string* error)
{
    if (!Listen(error)) {
        return false;
    }
    thread_ = std::thread([this] { Run(0, true); });
    return true;
}

void Broker::Join()
{
    if (thread_.joinable()) {
        thread_.join();
    }
}

void Broker::Run(int idleMs, bool keepAlive)
{
    const auto started = std::chrono::steady_clock::now();
    std::vector<pollfd> fds;
    std::vector<int> ids;
    while (!stop_) {
        reap();
        if (!keepAlive && hadClient_ && clients_.empty()) {
            return;
        }
        if (!hadClient_ && idleMs > 0 &&
            std::chrono::steady_clock::now() - started > std::chrono::milliseconds(idleMs)) {
            return;
        }
        fds.clear();
        ids.clear();
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wake_[0], POLLIN, 0});
        for (auto& [id, c] : clients_) {
            short ev = c->closing ? 0 : (POLLIN | POLLRDHUP);
            if (c->outPos < c->out.size()) {
                ev |= POLLOUT;
            }
            fds.push_back({c->fd, ev, 0});
            ids.push_back(id);
        }
        int n = ::poll(fds.data(), fds.size(), hadClient_ || idleMs == 0 ? -1 : 100);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            char buf[64];
            while (::read(wake_[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            accept();
        }
        // Clients that hung up go first: whatever they did before leaving happened before any
        // request that a survivor makes after seeing them gone.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                short re = fds[i + 2].revents;
                bool hung = (re & (POLLHUP | POLLRDHUP | POLLERR)) != 0;
                if (hung != (pass == 0)) {
                    continue;
                }
                auto it = clients_.find(ids[i]);
                if (it == clients_.end()) {
                    continue; // dropped meanwhile
                }
                if (re & POLLOUT) {
                    writeSome(*it->second);
                }
                it = clients_.find(ids[i]);
                if (it != clients_.end() && (re & (POLLIN | POLLHUP | POLLRDHUP | POLLERR))) {
                    readFrom(*it->second);
                }
            }
        }
    }
}

void Broker::accept()
{
    for (;;) {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
            // Refused before anything is read: a short error frame, then close.
            Writer refusal(Op::Error, 0);
            const auto& f = refusal.U32(0).Str("refused: not the session's user").Frame();
            [[maybe_unused]] auto w = ::send(fd, f.data(), f.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            ::close(fd);
            continue;
        }
        auto c = std::make_unique<Client>();
        c->id = nextClient_++;
        c->fd = fd;
        c->pid = static_cast<std::uint32_t>(cred.pid);
        hadClient_ = true;
        clients_[c->id] = std::move(c);
    }
}

void Broker::readFrom(Client& c)
{
    const int id = c.id;
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
        if (n > 0) {
            c.in.insert(c.in.end(), buf, buf + n);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop(id);
            return;
        }
        if (errno == EINTR) {
            continue;
        }
        break;
    }
    std::size_t consumed = 0;
    std::vector<std::uint8_t> body;
    try {
        while (TakeFrame(c.in, consumed, body)) {
            handle(c, body);
            if (clients_.count(id) == 0) {
                return;
            }
            if (c.closing) {
                break;
            }
        }
    } catch (const WireError& e) {
        // The stream cannot be resynchronised after a bad length: say why and close.
        send(id, Writer(Op::Error, 0).U32(static_cast<std::uint32_t>(Fault::BadLength)).Str(e.what()).Frame());
        c.closing = true;
        c.in.clear();
        return;
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void Broker::handle(Client& c, const std::vector<std::uint8_t>& body)
{
    Reader r(body.data(), body.size());
    Op op = r.ReadOp();
    std::uint32_t id = r.U32(); // kMinFrame guarantees both
    try {
        if (!c.hello && op != Op::Hello) {
            send(c.id, Writer(Op::Error, id).U32(static_cast<std::uint32_t>(Fault::NotHello)).Str("hello first").Frame());
            return;
        }
        route(c, op, id, r);
    } catch (const WireError& e) {
        send(c.id, Writer(Op::Error, id).U32(static_cast<std::uint32_t>(Fault::ShortFrame)).Str(e.what()).Frame());
    }
}

bool Broker::ownsHandle(const Client& c, std::uint32_t hwnd) const
{
    for (auto [first, count] : c.ranges) {
        if (hwnd >= first && hwnd - first < count) {
            return true;
        }
    }
    return false;
}

void Broker::trackDde(std::uint32_t from, std::uint32_t to, std::uint32_t msg)
{
    if (msg < kDdeFirst || msg > kDdeLast || msg == kDdeInitiate) {
        return;
    }
    if (msg == kDdeTerminate) {
        dde_.erase({from, to});
    } else if (windows_.count(from) != 0) {
        dde_.insert({from, to});
    }
}

void Broker::route(Client& c, Op op, std::uint32_t id, Reader& r)
{
    switch (op) {
    case Op::Hello: {
        r.U32(); // the pid the client names; the socket's own is kept
        c.hello = true;
        send(c.id, Writer(Op::Ok, id).U32(::getuid()).Frame());
        return;
    }
    case Op::AllocHandles: {
        std::uint32_t first = nextHandle_;
        nextHandle_ += kHandleRange;
        c.ranges.emplace_back(first, kHandleRange);
        send(c.id, Writer(Op::Handles, id).U32(first).U32(kHandleRange).Frame());
        return;
    }
    case Op::Publish: {
        WindowRecord rec = r.Record();
        if (!ownsHandle(c, rec.hwnd)) {
            send(c.id, Writer(Op::Error, id).U32(static_cast<std::uint32_t>(Fault::BadLength)).Str("not your handle").Frame());
            return;
        }
        rec.pid = c.pid;
        auto& e = windows_[rec.hwnd];
        if (e.order == 0) {
            e.order = nextOrder_++;
        }
        e.record = std::move(rec);
        e.client = c.id;
        send(c.id, Writer(Op::Ok, id).U32(1).Frame());
        return;
    }
    case Op::Withdraw: {
        std::uint32_t h = r.U32();
        auto it = windows_.find(h);
        bool mine = it != windows_.end() && it->second.client == c.id;
        if (mine) {
            windows_.erase(it);
            std::erase_if(dde_, [h](auto& p) { return p.first == h || p.second == h; });
        }
        send(c.id, Writer(Op::Ok, id).U32(mine ? 1 : 0).Frame());
        return;
    }
    case Op::Lookup: {
        auto it = windows_.find(r.U32());
        Writer w(Op::Window, id);
        w.U8(it != windows_.end() ? 1 : 0);
        if (it != windows_.end()) {
            w.Record(it->second.record);
        }
        send(c.id, w.Frame());
        return;
    }
    case Op::TopLevel: {
        std::vector<const WindowEntry*> top;
        for (auto& [h, e] : windows_) {
            if ((e.record.style & kWsChild) == 0) {
                top.push_back(&e);
            }
        }
        std::sort(top.begin(), top.end(), [](auto* a, auto* b) { return a->order < b->order; });
        Writer w(Op::Windows, id);
        w.U32(static_cast<std::uint32_t>(top.size()));
        for (auto* e : top) {
            w.Record(e->record);
        }
        send(c.id, w.Frame());
        return;
    }
    case Op::Post: {
        std::uint32_t h = r.U32();
        std::uint32_t msg = r.U32();
        std::uint64_t wp = r.U64();
        std::int64_t lp = r.I64();
        auto it = windows_.find(h);
        if (it == windows_.end()) {
            send(c.id, Writer(Op::Ok, id).U32(0).Frame());
            return;
        }
        trackDde(static_cast<std::uint32_t>(wp), h, msg);
        send(it->second.client, Writer(Op::DeliverPost, 0).U32(h).U32(msg).U64(wp).I64(lp).Frame());
        send(c.id, Writer(Op::Ok, id).U32(1).Frame());
        return;
    }
    case Op::Send: {
        std::uint32_t h = r.U32();
        std::uint32_t msg = r.U32();
        std::uint64_t wp = r.U64();
        std::int64_t lp = r.I64();
        auto it = windows_.find(h);
        if (it == windows_.end()) {
            send(c.id, Writer(Op::SendDone, id).U8(0).I64(0).Frame());
            return;
        }
        std::uint32_t token = nextToken_++;
        sends_[token] = PendingSend{c.id, id, it->second.client};
        trackDde(static_cast<std::uint32_t>(wp), h, msg);
        send(it->second.client, Writer(Op::DeliverSend, 0).U32(token).U32(h).U32(msg).U64(wp).I64(lp).Frame());
        return;
    }
    case Op::Reply: {
        std::uint32_t token = r.U32();
        std::int64_t result = r.I64();
        auto it = sends_.find(token);
        if (it != sends_.end() && it->second.target == c.id) {
            PendingSend p = it->second;
            sends_.erase(it);
            send(p.sender, Writer(Op::SendDone, p.senderRequest).U8(1).I64(result).Frame());
        }
        return;
    }
    case Op::AtomAdd:
    case Op::AtomFind: {
        // Longer names are read (so the frame stays in step) and refused by the table.
        std::string name = r.Str(AtomTable::kMaxName + 1);
        std::uint16_t a = op == Op::AtomAdd ? atoms_.Add(name) : atoms_.Find(name);
        send(c.id, Writer(Op::Ok, id).U32(a).Frame());
        return;
    }
    case Op::AtomName: {
        std::string name;
        bool ok = atoms_.Name(static_cast<std::uint16_t>(r.U32()), &name);
        send(c.id, Writer(Op::Text, id).U8(ok ? 1 : 0).Str(name).Frame());
        return;
    }
    case Op::AtomDelete: {
        std::uint32_t a = r.U32();
        bool ok = a <= 0xFFFF && atoms_.Delete(static_cast<std::uint16_t>(a));
        send(c.id, Writer(Op::Ok, id).U32(ok ? 1 : 0).Frame());
        return;
    }
    case Op::MemAlloc: {
        r.U32(); // flags: every block is shareable and zeroed
        std::uint32_t size = r.U32();
        send(c.id, Writer(Op::Ok, id).U32(blocks_.Alloc(size)).Frame());
        return;
    }
    case Op::MemRead: {
        const auto* b = blocks_.Read(r.U32());
        Writer w(Op::Bytes, id);
        w.U8(b ? 1 : 0);
        w.Blob(b ? b->data() : nullptr, b ? b->size() : 0);
        send(c.id, w.Frame());
        return;
    }
    case Op::MemWrite: {
        std::uint32_t h = r.U32();
        auto bytes = r.Blob(BlockTable::kMaxSize);
        bool ok = blocks_.Write(h, bytes.data(), bytes.size());
        send(c.id, Writer(Op::Ok, id).U32(ok ? 1 : 0).Frame());
        return;
    }
    case Op::MemFree: {
        bool ok = blocks_.Free(r.U32());
        send(c.id, Writer(Op::Ok, id).U32(ok ? 1 : 0).Frame());
        return;
    }
    case Op::MemSize: {
        send(c.id, Writer(Op::Ok, id).U32(blocks_.Size(r.U32())).Frame());
        return;
    }
    case Op::Stats: {
        send(c.id, Writer(Op::Counts, id)
                       .U32(static_cast<std::uint32_t>(atoms_.Count()))
                       .U32(static_cast<std::uint32_t>(blocks_.Count()))
                       .U32(static_cast<std::uint32_t>(windows_.size()))
                       .U32(static_cast<std::uint32_t>(clients_.size()))
                       .Frame());
        return;
    }
    default:
        send(c.id, Writer(Op::Error, id).U32(static_cast<std::uint32_t>(Fault::UnknownOp)).Str("unknown request").Frame());
        return;
    }
}

void Broker::send(int client, const std::vector<std::uint8_t>& frame)
{
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        return;
    }
    Client& c = *it->second;
    if (c.out.size() - c.outPos + frame.size() > kMaxBacklog) {
        c.closing = true; // a client that does not read loses its connection
        c.out.clear();
        c.outPos = 0;
        return;
    }
    c.out.insert(c.out.end(), frame.begin(), frame.end());
    writeSome(c); // at once: a reply should not wait for the next turn of the loop
}

void Broker::writeSome(Client& c)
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
            return;
        }
        c.broken = true;
        return;
    }
    c.out.clear();
    c.outPos = 0;
}

void Broker::reap()
{
    std::vector<int> gone;
    for (auto& [id, c] : clients_) {
        if (c->broken || (c->closing && c->outPos >= c->out.size())) {
            gone.push_back(id);
        }
    }
    for (int id : gone) {
        drop(id);
    }
}

void Broker::drop(int client)
{
    auto it = clients_.find(client);
    if (it == clients_.end()) {
        return;
    }
    ::close(it->second->fd);
    clients_.erase(it);

    std::set<std::uint32_t> gone;
    for (auto w = windows_.begin(); w != windows_.end();) {
        if (w->second.client == client) {
            gone.insert(w->first);
            w = windows_.erase(w);
        } else {
            ++w;
        }
    }
    // The dead process cannot end its DDE conversations: end them for it.
    for (auto p = dde_.begin(); p != dde_.end();) {
        bool fromGone = gone.count(p->first) != 0;
        bool toGone = gone.count(p->second) != 0;
        if (fromGone && !toGone) {
            auto target = windows_.find(p->second);
            if (target != windows_.end()) {
                send(target->second.client,
                     Writer(Op::DeliverPost, 0).U32(p->second).U32(kDdeTerminate).U64(p->first).I64(0).Frame());
            }
        }
        if (fromGone || toGone) {
            p = dde_.erase(p);
        } else {
            ++p;
        }
    }
    for (auto s = sends_.begin(); s != sends_.end();) {
        if (s->second.target == client) {
            send(s->second.sender, Writer(Op::SendDone, s->second.senderRequest).U8(0).I64(0).Frame());
            s = sends_.erase(s);
        } else if (s->second.sender == client) {
            s = sends_.erase(s);
        } else {
            ++s;
        }
    }
}

} // namespace session
