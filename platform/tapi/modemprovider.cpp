/*
 * Places data calls through AT modems on serial ports, with one thread per call. MakeCall checks
 * the request, opens and locks the port and hands it to a Worker, which sets up the modem, dials,
 * reports states and then waits for drops and the release. Drop and Release only queue a request
 * and wake that thread, so hang-ups do not hold up the caller. The provider's mutex guards the
 * modem list, the configs and the call maps; each Worker has a second one for its port and
 * requests, taken after the provider's when both are needed. Workers report events with neither
 * held.
 */
#include "platform/tapi/modemprovider.h"

#include "platform/tapi/inifile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace tapi {

namespace {

using Clock = std::chrono::steady_clock;

// 0 means the rate is not in the table. Both parsers refuse such a rate, and OpenPort leaves the
// line speed as it is.
speed_t SpeedOf(DWORD baud)
{
    switch (baud) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

// Accepts printable ASCII from 0x20 to 0x7E. The text is sent to the modem followed by a carriage
// return, so a control character inside it could end the command early.
bool IsCommandText(const std::string& s, std::size_t max)
{
    if (s.empty() || s.size() > max)
        return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

const char* const kConfigHeader = "qbmodem-config 1";

// Opens the port for a call: exclusive, raw, DTR up. -1 with *err set.
int OpenPort(const std::string& device, DWORD baud, LONG* err)
{
    // O_NONBLOCK keeps the open from waiting for carrier, which is absent before a call, and
    // O_NOCTTY keeps the port from becoming the process's controlling terminal.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *err = errno == EBUSY ? LINEERR_CALLUNAVAIL : LINEERR_NODEVICE;
        return -1;
    }
    // ForeignActiveCalls tests this same lock to see whether a port is in use. An flock belongs to
    // the open file, so descriptors duplicated from this one share it, and it lasts until the last
    // of them is closed or it is explicitly unlocked.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        *err = LINEERR_CALLUNAVAIL;
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        // CLOCAL lets the port work without carrier, as it must while commands are exchanged. It
        // also means that losing carrier raises no hang-up here, which is why WatchLine asks for
        // the carrier line itself. HUPCL lowers the modem lines on the last close.
        t.c_cflag |= CLOCAL | CREAD | HUPCL;
        // With both at zero a read never waits for more bytes; the waiting is done with poll,
        // which can watch the wake pipe too.
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (speed_t s = SpeedOf(baud)) {
            ::cfsetispeed(&t, s);
            ::cfsetospeed(&t, s);
        }
        ::tcsetattr(fd, TCSANOW, &t);
    }
    int dtr = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIS, &dtr); // a pseudo-terminal has no modem lines; that is fine
    ::tcflush(fd, TCIOFLUSH);
    return fd;
}

} // namespace

// One call: the port and the thread that talks to the modem.
class ModemProvider::Worker {
public:
    enum class Command { None, Drop, Release };

    Worker(DWORD callId, CallEvents* events, ModemSettings settings, std::string extraInit, std::string dial, int fd)
        : m_id(callId), m_events(events), m_s(std::move(settings)), m_extraInit(std::move(extraInit)),
          m_dial(std::move(dial)), m_fd(fd)
    {
        // Neither end blocks: DrainWake can read until the pipe is empty, and Post cannot hang on
        // a full one. A byte lost to a full pipe does no harm, since the bytes already there wake
        // the thread. On failure both ends are -1, which Ready reports.
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            m_wake[0] = m_wake[1] = -1;
    }

    ~Worker()
    {
        // The thread uses this object through a bare pointer, so it must end before anything is
        // closed. For a running worker the join returns only after a release has been posted or
        // the dial has failed; Serve would otherwise wait on.
        if (m_thread.joinable())
            m_thread.join();
        ClosePort();
        for (int fd : m_wake)
            if (fd >= 0)
                ::close(fd);
    }

