#pragma once

// Lets Qt's event loop drive the window layer of one thread: while a QEventLoop runs on the thread
// (QCoreApplication::exec, a nested QEventLoop, QDialog::exec), messages sent to the thread, posted
// window messages and timers are dispatched in order; and while the thread waits in GetMessage or a
// pumping wait, Qt's events are processed. PostQuitMessage ends the thread's Qt loops when no
// GetMessage loop of its own is running (QCoreApplication::exit on the main thread,
// QThread::exit elsewhere).
//
// Create one on the thread to attach, after the QCoreApplication (main thread) or inside a running
// QThread; it detaches on destruction. Not copyable; one per thread.

#include <memory>

namespace win::qt {

class MessagePump {
public:
    MessagePump();
    ~MessagePump();
    MessagePump(const MessagePump&) = delete;
    MessagePump& operator=(const MessagePump&) = delete;

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace win::qt
