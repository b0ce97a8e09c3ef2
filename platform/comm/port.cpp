/*
 * Runs one serial line on a terminal descriptor with the calls and event rules of a Win32 COM
 * port. Open resolves a name and hands the descriptor to Attach, which locks it, makes it raw and
 * lets Start build the epoll set. Input moves from the driver into the ring through PullLocked,
 * called by the waiting thread or by Read, and leaves through TakeLocked. Output goes straight to
 * the descriptor; Write just leaves a due time behind for the transmit-empty event. Methods ending
 * in Locked expect m_mutex to be held, and Write takes m_writeMutex before m_mutex.
 */
#include "platform/comm/port.h"

#include "platform/comm/portmap.h"
#include "platform/comm/ttyio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>

namespace comm {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kDefaultQueue = 4096;
// Upper limit for both queue sizes in SetupComm, 1048576 bytes; it bounds what a caller can make
// the ring allocate.
constexpr std::uint32_t kMaxQueue = 1u << 20;

void SetError(int* error, int value)
{
    if (error)
        *error = value;
}

// Rounds down, so less than a full millisecond left gives 0, which callers take as the deadline
// having passed. The cap keeps a very long wait within the int that poll takes.
int MillisLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

tty::LineSettings ToLine(const DCB& dcb)
{
    tty::LineSettings s;
    s.baud = dcb.BaudRate;
    s.byteSize = dcb.ByteSize;
    s.parity = dcb.Parity;
    s.stopBits = dcb.StopBits;
    s.parityCheck = (dcb.Flags & DcbFlag::Parity) != 0;
    // Either the CTS flag or RTS handshake turns on the one hardware flow setting. FromLine maps
    // it back to the CTS flag alone, so the two functions are not exact inverses and the port
    // keeps the DCB it was given.
    s.ctsFlow = (dcb.Flags & DcbFlag::OutxCtsFlow) != 0 || dcb.RtsControl() == RTS_CONTROL_HANDSHAKE;
    s.xonOut = (dcb.Flags & DcbFlag::OutX) != 0;
    s.xonIn = (dcb.Flags & DcbFlag::InX) != 0;
    s.xonChar = dcb.XonChar;
    s.xoffChar = dcb.XoffChar;
    return s;
}

DCB FromLine(const tty::LineSettings& s)
{
    DCB d;
    d.BaudRate = s.baud;
    d.ByteSize = s.byteSize;
    d.Parity = s.parity;
    d.StopBits = s.stopBits;
    if (s.parityCheck)
        d.Flags |= DcbFlag::Parity;
    if (s.ctsFlow)
        d.Flags |= DcbFlag::OutxCtsFlow;
    if (s.xonOut)
        d.Flags |= DcbFlag::OutX;
    if (s.xonIn)
        d.Flags |= DcbFlag::InX;
    d.XonChar = s.xonChar;
    d.XoffChar = s.xoffChar;
    return d;
}

} // namespace

std::unique_ptr<Port> Port::Open(std::string_view name, int* error)
{
    std::string path = ResolveDeviceName(name);
    // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the line from
    // becoming the process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, errno);
        return nullptr;
    }
    return Attach(fd, std::move(path), error);
}

// The lock comes before every change to the terminal, so an attempt on a busy port leaves the
// current owner's settings alone. Each early failure closes the descriptor through the lambda,
// because ownership passed in with the call.
std::unique_ptr<Port> Port::Attach(int fd, std::string path, int* error)
{
    auto fail = [&](int e) -> std::unique_ptr<Port> {
        ::close(fd);
        SetError(error, e);
        return nullptr;
    };
    if (fd < 0)
        return fail(EBADF);
    if (!::isatty(fd))
        return fail(ENOTTY);
    // The terminal's exclusive mode does not stop root, and not this process: the lock does.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    tty::SetExclusive(fd, true);
    // An adopted descriptor may still be blocking. PullLocked reads while holding m_mutex, so a
    // blocking read there would stall the other calls on the port.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(errno);
    if (int e = tty::MakeRaw(fd))
        return fail(e);
    tty::LineSettings line;
    if (int e = tty::GetLine(fd, line))
        return fail(e);

    // The port owns the descriptor from here on. A later failure must not go through the lambda,
    // or the descriptor would be closed twice.
    std::unique_ptr<Port> port(new Port(fd, std::move(path)));
    port->m_dcb = FromLine(line);
    int e = 0;
    if (!port->Start(&e)) {
        SetError(error, e);
        return nullptr; // the destructor closes the descriptor
    }
    return port;
}