    bool Ready() const { return m_wake[0] >= 0; }
    void Start(DWORD requestId)
    {
        m_thread = std::thread([this, requestId] { Run(requestId); });
    }
    bool Finished() const { return m_finished.load(); }

    void Post(Command c, DWORD request = 0)
    {
        {
            // The request is stored before the byte is written, so a thread woken by the byte is
            // sure to find it.
            std::lock_guard lock(m_mutex);
            if (c == Command::Drop)
                m_dropRequests.push_back(request);
            else
                m_release = true;
        }
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(m_wake[1], &b, 1);
    }

    int Duplicate(std::string& name)
    {
        // The check and the duplication share one lock, so ClosePort on the worker thread cannot
        // close the descriptor between them.
        std::lock_guard lock(m_mutex);
        if (m_fd < 0 || !m_connected)
            return -1;
        name = m_s.device;
        return ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    }

    const std::string& Device() const { return m_s.device; }

    bool HoldsPort()
    {
        std::lock_guard lock(m_mutex);
        return m_fd >= 0;
    }


private:
    enum class Got { Line, Timeout, Interrupted, Failed };

    DWORD m_id;
    CallEvents* m_events;
    ModemSettings m_s;
    std::string m_extraInit, m_dial;
    int m_fd;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<DWORD> m_dropRequests;
    bool m_release = false;
    bool m_connected = false;
    std::atomic<bool> m_finished{false};
    // Used only on the worker thread, so it needs no lock.
    DWORD m_state = LINECALLSTATE_IDLE;

    bool Interrupted()
    {
        // Only looks. The requests stay queued until Serve takes them, so an interrupted step can
        // simply return and leave the answer to Serve.
        std::lock_guard lock(m_mutex);
        return m_release || !m_dropRequests.empty();
    }

    void DrainWake()
    {
        char buf[32];
        while (::read(m_wake[0], buf, sizeof buf) > 0) {
        }
    }

    void SetState(DWORD state, DWORD detail = 0)
    {
        m_state = state;
        m_events->State(m_id, state, detail);
    }

    void ClosePort()
    {
        std::lock_guard lock(m_mutex);
        // Setting -1 makes a second call harmless, which the callers rely on: HangUp closes the
        // port, and Serve and the destructor call this again.
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_connected = false;
    }

    bool Send(const std::string& text)
    {
        std::size_t done = 0;
        auto deadline = Clock::now() + std::chrono::milliseconds(m_s.initTimeoutMs);
        while (done < text.size()) {
            // A non-blocking write may take only part of the text, so the loop goes on from what
            // was accepted. The init timeout covers the whole text, not each piece.
            ssize_t n = ::write(m_fd, text.data() + done, text.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (Clock::now() >= deadline)
                return false;
            // The wait is kept to 20 ms so that the deadline is checked again even if the port
            // never becomes writable.
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 20);
        }
        return true;
    }

