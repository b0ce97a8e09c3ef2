// Advised control values from the control server in another process, with the simulated control
// on a pseudo-terminal: N tunable values are advised by a client of the DDE management library
// while the server keeps writing them (so that each poll brings changes). Prints the advise
// updates per second at the client, and the latency from the reply that brought a new value
// ("Probe", poked by the client) into the server to its data at the client. The anchor, in the same
// run: one data message and its acknowledgement over a raw socket pair; the ratios follow.
//   controltopic_bench [N] [SECONDS]

#include "bench/support/benchsupport.h"
#include "platform/ddeml/ddeml.h"
#include "tests/support/childprocess.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace win;
using Clock = std::chrono::steady_clock;

namespace {

// Sorts its own copy, so the caller's samples keep their order. The index is size times p, cut to
// a whole number and held to the last element: 100 samples at 0.95 give v[95], and 4 samples at
// 0.5 give v[2]. No samples give 0.
double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(double(v.size()) * p))];
}

// The anchor: a data message and its acknowledgement over a socket pair, n times.
std::vector<double> Anchor(int n)
{
    int fds[2];
    std::vector<double> lat;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return lat;
    }
    // Answers each 32-byte message with 8 bytes, for the same number of rounds as the loop below,
    // and then ends by itself.
    std::thread peer([fd = fds[1], n] {
        char b[32];
        for (int i = 0; i < n; ++i) {
            if (::read(fd, b, sizeof b) <= 0 || ::write(fd, b, 8) != 8) {
                return;
            }
        }
    });
    char data[32] = {};
    char ack[8];
    for (int i = 0; i < n; ++i) {
        auto s = Clock::now();
        if (::write(fds[0], data, sizeof data) != sizeof data || ::read(fds[0], ack, sizeof ack) <= 0) {
            break;
        }
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
    }
    peer.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return lat;
}

// The state of the one client conversation. The DDEML callback in main writes updates, probeText
// and probeAt while messages are being dispatched, and main reads them between those moments. Both
// run on the same thread, so there is no lock.
struct Client {
    DWORD inst = 0;
    ddeml::HCONV conv = 0;
    std::uint64_t updates = 0;
    std::string probeText;
    Clock::time_point probeAt;
    ddeml::HSZ probeItem = 0;

