#pragma once

// Turns one asynchronous DDE transaction at a time into a blocking call on the user-interface
// thread: BeginTransaction, start the transaction with a reply callback that stores its result and
// calls Complete, then WaitForCompletion, which runs the application's loop one step at a time
// until Complete or ten minutes of the tick counter. Everything else keeps being dispatched
// meanwhile (user input, timers, other DDE callbacks); a second BeginTransaction on a busy waiter
// fails, waits on other waiters nest. A waiter whose wait timed out stays busy until a late reply
// completes it. Failures throw SynchronizerException. User-interface thread only.

#include "platform/vcl/exception.h"
#include "platform/vcl/object.h"

#include <memory>

namespace vcl {
class TTimer;
}

namespace client {

class SynchronizerException : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

class Synchronizer : public vcl::TObject {
public:
    static constexpr unsigned kTimeoutMs = 600000;

    Synchronizer();
    ~Synchronizer() override;

    // "Reentrancy on a synchronous transaction." when busy.
    void BeginTransaction();
    // Returns at once when the reply came already; "Communications with the server failed.  You
    // need to restart your application" on time-out. Returns quietly if a handler run by the wait
    // frees the waiter.
    void WaitForCompletion();
    void Complete();

    bool IsIdle() const { return m_idle; }
    bool TimedOut() const { return m_timedOut; }

private:
    void Timeout(vcl::TObject* sender);

    bool m_idle = true;
    bool m_timedOut = false;
    std::unique_ptr<vcl::TTimer> m_timer;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace client