Port::Port(int fd, std::string path)
    : m_fd(fd), m_path(std::move(path)), m_ring(kDefaultQueue), m_outQueue(kDefaultQueue)
{
}

// Builds what WaitReady sleeps on: wake-up, line and timer in one epoll set. On failure it
// releases nothing itself; the members keep what was created, and the destructor closes those that
// are not -1.
bool Port::Start(int* error)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        SetError(error, errno);
        return false;
    }
    m_epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    m_txTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    epoll_event timer{};
    timer.events = EPOLLIN;
    timer.data.fd = m_txTimerFd;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = m_wakeFd;
    epoll_event line{};
    line.events = EPOLLIN;
    line.data.fd = m_fd;
    if (m_epollFd < 0 || ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_wakeFd, &wake) != 0 ||
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_fd, &line) != 0 || m_txTimerFd < 0 ||
        ::epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_txTimerFd, &timer) != 0) {
        SetError(error, errno);
        return false;
    }
    tty::LineCounters c;
    // The driver's counts so far become the baseline, so errors from before the opening are not
    // reported as new ones.
    if (tty::GetCounters(m_fd, c)) {
        m_hasCounters = true;
        const std::uint32_t base[5] = {c.frame, c.parity, c.overrun, c.brk, c.bufOverrun};
        std::copy(std::begin(base), std::end(base), m_counterBase);
    }
    return true;
}

// The pending wait has to leave before the descriptors are closed, since it sleeps on them without
// the lock and a closed number can be reused elsewhere. Reads and writes are not waited for, so
// they must have returned before destruction.
Port::~Port()
{
    {
        // A wait still pending on another thread returns false now; let it leave first.
        std::unique_lock lock(m_mutex);
        m_stopping = true;
        // The wake-up descriptor is missing when Start failed on its first step; no wait can be
        // pending then.
        if (m_wakeFd >= 0)
            Wake();
        m_changed.wait(lock, [this] { return !m_waiting; });
    }
    tty::SetExclusive(m_fd, false);
    // No explicit unlock: a descriptor handed over from the telephony layer shares its lock with the
    // descriptor that layer keeps, and closing the last of them releases it.
    ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    if (m_epollFd >= 0)
        ::close(m_epollFd);
    if (m_txTimerFd >= 0)
        ::close(m_txTimerFd);
}

// The stop flag is never reset, so this is final for waits. It is set under the lock, so a wait
// either sees it before sleeping or is woken by the signal.
void Port::Shutdown()
{
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    Wake();
}

// The eventfd stays readable until WaitReady drains it. A signal sent after the waiter released
// the lock but before it sleeps is therefore not lost, and several signals merge into one wake-up.
void Port::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
}

// Events outside the mask are dropped at once, so enabling one later does not report what happened
// before.
void Port::RaiseLocked(std::uint32_t events) { m_happened |= events & m_mask; }

