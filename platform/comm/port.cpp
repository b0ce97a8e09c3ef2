#include "platform/comm/port.h"

#include "platform/comm/portmap.h"
#include "platform/comm/ttyio.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

namespace comm {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kDefaultQueue = 4096;
constexpr std::uint32_t kMaxQueue = 1u << 20;

void SetError(int* error, int value)
{
    if (error)
        *error = value;
}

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
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(error, errno);
        return nullptr;
    }
    return Attach(fd, std::move(path), error);
}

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
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return fail(errno);
    if (int e = tty::MakeRaw(fd))
        return fail(e);
    tty::LineSettings line;
    if (int e = tty::GetLine(fd, line))
        return fail(e);

    std::unique_ptr<Port> port(new Port(fd, std::move(path)));
    port->m_dcb = FromLine(line);
    int e = 0;
    if (!port->Start(&e)) {
        SetError(error, e);
        return nullptr; // the destructor closes the descriptor
    }
    return port;
}

Port::Port(int fd, std::string path) : m_fd(fd), m_path(std::move(path)), m_ring(kDefaultQueue), m_outQueue(kDefaultQueue) {}

bool Port::Start(int* error)
{
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        SetError(error, errno);
        return false;
    }
    tty::LineCounters c;
    if (tty::GetCounters(m_fd, c)) {
        m_hasCounters = true;
        const std::uint32_t base[5] = {c.frame, c.parity, c.overrun, c.brk, c.bufOverrun};
        std::copy(std::begin(base), std::end(base), m_counterBase);
    }
    try {
        m_driver = std::thread([this] { DriverLoop(); });
    } catch (const std::system_error& ex) {
        SetError(error, ex.code().value());
        return false;
    }
    return true;
}

Port::~Port()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_driver.joinable()) {
        Wake();
        m_driver.join();
    }
    {
        // A wait still pending on another thread returns false now; let it leave first.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_waiting; });
    }
    tty::SetExclusive(m_fd, false);
    // No explicit unlock: a descriptor handed over from the telephony layer shares its lock with the
    // descriptor that layer keeps, and closing the last of them releases it.
    ::close(m_fd);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

void Port::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wakeFd, &one, sizeof one);
}

void Port::RaiseLocked(std::uint32_t events)
{
    const std::uint32_t add = events & m_mask & ~m_happened;
    if (add) {
        m_happened |= add;
        m_changed.notify_all();
    }
}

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

void Port::DriverLoop()
{
    std::vector<std::uint8_t> chunk(4096);
    for (;;) {
        bool watchLine = false;
        int timeout = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            // A full ring leaves input in the driver rather than losing it.
            watchLine = !m_hungUp && m_size < m_ring.size();
            if (m_txPending)
                timeout = 1;
        }
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {m_fd, static_cast<short>(watchLine ? POLLIN : 0), 0}};
        const int ready = ::poll(fds, watchLine ? 2 : 1, timeout);
        if (ready < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            std::uint64_t drained;
            [[maybe_unused]] auto n = ::read(m_wakeFd, &drained, sizeof drained);
        }

        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (watchLine && fds[1].revents) {
            // Read under the lock, so that a purge never lets older bytes in after it.
            const std::size_t room = std::min(chunk.size(), m_ring.size() - m_size);
            const ssize_t n = ::read(m_fd, chunk.data(), room);
            if (n > 0) {
                for (ssize_t i = 0; i < n; ++i)
                    m_ring[(m_head + m_size + static_cast<std::size_t>(i)) % m_ring.size()] = chunk[static_cast<std::size_t>(i)];
                m_size += static_cast<std::size_t>(n);
                RaiseLocked(EV_RXCHAR);
                CheckCountersLocked();
                m_changed.notify_all();
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR) || (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) {
                m_hungUp = true;
                m_changed.notify_all();
            }
        }
        if (m_txPending) {
            const int queued = tty::OutputQueued(m_fd);
            if (queued <= 0) {
                m_txPending = false;
                RaiseLocked(EV_TXEMPTY);
            }
        }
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

bool Port::SetupComm(std::uint32_t inQueue, std::uint32_t outQueue)
{
    if (inQueue == 0 || outQueue == 0 || inQueue > kMaxQueue || outQueue > kMaxQueue) {
        errno = EINVAL;
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::uint8_t> ring(inQueue);
        const std::size_t keep = std::min<std::size_t>(m_size, inQueue);
        TakeLocked(ring.data(), keep);
        m_ring.swap(ring);
        m_head = 0;
        m_size = keep;
        m_outQueue = outQueue;
    }
    Wake();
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
    {
        std::lock_guard lock(m_mutex);
        m_mask = mask;
        m_happened &= mask;
        ++m_maskGeneration;
    }
    m_changed.notify_all();
    return true;
}

