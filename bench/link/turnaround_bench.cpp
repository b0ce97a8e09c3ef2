// The server's exchanges over a pseudo-terminal to the simulated control, measured inside the
// server: turnaround from the read that brought a reply's last byte to the write of the next
// request's first byte, exchanges per second at W = 1 and W = 3, and the server's CPU time and
// context switches per exchange.
//
// The server side is the real stack (serial device, its worker, the event window, the
// point-to-point manager, the connection) on this thread's message loop; its stream buffers are the
// device's own with time stamps added. The anchor runs in the same process against the same
// simulator, in the same run: a raw ping-pong of the same frames on the bare descriptor (write a
// request, block for its reply), and each figure is printed beside it with the ratio.
//
//     bench_link_turnaround [seconds per run] [rounds]      (default 2 s, 3 rounds)
#include "platform/comm/portmap.h"
#include "platform/win/win.h"
#include "server/link/net/pointtopointnet.h"
#include "server/link/serial/commbuf.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/simctlprocess.h"

#include <algorithm>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kPort = 9;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long ContextSwitches()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw + u.ru_nivcsw;
}

struct Figures {
    double perSecond = 0;
    double cpuUs = 0;    // per exchange, this process
    double switches = 0; // per exchange, this process
    double events = 0;   // serial events handled on the user-interface thread, per exchange
    std::vector<double> turnaround;
    std::vector<double> handOff;
};

// What the benchmark measures: exchanges, CPU and context switches over a timed stretch.
class Stretch {
public:
    void Begin(long exchanges)
    {
        m_exchanges = exchanges;
        m_cpu = CpuSeconds();
        m_switches = ContextSwitches();
        m_t0 = Clock::now();
    }
    Figures End(long exchanges) const
    {
        Figures f;
        const double wall = std::chrono::duration<double>(Clock::now() - m_t0).count();
        const double n = double(exchanges - m_exchanges);
        f.perSecond = n / wall;
        f.cpuUs = (CpuSeconds() - m_cpu) * 1e6 / n;
        f.switches = double(ContextSwitches() - m_switches) / n;
        return f;
    }

private:
    long m_exchanges = 0;
    double m_cpu = 0;
    long m_switches = 0;
    Clock::time_point m_t0;
};

std::vector<std::uint8_t> EchoRequest(std::uint32_t n)
{
    ByteStream request(0xE0);
    request.AppendDword(n);
    return {request.Bytes().begin(), request.Bytes().end()};
}

// ---- the anchor: the same frames on the bare descriptor ----

class FdBuf : public std::streambuf {
public:
    explicit FdBuf(int fd) : m_fd(fd) { setg(m_in, m_in, m_in); }

protected:
    int Fd() const { return m_fd; }

    int_type underflow() override
    {
        // One wait and one read per arrival, as tight as a ping-pong gets.
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return traits_type::eof();
            const ssize_t n = ::read(m_fd, m_in, sizeof m_in);
            if (n > 0) {
                setg(m_in, m_in, m_in + n);
                return traits_type::to_int_type(m_in[0]);
            }
        }
    }
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_out.push_back(traits_type::to_char_type(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        std::size_t done = 0;
        while (done < m_out.size()) {
            const ssize_t n = ::write(m_fd, m_out.data() + done, m_out.size() - done);
            if (n <= 0)
                return -1;
            done += static_cast<std::size_t>(n);
        }
        m_out.clear();
        return 0;
    }

private:
    int m_fd;
    char m_in[4096];
    std::string m_out;
};

// The second anchor: the same ping-pong shaped as the server must be, a thread that waits on the
// line and reads it, handing what it read to the thread that parses and writes. What separates it
// from the first anchor is the cost of that one hand-off on this machine.
class HandOffBuf : public FdBuf {
public:
    explicit HandOffBuf(int fd) : FdBuf(fd), m_reader([this] { Read(); }) {}
    ~HandOffBuf() override
    {
        m_stop = true;
        m_reader.join();
    }

protected:
    int_type underflow() override
    {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, std::chrono::seconds(2), [&] { return !m_chunk.empty(); }))
            return traits_type::eof();
        m_taken.swap(m_chunk);
        m_chunk.clear();
        setg(m_taken.data(), m_taken.data(), m_taken.data() + m_taken.size());
        return traits_type::to_int_type(m_taken[0]);
    }