// Compares for difference, not for greater, so a counter that wraps is still noticed. Several
// errors of one kind give one flag: a framing count going from 5 to 7 sets CE_FRAME once, and 7
// becomes the new baseline. It runs after a pull that brought bytes and in ClearCommError.
void Port::CheckCountersLocked()
{
    if (!m_hasCounters)
        return;
    tty::LineCounters c;
    if (!tty::GetCounters(m_fd, c))
        return;
    const std::uint32_t now[5] = {c.frame, c.parity, c.overrun, c.brk, c.bufOverrun};
    static constexpr std::uint32_t kFlag[5] = {CE_FRAME, CE_RXPARITY, CE_OVERRUN, CE_BREAK, CE_RXOVER};
    std::uint32_t found = 0;
    for (int i = 0; i < 5; ++i) {
        if (now[i] != m_counterBase[i])
            found |= kFlag[i];
        m_counterBase[i] = now[i];
    }
    if (found) {
        m_errors |= found;
        RaiseLocked(EV_ERR);
    }
}

// Reads until the driver has no more or the ring is full; what does not fit stays in the driver.
// The caller holds the lock, and the descriptor must be non-blocking.
void Port::PullLocked(bool raise)
{
    // Read under the lock, so that a purge never lets older bytes in after it.
    bool got = false;
    while (!m_hungUp && m_size < m_ring.size()) {
        const std::size_t tail = (m_head + m_size) % m_ring.size();
        // One read cannot cross the end of the ring. With 4096 bytes of ring, head 4000 and 50
        // held, the tail is 4050 and the first read gets 46 bytes of room; if it fills them, the
        // next pass goes on at index 0.
        const std::size_t room = std::min(m_ring.size() - m_size, m_ring.size() - tail);
        const ssize_t n = ::read(m_fd, m_ring.data() + tail, room);
        if (n > 0) {
            m_size += static_cast<std::size_t>(n);
            got = true;
            // A short read means the driver is empty for now, which saves a further call just to
            // be told so.
            if (static_cast<std::size_t>(n) < room)
                break;
            continue;
        }
        // Raw mode returns 0 when nothing is there; a line that has gone fails.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            m_hungUp = true;
        break;
    }
    if (got) {
        if (raise)
            RaiseLocked(EV_RXCHAR);
        CheckCountersLocked();
    }
}

// Works in tenths of a bit so that one and a half stop bits stay whole. Eight data bits, no parity
// and one stop bit give 90 + 10 = 100 tenths; at 9600 baud that is 100 * 100000000 / 9600 =
// 1041666 ns. A rate of 0 is counted as 9600 to avoid dividing by zero.
Port::Clock::duration Port::CharTimeLocked() const
{
    // Start bit, data bits, parity, stop bits, in tenths of a bit.
    unsigned tenths = 10 * (1u + m_dcb.ByteSize) + (m_dcb.Parity != NOPARITY ? 10 : 0);
    tenths += m_dcb.StopBits == ONESTOPBIT ? 10 : m_dcb.StopBits == ONE5STOPBITS ? 15 : 20;
    const std::uint64_t baud = m_dcb.BaudRate ? m_dcb.BaudRate : 9600;
    return std::chrono::nanoseconds(std::uint64_t{tenths} * 100000000ull / baud);
}

// Asks the driver's queue first and the UART second. m_hasLineStatus starts at -1; a negative
// answer sets it to 0, which counts as drained and stops further asking, while an answer of 0
// means bytes are still in the UART.
bool Port::TransmitDrainedLocked()
{
    if (tty::OutputQueued(m_fd) > 0)
        return false;
    if (m_hasLineStatus == 0)
        return true; // the queue is all this driver can tell
    const int empty = tty::TransmitterEmpty(m_fd);
    m_hasLineStatus = empty >= 0 ? 1 : 0;
    return empty != 0;
}

void Port::ArmTransmitTimerLocked()
{
    // Absolute, on the clock the due time is kept in: a later write simply moves it.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(m_txDue.time_since_epoch()).count();
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    if (due.it_value.tv_sec == 0 && due.it_value.tv_nsec == 0)
        due.it_value.tv_nsec = 1; // zero would disarm it
    ::timerfd_settime(m_txTimerFd, TFD_TIMER_ABSTIME, &due, nullptr);
}

