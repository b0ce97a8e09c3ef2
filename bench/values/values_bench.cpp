// Values polled per second, and the server's CPU time per polled value, for one control with many
// subscribed values read through value tables of 10 over a pseudo-terminal with the simulated
// control. The line is the server's own, through the shared rig (testsupport::SimLine): the serial
// device with its worker and event window, the point-to-point manager and its connection, on this
// thread's message loop; here the manager and the tables hear real time.
//
// Two stretches per size: polling as fast as the line allows (CPU per value, values per second),
// and polling every 200 ms (whether the tables keep up, and the share of a core it takes). The
// anchor runs in the same run against the same simulator: a raw ping-pong of frames of the poll's
// sizes on the bare descriptor, its values per second counted at 10 per reply.
//
//     values_bench [--window W] [--seconds S] [N ...]     (default N: 1000 5000 20000)
#include "platform/win/win.h"
#include "server/link/net/pointtopointnet.h"
#include "server/link/serial/wincommdev.h"
#include "tests/support/simline.h"
#include "tests/support/tempdir.h"

#include <fcntl.h>
#include <map>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/model/values/readablevalue.h"
#include "server/model/values/valueset.h"
#include "server/model/values/valuetable.h"
#include "server/model/values/valuetablehost.h"
#include "server/model/values/valuetablemgr.h"

namespace {

struct Host : ValueTableHost {
    std::vector<ValueTable*> tables;
    std::uint16_t period = 0xFFFF;
    void AddToPollList(ValueTable* t) override { tables.push_back(t); }
    void RemoveFromPollList(ValueTable* t) override
    {
        tables.erase(std::remove(tables.begin(), tables.end(), t), tables.end());
    }
    // While the tables fill, they poll only when an add completes; measured, they poll whenever
    // idle (a period of 0 starts the next poll as soon as a reply is in).
    std::uint16_t GetUpdatePeriod() const override { return period; }
    void PostConnectionFailed(Connection*) override {}
    void Tick(std::uint16_t elapsedMs = 1)
    {
        // A table may leave the list from inside its Tick.
        const std::vector<ValueTable*> now = tables;
        for (ValueTable* t : now)
            t->Tick(elapsedMs);
    }
};

struct Counter : ReadFnReturnBase<QBFloat> {
    std::uint64_t* total;
    explicit Counter(std::uint64_t* t) : total(t) {}
    void Invoke(std::uint32_t status, std::uint8_t, QBFloat&) override
    {
        if (status == 1)
            ++*total;
    }
};

struct Done : FunctionReturnBase {
    bool done = false;
    std::uint32_t status = 0;
    void Invoke(std::uint32_t s, std::uint8_t) override
    {
        done = true;
        status = s;
    }
};

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

using Clock = std::chrono::steady_clock;
constexpr std::uint8_t kPollCode = 0x33;

// Runs the line until done() holds or boundMs passed; the manager, and the tables when given, hear
// real time in steps of 10 ms, as a server's timer would give it (ticking thousands of tables every
// millisecond would measure the bench).
bool RunFor(testsupport::SimLine& line, const std::function<bool()>& done, int boundMs, Host* host)
{
    auto last = Clock::now();
    return line.PumpUntil(
        [&] {
            const auto now = Clock::now();
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
            if (ms >= 10) {
                last += std::chrono::milliseconds(ms);
                const auto step = static_cast<std::uint16_t>(std::min<long long>(ms, 1000));
                line.Guard([&] {
                    line.Manager()->Tick(step);
                    if (host)
                        host->Tick(step);
                });
            }
            return done();
        },
        std::chrono::milliseconds(boundMs));
}

// Sizes of the frames' data, most common first.
std::map<std::size_t, std::size_t> Sizes(const std::vector<std::vector<std::uint8_t>>& frames, int code = -1)
{
    std::map<std::size_t, std::size_t> sizes;
    for (const auto& f : frames)
        if (code < 0 || (!f.empty() && f[0] == code))
            ++sizes[f.size()];
    return sizes;
}

std::size_t MostCommon(const std::map<std::size_t, std::size_t>& sizes)
{
    std::size_t best = 0, count = 0;
    for (auto [size, n] : sizes)
        if (n > count) {
            best = size;
            count = n;
        }
    return best;
}

// The anchor: requests of `requestSize` bytes of data answered with `replySize` bytes, one at a
// time on the bare descriptor. Exchanges per second, and this process's CPU time per exchange.
struct AnchorFigures {
    double perSecond = 0;
    double cpuUs = 0;
};

AnchorFigures RawPingPong(const std::string& path, std::size_t requestSize, std::size_t replySize, double seconds)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return {};
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    std::vector<char> in(8192);
    auto exchange = [&](PacketKind kind, std::vector<std::uint8_t> data, std::uint8_t seq) {
        struct Out : std::streambuf {
            std::string bytes;
            int_type overflow(int_type c) override
            {
                bytes.push_back(traits_type::to_char_type(c));
                return c;
            }
        } out;
        MasterOutPacket(data, kind, seq).Write(out);
        if (::write(fd, out.bytes.data(), out.bytes.size()) != static_cast<ssize_t>(out.bytes.size()))
            return false;
        MasterInPacket reply;
        while (!reply.IsComplete()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0)
                return false;
            const ssize_t n = ::read(fd, in.data(), in.size());
            if (n <= 0)
                return false;
            struct In : std::streambuf {
                In(char* b, char* e) { setg(b, b, e); }
            } buf(in.data(), in.data() + n);
            reply.Parse(buf);
        }
        return true;
    };
    AnchorFigures f;
    if (exchange(PacketKind::Connect, {0x07, 0xFF}, 0)) {
        // Sized: E2 hi lo, answered with 00 and n bytes; padded to the poll request's size.
        const std::size_t n = replySize > 1 ? replySize - 1 : 0;
        std::vector<std::uint8_t> request{0xE2, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        std::uint8_t seq = 0;
        long done = 0;
        bool ok = true;
        auto one = [&] {
            seq = static_cast<std::uint8_t>((seq + 1) % 2);
            ok = ok && exchange(PacketKind::DataRequest, request, seq);
            ++done;
        };
        (void)requestSize; // a sized request is 3 bytes; the poll's is printed beside it
        for (int i = 0; i < 200 && ok; ++i)
            one();
        const auto t0 = Clock::now();
        const double cpu0 = CpuSeconds();
        const long start = done;
        const auto end = t0 + std::chrono::duration<double>(seconds);
        while (ok && Clock::now() < end)
            one();
        if (ok && done > start) {
            f.perSecond = double(done - start) / std::chrono::duration<double>(Clock::now() - t0).count();
            f.cpuUs = (CpuSeconds() - cpu0) * 1e6 / double(done - start);
        }
    }
    ::close(fd);
    return f;
}