private:
    void Read()
    {
        char in[4096];
        while (!m_stop) {
            pollfd p{Fd(), POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(Fd(), in, sizeof in);
            if (n <= 0)
                continue;
            {
                std::lock_guard lock(m_mutex);
                m_chunk.insert(m_chunk.end(), in, in + n);
            }
            m_ready.notify_one();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<char> m_chunk, m_taken;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

template <class Line>
Figures RawPingPong(const std::string& path, double seconds)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot open the simulator's line");
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    Line line(fd);
    auto exchange = [&](PacketKind kind, const std::vector<std::uint8_t>& data, std::uint8_t seq) {
        MasterOutPacket(data, kind, seq).Write(line);
        MasterInPacket reply;
        while (!reply.IsComplete()) {
            if (std::char_traits<char>::eq_int_type(line.sgetc(), std::char_traits<char>::eof()))
                throw std::runtime_error("the simulator did not answer the anchor");
            reply.Parse(line);
        }
        return reply.GetData().Bytes().size() >= 1 ? reply.GetData().Bytes()[0] : 0;
    };
    const std::uint8_t window = exchange(PacketKind::Connect, {0x07, 0xFF}, 0);
    const std::uint8_t modulus = static_cast<std::uint8_t>(2 * std::max<std::uint8_t>(window, 1));
    std::uint8_t seq = 0;
    long done = 0;
    auto one = [&] {
        seq = static_cast<std::uint8_t>((seq + 1) % modulus);
        exchange(PacketKind::DataRequest, EchoRequest(static_cast<std::uint32_t>(done)), seq);
        ++done;
    };
    for (int i = 0; i < 200; ++i)
        one();
    Stretch s;
    s.Begin(done);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end)
        one();
    Figures f = s.End(done);
    ::close(fd);
    return f;
}

// ---- the server ----

// The device's stream buffers with the two time stamps, shared by both: the read that took input
// from the device, and the write that started the next frame after it.
struct Stamps {
    std::atomic<Clock::rep> postedAt{0}; // the worker's, just before it posts an event
    std::vector<double> handOff;         // from that post to the event's handling
    Clock::time_point readAt;
    bool readSinceWrite = false;
    bool measuring = false;
    std::vector<double> samples;
};

class StampedBuf : public CommBuf {
public:
    StampedBuf(WinCommDev& device, Stamps& stamps) : CommBuf(device, NetMgr::StreamSize), m_stamps(stamps) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return CommBuf::underflow();
        const int_type c = CommBuf::underflow();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            m_stamps.readAt = Clock::now();
            m_stamps.readSinceWrite = true;
        }
        return c;
    }
    int sync() override
    {
        if (pptr() > pbase() && m_stamps.readSinceWrite) {
            m_stamps.readSinceWrite = false;
            if (m_stamps.measuring)
                m_stamps.samples.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - m_stamps.readAt).count());
        }
        return CommBuf::sync();
    }

private:
    Stamps& m_stamps;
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
    long done = 0;
    bool stop = false;