    // Waits until `ms` have passed, unless interrupted (when `interruptible`).
    bool Pause(DWORD ms, bool interruptible)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return true;
            pollfd p{m_wake[0], POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
            if (interruptible && Interrupted())
                return false;
            // An unread wake byte would make each poll return at once and turn the pause into a
            // busy loop. Only the byte is dropped; the request it announced is still queued.
            if (!interruptible)
                DrainWake();
        }
    }

    // Reads one non-empty response line, skipping the echo of what was sent.
    Got ReadLine(DWORD ms, std::string& line, bool interruptible)
    {
        auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        line.clear();
        for (;;) {
            if (interruptible && Interrupted())
                return Got::Interrupted;
            // Worked out from a fixed deadline on each pass, so a modem that trickles bytes cannot
            // stretch the wait.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return Got::Timeout;
            pollfd p[2] = {{m_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            int r = ::poll(p, 2, static_cast<int>(left));
            if (r < 0 && errno != EINTR)
                return Got::Failed;
            if (p[1].revents & POLLIN) {
                // In an interruptible wait the byte is left alone, because the top of the loop
                // finds the request and returns. Otherwise it is drained so that poll can sleep
                // again.
                if (!interruptible)
                    DrainWake();
                continue;
            }
            if (p[0].revents & (POLLERR | POLLNVAL))
                return Got::Failed;
            // A hang-up alone still leads to the read, so bytes that arrived before it are not
            // lost; the end shows up as a read of 0 or an error.
            if (!(p[0].revents & (POLLIN | POLLHUP)))
                continue;
            char c;
            ssize_t n = ::read(m_fd, &c, 1); // one at a time: nothing after the result is taken
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return Got::Failed;
            if (n < 0)
                continue;
            if (c == '\r' || c == '\n') {
                if (line.empty())
                    continue;
                // A modem with echo on repeats the command first. After "ATH" the port may deliver
                // "ATH" and then "OK", and only "OK" is returned.
                if (StartsWith(line, "AT") || StartsWith(line, "at") || line == "+++") {
                    line.clear();
                    continue;
                }
                return Got::Line;
            }
            // Characters past 256 are dropped, so line noise without a line end cannot grow the
            // string without bound.
            if (line.size() < 256)
                line += c;
        }
    }

    // A verbose result ends in CR LF; the LF after CONNECT must not reach the data stream. The
    // control speaks only when spoken to, so nothing else can follow this soon.
    void SwallowLineFeed()
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
            char c;
            [[maybe_unused]] ssize_t n = ::read(m_fd, &c, 1);
        }
    }

    // Sends a command and waits for OK; false on ERROR, time-out or a dead port.
    bool Command(const std::string& cmd, bool interruptible, bool* interrupted = nullptr)
    {
        if (!Send(cmd + "\r"))
            return false;
        std::string line;
        // Lines other than OK and ERROR are skipped, and each one starts a new timeout: the limit
        // applies to the wait for a line, not to the whole command.
        for (;;) {
            Got g = ReadLine(m_s.initTimeoutMs, line, interruptible);
            if (g == Got::Interrupted) {
                if (interrupted)
                    *interrupted = true;
                return false;
            }
            if (g != Got::Line)
                return false;
            if (line == "OK")
                return true;
            if (line == "ERROR")
                return false;
        }
    }

    // Puts the modem back on hook and closes the port, whichever way the modem answers. The waits
    // are not interruptible, so a release that arrives during a drop cannot cut the sequence
    // short.
    void HangUp()
    {
        int fd;
        bool connected;
        {
            std::lock_guard lock(m_mutex);
            fd = m_fd;
            connected = m_connected;
        }
        if (fd < 0)
            return;
        if (connected) {
            int dtr = TIOCM_DTR;
            if (::ioctl(fd, TIOCMBIC, &dtr) == 0) {
                // DTR is held low for a little over half the guard time, for instance 501 ms for a
                // guard time of 1000, and then raised again.
                Pause(m_s.guardTimeMs / 2 + 1, false);
                ::ioctl(fd, TIOCMBIS, &dtr);
            } else {
                // No modem lines (a pseudo-terminal): the escape, then ATH.
                Pause(m_s.guardTimeMs, false);
                // The silence before and after is what lets the modem tell the escape from call
                // data, so both pauses are needed.
                Send("+++");
                Pause(m_s.guardTimeMs, false);
                std::string line;
                // Takes the modem's answer to the escape, so that Command does not mistake it for
                // the answer to ATH.
                ReadLine(m_s.initTimeoutMs, line, false);
                Command("ATH", false);
            }
        } else {
            Send("\r"); // any character stops a dial in progress
            Command("ATH", false);
        }
        ClosePort();
    }

    // Body of the worker thread: set up, dial, follow the result lines, then Serve. Once the dial
    // request has been answered with 0 the call exists for the core, so each later outcome,
    // failures included, goes on to Serve to wait for the release.
    void Run(DWORD dialRequest)
    {
        bool interrupted = false;
        bool ok = Command(m_s.init, true, &interrupted);
        if (ok && !m_extraInit.empty())
            ok = Command(m_extraInit, true, &interrupted);
        if (!ok) {
            // An interrupted modem is still answering, so it is hung up properly. One that failed
            // or stayed silent only has its port closed.
            if (interrupted)
                HangUp();
            ClosePort();
            // The core forgets a call whose dial failed: no drop or release will come for it.
            m_events->Reply(dialRequest, LINEERR_OPERATIONFAILED);
            // Set last, because ReapLocked may destroy the worker as soon as it sees this; the
            // join in the destructor covers the few steps left.
            m_finished = true;
            return;
        }
        m_events->Reply(dialRequest, 0);
        SetState(LINECALLSTATE_DIALING);
        if (!Send(m_s.dialPrefix + m_dial + "\r")) {
            ClosePort();
            SetState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNREACHABLE);
            SetState(LINECALLSTATE_IDLE);
            Serve();
            return;
        }
        SetState(LINECALLSTATE_PROCEEDING);
        // One deadline covers the whole wait for an answer. With a timeout of 60000 ms, a RINGING
        // after 20000 ms leaves 40000 ms; it does not start the time again.
        auto deadline = Clock::now() + std::chrono::milliseconds(m_s.answerTimeoutMs);
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            std::string line;
            // The check on `left` also keeps a negative value from turning into a huge DWORD.
            Got g = left > 0 ? ReadLine(static_cast<DWORD>(left), line, true) : Got::Timeout;
            // The request is still queued, and Serve does the hang-up and the reply.
            if (g == Got::Interrupted)
                break;
            if (g == Got::Timeout || g == Got::Failed) {
                // After a timeout the modem is still dialling and has to be stopped. After a
                // failed read the port is dead, so there is nobody to send commands to.
                if (g == Got::Timeout)
                    HangUp();
                ClosePort();
                SetState(LINECALLSTATE_DISCONNECTED,
                         g == Got::Timeout ? LINEDISCONNECTMODE_NOANSWER : LINEDISCONNECTMODE_UNREACHABLE);
                SetState(LINECALLSTATE_IDLE);
                break;
            }
            // Compared by prefix because modems often add the rate, as in "CONNECT 9600".
            if (StartsWith(line, "CONNECT")) {
                SwallowLineFeed();
                {
                    // Set before the state is reported, so that a PortDescriptor call made in
                    // answer to CONNECTED already gets the port.
                    std::lock_guard lock(m_mutex);
                    m_connected = true;
                }
                SetState(LINECALLSTATE_CONNECTED);
                break;
            }
            if (line == "BUSY") {
                ClosePort(); // the modem is back on hook by itself
                // No IDLE follows here or after SPECIALINFO; it is reported when the call is
                // dropped.
                SetState(LINECALLSTATE_BUSY, LINEBUSYMODE_STATION);
                break;
            }
            if (line == "ERROR") {
                ClosePort();
                SetState(LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_UNAVAIL);
                break;
            }
            DWORD mode = line == "NO CARRIER"    ? LINEDISCONNECTMODE_UNREACHABLE
                         : line == "NO ANSWER"   ? LINEDISCONNECTMODE_NOANSWER
                         : line == "NO DIALTONE" ? LINEDISCONNECTMODE_NODIALTONE
                                                 : 0;
            // 0 means the line is not a final result. Apart from the ringing lines below, such
            // text is ignored and the wait goes on.
            if (mode) {
                ClosePort();
                SetState(LINECALLSTATE_DISCONNECTED, mode);
                SetState(LINECALLSTATE_IDLE);
                break;
            }
            if (line == "RINGING" || line == "RING")
                SetState(LINECALLSTATE_RINGBACK);
        }
        Serve();
    }

    // After the dial: waits for drops and the release.
    void Serve()
    {
        for (;;) {
            std::vector<DWORD> drops;
            bool release;
            {
                std::lock_guard lock(m_mutex);
                // All waiting drops are taken at once, so one hang-up serves them all and each
                // still gets its own reply.
                drops.swap(m_dropRequests);
                release = m_release;
            }
            if (!drops.empty() || release) {
                HangUp();
                ClosePort();
            }
            if (release)
                break;
            if (!drops.empty()) {
                // Reported before the replies, and only if the call is not idle already, so a
                // second drop produces just a reply.
                if (m_state != LINECALLSTATE_IDLE)
                    SetState(LINECALLSTATE_IDLE);
                for (DWORD r : drops)
                    m_events->Reply(r, 0);
                // Looks at the queue again before sleeping, as a release may have come during the
                // hang-up.
                continue;
            }
            WatchLine();
        }
        m_finished = true;
    }

    // Waits for a command; while connected, also notices the far end going away: the terminal
    // hanging up, or carrier dropping on a line that has modem lines. The port's data is not
    // touched (it belongs to the serial device now).
    void WatchLine()
    {
        int fd;
        bool connected;
        {
            std::lock_guard lock(m_mutex);
            fd = m_fd;
            connected = m_connected;
        }
        bool watch = connected && fd >= 0 && m_state == LINECALLSTATE_CONNECTED;
        int status = 0;
        // True only if carrier is up now. A line that never shows carrier, or a pseudo-terminal,
        // is watched for a hang-up only, since its missing carrier would otherwise look like a
        // lost call.
        bool hasCarrierLine = watch && ::ioctl(fd, TIOCMGET, &status) == 0 && (status & TIOCM_CAR);
        // No events are asked for on the port, yet poll still reports POLLHUP and POLLERR, so
        // incoming data does not wake the thread. A change of carrier does not wake poll either,
        // hence the look every 250 ms; without a carrier line the wait has no limit.
        pollfd p[2] = {{m_wake[0], POLLIN, 0}, {fd, 0, 0}};
        ::poll(p, watch ? 2 : 1, hasCarrierLine ? 250 : -1);
        // Draining cannot lose a request: Post queues it before writing the byte, and Serve checks
        // the queue right after this returns.
        DrainWake();
        if (!watch)
            return;
        bool gone = (p[1].revents & (POLLHUP | POLLERR)) != 0;
        if (hasCarrierLine && ::ioctl(fd, TIOCMGET, &status) == 0 && !(status & TIOCM_CAR))
            gone = true;
        // This also moves m_state off CONNECTED, so the next round no longer watches the port. The
        // loss is reported once, and a lasting POLLHUP cannot make the loop spin.
        if (gone)
            SetState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL); // the drop makes it idle
    }
};