bool Port::GetCommMask(std::uint32_t& mask) const
{
    std::lock_guard lock(m_mutex);
    mask = m_mask;
    return true;
}

bool Port::WaitCommEvent(std::uint32_t& mask)
{
    std::unique_lock lock(m_mutex);
    if (m_waiting || m_stopping) {
        errno = EINVAL;
        return false;
    }
    m_waiting = true;
    const std::uint64_t generation = m_maskGeneration;
    m_changed.wait(lock, [&] {
        return m_stopping || m_hungUp || m_maskGeneration != generation || (m_happened & m_mask) != 0;
    });
    bool ok = true;
    if (m_maskGeneration != generation) {
        mask = 0;
    } else if (m_happened & m_mask) {
        mask = m_happened & m_mask;
        m_happened &= ~mask;
    } else {
        errno = m_stopping ? EBADF : EIO;
        ok = false;
    }
    m_waiting = false;
    m_changed.notify_all();
    return ok;
}

std::size_t Port::TakeLocked(std::uint8_t* out, std::size_t count)
{
    const std::size_t n = std::min(count, m_size);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = m_ring[(m_head + i) % m_ring.size()];
    m_head = m_size == n ? 0 : (m_head + n) % m_ring.size();
    m_size -= n;
    return n;
}

Port::Result Port::Read(void* buffer, std::size_t count, milliseconds maxWait)
{
    Result r;
    std::unique_lock lock(m_mutex);
    const COMMTIMEOUTS& t = m_timeouts;
    const bool atOnce = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                        t.ReadTotalTimeoutConstant == 0;
    const auto total = milliseconds(std::uint64_t{t.ReadTotalTimeoutMultiplier} * count + t.ReadTotalTimeoutConstant);
    if (!atOnce && total.count() > 0 && count > 0) {
        const bool capped = total > maxWait;
        const auto deadline = Clock::now() + std::min(total, maxWait);
        const bool done = m_changed.wait_until(lock, deadline, [&] {
            return m_size >= count || m_size >= m_ring.size() || m_hungUp || m_stopping;
        });
        if (!done && capped)
            r.timedOut = true;
    }
    const bool wasFull = m_size == m_ring.size();
    r.count = TakeLocked(static_cast<std::uint8_t*>(buffer), count);
    r.ok = !r.timedOut && !(r.count == 0 && m_hungUp);
    lock.unlock();
    if (wasFull && r.count > 0)
        Wake();
    if (!r.ok)
        errno = r.timedOut ? ETIMEDOUT : EIO;
    return r;
}

Port::Result Port::Write(const void* buffer, std::size_t count, milliseconds maxWait)
{
    Result r;
    std::lock_guard writer(m_writeMutex);
    COMMTIMEOUTS t;
    GetCommTimeouts(t);
    const auto total = milliseconds(std::uint64_t{t.WriteTotalTimeoutMultiplier} * count + t.WriteTotalTimeoutConstant);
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
        if (r.count > 0)
            m_txPending = true;
        if (!failed && r.count < count && capped) {
            r.timedOut = true;
            m_errors |= CE_TXFULL;
        }
    }
    if (r.count > 0)
        Wake();
    r.ok = r.count == count;
    if (!r.ok)
        errno = failed ? savedErrno : ETIMEDOUT;
    return r;
}

bool Port::ClearCommError(std::uint32_t& errors, COMSTAT* stat)
{
    std::lock_guard lock(m_mutex);
    CheckCountersLocked();
    errors = m_errors;
    m_errors = 0;
    if (stat) {
        stat->cbInQue = static_cast<std::uint32_t>(m_size);
        const int out = tty::OutputQueued(m_fd);
        stat->cbOutQue = out > 0 ? static_cast<std::uint32_t>(out) : 0;
    }
    return true;
}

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
    }
    Wake();
    return ok;
}

bool Port::FlushFileBuffers(milliseconds maxWait)
{
    const auto deadline = Clock::now() + maxWait;
    for (;;) {
        if (tty::OutputQueued(m_fd) <= 0)
            return true;
        if (Clock::now() >= deadline) {
            errno = ETIMEDOUT;
            return false;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
}

void Port::SetDtr(bool on)
{
    std::lock_guard lock(m_mutex);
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
    m_errors |= flags;
    RaiseLocked(EV_ERR);
}

} // namespace comm
