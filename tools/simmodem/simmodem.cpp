// simmodem: a simulated Hayes AT modem on a pseudo-terminal, for tests and the demo.
//
//   simmodem [--number NUMBER=OUTCOME]... [--numbers FILE] [--default OUTCOME] [--delay MS]
//            [--guard MS] [--control-device PATH] [-- CONTROL-PROGRAM ARGS...]
//
// It prints the path of the terminal the dialling side opens as its first line of output, then one
// line per event: "DIAL <number> <outcome>", "ONLINE", "ESCAPE", "HANGUP ATH", "HANGUP DTR".
// Outcomes: CONNECT, BUSY, "NO CARRIER", "NO ANSWER", "NO DIALTONE", ERROR, SILENCE (no answer at
// all; any character then aborts the dial). A FILE holds one "NUMBER OUTCOME" per line.
//
// After CONNECT it relays bytes both ways to the simulated control: a device given with
// --control-device, or a program started as a child that prints the path of its terminal as its
// first line (tools/simctl does). "+++" between two guard times of silence returns to command
// mode; ATH then hangs up and ATO goes back online. The dialling side closing the terminal (DTR
// dropping) hangs up as well. Ends on SIGTERM, SIGINT or when the control program ends.

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

void Event(const std::string& text)
{
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

[[noreturn]] void Die(const std::string& why)
{
    std::fprintf(stderr, "simmodem: %s\n", why.c_str());
    std::exit(2);
}

void MakeRaw(int fd)
{
    termios t{};
    if (::tcgetattr(fd, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(fd, TCSANOW, &t);
    }
}

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

const char* const kOutcomes[] = {"CONNECT", "BUSY", "NO CARRIER", "NO ANSWER", "NO DIALTONE", "ERROR", "SILENCE"};

std::string CheckOutcome(const std::string& o)
{
    std::string u = Upper(o);
    for (const char* k : kOutcomes)
        if (u == k)
            return u;
    Die("unknown outcome: " + o);
}

void WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    int spins = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return; // nobody listens: the bytes are lost, as on a dead line
        if (++spins > 200)
            return;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 10);
    }
}

struct Options {
    std::map<std::string, std::string> numbers;
    std::string defaultOutcome = "CONNECT";
    int delayMs = 0;
    int guardMs = 1000;
    std::string controlDevice;
    std::vector<std::string> controlProgram;
};

Options ParseArgs(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                Die("missing value after " + a);
            return argv[++i];
        };
        if (a == "--number") {
            std::string v = value();
            std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                Die("--number wants NUMBER=OUTCOME");
            o.numbers[v.substr(0, eq)] = CheckOutcome(v.substr(eq + 1));
        } else if (a == "--numbers") {
            std::ifstream in(value());
            if (!in)
                Die("cannot read the numbers file");
            std::string line;
            while (std::getline(in, line)) {
                if (line.empty() || line[0] == '#')
                    continue;
                std::size_t sp = line.find(' ');
                if (sp == std::string::npos)
                    Die("bad line in the numbers file: " + line);
                o.numbers[line.substr(0, sp)] = CheckOutcome(line.substr(sp + 1));
            }
        } else if (a == "--default") {
            o.defaultOutcome = CheckOutcome(value());
        } else if (a == "--delay") {
            o.delayMs = std::atoi(value().c_str());
        } else if (a == "--guard") {
            o.guardMs = std::atoi(value().c_str());
        } else if (a == "--control-device") {
            o.controlDevice = value();
        } else if (a == "--") {
            for (++i; i < argc; ++i)
                o.controlProgram.push_back(argv[i]);
        } else {
            Die("unknown option " + a);
        }
    }
    return o;
}

pid_t g_child = -1;