LONG ParseModemSettings(const std::string& text, std::vector<ModemSettings>& modems, std::string* error)
{
    std::string why;
    std::optional<IniFile> ini = ParseIni(text, &why);
    auto corrupt = [&](const std::string& w) {
        if (error)
            *error = "modems.ini: " + w;
        return LINEERR_INIFILECORRUPT;
    };
    if (!ini)
        return corrupt(why);
    // Filled separately and moved to the caller only at the end, so an error in a later section
    // leaves `modems` as it was.
    std::vector<ModemSettings> out;
    for (const IniSection& s : ini->sections) {
        std::string at = " (line " + std::to_string(s.line) + ")";
        if (s.name != "modem")
            return corrupt("unknown section [" + s.name + "]" + at);
        ModemSettings m;
        for (const auto& entry : s.entries) {
            const auto& k = entry.first;
            const auto& v = entry.second;
            // `hi` is enforced inside ParseNumber and `lo` here; the field is written only when
            // both hold.
            auto number = [&](DWORD& field, unsigned long lo, unsigned long hi) {
                auto n = ParseNumber(v, hi);
                if (!n || *n < lo)
                    return false;
                field = static_cast<DWORD>(*n);
                return true;
            };
            // The text keys below store the value before judging it. That is harmless, because a
            // bad value abandons the whole result.
            bool good = true;
            if (k == "name")
                m.name = v, good = IsCommandText(v, 200);
            else if (k == "device")
                m.device = v, good = !v.empty();
            else if (k == "init")
                m.init = v, good = IsCommandText(v, 60);
            else if (k == "dial-prefix")
                m.dialPrefix = v, good = IsCommandText(v, 20);
            else if (k == "baud")
                good = number(m.baud, 300, 115200) && SpeedOf(m.baud) != 0;
            else if (k == "init-timeout")
                good = number(m.initTimeoutMs, 1, 600000);
            else if (k == "answer-timeout")
                good = number(m.answerTimeoutMs, 1, 600000);
            else if (k == "guard-time")
                good = number(m.guardTimeMs, 0, 10000);
            else
                return corrupt("unknown key " + k + at);
            if (!good)
                return corrupt("bad value for " + k + at);
        }
        // Only these two are required; the other keys keep the values a new ModemSettings starts
        // with.
        if (m.name.empty() || m.device.empty())
            return corrupt("a modem needs a name and a device" + at);
        for (const auto& other : out)
            if (other.name == m.name)
                return corrupt("modem name given twice" + at);
        out.push_back(std::move(m));
    }
    modems = std::move(out);
    return 0;
}

