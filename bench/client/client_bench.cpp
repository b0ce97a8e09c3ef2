// The DDE client library between two processes through the session broker:
//   synchronous requests per second (request + waiter, one at a time), and
//   advise updates per second (an execute makes the server advise a new value; the next goes once
//   it has arrived), each with latency, against the raw test peer and against the server's own
//   DDE service (DdeServer), and a raw socket-pair ping-pong as the anchor in the same run, with
//   the ratio anchor / figure.
//   client_bench [COUNT]

#include "client/lib/baddeclientconv.h"
#include "client/lib/baddemgr.h"
#include "client/lib/synchronizer.h"
#include "platform/vcl/application.h"
#include "platform/win/message.h"
#include "platform/win/session.h"
#include "platform/win/window.h"
#include "bench/support/benchsupport.h"
#include "tests/support/childprocess.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace client;
using benchsupport::Clock;

namespace {

using benchsupport::Figures;
using benchsupport::Summarize;

// The anchor is a rate like the figure, so the last column tells how many times faster the bare
// socket is. An anchor of 100,000 /s against 5,000 /s prints 20.0.
void print(const char* what, const Figures& f, double anchor)
{
    std::printf("%-44s %10.0f /s   p50 %7.1f us  p99 %7.1f us   anchor/figure %6.1f\n", what, f.perSecond, f.p50, f.p99,
                anchor / f.perSecond);
}

// One byte back and forth over a Unix socket pair, the other end on a thread.
Figures socketPairPingPong(int n)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return {};
    }
    std::thread echo([fd = fds[1]] {
        char c;
        while (::read(fd, &c, 1) == 1) {
            if (::write(fd, &c, 1) != 1) {
                break;
            }
        }
    });
    std::vector<double> lat;
    lat.reserve(n);
    char c = 'x';
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        auto s = Clock::now();
        if (::write(fds[0], &c, 1) != 1 || ::read(fds[0], &c, 1) != 1) {
            break;
        }
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
    }
    auto total = Clock::now() - t0;
    ::close(fds[0]);
    // Closing fds[0] ends the echo thread's read, which lets the join return. The other end is
    // closed only afterwards, because the thread uses it until then.
    echo.join();
    ::close(fds[1]);
    return Summarize(n, total, lat);
}

// Receives the conversation's events. OnReply stores the result before it calls Complete, so
// whoever waited on the waiter reads a finished ok. OnAdvise only counts the updates that carry
// text, and the advise loop watches that count.
class Bench : public vcl::TObject {
public:
    void OnReply(const char* text, EDdeError* error)
    {
        ok = text != nullptr && error == nullptr;
        waiter.Complete();
    }
    void OnAdvise(const char* text, EDdeError*)
    {
        if (text) {
            ++advised;
        }
    }
    Synchronizer waiter;
    bool ok = false;
    long advised = 0;
};

// One server process to measure: the command that starts it and the service, topic and item to ask
// it for. The label is for the printed lines only.
struct Peer {
    const char* label;
    std::string program;
    std::vector<std::string> args;
    const char* service;
    const char* topic;
    const char* item;
};

// Both figures against one server process; false when it could not be run.
bool runAgainst(const Peer& p, int n, double anchor)
{
    testsupport::ChildProcess peer(p.program, p.args);
    std::string line;
    win::HWND peerWindow = 0;
    // The process reports itself with "ready " and its window handle. The handle after those six
    // characters is kept for closing it at the end.
    if (!peer.ReadLine(&line) || line.rfind("ready ", 0) != 0) {
        std::fprintf(stderr, "client_bench: %s did not start\n", p.label);
        return false;
    }
    std::istringstream(line.substr(6)) >> peerWindow;
    bool ok = true;
    {
        // The manager and the conversation live in this inner block, so both are gone before the
        // peer is told to close. The manager is installed before the conversation is created.
        TBADdeMgr mgr;
        SetDdeManager(&mgr);
        TBADdeClientConv conv;
        Bench b;
        if (!conv.Connect(p.service, p.topic)) {
            std::fprintf(stderr, "client_bench: no conversation with %s\n", p.label);
            ok = false;
        } else {
            std::vector<double> lat;
            lat.reserve(n);
            auto t0 = Clock::now();
            for (int i = 0; i < n && ok; ++i) {
                auto s = Clock::now();
                // Must come before the request goes out, so that the Complete for this reply can't
                // fall ahead of it.
                b.waiter.BeginTransaction();
                conv.Request(p.item, TDdeReplyEvent(&b, &Bench::OnReply));
                b.waiter.WaitForCompletion();
                // A failed request ends the loop through its condition, and the function then
                // returns false.
                ok = b.ok;
                lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
            }
            std::string what = std::string(p.label) + ": synchronous requests";
            print(what.c_str(), Summarize(n, Clock::now() - t0, lat), anchor);

            conv.StartAdvise(p.item, TDdeReplyEvent(&b, &Bench::OnAdvise));
            // The link's first value is waited for before the clock starts. Otherwise it could be
            // taken for the answer to the first Execute.
            while (b.advised < 1) {
                vcl::Application().HandleMessage();
            }
            lat.clear();
            t0 = Clock::now();
            for (int i = 0; i < n; ++i) {
                auto s = Clock::now();
                // The count is read before Execute, so an update that is delivered while Execute
                // still runs also ends the wait below.
                long before = b.advised;
                conv.Execute("Bump");
                while (b.advised == before) {
                    vcl::Application().HandleMessage();
                }
                lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
            }
            what = std::string(p.label) + ": advise updates";
            print(what.c_str(), Summarize(n, Clock::now() - t0, lat), anchor);
            conv.Disconnect();
        }
        SetDdeManager(nullptr);
    }
    // The window gets its close message only after the conversation is over, and Wait then sees
    // the process out before the next peer is started.
    win::PostMessage(peerWindow, win::WM_CLOSE, 0, 0);
    peer.Wait();
    if (!ok) {
        std::fprintf(stderr, "client_bench: a request to %s failed\n", p.label);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 5000;
    const auto folder = benchsupport::JoinSession("client_bench", "qbclbench", QB_BENCH_BROKER);
    if (!folder) {
        return 1;
    }
    const std::string dir = folder->Path();
    // Four round trips for each operation asked for: the default 5000 gives 20,000. Only the rate
    // is passed on, so the larger count doesn't distort the ratios.
    Figures anchor = socketPairPingPong(n * 4);
    std::printf("%-44s %10.0f /s   p50 %7.1f us  p99 %7.1f us\n", "anchor: socket-pair ping-pong", anchor.perSecond,
                anchor.p50, anchor.p99);
    Peer peers[] = {
        {"raw peer", QB_BENCH_PEER, {dir, "QbClientBench"}, "QbClientBench", "Data", "Value"},
        {"DdeServer", QB_BENCH_SERVER, {dir}, "OrmixQuorbus", "Net(Ctrl)", "Temp.Ctrl.Gain"},
    };
    int rc = 0;
    for (const auto& p : peers) {
        // A failure doesn't stop the remaining peers. The exit code becomes 1 and stays so,
        // whatever the later ones return.
        rc |= runAgainst(p, n, anchor.perSecond) ? 0 : 1;
    }
    win::DisconnectSession();
    return rc;
}