    bool Transact(const std::string& item, UINT type, const std::string* data = nullptr)
    {
        // The string handle is needed for this one transaction only and is freed right after it.
        // Data is sent with its terminating zero, so the text 100001 goes out as 7 bytes. The call
        // is synchronous with a limit of 20 seconds, and messages are dispatched while it waits,
        // so advise data can reach the callback from inside it.
        ddeml::HSZ h = ddeml::DdeCreateStringHandle(inst, item, ddeml::CP_WINANSI);
        auto r = ddeml::DdeClientTransaction(data ? reinterpret_cast<const BYTE*>(data->c_str()) : nullptr,
                                             data ? DWORD(data->size() + 1) : 0, conv, h, CF_TEXT, type, 20000,
                                             nullptr);
        ddeml::DdeFreeStringHandle(inst, h);
        return r != 0;
    }
    void Pump(int ms)
    {
        // With no handles to wait for, this returns at the first message or after the given time.
        // PumpMessages then delivers what has come in, which is how the callback gets to run.
        MsgWaitForMultipleObjects(0, nullptr, false, static_cast<DWORD>(ms));
        PumpMessages();
    }
};

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 5.0;
    const auto folder = benchsupport::JoinSession("controltopic_bench", "qbctlbench", QB_BENCH_BROKER);
    if (!folder) {
        return 1;
    }
    const std::string dir = folder->Path();
    const std::string values = dir + "/bench.sym";
    const std::string probeFile = dir + "/probe";
    {
        // Probe stands apart from the n counted values, so that it can be poked with known
        // numbers. The stream is closed at the end of this block, which completes the file before
        // the server is started on it.
        std::ofstream sym(values);
        sym << "identity control BENCH\n";
        sym << "Probe int tunable 0 1000000 0\n";
        sym << "repeat " << n << " Bench{n}.Value int tunable 0 1000000 0\n";
    }
    // Every early way out below leaves this at 1.
    int rc = 1;
    {
        testsupport::ChildProcess server(QB_BENCH_SERVER, {dir, values, "--churn", probeFile});
        std::string line;
        HWND control = 0;
        std::string topic;
        // The start line holds a word, the control window's handle and the topic name. If no line
        // comes within 60 seconds the topic stays empty, and the connection further down is not
        // tried.
        if (server.ReadLine(&line, 60000)) {
            std::istringstream in(line);
            std::string word;
            in >> word >> control >> topic;
        }
        Client c;
        ddeml::DdeInitialize(
            &c.inst,
            [&c](UINT type, UINT, ddeml::HCONV, ddeml::HSZ, ddeml::HSZ item, ddeml::HDDEDATA data, ddeml::ULONG_PTR,
                 ddeml::ULONG_PTR) -> ddeml::HDDEDATA {
                if (type == ddeml::XTYP_ADVDATA) {
                    // Counts the data of every advised item, Probe included.
                    ++c.updates;
                    if (ddeml::DdeCmpStringHandles(item, c.probeItem) == 0) {
                        DWORD size = 0;
                        if (BYTE* p = ddeml::DdeAccessData(data, &size)) {
                            // The text ends at the first zero byte or at the end of the data,
                            // whichever comes first, so data without a terminator is not read past
                            // its size.
                            c.probeText.assign(reinterpret_cast<const char*>(p),
                                               strnlen(reinterpret_cast<const char*>(p), size));
                            ddeml::DdeUnaccessData(data);
                        }
                        // The time is taken once the text has been copied, so the copying is part
                        // of the latency.
                        c.probeAt = Clock::now();
                    }
                }
                return ddeml::DDE_FACK;
            },
            ddeml::APPCMD_CLIENTONLY, 0);
        // Created before the connection is made, because the callback compares each item with it
        // as soon as advise data arrives.
        c.probeItem = ddeml::DdeCreateStringHandle(c.inst, "Probe", ddeml::CP_WINANSI);
        ddeml::HSZ service = ddeml::DdeCreateStringHandle(c.inst, "OrmixQuorbus", ddeml::CP_WINANSI);
        ddeml::HSZ topicHsz = ddeml::DdeCreateStringHandle(c.inst, topic.empty() ? "none" : topic, ddeml::CP_WINANSI);
        c.conv = topic.empty() ? 0 : ddeml::DdeConnect(c.inst, service, topicHsz, nullptr);
        if (!c.conv) {
            std::fprintf(stderr, "controltopic_bench: no conversation (%s)\n", line.c_str());
        } else {
            // Advised in batches of a table's size, each batch in its tables before the next.
            bool ok = c.Transact("Probe", ddeml::XTYP_ADVSTART | ddeml::XTYPF_ACKREQ);
            const auto s0 = Clock::now();
            int i = 0;
            for (; ok && i < n; ++i) {
                ok = c.Transact("Bench" + std::to_string(i) + ".Value", ddeml::XTYP_ADVSTART | ddeml::XTYPF_ACKREQ);
                // After items 9, 19, 29 and so on, the loop waits for ten more updates than have
                // been seen so far: 12 seen means waiting for 22. Any item's update counts. When
                // 10 seconds pass first, the next batch simply goes ahead.
                if (i % 10 == 9) {
                    const std::uint64_t want = c.updates + 10;
                    for (auto until = Clock::now() + std::chrono::seconds(10);
                         c.updates < want && Clock::now() < until;) {
                        c.Pump(5);
                    }
                }
            }
            const double setup = std::chrono::duration<double>(Clock::now() - s0).count();
            if (!ok) {
                // The loop has already stepped past the refused item, hence the minus one. If the
                // advise on Probe itself was refused the loop never ran, and -1 is printed.
                std::fprintf(stderr, "controltopic_bench: advise %d was refused\n", i - 1);
                while (server.ReadLine(&line, 200)) {
                    std::fprintf(stderr, "  server: %s\n", line.c_str());
                }
            } else {
                // Updates per second while the values change.
                const std::uint64_t u0 = c.updates;
                const auto t0 = Clock::now();
                // The measured time is taken again after the loop, since the last Pump can run
                // over the requested seconds. The rate is divided by that real time.
                while (std::chrono::duration<double>(Clock::now() - t0).count() < seconds) {
                    c.Pump(5);
                }
                const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
                const double perSecond = double(c.updates - u0) / wall;

                // Latency from the reply in the server to the data at the client.
                int fd = ::open(probeFile.c_str(), O_RDONLY);
                std::vector<double> lat;
                for (int k = 1; k <= 100 && fd >= 0; ++k) {
                    // The texts run from 100001 to 100100, inside Probe's range. Each differs from
                    // the one before, so an old value can't end the wait early.
                    std::string text = std::to_string(100000 + k);
                    if (!c.Transact("Probe", ddeml::XTYP_POKE, &text)) {
                        break;
                    }
                    for (auto until = Clock::now() + std::chrono::seconds(10);
                         c.probeText != text && Clock::now() < until;) {
                        c.Pump(1);
                    }
                    std::int64_t record[2] = {0, 0};
                    // A sample counts only if the text arrived and the record in the probe file is
                    // for this same number. The file is read from its start each time.
                    if (c.probeText == text && ::pread(fd, record, sizeof record, 0) == sizeof record &&
                        record[0] == 100000 + k) {
                        // The client's time and the one in the record are subtracted from each
                        // other, so both have to come from the same clock. On Linux the steady
                        // clock is shared by all processes of the machine.
                        const double at = double(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(c.probeAt.time_since_epoch()).count());
                        // Nanoseconds to microseconds: a difference of 250,000 becomes 250.0.
                        lat.push_back((at - double(record[1])) / 1000.0);
                    }
                }
                if (fd >= 0) {
                    ::close(fd);
                }
                std::vector<double> anchor = Anchor(20000);
                const double a50 = Percentile(anchor, 0.5);
                const double aTotal = [&] {
                    double s = 0;
                    for (double v : anchor) {
                        s += v;
                    }
                    return s;
                }();
                // The latencies are summed in microseconds. 20,000 exchanges that took 200,000 us
                // in all make 20,000 / 0.2 = 100,000 per second.
                const double anchorPerSecond = anchor.empty() ? 0 : double(anchor.size()) / (aTotal / 1e6);
                std::printf("%d advised values changing on the simulated control (advised in %.1f s)\n", n, setup);
                std::printf("  advise updates at the client  %10.0f /s   reply-to-client latency us: p50 %8.1f  p95 "
                            "%8.1f  (%zu samples)\n",
                            perSecond, Percentile(lat, 0.5), Percentile(lat, 0.95), lat.size());
                std::printf("  anchor: raw socket pair, data + ack %10.0f /s   latency us: p50 %8.1f\n",
                            anchorPerSecond, a50);
                std::printf(
                    "  ratio updates/s control topic / anchor: %.4f;  latency p50 control topic / anchor: %.1f\n",
                    anchorPerSecond > 0 ? perSecond / anchorPerSecond : 0.0,
                    a50 > 0 ? Percentile(lat, 0.5) / a50 : 0.0);
                // Without a single latency sample the run counts as failed, even though the update
                // rate was printed.
                rc = lat.empty() ? 1 : 0;
            }
            ddeml::DdeDisconnect(c.conv);
        }
        // String handles belong to the DDEML instance, so they are freed before it is shut down.
        ddeml::DdeFreeStringHandle(c.inst, service);
        ddeml::DdeFreeStringHandle(c.inst, topicHsz);
        ddeml::DdeFreeStringHandle(c.inst, c.probeItem);
        ddeml::DdeUninitialize(c.inst);
        // Still 0 when no start line was read, and then there is no window to close.
        if (control) {
            PostMessage(control, WM_CLOSE, 0, 0);
        }
        server.Wait(20000);
    }
    DisconnectSession();
    return rc;
}