ModemProvider::ModemProvider(std::string settingsDir) : m_dir(std::move(settingsDir)) {}

ModemProvider::~ModemProvider() { Stop(); }

LONG ModemProvider::Start(CallEvents* events)
{
    // A file that cannot be read means no modems and still counts as a successful start. A
    // malformed one returns its error before any member is changed.
    std::vector<ModemSettings> modems;
    if (std::optional<std::string> text = ReadTextFile(m_dir + "/modems.ini")) {
        if (LONG r = ParseModemSettings(*text, modems, nullptr))
            return r;
    }
    std::lock_guard lock(m_mutex);
    m_events = events;
    m_modems = std::move(modems);
    // Kept at the same length and order as m_modems, since the device id indexes both. Anything
    // set earlier through SetConfig is replaced by the file's values.
    m_configs.assign(m_modems.size(), DeviceConfig{});
    for (std::size_t i = 0; i < m_modems.size(); ++i) {
        m_configs[i].answerTimeoutMs = m_modems[i].answerTimeoutMs;
        m_configs[i].baud = m_modems[i].baud;
    }
    return 0;
}

void ModemProvider::Stop()
{
    // The workers are moved out under the lock and joined without it, because a join can last as
    // long as a hang-up, and other methods need the mutex meanwhile.
    std::map<DWORD, std::shared_ptr<Worker>> calls;
    std::vector<std::shared_ptr<Worker>> retiring;
    {
        std::lock_guard lock(m_mutex);
        calls.swap(m_calls);
        retiring.swap(m_retiring);
    }
    // All releases are posted before the first join, so the hang-ups run side by side and not one
    // after another. Workers in `retiring` already had theirs from Release.
    for (auto& [id, w] : calls)
        w->Post(Worker::Command::Release);
    calls.clear(); // joins
    retiring.clear();
    std::lock_guard lock(m_mutex);
    // Cleared only after the joins, as the workers may report events until they end.
    m_events = nullptr;
}