// Called without m_mutex. m_epollWatchesLine needs no lock because it is used here alone and one
// wait at a time is admitted. Returns 0 when just a wake-up or the timer ended the sleep, and a
// negative value with errno set on failure.
int Port::WaitReady(bool watchLine)
{
    if (watchLine != m_epollWatchesLine) {
        epoll_event line{};
        // The epoll set is level-triggered: with a full ring, unread input would end each sleep at
        // once and the wait would spin. The line's input is therefore not watched until there is
        // room again.
        line.events = watchLine ? static_cast<std::uint32_t>(EPOLLIN) : 0u;
        line.data.fd = m_fd;
        ::epoll_ctl(m_epollFd, EPOLL_CTL_MOD, m_fd, &line);
        m_epollWatchesLine = watchLine;
    }
    epoll_event ready[3];
    const int n = ::epoll_wait(m_epollFd, ready, 3, -1);
    if (n < 0)
        return n;
    int line = 0;
    for (int i = 0; i < n; ++i) {
        if (ready[i].data.fd == m_wakeFd || ready[i].data.fd == m_txTimerFd) {
            // Both descriptors deliver an 8-byte count, and reading it clears their readiness;
            // left unread, they would end the next sleep immediately.
            std::uint64_t drained;
            [[maybe_unused]] auto r = ::read(ready[i].data.fd, &drained, sizeof drained);
        } else if (ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            line = 1;
        }
    }
    return line;
}

// Normally does nothing before the due time. With early set it tests at once, but if bytes are
// still leaving before the due time it keeps the timer as it is.
void Port::CheckTransmitLocked(bool early)
{
    if (!m_txPending)
        return;
    if (!(m_mask & EV_TXEMPTY)) {
        m_txPending = false; // not wanted: not remembered either
        return;
    }
    const auto now = Clock::now();
    if (early || now >= m_txDue) {
        if (TransmitDrainedLocked()) {
            m_txPending = false;
            RaiseLocked(EV_TXEMPTY);
            return;
        }
        if (early && now < m_txDue)
            return;
        // Still sending: what is left needs its time at the line's rate, no fixed poll.
        const int queued = std::max(tty::OutputQueued(m_fd), 1);
        m_txDue = now + queued * CharTimeLocked();
        ArmTransmitTimerLocked();
    }
}

bool Port::GetCommProperties(COMMPROP& prop) const
{
    std::lock_guard lock(m_mutex);
    prop.dwMaxRxQueue = kMaxQueue;
    prop.dwMaxTxQueue = kMaxQueue;
    prop.dwMaxBaud = 4000000;
    prop.dwCurrentRxQueue = static_cast<std::uint32_t>(m_ring.size());
    prop.dwCurrentTxQueue = m_outQueue;
    return true;
}

// Zero sizes are refused because ring positions are taken modulo the ring size. The new ring is
// allocated before anything changes, so an allocation that throws leaves the old one intact.
bool Port::SetupComm(std::uint32_t inQueue, std::uint32_t outQueue)
{
    if (inQueue == 0 || outQueue == 0 || inQueue > kMaxQueue || outQueue > kMaxQueue) {
        errno = EINVAL;
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint8_t> ring(inQueue);
        // The oldest bytes survive a shrink: with 300 held and a new size of 256, the first 256
        // are kept and the last 44 are lost. TakeLocked unwraps them, so the new ring starts at
        // head 0.
        const std::size_t keep = std::min<std::size_t>(m_size, inQueue);
        TakeLocked(ring.data(), keep);
        m_ring.swap(ring);
        m_head = 0;
        m_size = keep;
        m_outQueue = outQueue;
        // A sleeping wait chose whether to watch the line from the old ring size, so it has to
        // choose again.
        if (m_waiting)
            Wake();
    }
    return true;
}

bool Port::GetCommState(DCB& dcb) const
{
    std::lock_guard lock(m_mutex);
    dcb = m_dcb;
    return true;
}

