#include "platform/win/qt/messagepump.h"

#include "platform/win/loopdriver.h"
#include "platform/win/message.h"
#include "platform/win/peerhub.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace win::qt {

namespace {

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Messages handled per turn before Qt's own events get theirs.
constexpr int kBatch = 64;

} // namespace

class MessagePump::Impl final : public QObject, public LoopDriver {
public:
    Impl()
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Run(); });
        m_blockTimer.setSingleShot(true);
        m_blockTimer.setTimerType(Qt::PreciseTimer);
        SetLoopDriver(this);
        // A handler's posts to other processes go out before Qt sleeps, so an answer the thread
        // then waits for can come.
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) {
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [] { win::detail::FlushPosts(); });
        }
        Wake(); // whatever is queued already
    }

    ~Impl() override { SetLoopDriver(nullptr); }

    // Any thread; called under the queue's lock, so it only posts.
    void Wake() override
    {
        if (!m_posted.exchange(true)) {
            QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
        }
    }

    void Block(DWORD timeoutMs) override
    {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        if (!d) {
            return;
        }
        win::detail::FlushPosts();
        if (timeoutMs != INFINITE) {
            m_blockTimer.start(static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF)));
        }
        d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        m_blockTimer.stop();
    }

    bool event(QEvent* e) override
    {
        if (e->type() == kWakeEvent) {
            m_posted = false;
            Run();
            return true;
        }
        return QObject::event(e);
    }

private:
    void Run()
    {
        bool quit = false;
        int code = 0;
        bool more = DispatchPending(kBatch, ActiveWinLoops() == 0 ? &quit : nullptr, &code);
        if (quit) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                QCoreApplication::exit(code);
            } else {
                QThread::currentThread()->exit(code);
            }
        }
        if (more) {
            Wake();
        }
        DWORD delay = NextTimerDelay();
        if (delay == INFINITE) {
            m_timer.stop();
        } else {
            m_timer.start(static_cast<int>(std::min<DWORD>(delay, 0x7FFFFFFF)));
        }
    }

    std::atomic<bool> m_posted{false};
    QTimer m_timer;      // next window-layer timer due
    QTimer m_blockTimer; // ends a Block with a time-out
};

MessagePump::MessagePump() : m_impl(std::make_unique<Impl>()) {}

MessagePump::~MessagePump() = default;

} // namespace win::qt
