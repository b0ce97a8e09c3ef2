/*
 * Runs a loop that serves two event sources, window messages first and Qt events second, and
 * sleeps only when both are idle. Each step catches what its handlers throw and passes it to one
 * exception handler, so the loop carries on. The terminated flag is the shared stop signal: a quit
 * message or Terminate sets it, and Run tests it between steps.
 */
#include "platform/vcl/application.h"

#include "platform/vcl/dialogs.h"
#include "platform/vcl/exception.h"
#include "platform/win/message.h"
#include "platform/win/sync.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

namespace vcl {

namespace {

// Qt's loop when this thread runs it; null otherwise.
QAbstractEventDispatcher* qtDispatcher()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) {
        return nullptr;
    }
    return QAbstractEventDispatcher::instance();
}

} // namespace

TApplication& Application()
{
    // Allocated once and not deleted, so it stays usable while other static objects are being
    // destroyed.
    static TApplication* app = new TApplication;
    return *app;
}

bool TApplication::ProcessMessage()
{
    win::MSG m;
    if (!win::PeekMessage(&m, 0, 0, 0, win::PM_REMOVE)) {
        return false;
    }
    // Quit counts as a handled message, so the caller returns to its loop test instead of going to
    // sleep.
    if (m.message == win::WM_QUIT) {
        m_terminated = true;
        return true;
    }
    try {
        win::DispatchMessage(&m);
    } catch (...) {
        HandleException(std::current_exception());
    }
    return true;
}

bool TApplication::ProcessQtEvents(bool wait)
{
    QAbstractEventDispatcher* d = qtDispatcher();
    if (!d) {
        return false;
    }
    try {
        QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
        if (wait) {
            flags |= QEventLoop::WaitForMoreEvents;
        }
        return d->processEvents(flags);
    } catch (...) {
        HandleException(std::current_exception());
        // A throwing event was still work done; returning true keeps HandleMessage from sleeping.
        return true;
    }
}

void TApplication::HandleMessage()
{
    if (ProcessMessage() || ProcessQtEvents(false)) {
        return;
    }
    // The wait must match the thread: Qt's dispatcher has to do the sleeping where it exists, or
    // Qt events would not end the sleep.
    if (qtDispatcher()) {
        ProcessQtEvents(true);
    } else {
        win::MsgWaitForMultipleObjects(0, nullptr, false, win::INFINITE);
    }
}

void TApplication::ProcessMessages()
{
    for (;;) {
        bool any = false;
        while (ProcessMessage()) {
            any = true;
        }
        // The Qt call stands first so that || cannot skip it after window messages were handled.
        // Another round follows because either source may have produced work for the other.
        any = ProcessQtEvents(false) || any;
        if (!any) {
            return;
        }
    }
}

void TApplication::Run()
{
    while (!m_terminated) {
        HandleMessage();
    }
}

void TApplication::Terminate()
{
    // The flag is set before the wake-ups, so a step that wakes finds it set.
    m_terminated = true;
    win::PostMessage(0, win::WM_NULL, 0, 0); // wakes a sleeping step
    if (QAbstractEventDispatcher* d = qtDispatcher()) {
        d->wakeUp();
    }
}

void TApplication::HandleException(std::exception_ptr error)
{
    // The outer try is needed because a catch clause does not cover exceptions thrown by its
    // sibling clauses, such as one from m_onException.
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            if (m_onException) {
                m_onException(this, e);
            } else {
                ShowException(e.Message());
            }
        } catch (const std::exception& e) {
            ShowException(e.what());
        } catch (...) {
            ShowException("Unknown exception.");
        }
    } catch (...) {
        // A failing handler or box must not take the loop down.
    }
}

void TApplication::ShowException(const std::string& message) { MessageDlg(message, TMsgDlgType::mtError, mbOK); }

} // namespace vcl
