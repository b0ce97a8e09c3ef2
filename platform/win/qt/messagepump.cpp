#include "platform/win/qt/messagepump.h"

#include "platform/win/loopdriver.h"
#include "platform/win/message.h"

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
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { Run(); });
        blockTimer_.setSingleShot(true);
        blockTimer_.setTimerType(Qt::PreciseTimer);
        SetLoopDriver(this);
        Wake(); // whatever is queued already
    }

    ~Impl() override { SetLoopDriver(nullptr); }

    // Any thread; called under the queue's lock, so it only posts.
    void Wake() override
    {
        if (!posted_.exchange(true)) {
            QCoreApplication::postEvent(this, new QEvent(kWakeEvent));
        }
    }

    void Block(DWORD timeoutMs) override
    {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        if (!d) {
            return;
        }
        if (timeoutMs != INFINITE) {
            blockTimer_.start(static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF)));
        }
        d->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        blockTimer_.stop();
    }

    bool event(QEvent* e) override
    {
        if (e->type() == kWakeEvent) {
            posted_ = false;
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
            timer_.stop();
        } else {
            timer_.start(static_cast<int>(std::min<DWORD>(delay, 0x7FFFFFFF)));
        }
    }

    std::atomic<bool> posted_{false};
    QTimer timer_;      // next window-layer timer due
    QTimer blockTimer_; // ends a Block with a time-out
};

MessagePump::MessagePump() : impl_(std::make_unique<Impl>()) {}

MessagePump::~MessagePump() = default;

} // namespace win::qt