bool Port::SetCommState(const DCB& dcb)
{
    // The driver goes first, and m_dcb is replaced just when it accepted the settings.
    // CharTimeLocked and GetCommState thus keep describing the previous settings after a failure.
    if (int e = tty::ApplyLine(m_fd, ToLine(dcb))) {
        errno = e;
        return false;
    }
    tty::SetModemLines(m_fd, dcb.DtrControl() != DTR_CONTROL_DISABLE, dcb.RtsControl() != RTS_CONTROL_DISABLE);
    std::lock_guard lock(m_mutex);
    m_dcb = dcb;
    return true;
}

bool Port::GetCommTimeouts(COMMTIMEOUTS& t) const
{
    std::lock_guard lock(m_mutex);
    t = m_timeouts;
    return true;
}

bool Port::SetCommTimeouts(const COMMTIMEOUTS& t)
{
    std::lock_guard lock(m_mutex);
    m_timeouts = t;
    return true;
}

bool Port::SetCommMask(std::uint32_t mask)
{
    std::lock_guard lock(m_mutex);
    m_mask = mask;
    // Remembered events that the new mask leaves out are forgotten. The generation grows even when
    // the same mask is set again, so that call ends a pending wait too.
    m_happened &= mask;
    ++m_maskGeneration;
    if (m_waiting)
        Wake();
    return true;
}

bool Port::GetCommMask(std::uint32_t& mask) const
{
    std::lock_guard lock(m_mutex);
    mask = m_mask;
    return true;
}

// Each pass checks shutdown, then a mask change, then events, then hang-up, and sleeps only if
// none applies. The lock is held except during the sleep, so every wake-up starts the checks anew.
bool Port::WaitCommEvent(std::uint32_t& mask)
{
    std::unique_lock lock(m_mutex);
    if (m_waiting || m_stopping) {
        errno = m_stopping ? EBADF : EINVAL;
        return false;
    }
    m_waiting = true;
    const std::uint64_t generation = m_maskGeneration;
    bool ok = true;
    bool lineSignalled = false;
    for (;;) {
        if (m_stopping) {
            errno = EBADF;
            ok = false;
            break;
        }
        // The mask as it is now: one cleared before this wait began ends it too.
        if (m_maskGeneration != generation || m_mask == 0) {
            mask = 0;
            break;
        }
        // The line is read only once it is ready: a wait costs one wait and one read per arrival.
        if (lineSignalled) {
            const std::size_t before = m_size;
            PullLocked(true);
            if (m_size == before && !m_hungUp && m_size < m_ring.size()) {
                // Ready with nothing to read: hang-up or error on the line.
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                    m_hungUp = true;
            }
        }
        CheckTransmitLocked(false);
        if (m_happened & m_mask) {
            // What else is true by now goes with these events, not as a later one: input already
            // in the driver, transmit-empty.
            if (!lineSignalled)
                PullLocked(true);
            CheckTransmitLocked(true);
            mask = m_happened & m_mask;
            m_happened &= ~mask;
            break;
        }
        // Tested after the events, so input that arrived before a hang-up is reported first; a
        // following wait with nothing to report then fails with EIO.
        if (m_hungUp) {
            errno = EIO;
            ok = false;
            break;
        }
        const bool watchLine = m_size < m_ring.size(); // a full ring leaves input in the driver
        lock.unlock();
        const int ready = WaitReady(watchLine);
        // Saved before the lock is taken again, since locking may change errno.
        const int waitErrno = errno;
        lock.lock();
        lineSignalled = ready > 0;
        if (ready < 0 && waitErrno != EINTR) {
            errno = waitErrno;
            ok = false;
            break;
        }
    }
    m_waiting = false;
    m_changed.notify_all();
    return ok;
}

// Copies the oldest bytes out, up to what is held. An emptied ring goes back to head 0, so the
// next pull can fill it with one unbroken read.
std::size_t Port::TakeLocked(std::uint8_t* out, std::size_t count)
{
    const std::size_t n = std::min(count, m_size);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = m_ring[(m_head + i) % m_ring.size()];
    m_head = m_size == n ? 0 : (m_head + n) % m_ring.size();
    m_size -= n;
    return n;
}

