#pragma once

// The application object: the thread's message loop as the component library runs it. Window
// messages, timers and, when a QCoreApplication lives on this thread, Qt events are dispatched
// one step at a time; an exception thrown by whatever a step ran is caught here and handed to
// HandleException, so none reaches Qt or the loop's caller. In a Qt program attach a
// win::qt::MessagePump to the thread, so that window messages wake a sleeping step.
// User-interface thread only.

#include "platform/vcl/method.h"
#include "platform/vcl/object.h"

#include <exception>
#include <string>

namespace vcl {

class Exception;

class TApplication : public TObject {
public:
    TApplication() = default;

    // One step: one posted window message or due timer (WM_QUIT ends the loop: Terminated),
    // else pending Qt events; when there is none of either, sleeps until something arrives.
    void HandleMessage();
    // Dispatches everything that is ready now, without sleeping.
    void ProcessMessages();
    // HandleMessage until Terminate.
    void Run();
    // Ends Run (and every loop that tests Terminated) and wakes a sleeping step.
    void Terminate();
    bool Terminated() const { return m_terminated; }
    // Tests: a new run.
    void ResetTerminated() { m_terminated = false; }

    // The default handling of an exception that nobody caught: OnException when set, else an
    // error box with its text; EAbort is silent. Never throws.
    void HandleException(std::exception_ptr error);
    // The error box of an exception (OK only).
    void ShowException(const std::string& message);

    const Method<void(TObject*, const Exception&)>& OnException() const { return m_onException; }
    void SetOnException(const Method<void(TObject*, const Exception&)>& handler) { m_onException = handler; }

private:
    bool ProcessMessage();
    bool ProcessQtEvents(bool wait);

    bool m_terminated = false;
    Method<void(TObject*, const Exception&)> m_onException;
};

// The process-wide application object.
TApplication& Application();

} // namespace vcl
