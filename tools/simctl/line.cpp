/*
 * Opens the serial line the simulator talks on and runs the loop that moves bytes between it and
 * the Simulator. OpenPty or OpenDevice hands back a Line that owns the descriptors, and Serve then
 * polls until a signal, a closed input or a line failure ends it. In each round, replies that have
 * fallen due pass through a PacedWriter, and received bytes go to the Simulator, whose answers
 * come out in a later round.
 */
#include "tools/simctl/line.h"

#include "tools/simctl/pacedwriter.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace simctl {

namespace {

using Clock = std::chrono::steady_clock;

// Set by the signal handler and read by the loop in Serve; a handler may do little more than store
// to such a flag.
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

bool MakeRaw(int fd, std::uint32_t baud)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a missing carrier does not hold up the line.
    t.c_cflag |= CLOCAL | CREAD;
    // With both at zero, read returns at once with whatever has arrived, even nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (baud) {
        // Only the rates the C library names; others stay as they are (pacing still applies).
        static const std::pair<std::uint32_t, speed_t> kRates[] = {{110, B110},      {300, B300},     {600, B600},
                                                                   {1200, B1200},    {1800, B1800},   {2400, B2400},
                                                                   {4800, B4800},    {9600, B9600},   {19200, B19200},
                                                                   {38400, B38400},  {57600, B57600}, {115200, B115200},
                                                                   {230400, B230400}};
        for (auto [rate, code] : kRates)
            if (rate == baud)
                ::cfsetspeed(&t, code);
    }
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

int MillisUntil(std::optional<Clock::time_point> t, Clock::time_point now)
{
    if (!t)
        return -1;
    if (*t <= now)
        return 0;
    // Rounding up keeps the poll from ending before the due time: 0.4 ms left gives 1, where
    // truncation would give 0 and spin.
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*t - now).count());
}

} // namespace

std::unique_ptr<Line> Line::OpenPty(std::string* error)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        *error = std::string("no pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            ::close(master);
        return nullptr;
    }
    const char* name = ::ptsname(master);
    std::string peer = name ? name : "";
    const int keep = ::open(peer.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Raw from the start: a cooked slave would echo the simulator's output back to it.
    if (keep < 0 || !MakeRaw(keep, 0)) {
        *error = "cannot set up " + peer + ": " + std::strerror(errno);
        ::close(master);
        if (keep >= 0)
            ::close(keep);
        return nullptr;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // The Line takes over both descriptors and closes them in its destructor.
    return std::unique_ptr<Line>(new Line(master, keep, std::move(peer)));
}

std::unique_ptr<Line> Line::OpenDevice(const std::string& path, std::uint32_t baud, std::string* error)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !MakeRaw(fd, baud)) {
        *error = path + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<Line>(new Line(fd, -1, path));
}

Line::~Line()
{
    ::close(m_fd);
    if (m_keep >= 0)
        ::close(m_keep);
}

int Serve(Line& line, Simulator& sim, const LineOptions& options)
{
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Both signals stay blocked except inside ppoll, which swaps in waitMask. A signal arriving
    // after the g_stop test therefore interrupts the ppoll instead of going unnoticed until the
    // next traffic.
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    ::sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    sigdelset(&waitMask, SIGTERM);
    sigdelset(&waitMask, SIGINT);

    PacedWriter writer(line.Descriptor(), options.baud, options.verbose);
    std::uint8_t buf[4096];
    while (!g_stop) {
        auto now = Clock::now();
        writer.Add(sim.TakeDue(now), now);
        const auto paced = writer.Flush(now);

        // Asked after TakeDue, so it covers what is still to come; the earlier of this and the
        // writer's next byte ends the wait.
        std::optional<Clock::time_point> wake = sim.NextDue();
        if (paced && (!wake || *paced < *wake))
            wake = paced;
        // Bytes pending with no due time mean a full descriptor, so wait for POLLOUT. While
        // pacing, the descriptor is usually writable and POLLOUT would end the poll at once.
        pollfd fds[2] = {{line.Descriptor(), static_cast<short>(POLLIN | (writer.Pending() && !paced ? POLLOUT : 0)),
                          0},
                         {STDIN_FILENO, POLLIN, 0}};
        const int count = options.exitWithStdin ? 2 : 1;
        const int ms = MillisUntil(wake, now);
        timespec ts{ms / 1000, (ms % 1000) * 1000000L};
        const int ready = ::ppoll(fds, count, ms < 0 ? nullptr : &ts, &waitMask);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::perror("simctl: poll");
            return 1;
        }
        // Standard input is read only to notice its end; what it carries is thrown away.
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0)
                break;
        }
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(line.Descriptor(), buf, sizeof buf);
            if (n > 0) {
                if (options.verbose)
                    TraceBytes('<', buf, static_cast<std::size_t>(n));
                // The clock is read again because the poll may have waited long since now was
                // taken.
                sim.Receive({buf, static_cast<std::size_t>(n)}, Clock::now());
            }
        } else if (fds[0].revents & (POLLHUP | POLLERR)) {
            // A device that went away; a pseudo-terminal never hangs up while we keep its slave.
            if (line.Descriptor() >= 0 && options.device.size())
                return 1;
        }
    }
    return 0;
}

} // namespace simctl