// Bytes already taken are handed over even when the result is a failure, so callers must look at
// count as well. A request larger than the ring ends once the ring is full.
Port::Result Port::Read(void* buffer, std::size_t count, milliseconds maxWait)
{
    Result r;
    std::unique_lock lock(m_mutex);
    const bool wasFull = m_size == m_ring.size();
    // The ring first: what a wait has taken in is read without another call on the line.
    if (m_size == 0)
        PullLocked(false);
    const COMMTIMEOUTS& t = m_timeouts;
    const bool atOnce = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                        t.ReadTotalTimeoutConstant == 0;
    const auto total = milliseconds(std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant);
    if (!atOnce && total.count() > 0 && count > 0) {
        // Tells the two bounds apart. With multiplier 2, constant 100 and 50 bytes the total is
        // 200 ms; under a maxWait of 500 ms, running out of it is a normal short read with ok
        // true. With constant 1000 the total is 1100 ms, so the wait stops at 500 ms and reports a
        // time-out.
        const bool capped = total > maxWait;
        const auto deadline = Clock::now() + std::min(total, maxWait);
        while (m_size < count && m_size < m_ring.size() && !m_hungUp && !m_stopping) {
            const int left = MillisLeft(deadline);
            if (left == 0) {
                r.timedOut = capped;
                break;
            }
            // Unlocked while polling, so other calls can proceed. Another reader may take bytes
            // meanwhile, which is why the loop tests m_size again.
            lock.unlock();
            pollfd p{m_fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, left);
            lock.lock();
            PullLocked(false);
            if (ready > 0 && m_size == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
                m_hungUp = true;
        }
    }
    const bool full = m_size == m_ring.size();
    r.count = TakeLocked(static_cast<std::uint8_t*>(buffer), count);
    r.ok = !r.timedOut && !(r.count == 0 && m_hungUp);
    // A wait that stopped watching the line for a full ring watches it again.
    if ((wasFull || full) && r.count > 0 && m_waiting)
        Wake();
    lock.unlock();
    if (!r.ok)
        errno = r.timedOut ? ETIMEDOUT : EIO;
    return r;
}

// m_writeMutex is held throughout, but m_mutex just for the time-outs and the final bookkeeping,
// so a slow line does not block reads or the event wait.
Port::Result Port::Write(const void* buffer, std::size_t count, milliseconds maxWait)
{
    Result r;
    std::lock_guard writer(m_writeMutex);
    COMMTIMEOUTS t;
    GetCommTimeouts(t);
    const auto total = milliseconds(std::uint64_t{t.WriteTotalTimeoutMultiplier} * count + t.WriteTotalTimeoutConstant);
    // A total of 0 means no limit of its own, so maxWait becomes the bound, as it does when the
    // total is longer.
    const bool capped = total.count() == 0 || total > maxWait;
    const auto deadline = Clock::now() + (capped ? maxWait : total);

    const auto* p = static_cast<const std::uint8_t*>(buffer);
    bool failed = false;
    while (r.count < count) {
        const ssize_t n = ::write(m_fd, p + r.count, count - r.count);
        if (n > 0) {
            r.count += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            failed = true;
            break;
        }
        pollfd pfd{m_fd, POLLOUT, 0};
        const int left = MillisLeft(deadline);
        if (left == 0 || ::poll(&pfd, 1, left) == 0)
            break;
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            failed = true;
            break;
        }
    }
    const int savedErrno = errno;
    {
        std::lock_guard lock(m_mutex);
        if (r.count > 0) {
            // Due when the bytes had time to leave at the line's rate, after those still going.
            const auto now = Clock::now();
            // Bytes queue up behind earlier ones. At 9600 baud with 10 bits each, 96 bytes are due
            // after about 100 ms; another 96 written at 40 ms are due at about 200 ms, not 140.
            const auto from = m_txPending ? std::max(m_txDue, now) : now;
            m_txDue = from + static_cast<long>(r.count) * CharTimeLocked();
            m_txPending = true;
            // The wait is not woken for this: the timer wakes it when the bytes are due out, and
            // input that comes first brings transmit-empty along.
            if (m_mask & EV_TXEMPTY)
                ArmTransmitTimerLocked();
        }
        if (!failed && r.count < count && capped) {
            r.timedOut = true;
            m_errors |= CE_TXFULL;
        }
    }
    r.ok = r.count == count;
    if (!r.ok)
        errno = failed ? savedErrno : ETIMEDOUT;
    return r;
}