private:
    struct Slot {
        explicit Slot(Load* load) : load(load), event(this, &Slot::OnDone) {}
        void Submit()
        {
            const auto bytes = EchoRequest(static_cast<std::uint32_t>(n++));
            exchange = std::make_unique<Exchange>(ByteStream(std::span<const std::uint8_t>(bytes)), &event);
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

template <class Until>
void PumpFor(Until until)
{
    while (!until()) {
        if (win::PumpMessages() == 0)
            win::MsgWaitForMultipleObjects(0, nullptr, false, 1);
    }
}

Figures Server(const std::string& path, unsigned window, double seconds)
{
    comm::SetComPortPath(kPort, path);
    auto dev = std::make_unique<WinCommDev>();
    dev->Open(ComPort(kPort));
    PointToPointNet net(dev.get());
    net.Start(dev.get());
    Stamps stamps;
    StampedBuf rx(*dev, stamps), tx(*dev, stamps);
    net.UseStreams(&rx, &tx);
    struct Events {
        PointToPointNet* net;
        Stamps* stamps;
        long count = 0;
        void On(std::uint16_t mask)
        {
            ++count;
            const Clock::rep posted = stamps->postedAt.exchange(0);
            if (posted != 0 && stamps->measuring)
                stamps->handOff.push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - Clock::time_point(Clock::duration(posted)))
                        .count());
            net->OnCommEvent(mask);
        }
    } events{&net, &stamps};
    dev->SetWorkerHook([&stamps] { stamps.postedAt = Clock::now().time_since_epoch().count(); });
    WinCommDevEventDispatch<Events> dispatch(&events, &Events::On);
    dev->StartEvents(&dispatch);

    struct Scan {
        bool done = false;
        void On(PointToPointNet*) { done = true; }
    } scan;
    PtToPtScanDoneDispatchTemplate<Scan> scanDone(&scan, &Scan::On);
    net.Scan(&scanDone);
    const auto scanDeadline = Clock::now() + std::chrono::seconds(5);
    PumpFor([&] { return scan.done || Clock::now() > scanDeadline; });
    if (!net.GetConnection() || net.GetConnection()->GetWindow() != window)
        throw std::runtime_error("the simulated control did not connect with the window asked for");

    // Twice the window queued, so a freed slot always has a request waiting.
    Load load(net.GetConnection(), static_cast<int>(2 * window));
    load.Begin();
    PumpFor([&] { return load.done >= 200; });
    stamps.measuring = true;
    Stretch s;
    s.Begin(load.done);
    const long events0 = events.count, done0 = load.done;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    PumpFor([&] { return Clock::now() >= end; });
    Figures f = s.End(load.done);
    f.events = double(events.count - events0) / double(load.done - done0);
    stamps.measuring = false;
    f.turnaround = stamps.samples;
    f.handOff = stamps.handOff;
    load.stop = true;
    PumpFor([&] { return !net.GetConnection()->HasPendingExchanges(); });
    dev->Close();
    comm::SetComPortPath(kPort, "");
    return f;
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

double Median(std::vector<double> v) { return Percentile(std::move(v), 0.5); }

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 2.0;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::printf("exchanges over a pseudo-terminal to the simulated control, %.1f s per run, %d rounds of\n"
                "anchors then server; anchor: raw ping-pong of the same frames between the same two\n"
                "processes, in the same run; anchor 2T: the same with the line waited on and read by a\n"
                "second thread that hands each read over, the shape the server has. CPU and context\n"
                "switches are this process's, per exchange. hand-off: from the worker's post to the\n"
                "event's handling.\n\n",
                seconds, rounds);
    std::printf("%-10s %12s %9s %6s %11s %10s %12s %12s %12s %12s\n", "", "exchanges/s", "x anchor", "x 2T",
                "CPU us/exch", "csw/exch", "turn. p50 us", "turn. p99 us", "hand-off p50", "events/exch");
    try {
        for (unsigned window : {1u, 3u}) {
            testsupport::SimctlProcess sim(sim::Window(window));
            std::vector<double> ratios, ratios2, cpu, anchorCpu, anchor2Cpu, handOff;
            for (int round = 0; round < rounds; ++round) {
                const Figures anchor = RawPingPong<FdBuf>(sim.PtyPath(), seconds);
                const Figures anchor2 = RawPingPong<HandOffBuf>(sim.PtyPath(), seconds);
                const Figures server = Server(sim.PtyPath(), window, seconds);
                std::printf("anchor     %12.0f %9s %6s %11.2f %10.2f\n", anchor.perSecond, "1.00", "", anchor.cpuUs,
                            anchor.switches);
                std::printf("anchor 2T  %12.0f %9.2f %6s %11.2f %10.2f\n", anchor2.perSecond,
                            anchor2.perSecond / anchor.perSecond, "1.00", anchor2.cpuUs, anchor2.switches);
                std::printf("server W=%u %12.0f %9.2f %6.2f %11.2f %10.2f %12.1f %12.1f %12.1f %12.2f\n", window,
                            server.perSecond, server.perSecond / anchor.perSecond, server.perSecond / anchor2.perSecond,
                            server.cpuUs, server.switches, Percentile(server.turnaround, 0.5),
                            Percentile(server.turnaround, 0.99), Percentile(server.handOff, 0.5), server.events);
                std::fflush(stdout);
                ratios.push_back(server.perSecond / anchor.perSecond);
                ratios2.push_back(server.perSecond / anchor2.perSecond);
                cpu.push_back(server.cpuUs);
                anchorCpu.push_back(anchor.cpuUs);
                anchor2Cpu.push_back(anchor2.cpuUs);
                handOff.push_back(Percentile(server.handOff, 0.5));
            }
            std::printf("W=%u median: %.2f x anchor, %.2f x anchor 2T; server CPU %.1f us per exchange (anchor %.1f, "
                        "anchor 2T %.1f); hand-off p50 %.1f us\n\n",
                        window, Median(ratios), Median(ratios2), Median(cpu), Median(anchorCpu), Median(anchor2Cpu),
                        Median(handOff));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    std::printf("targets: W=1 >= 0.8 x anchor, W=3 >= 1.7 x anchor, server CPU <= 15 us per exchange\n");
    return 0;
}