std::vector<DeviceInfo> ModemProvider::Devices()
{
    std::lock_guard lock(m_mutex);
    // The position in this list is the device id that the other methods expect.
    std::vector<DeviceInfo> out;
    for (const auto& m : m_modems) {
        DeviceInfo d;
        d.name = m.name;
        d.maxRate = m.baud;
        d.providerInfo = "AT modem on " + m.device;
        out.push_back(d);
    }
    return out;
}

LONG ModemProvider::GetConfig(DWORD deviceId, std::vector<std::uint8_t>& config)
{
    std::lock_guard lock(m_mutex);
    if (deviceId >= m_configs.size())
        return LINEERR_BADDEVICEID;
    config = FormatModemConfig(m_configs[deviceId]);
    return 0;
}

LONG ModemProvider::SetConfig(DWORD deviceId, const std::vector<std::uint8_t>& config)
{
    DeviceConfig c;
    {
        std::lock_guard lock(m_mutex);
        if (deviceId >= m_configs.size())
            return LINEERR_BADDEVICEID;
        // Parsing starts from the current values, so a block that names only some keys leaves the
        // others unchanged.
        c = m_configs[deviceId];
    }
    if (LONG r = ParseModemConfig(config, c))
        return r;
    std::lock_guard lock(m_mutex);
    // Checked again because the lock was released for the parsing, and a Start in between may have
    // changed the number of modems.
    if (deviceId >= m_configs.size())
        return LINEERR_BADDEVICEID;
    m_configs[deviceId] = c;
    return 0;
}

