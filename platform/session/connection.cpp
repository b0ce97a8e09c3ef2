#include "platform/session/connection.h"

#include "platform/session/paths.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace session {

namespace {

int connectTo(const std::string& path, int* err)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *err = errno;
        return -1;
    }
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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
bool spawnBroker(const std::string& dir, std::string* error)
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
        if (::fork() == 0) {
            ::execv(argv[0], argv);
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return true;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n)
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
                                             std::string* error)
{
    std::string path = SocketPath(dir);
    int err = 0;
    int fd = connectTo(path, &err);
    if (fd < 0 && startBroker && (err == ENOENT || err == ECONNREFUSED)) {
        if (!PrepareDir(dir, error) || !spawnBroker(dir, error)) {
            return nullptr;
        }
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fd < 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            fd = connectTo(path, &err);
        }
    }
    if (fd < 0) {
        *error = "cannot reach the session broker at " + path + ": " + std::strerror(err);
        return nullptr;
    }
    std::unique_ptr<Connection> c(new Connection(fd, handler));
    std::uint32_t id = c->NextId();
    Writer hello(Op::Hello, id);
    hello.U32(static_cast<std::uint32_t>(::getpid()));
    std::vector<std::uint8_t> reply;
    if (!c->Call(id, hello.Frame(), &reply)) {
        *error = "the session broker refused this process";
        return nullptr;
    }
    Reader r(reply.data(), reply.size());
    if (r.ReadOp() != Op::Ok) {
        *error = "the session broker refused this process";
        return nullptr;
    }
    return c;
}

Connection::Connection(int fd, Handler* handler) : fd_(fd), handler_(handler)
{
    reader_ = std::thread([this] { readLoop(); });
}

Connection::~Connection()
{
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) {
        reader_.join();
    }
    ::close(fd_);
}

std::uint32_t Connection::NextId()
{
    std::lock_guard lock(mutex_);
    std::uint32_t id = nextId_++;
    if (nextId_ == 0) {
        nextId_ = 1;
    }
    return id;
}

bool Connection::Write(const std::vector<std::uint8_t>& frame)
{
    std::lock_guard lock(writeMutex_);
    return writeAll(fd_, frame.data(), frame.size());
}

bool Connection::CallAsync(std::uint32_t id, const std::vector<std::uint8_t>& frame,
                           std::function<void(bool, const std::vector<std::uint8_t>&)> done)
{
    {
        std::lock_guard lock(mutex_);
        if (lost_) {
            return false;
        }
        pending_[id] = std::move(done);
    }
    if (!Write(frame)) {
        Forget(id);
        return false;
    }
    return true;
}

bool Connection::Call(std::uint32_t id, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>* reply)
{
    struct Slot {
        bool done = false;
        bool ok = false;
        std::vector<std::uint8_t> body;
    };
    auto slot = std::make_shared<Slot>();
    bool sent = CallAsync(id, frame, [this, slot](bool ok, const std::vector<std::uint8_t>& body) {
        std::lock_guard lock(mutex_);
        slot->ok = ok;
        slot->body = body;
        slot->done = true;
        cv_.notify_all();
    });
    if (!sent) {
        return false;
    }
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return slot->done; });
    *reply = std::move(slot->body);
    return slot->ok;
}

void Connection::Forget(std::uint32_t id)
{
    std::lock_guard lock(mutex_);
    pending_.erase(id);
}

bool Connection::Alive()
{
    std::lock_guard lock(mutex_);
    return !lost_;
}

void Connection::fail()
{
    std::map<std::uint32_t, std::function<void(bool, const std::vector<std::uint8_t>&)>> waiting;
    {
        std::lock_guard lock(mutex_);
        if (lost_) {
            return;
        }
        lost_ = true;
        waiting.swap(pending_);
    }
    static const std::vector<std::uint8_t> none;
    for (auto& [id, done] : waiting) {
        done(false, none);
    }
    if (handler_) {
        handler_->OnLost();
    }
}

void Connection::readLoop()
{
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> body;
    std::uint8_t buf[65536];
    for (;;) {
        ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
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
                    handler_->OnPost(h, m, wp, lp);
                    continue;
                }
                if (op == Op::DeliverSend) {
                    std::uint32_t token = r.U32();
                    std::uint32_t h = r.U32();
                    std::uint32_t m = r.U32();
                    std::uint64_t wp = r.U64();
                    std::int64_t lp = r.I64();
                    handler_->OnSend(token, h, m, wp, lp);
                    continue;
                }
                if (op == Op::Error && id == 0) {
                    fail(); // refused, or the stream broke
                    return;
                }
                std::function<void(bool, const std::vector<std::uint8_t>&)> done;
                {
                    std::lock_guard lock(mutex_);
                    auto it = pending_.find(id);
                    if (it != pending_.end()) {
                        done = std::move(it->second);
                        pending_.erase(it);
                    }
                }
                if (done) {
                    done(op != Op::Error, body);
                }
            }
        } catch (const WireError&) {
            break;
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(consumed));
    }
    fail();
}

} // namespace session
