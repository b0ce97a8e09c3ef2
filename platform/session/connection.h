#pragma once

// One process's connection to the session broker. A reader thread takes the broker's frames:
// replies go to the request that waits for them, messages for this process's windows go to the
// Handler (on the reader thread: it must only queue them). Writes may come from any thread.

#include "platform/session/wire.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace session {

class Connection {
public:
    class Handler {
    public:
        virtual ~Handler() = default;
        virtual void OnPost(std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp, std::int64_t lp) = 0;
        virtual void OnSend(std::uint32_t token, std::uint32_t hwnd, std::uint32_t msg, std::uint64_t wp,
                            std::int64_t lp) = 0;
        // The broker went away; every request still waiting has failed.
        virtual void OnLost() = 0;
    };

    // Connects to the broker of dir, starting the broker program when none answers (and
    // startBroker). Null with a reason on failure (for a refused peer: the broker's reason).
    static std::unique_ptr<Connection> Open(const std::string& dir, Handler* handler, bool startBroker,
                                            std::string* error);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::uint32_t NextId();
    // A frame without reply. False once the connection is lost.
    bool Write(const std::vector<std::uint8_t>& frame);
    // Sends a request and waits for its reply body. False when lost.
    bool Call(std::uint32_t id, const std::vector<std::uint8_t>& frame, std::vector<std::uint8_t>* reply);
    // Sends a request whose reply goes to done (on the reader thread; ok false when lost).
    bool CallAsync(std::uint32_t id, const std::vector<std::uint8_t>& frame,
                   std::function<void(bool ok, const std::vector<std::uint8_t>& body)> done);
    // Drops the wait for a reply (a time-out): a late reply is ignored.
    void Forget(std::uint32_t id);
    bool Alive();

private:
    explicit Connection(int fd, Handler* handler);
    void readLoop();
    void fail();

    int fd_;
    Handler* handler_;
    std::mutex writeMutex_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool lost_ = false;
    std::uint32_t nextId_ = 1;
    std::map<std::uint32_t, std::function<void(bool, const std::vector<std::uint8_t>&)>> pending_;
    std::thread reader_;
};

} // namespace session