bool Run(int n, int window, double seconds)
{
    const testsupport::TempDir folder("values_bench");
    const std::string path = folder.File("bench.sym");
    folder.Write("bench.sym", "repeat " + std::to_string(n) + " Bench{n}.Value float monitor - - 1.5\n");
    Host host;
    SetValueTableHost(&host);
    bool ok = false;
    try {
        testsupport::SimLine line(sim::Values(path) + sim::Size(1024) + sim::Window(static_cast<unsigned>(window)));
        std::size_t requestSize = 0, replySize = 0;
        std::function<void(double)> report;
        {
            Connection& connection = line.ConnectPointToPoint();
            line.KeepReceived();
            ValueTableMgr mgr(&connection);
            ValueSet set(&connection);
            set.SetTableMgr(&mgr);
            Done read;
            set.ReadSymbolTable(&read);
            const auto s0 = Clock::now();
            RunFor(
                line, [&] { return read.done; }, 60000, nullptr);
            const auto s1 = Clock::now();
            std::uint64_t delivered = 0;
            std::vector<std::unique_ptr<Counter>> subs;
            // Checked after every reply: only the batch in progress, so setup stays linear.
            std::size_t batch = 0;
            auto inTables = [&] {
                for (std::size_t i = batch; i < subs.size(); ++i)
                    if (static_cast<ReadableValue<QBFloat>*>(set.GetAt(i))->GetTableState() !=
                        ReadableValue<QBFloat>::InTable)
                        return false;
                return true;
            };
            // One table's worth at a time: subscriptions that arrive while a table is being created
            // all go to it, and those beyond its capacity fall back to direct reads.
            for (std::size_t i = 0; i < set.GetCount(); ++i) {
                subs.push_back(std::make_unique<Counter>(&delivered));
                static_cast<ReadableValue<QBFloat>*>(set.GetAt(i))->Subscribe(subs.back().get());
                if (subs.size() % mgr.GetCapacity() != 0)
                    continue;
                if (!RunFor(line, inTables, 10000, nullptr))
                    break;
                batch = subs.size();
            }
            RunFor(line, inTables, 10000, nullptr);
            const auto s2 = Clock::now();
            std::fprintf(stderr, "  setup: symbol table %.2f s, subscriptions %.2f s\n",
                         std::chrono::duration<double>(s1 - s0).count(),
                         std::chrono::duration<double>(s2 - s1).count());
            std::size_t held = 0;
            for (std::size_t t = 0; t < mgr.GetTableCount(); ++t)
                held += mgr.GetTableAt(t)->GetCount();
            if (read.status != 1 || set.GetCount() != std::size_t(n) || held != set.GetCount())
                throw std::runtime_error("setup failed: status " + std::to_string(read.status) + ", " +
                                         std::to_string(set.GetCount()) + " values, " + std::to_string(held) + " in " +
                                         std::to_string(mgr.GetTableCount()) + " tables");

            // A stretch at the given period: values delivered per second, polls per second, CPU.
            auto stretch = [&](std::uint16_t period, double& perSecond, double& cpuPerValue, double& core) {
                delivered = 0;
                host.period = period;
                line.ForgetFrames(); // the line is quiet: the tables are in and idle
                host.Tick();         // each table polls again as soon as its period has passed
                const double cpu0 = CpuSeconds();
                const auto t0 = Clock::now();
                double wall = 0;
                RunFor(
                    line,
                    [&] {
                        wall = std::chrono::duration<double>(Clock::now() - t0).count();
                        return wall >= seconds;
                    },
                    int(seconds * 1000) + 60000, &host);
                const double cpu = CpuSeconds() - cpu0;
                perSecond = double(delivered) / wall;
                cpuPerValue = delivered ? cpu * 1e6 / double(delivered) : 0;
                core = cpu / wall;
                return double(line.SentWithCode(kPollCode)) / wall;
            };
            double fast = 0, fastCpu = 0, fastCore = 0;
            const double fastPolls = stretch(0, fast, fastCpu, fastCore);
            requestSize = MostCommon(Sizes(line.SentFrames(), kPollCode));
            replySize = MostCommon(Sizes(line.ReceivedFrames()));
            double paced = 0, pacedCpu = 0, pacedCore = 0;
            stretch(200, paced, pacedCpu, pacedCore);
            const double needed = double(n) / 0.2;
            report = [=, tables = mgr.GetTableCount()](double anchor) {
                std::printf("%6d values %5zu tables W=%d  fast: %9.0f values/s (%.2f x anchor) %7.0f polls/s"
                            " %6.2f us CPU/value  |  200 ms: %9.0f of %9.0f values/s (%5.1f%%) %5.1f%% of a core\n",
                            n, tables, window, fast, anchor > 0 ? fast / anchor : 0.0, fastPolls, fastCpu, paced,
                            needed, 100.0 * paced / needed, 100.0 * pacedCore);
            };
            set.DeleteValues();
        }
        // The same simulator, the line now free: the anchor.
        line.Device().Close();
        const AnchorFigures anchor = RawPingPong(line.Sim().PtyPath(), requestSize, replySize, seconds);
        report(anchor.perSecond * 10);
        std::printf("       anchor: raw ping-pong of %zu-byte requests, %zu-byte replies: %9.0f values/s"
                    " (10 per reply) %6.2f us CPU/value\n",
                    requestSize, replySize, anchor.perSecond * 10, anchor.cpuUs / 10);
        std::fflush(stdout);
        ok = true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed for %d values: %s\n", n, e.what());
    }
    SetValueTableHost(nullptr);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    int window = 1;
    double seconds = 3.0;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--window" && i + 1 < argc)
            window = std::atoi(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else
            sizes.push_back(std::atoi(a.c_str()));
    }
    if (sizes.empty())
        sizes = {1000, 5000, 20000};
    std::printf("value tables of 10 over a pseudo-terminal through the server's device and manager,\n"
                "simulated control, %.1f s per stretch. targets: <= 2 us CPU per value; 20,000 values\n"
                "at 200 ms kept up under 20%% of a core\n",
                seconds);
    for (int n : sizes)
        if (!Run(n, window, seconds))
            return 1;
    return 0;
}
