// The server's turnaround over a pseudo-terminal to the simulated control: from the last byte of a
// reply to the first byte of the next request, and exchanges per second, at W = 1 and W = 3.
//
// The server side is the real stack (serial device, worker thread, event window, network manager,
// connection) on this thread's message loop. Between it and the simulator sits a relay thread on a
// second pseudo-terminal that time-stamps the frames going each way; the throughput runs go
// straight to the simulator.
#include "platform/comm/portmap.h"
#include "platform/win/win.h"
#include "server/link/net/pointtopointnet.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/simctlprocess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kPort = 9;

// Copies bytes between the server's pseudo-terminal and the simulator's, noting when each reply
// has fully passed towards the server and when the next request's first byte comes back.
class Relay {
public:
    explicit Relay(const std::string& simPath)
    {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            throw std::runtime_error("no pseudo-terminal");
        m_serverPath = ::ptsname(m_master);
        m_sim = ::open(simPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_sim < 0)
            throw std::runtime_error("cannot open the simulator's line");
        termios t{};
        ::tcgetattr(m_sim, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_sim, TCSANOW, &t);
        // Keep the server side's slave open so the master never sees a hang-up between opens.
        m_keep = ::open(m_serverPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
    }
    ~Relay()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_keep);
        ::close(m_sim);
        ::close(m_master);
    }
    const std::string& ServerPath() const { return m_serverPath; }
    void StartMeasuring() { m_measuring = true; }
    std::vector<double> Samples()
    {
        m_stop = true;
        m_thread.join();
        m_thread = std::thread([] {});
        return m_samples;
    }

private:
    void Run()
    {
        MasterInPacket fromSim;
        bool waitingForRequest = false;
        Clock::time_point replyAt;
        std::vector<char> buf(4096);
        while (!m_stop) {
            pollfd fds[2] = {{m_master, POLLIN, 0}, {m_sim, POLLIN, 0}};
            if (::poll(fds, 2, 20) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const ssize_t n = ::read(m_master, buf.data(), buf.size());
                if (n > 0) {
                    const auto now = Clock::now();
                    if (waitingForRequest && buf[0] == 0x01) {
                        if (m_measuring)
                            m_samples.push_back(std::chrono::duration<double, std::micro>(now - replyAt).count());
                        waitingForRequest = false;
                    }
                    WriteAll(m_sim, buf.data(), static_cast<std::size_t>(n));
                }
            }
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(m_sim, buf.data(), buf.size());
                if (n > 0) {
                    WriteAll(m_master, buf.data(), static_cast<std::size_t>(n));
                    const auto now = Clock::now();
                    struct In : std::streambuf {
                        In(char* p, std::size_t n) { setg(p, p, p + n); }
                    } in(buf.data(), static_cast<std::size_t>(n));
                    while (in.in_avail() > 0) {
                        fromSim.Parse(in);
                        if (!fromSim.IsComplete())
                            break;
                        fromSim.Reset();
                        replyAt = now;
                        waitingForRequest = true;
                    }
                }
            }
        }
    }
    static void WriteAll(int fd, const char* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd, p, n);
            if (w <= 0)
                return;
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }

    int m_master = -1, m_sim = -1, m_keep = -1;
    std::string m_serverPath;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_measuring{false};
    std::vector<double> m_samples;
    std::thread m_thread;
};

// Keeps the connection busy with echo requests and counts completions.
class Load {
public:
    Load(Connection* c, int depth) : m_connection(c)
    {
        for (int i = 0; i < depth; ++i)
            m_slots.push_back(std::make_unique<Slot>(this));
    }
    void Begin()
    {
        for (auto& s : m_slots)
            s->Submit();
    }
    std::atomic<long> done{0};
    bool stop = false;

private:
    struct Slot {
        explicit Slot(Load* load) : load(load), event(this, &Slot::OnDone) {}
        void Submit()
        {
            ByteStream request(0xE0);
            request.AppendDword(static_cast<std::uint32_t>(n++));
            exchange = std::make_unique<Exchange>(request, &event);
            load->m_connection->Submit(exchange.get(), false);
        }
        void OnDone()
        {
            ++load->done;
            if (!load->stop)
                Submit();
        }
        Load* load;
        NotifyEvent<Slot> event;
        std::unique_ptr<Exchange> exchange;
        int n = 0;
    };
    Connection* m_connection;
    std::vector<std::unique_ptr<Slot>> m_slots;
};

struct Result {
    double perSecond = 0;
    std::vector<double> turnaround;
};

Result Run(unsigned window, bool relayed, double seconds)
{
    testsupport::SimctlProcess sim(sim::Window(window));
    std::unique_ptr<Relay> relay;
    if (relayed) {
        relay = std::make_unique<Relay>(sim.PtyPath());
        comm::SetComPortPath(kPort, relay->ServerPath());
    } else {
        comm::SetComPortPath(kPort, sim.PtyPath());
    }
    auto dev = std::make_unique<WinCommDev>();
    dev->Open(ComPort(kPort));
    PointToPointNet net(dev.get());
    net.Start(dev.get());
    struct Events {
        PointToPointNet* net;
        void On(std::uint16_t mask) { net->OnCommEvent(mask); }
    } events{&net};
    WinCommDevEventDispatch<Events> dispatch(&events, &Events::On);
    dev->StartEvents(&dispatch);

    struct Scan {
        bool done = false;
        void On(PointToPointNet*) { done = true; }
    } scan;
    PtToPtScanDoneDispatchTemplate<Scan> scanDone(&scan, &Scan::On);
    net.Scan(&scanDone);
    auto pumpFor = [](auto until) {
        while (!until()) {
            if (win::PumpMessages() == 0)
                win::MsgWaitForMultipleObjects(0, nullptr, false, 1);
        }
    };
    const auto scanDeadline = Clock::now() + std::chrono::seconds(5);
    pumpFor([&] { return scan.done || Clock::now() > scanDeadline; });
    if (!net.GetConnection())
        throw std::runtime_error("the simulated control did not connect");

    Load load(net.GetConnection(), static_cast<int>(2 * window));
    load.Begin();
    // Warm up, then measure.
    pumpFor([&] { return load.done >= 200; });
    if (relay)
        relay->StartMeasuring();
    const long start = load.done;
    const auto t0 = Clock::now();
    const auto end = t0 + std::chrono::duration<double>(seconds);
    pumpFor([&] { return Clock::now() >= end; });
    Result r;
    r.perSecond = static_cast<double>(load.done - start) / std::chrono::duration<double>(Clock::now() - t0).count();
    load.stop = true;
    pumpFor([&] { return !net.GetConnection()->HasPendingExchanges(); });
    if (relay)
        r.turnaround = relay->Samples();
    dev->Close();
    comm::SetComPortPath(kPort, "");
    return r;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::printf("link turnaround over a pseudo-terminal to the simulated control (%.1f s per run)\n", seconds);
    for (unsigned window : {1u, 3u}) {
        const Result direct = Run(window, false, seconds);
        const Result relayed = Run(window, true, seconds);
        std::printf("W=%u  exchanges/s %8.0f (direct) %8.0f (through relay)   turnaround us: median %7.1f  p99 %7.1f  (%zu samples)\n",
                    window, direct.perSecond, relayed.perSecond, Percentile(relayed.turnaround, 0.5),
                    Percentile(relayed.turnaround, 0.99), relayed.turnaround.size());
    }
    return 0;
}