std::vector<std::uint8_t> FormatModemConfig(const ModemConfig& c)
{
    // Writes the form that ParseModemConfig reads. With no extra init, 60000 and 9600, the lines
    // after the header are "extra-init=", "answer-timeout=60000" and "baud=9600".
    std::string text = std::string(kConfigHeader) + "\nextra-init=" + c.extraInit +
                       "\nanswer-timeout=" + std::to_string(c.answerTimeoutMs) + "\nbaud=" + std::to_string(c.baud) +
                       "\n";
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

LONG ParseModemConfig(const std::vector<std::uint8_t>& block, ModemConfig& config)
{
    std::string text(block.begin(), block.end());
    if (text.find('\0') != std::string::npos || text.size() > 4096)
        return LINEERR_INVALPARAM;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kConfigHeader)
        return LINEERR_INVALPARAM;
    // Changes go to a copy, so `config` is untouched unless the whole block is good. If a key
    // occurs twice, the last value counts.
    ModemConfig c = config;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            return LINEERR_INVALPARAM;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "extra-init") {
            // An empty value is allowed and removes the extra command; Run then skips that step.
            // Anything else must start with AT or at.
            if (!v.empty() && (!IsCommandText(v, 60) || !(StartsWith(v, "AT") || StartsWith(v, "at"))))
                return LINEERR_INVALPARAM;
            c.extraInit = v;
        } else if (k == "answer-timeout") {
            auto n = ParseNumber(v, 600000);
            if (!n || *n == 0)
                return LINEERR_INVALPARAM;
            c.answerTimeoutMs = static_cast<DWORD>(*n);
        } else if (k == "baud") {
            auto n = ParseNumber(v, 115200);
            // The table sets the lower limit as well: 0 and 14400 both pass ParseNumber but are
            // refused here.
            if (!n || SpeedOf(static_cast<DWORD>(*n)) == 0)
                return LINEERR_INVALPARAM;
            c.baud = static_cast<DWORD>(*n);
        } else {
            return LINEERR_INVALPARAM;
        }
    }
    config = c;
    return 0;
}

DWORD ModemProvider::ForeignActiveCalls(DWORD deviceId)
{
    std::string device;
    {
        std::lock_guard lock(m_mutex);
        if (deviceId >= m_modems.size())
            return 0;
        device = m_modems[deviceId].device;
        // This has to come before the probe: a second open of the port conflicts with our own
        // flock even within one process. A released call has left m_calls, so its port counts as
        // in use until the worker has finished hanging up.
        for (const auto& [id, w] : m_calls)
            if (w->Device() == device && w->HoldsPort())
                return 0; // our own call, counted by the core
    }
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // EBUSY means that someone holds the port exclusively. Other errors, such as a missing device,
    // count as no call.
    if (fd < 0)
        return errno == EBUSY ? 1 : 0;
    DWORD n = 0;
    // Getting the lock shows that no one else holds it; closing the descriptor gives it back at
    // once.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        n = 1;
    ::close(fd);
    return n;
}

