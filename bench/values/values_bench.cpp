// Values polled per second, and the server's CPU time per polled value, for one control with many
// subscribed values read through value tables over a pseudo-terminal with the simulated control.
//
//     values_bench [--window W] [--seconds S] [N ...]     (default N: 1000 5000 20000)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "server/model/values/readablevalue.h"
#include "server/model/values/valueset.h"
#include "server/model/values/valuetable.h"
#include "server/model/values/valuetablehost.h"
#include "server/model/values/valuetablemgr.h"
#include "tests/server/model/values/ptylink.h"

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
    void Tick()
    {
        for (ValueTable* t : tables)
            t->Tick(1);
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

bool Run(int n, int window, double seconds)
{
    char path[] = "/tmp/values_benchXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return false;
    close(fd);
    {
        std::ofstream sym(path);
        sym << "repeat " << n << " Bench{n}.Value float monitor - - 1.5\n";
    }
    Host host;
    SetValueTableHost(&host);
    bool ok = false;
    {
        SimProcess sim({SIMCTL_PATH, "--values", path, "--size", "1024", "--window",
                        std::to_string(window), "--exit-with-stdin"});
        PtyLink line(sim.Path());
        if (!sim.Path().empty() && line.IsOpen() && line.Connect()) {
            ValueTableMgr mgr(&line.Conn());
            ValueSet set(&line.Conn());
            set.SetTableMgr(&mgr);
            Done read;
            set.ReadSymbolTable(&read);
            const auto s0 = std::chrono::steady_clock::now();
            line.RunUntil([&] { return read.done; }, 60000);
            const auto s1 = std::chrono::steady_clock::now();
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
                if (!line.RunUntil(inTables, 10000))
                    break;
                batch = subs.size();
            }
            line.RunUntil(inTables, 10000);
            const auto s2 = std::chrono::steady_clock::now();
            std::fprintf(stderr, "  setup: symbol table %.2f s, subscriptions %.2f s\n",
                         std::chrono::duration<double>(s1 - s0).count(),
                         std::chrono::duration<double>(s2 - s1).count());
            std::size_t held = 0;
            for (std::size_t t = 0; t < mgr.GetTableCount(); ++t)
                held += mgr.GetTableAt(t)->GetCount();
            if (read.status == 1 && set.GetCount() == std::size_t(n) && held == set.GetCount()) {
                delivered = 0;
                host.period = 0;
                host.Tick(); // from now on each table polls again as soon as its reply is in
                const std::size_t polls0 = line.SentWithCode(0x33);
                const double cpu0 = CpuSeconds();
                const auto t0 = std::chrono::steady_clock::now();
                double wall = 0;
                line.RunUntil(
                    [&] {
                        wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                        return wall >= seconds;
                    },
                    int(seconds * 1000) + 60000);
                const double cpu = CpuSeconds() - cpu0;
                std::printf("%6d values  %4zu tables  W=%d  %10.0f values/s  %8.0f polls/s  %7.3f us CPU/value\n",
                            n, mgr.GetTableCount(), window, double(delivered) / wall,
                            double(line.SentWithCode(0x33) - polls0) / wall, cpu * 1e6 / double(delivered));
                std::fflush(stdout);
                ok = true;
            } else {
                std::fprintf(stderr, "setup failed for %d values: symbol table status %u, %zu values, "
                             "%zu subscribed, %zu in %zu tables\n",
                             n, read.status, set.GetCount(), subs.size(), held, mgr.GetTableCount());
            }
            set.DeleteValues();
        }
    }
    SetValueTableHost(nullptr);
    unlink(path);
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
    std::printf("value tables of 10 over a pseudo-terminal, simulated control, %.1f s per size\n", seconds);
    for (int n : sizes)
        if (!Run(n, window, seconds))
            return 1;
    return 0;
}
