#include "platform/win/qt/messagepump.h"

#include "platform/win/loopdriver.h"
#include "platform/win/message.h"
#include "platform/win/peerhub.h"
#include "platform/win/threadqueue.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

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
        // then waits for can come. While Qt sleeps, the sockets of other processes whose messages
        // are all for this thread are in its poll set (read here, not by the hub thread).
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance()) {
            QObject::connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
                win::detail::FlushPosts();
                Sync();
                m_queue->SetDriverWaiting(true); // before the claims: the hub then sees the wait
                for (auto& w : m_watched) {
                    w.claimed = w.source->Claim();
                    w.notifier->setEnabled(w.claimed);
                }
            });
            QObject::connect(d, &QAbstractEventDispatcher::awake, this, [this] {
                m_queue->SetDriverWaiting(false);
                for (auto& w : m_watched) {
                    if (w.claimed) {
                        w.claimed = false;
                        w.source->Released();
                    }
                }
            });
        }
        Wake(); // whatever is queued already
    }

    ~Impl() override
    {
        m_queue->SetDriverWaiting(false);
        SetLoopDriver(nullptr);
    }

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
    struct Watched {
        std::shared_ptr<win::detail::ReplySource> source;
        std::unique_ptr<QSocketNotifier> notifier;
        bool claimed = false;
    };

    // The notifiers follow the queue's sources.
    void Sync()
    {
        std::vector<std::shared_ptr<win::detail::ReplySource>> sources;
        if (!m_queue->SourcesSince(&m_change, &sources)) {
            return;
        }
        std::vector<Watched> next;
        for (auto& src : sources) {
            auto it = std::find_if(m_watched.begin(), m_watched.end(),
                                   [&](const Watched& w) { return w.source == src; });
            if (it != m_watched.end()) {
                next.push_back(std::move(*it));
                continue;
            }
            Watched w;
            w.source = src;
            w.notifier = std::make_unique<QSocketNotifier>(src->Fd(), QSocketNotifier::Read);
            w.notifier->setEnabled(false);
            win::detail::ReplySource* raw = src.get();
            QObject::connect(w.notifier.get(), &QSocketNotifier::activated, this, [this, raw] { Read(raw); });
            next.push_back(std::move(w));
        }
        for (auto& w : m_watched) {
            if (!w.source) {
                continue; // kept
            }
            if (w.claimed) {
                w.source->Released();
            }
            // It may be the one whose signal runs now (a nested loop of a handler).
            w.notifier->setEnabled(false);
            w.notifier.release()->deleteLater();
        }
        m_watched = std::move(next);
    }

    void Read(win::detail::ReplySource* source)
    {
        source->Drain();
        if (source->Gone()) {
            for (auto& w : m_watched) {
                if (w.source.get() == source) {
                    w.notifier->setEnabled(false); // its socket would stay readable
                }
            }
        }
        Run();
    }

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

    std::shared_ptr<win::detail::ThreadQueue> m_queue = win::detail::CurrentQueue();
    std::uint64_t m_change = ~std::uint64_t{0};
    std::vector<Watched> m_watched;
    std::atomic<bool> m_posted{false};
    QTimer m_timer;      // next window-layer timer due
    QTimer m_blockTimer; // ends a Block with a time-out
};

MessagePump::MessagePump() : m_impl(std::make_unique<Impl>()) {}

MessagePump::~MessagePump() = default;

} // namespace win::qt