std::size_t Port::InputQueued() const
{
    std::lock_guard lock(m_mutex);
    return m_size + static_cast<std::size_t>(tty::InputQueued(m_fd));
}

// The counters are compared first, so errors since the last check are part of this answer. They
// also raise EV_ERR if it is enabled, which a later wait can still report.
bool Port::ClearCommError(std::uint32_t& errors, COMSTAT* stat)
{
    std::lock_guard lock(m_mutex);
    CheckCountersLocked();
    errors = m_errors;
    m_errors = 0;
    if (stat) {
        stat->cbInQue = static_cast<std::uint32_t>(m_size + static_cast<std::size_t>(tty::InputQueued(m_fd)));
        const int out = tty::OutputQueued(m_fd);
        stat->cbOutQue = out > 0 ? static_cast<std::uint32_t>(out) : 0;
    }
    return true;
}

// Ring and driver input are emptied under one lock, so no pull can move old bytes across in
// between. Each flush is called before ok is tested, so a failed input flush does not skip the
// output one. The wake-up lets a wait that had stopped for a full ring watch the line again.
bool Port::PurgeComm(std::uint32_t flags)
{
    bool ok = true;
    {
        std::lock_guard lock(m_mutex);
        if (flags & PURGE_RXCLEAR) {
            m_head = m_size = 0;
            ok = tty::FlushInput(m_fd) == 0 && ok;
        }
        if (flags & PURGE_TXCLEAR)
            ok = tty::FlushOutput(m_fd) == 0 && ok;
        if (m_waiting)
            Wake();
    }
    return ok;
}

// The drain test comes before the deadline test, so even a maxWait of 0 gets one look and there is
// a last one after the final sleep. With 48 bytes queued at 9600 baud and 10 bits each, it sleeps
// about 50 ms or until the deadline, without the lock.
bool Port::FlushFileBuffers(milliseconds maxWait)
{
    const auto deadline = Clock::now() + maxWait;
    for (;;) {
        Clock::duration left;
        {
            std::lock_guard lock(m_mutex);
            if (TransmitDrainedLocked())
                return true;
            // What is queued needs its time at the line's rate: sleep that long, not a fixed step.
            left = std::max(tty::OutputQueued(m_fd), 1) * CharTimeLocked();
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(std::min(left, deadline - now));
    }
}

void Port::SetDtr(bool on)
{
    std::lock_guard lock(m_mutex);
    // One call sets both lines, so RTS is written too, with the state the stored DCB gives it;
    // SetRts does the same for DTR.
    tty::SetModemLines(m_fd, on, m_dcb.RtsControl() != RTS_CONTROL_DISABLE);
}

void Port::SetRts(bool on)
{
    std::lock_guard lock(m_mutex);
    tty::SetModemLines(m_fd, m_dcb.DtrControl() != DTR_CONTROL_DISABLE, on);
}

void Port::InjectLineErrors(std::uint32_t flags)
{
    std::lock_guard lock(m_mutex);
    // The flags are kept for ClearCommError whatever the mask is; the event itself is recorded
    // only when EV_ERR is enabled.
    m_errors |= flags;
    RaiseLocked(EV_ERR);
    if (m_waiting)
        Wake();
}

} // namespace comm