int OpenControl(const Options& o)
{
    std::string path = o.controlDevice;
    if (!o.controlProgram.empty()) {
        int out[2];
        if (::pipe(out) != 0)
            Die("pipe");
        g_child = ::fork();
        if (g_child < 0)
            Die("fork");
        if (g_child == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> args;
            for (const auto& s : o.controlProgram)
                args.push_back(const_cast<char*>(s.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            std::_Exit(127);
        }
        ::close(out[1]);
        // The first line is the terminal's path; the child's later output is not ours to read,
        // so it is drained by keeping the pipe and reading it in the loop.
        char c;
        path.clear();
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            path += c;
        if (path.empty())
            Die("the control program printed no terminal path");
        ::fcntl(out[0], F_SETFL, O_NONBLOCK);
        static int s_childOut = out[0];
        (void)s_childOut;
    }
    if (path.empty())
        return -1;
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        Die("cannot open the control's terminal " + path);
    MakeRaw(fd);
    return fd;
}

class Modem {
public:
    Modem(const Options& o, int master, int control) : m_o(o), m_master(master), m_control(control) {}

    void Run()
    {
        while (!g_stop) {
            if (g_child > 0) {
                int status;
                if (::waitpid(g_child, &status, WNOHANG) == g_child) {
                    g_child = -1;
                    Event("CONTROL ENDED");
                    return;
                }
            }
            int timeout = NextTimeout();
            pollfd p[2] = {{m_master, POLLIN, 0}, {m_control, POLLIN, 0}};
            int n = ::poll(p, m_control >= 0 ? 2 : 1, timeout);
            if (n < 0 && errno != EINTR)
                Die("poll");
            if (p[0].revents & POLLIN)
                ReadHost();
            else if (p[0].revents & POLLHUP)
                HostGone();
            if (m_control >= 0 && (p[1].revents & POLLIN))
                ReadControl();
            Timers();
        }
    }

private:
    enum class Mode { Command, Dialling, Online, Escaped };

    const Options& m_o;
    int m_master, m_control;
    Mode m_mode = Mode::Command;
    bool m_echo = true;
    bool m_hostPresent = false;
    std::string m_line;
    std::string m_pendingPlus;
    Clock::time_point m_lastHostByte = Clock::now();
    Clock::time_point m_outcomeAt;
    std::string m_outcome;

    int NextTimeout() const
    {
        if (!m_hostPresent)
            return 20; // a closed terminal reports hang-up all the time; look again shortly
        if (m_mode == Mode::Dialling && m_outcome != "SILENCE")
            return std::max<int>(0, Ms(m_outcomeAt - Clock::now()));
        if (m_mode == Mode::Online && !m_pendingPlus.empty())
            return std::max<int>(0, m_o.guardMs - Ms(Clock::now() - m_lastHostByte));
        return 200;
    }

    static int Ms(Clock::duration d)
    {
        return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

    void Reply(const std::string& text) { WriteAll(m_master, "\r\n" + text + "\r\n"); }

    void HostGone()
    {
        if (m_hostPresent && (m_mode == Mode::Online || m_mode == Mode::Escaped || m_mode == Mode::Dialling))
            Event("HANGUP DTR");
        if (m_hostPresent) {
            m_mode = Mode::Command;
            m_line.clear();
            m_pendingPlus.clear();
            m_echo = true;
        }
        m_hostPresent = false;
        // Nothing is read here: whatever is readable now was written by a host that has just
        // opened the terminal (its first command), and is read as such by the next pass.
        ::poll(nullptr, 0, 20);
    }

    void ReadHost()
    {
        m_hostPresent = true;
        char buf[512];
        ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && errno == EIO)
                HostGone();
            return;
        }
        auto now = Clock::now();
        for (ssize_t i = 0; i < n; ++i) {
            char c = buf[i];
            switch (m_mode) {
            case Mode::Online: OnlineByte(c, now); break;
            case Mode::Dialling:
                // Any character stops the dial.
                m_mode = Mode::Command;
                Event("DIAL ABORTED");
                Reply("NO CARRIER");
                break;
            case Mode::Command:
            case Mode::Escaped: CommandByte(c); break;
            }
            now = Clock::now();
        }
    }

    void OnlineByte(char c, Clock::time_point now)
    {
        bool guarded = Ms(now - m_lastHostByte) >= m_o.guardMs;
        // An escape starts with a '+' after a guard time of silence; its next '+'s follow at once.
        if (c == '+' && m_pendingPlus.size() < 3 && (guarded || !m_pendingPlus.empty())) {
            m_pendingPlus += c;
        } else {
            if (!m_pendingPlus.empty()) {
                Forward(m_pendingPlus);
                m_pendingPlus.clear();
            }
            Forward(std::string(1, c));
        }
        m_lastHostByte = now;
    }

    void Forward(const std::string& bytes)
    {
        if (m_control >= 0)
            WriteAll(m_control, bytes);
    }

    void Timers()
    {
        auto now = Clock::now();
        if (m_mode == Mode::Online && !m_pendingPlus.empty() && Ms(now - m_lastHostByte) >= m_o.guardMs) {
            if (m_pendingPlus == "+++") {
                m_mode = Mode::Escaped;
                Event("ESCAPE");
                Reply("OK");
            } else {
                Forward(m_pendingPlus); // fewer than three: plain data after all
            }
            m_pendingPlus.clear();
        }
        if (m_mode == Mode::Dialling && m_outcome != "SILENCE" && now >= m_outcomeAt) {
            if (m_outcome == "CONNECT") {
                m_mode = Mode::Online;
                m_lastHostByte = now;
                Reply("CONNECT 9600");
                Event("ONLINE");
                DrainControl();
            } else {
                m_mode = Mode::Command;
                Reply(m_outcome);
            }
        }
    }

    // What the control said while nobody was connected is not for the new caller.
    void DrainControl()
    {
        if (m_control < 0)
            return;
        char buf[512];
        while (::read(m_control, buf, sizeof buf) > 0) {
        }
    }

    void ReadControl()
    {
        char buf[512];
        ssize_t n = ::read(m_control, buf, sizeof buf);
        if (n <= 0)
            return;
        if (m_mode == Mode::Online && m_hostPresent)
            WriteAll(m_master, std::string(buf, static_cast<std::size_t>(n)));
    }

    void CommandByte(char c)
    {
        if (c == '\n')
            return;
        if (m_echo)
            WriteAll(m_master, std::string(1, c));
        if (c != '\r') {
            if (c == 8 || c == 127) {
                if (!m_line.empty())
                    m_line.pop_back();
            } else if (m_line.size() < 120) {
                m_line += c;
            }
            return;
        }
        std::string line = m_line;
        m_line.clear();
        if (line.empty())
            return;
        Execute(line);
    }

    void Execute(const std::string& raw)
    {
        std::string cmd = Upper(raw);
        if (cmd.size() < 2 || cmd.compare(0, 2, "AT") != 0) {
            Reply("ERROR");
            return;
        }
        std::size_t i = 2;
        while (i < cmd.size()) {
            char c = cmd[i++];
            if (c == ' ')
                continue;
            if (c == 'D') {
                if (m_mode == Mode::Escaped) {
                    Reply("ERROR");
                    return;
                }
                Dial(raw.substr(i));
                return;
            }
            if (c == 'H') {
                SkipDigits(cmd, i);
                if (m_mode == Mode::Escaped) {
                    m_mode = Mode::Command;
                    Event("HANGUP ATH");
                }
                continue;
            }
            if (c == 'O') {
                SkipDigits(cmd, i);
                if (m_mode == Mode::Escaped) {
                    m_mode = Mode::Online;
                    m_lastHostByte = Clock::now();
                    Reply("CONNECT 9600");
                    Event("ONLINE");
                    return;
                }
                Reply("NO CARRIER");
                return;
            }
            if (c == 'E') {
                m_echo = i >= cmd.size() || cmd[i] != '0';
                SkipDigits(cmd, i);
                continue;
            }
            if (c == 'Z') {
                SkipDigits(cmd, i);
                m_echo = true;
                continue;
            }
            if (c == '&' || c == '\\' || c == '%') {
                if (i < cmd.size())
                    ++i;
                SkipDigits(cmd, i);
                continue;
            }
            if (c == 'S') {
                SkipDigits(cmd, i);
                if (i < cmd.size() && (cmd[i] == '=' || cmd[i] == '?')) {
                    ++i;
                    SkipDigits(cmd, i);
                }
                continue;
            }
            if (std::strchr("QVXMLBCNW", c)) {
                SkipDigits(cmd, i);
                continue;
            }
            Reply("ERROR");
            return;
        }
        Reply("OK");
    }

    static void SkipDigits(const std::string& s, std::size_t& i)
    {
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
    }

    void Dial(const std::string& rest)
    {
        std::string number;
        for (char c : rest) {
            if ((c >= '0' && c <= '9') || c == '*' || c == '#')
                number += c;
            else if (c == ';')
                break;
        }
        auto it = m_o.numbers.find(number);
        m_outcome = it != m_o.numbers.end() ? it->second : m_o.defaultOutcome;
        Event("DIAL " + number + " " + m_outcome);
        if (number.empty()) {
            Reply("NO DIALTONE");
            return;
        }
        m_mode = Mode::Dialling;
        m_outcomeAt = Clock::now() + std::chrono::milliseconds(m_o.delayMs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    Options o = ParseArgs(argc, argv);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        Die("cannot make a pseudo-terminal");
    const char* slaveName = ::ptsname(master);
    if (!slaveName)
        Die("ptsname");
    std::string slave = slaveName;
    // Raw from the start, so the line discipline never echoes our answers back to us.
    int s = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (s >= 0) {
        MakeRaw(s);
        ::close(s);
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    int control = OpenControl(o);
    Event(slave);
    Modem(o, master, control).Run();
    if (g_child > 0) {
        ::kill(g_child, SIGTERM);
        ::waitpid(g_child, nullptr, 0);
    }
    return 0;
}