// The caller must hold m_mutex. Erasing the last reference joins the thread, which is quick
// because only workers that have set their finished flag are removed.
void ModemProvider::ReapLocked()
{
    for (auto it = m_calls.begin(); it != m_calls.end();)
        it = it->second->Finished() ? m_calls.erase(it) : std::next(it);
    std::erase_if(m_retiring, [](const std::shared_ptr<Worker>& w) { return w->Finished(); });
}

LONG ModemProvider::MakeCall(DWORD callId, DWORD requestId, DWORD deviceId, const std::string& dialable,
                             const LINECALLPARAMS& params)
{
    ModemSettings s;
    DeviceConfig c;
    {
        std::lock_guard lock(m_mutex);
        ReapLocked();
        if (deviceId >= m_modems.size() || !m_events)
            return LINEERR_BADDEVICEID;
        // Copied so that the checks and the opening of the port run without the lock.
        s = m_modems[deviceId];
        c = m_configs[deviceId];
    }
    if (!(params.dwMediaMode & LINEMEDIAMODE_DATAMODEM))
        return LINEERR_INVALMEDIAMODE;
    if (!(params.dwBearerMode & (LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH | LINEBEARERMODE_DATA)))
        return LINEERR_INVALBEARERMODE;
    for (char ch : dialable)
        if (!((ch >= '0' && ch <= '9') || std::strchr("*#,WwPpTt!@ ", ch)))
            return LINEERR_INVALADDRESS;
    if (dialable.empty() || dialable.size() > 40)
        return LINEERR_INVALADDRESS;
    // The device config overrides the timeout from the file. Its baud rate goes straight to
    // OpenPort.
    s.answerTimeoutMs = c.answerTimeoutMs;
    LONG err = 0;
    // Opened here and not on the worker, so that a busy or missing port fails the call at once
    // instead of through a later reply.
    int fd = OpenPort(s.device, c.baud, &err);
    if (fd < 0)
        return err;
    auto w = std::make_shared<Worker>(callId, m_events, s, c.extraInit, dialable, fd);
    // The worker already owns the descriptor, so its destructor closes the port on this return.
    if (!w->Ready())
        return LINEERR_RESOURCEUNAVAIL;
    {
        std::lock_guard lock(m_mutex);
        // Entered before the thread starts, so that a Drop or PortDescriptor prompted by its first
        // event finds the call.
        m_calls[callId] = w;
    }
    w->Start(requestId);
    return 0;
}

void ModemProvider::Drop(DWORD callId, DWORD requestId)
{
    // The shared pointer keeps the worker alive after the lock is released, even if the call is
    // removed from the map meanwhile.
    std::shared_ptr<Worker> w;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_calls.find(callId);
        if (it != m_calls.end())
            w = it->second;
    }
    if (w)
        w->Post(Worker::Command::Drop, requestId);
    else if (m_events)
        m_events->Reply(requestId, 0); // nothing left to hang up
}

void ModemProvider::Release(DWORD callId)
{
    // The hang-up may take guard times and a slow modem's answers; it finishes on the worker
    // while the caller goes on. The port stays locked (in use) until then.
    std::lock_guard lock(m_mutex);
    auto it = m_calls.find(callId);
    if (it == m_calls.end())
        return;
    it->second->Post(Worker::Command::Release);
    // The second list keeps the worker alive until ReapLocked or Stop collects it. Erasing the
    // only reference here would join the thread, and so wait for the hang-up with the lock held.
    m_retiring.push_back(it->second);
    m_calls.erase(it);
}

int ModemProvider::PortDescriptor(DWORD callId, std::string& deviceName)
{
    std::shared_ptr<Worker> w;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_calls.find(callId);
        if (it == m_calls.end())
            return -1;
        w = it->second;
    }
    // Gives -1 as well while the call is not connected. On success the caller owns the duplicate
    // and must close it.
    return w->Duplicate(deviceName);
}

} // namespace tapi
