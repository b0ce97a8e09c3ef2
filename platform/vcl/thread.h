#pragma once

// A worker thread of the component library: derive, override Execute, and Start it (or create it
// running). Execute runs on its own thread and should look at Terminated() between steps. When it
// returns, OnTerminate runs on the thread that created the object, from whatever loop dispatches
// that thread's window messages; an exception from it goes to the application's exception handler.
//
// Destroying the object asks the thread to end (Terminate), waits for it (WaitFor), and drops a
// completion that has not run yet, so nothing follows the destruction. An exception from Execute
// is kept (FatalException) and the completion still runs. A derived class whose Execute uses its
// own members ends the thread in its own destructor (Terminate, WaitFor): the base's runs too late. The object itself
// belongs to its creating thread; only Terminated() and the overridable Terminate hook are called across.

#include "platform/vcl/method.h"
#include "platform/vcl/object.h"
#include "platform/win/types.h"

#include <atomic>
#include <exception>
#include <string>

namespace vcl {

class TThread : public TObject {
public:
    explicit TThread(bool createSuspended);
    ~TThread() override;

    // Starts a suspended thread; nothing when it runs or has run.
    void Start();
    // Asks Execute to end; an override may also wake what Execute waits on (call the base).
    virtual void Terminate();
    bool Terminated() const { return m_terminated.load(); }
    // Blocks until Execute has returned (at once when it never started). Returns the exit code.
    win::DWORD WaitFor();
    bool Started() const { return m_started; }
    bool Finished() const { return m_finished.load(); }

    const Method<void(TObject*)>& OnTerminate() const { return m_onTerminate; }
    void SetOnTerminate(const Method<void(TObject*)>& handler) { m_onTerminate = handler; }
    std::exception_ptr FatalException() const { return m_fatal; }

protected:
    virtual void Execute() = 0;
    void SetReturnValue(win::DWORD value) { m_returnValue = value; }

private:
    void DoTerminate();

    win::HWND m_window = 0; // carries the completion to the creating thread
    win::HANDLE m_thread = 0;
    bool m_started = false;
    std::atomic<bool> m_terminated{false};
    std::atomic<bool> m_finished{false};
    win::DWORD m_returnValue = 0;
    std::exception_ptr m_fatal;
    Method<void(TObject*)> m_onTerminate;
};

} // namespace vcl
