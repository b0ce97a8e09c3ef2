// Messages between two processes through the session broker:
//   posted messages per second, sent-message round trips per second (with latency), and
//   advise-data updates with acknowledgement per second (with latency).
//   session_bench [COUNT]

#include "tests/platform/win/ddepeer/childprocess.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

using namespace win;
using namespace ddepeer;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void report(const char* what, int n, Clock::duration total, std::vector<double>* latenciesUs)
{
    std::printf("%-44s %8d in %7.3f s = %10.0f /s", what, n, seconds(total), n / seconds(total));
    if (latenciesUs && !latenciesUs->empty()) {
        auto& l = *latenciesUs;
        std::sort(l.begin(), l.end());
        std::printf("   latency us: p50 %.1f  p99 %.1f  max %.1f", l[l.size() / 2], l[l.size() * 99 / 100], l.back());
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    char tmpl[] = "/tmp/qbbench-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        return 1;
    }
    std::string dir = tmpl;
    ::setenv("QB_SESSION_BROKER", QB_BENCH_BROKER, 1);
    std::string error;
    if (!ConnectSession(dir, &error)) {
        std::fprintf(stderr, "session_bench: %s\n", error.c_str());
        return 1;
    }
    int rc = 0;
    {
        ChildProcess peer(QB_BENCH_PEER, {dir, "QbBench"});
        std::string line;
        if (!peer.ReadLine(&line)) {
            std::fprintf(stderr, "session_bench: the peer did not start\n");
            return 1;
        }
        std::istringstream in(line);
        std::string word;
        HWND peerMain = 0;
        in >> word >> peerMain;
        RawPeer me("QbBenchClient");

        // Posted messages: n posts, then one posted request for the count posted back.
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            PostMessage(peerMain, WM_APP + 5, 0, 0);
        }
        PostMessage(peerMain, WM_APP + 7, me.hwnd(), 0);
        MSG m;
        if (!me.WaitFor(WM_APP + 8, &m, 60000) || m.wParam != static_cast<WPARAM>(n)) {
            std::fprintf(stderr, "session_bench: posted messages lost\n");
            rc = 1;
        }
        report("posted messages (one way, delivered)", n, Clock::now() - t0, nullptr);

        // Sent messages: each a full round trip.
        std::vector<double> lat;
        lat.reserve(static_cast<std::size_t>(n));
        t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto s = Clock::now();
            if (SendMessage(peerMain, WM_APP + 1, static_cast<WPARAM>(i), 0) != i + 1) {
                rc = 1;
            }
            lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
        }
        report("sent-message round trips", n, Clock::now() - t0, &lat);

        // Advise updates: poke a new value, take the acknowledgement and the advise data, and
        // acknowledge the data.
        HWND server = me.Initiate("QbBench", "Data");
        if (!server) {
            std::fprintf(stderr, "session_bench: no DDE conversation\n");
            return 1;
        }
        auto take = [&](UINT msg, MSG* out) { return me.WaitFor(msg, out, 10000); };
        PostMessage(server, WM_DDE_ADVISE, me.hwnd(), PackDDElParam(WM_DDE_ADVISE, MakeAdvise(true, false), GlobalAddAtom("Value")));
        auto freeAck = [](const MSG& a) {
            UINT_PTR st = 0, hi = 0;
            UnpackDDElParam(WM_DDE_ACK, a.lParam, &st, &hi);
            GlobalDeleteAtom(static_cast<ATOM>(hi));
        };
        auto ackData = [&](const MSG& d) {
            UINT_PTR block = 0, atom = 0;
            UnpackDDElParam(WM_DDE_DATA, d.lParam, &block, &atom);
            GlobalFree(static_cast<HGLOBAL>(block));
            PostMessage(server, WM_DDE_ACK, me.hwnd(), PackDDElParam(WM_DDE_ACK, DDE_FACK, atom));
        };
        if (!take(WM_DDE_ACK, &m)) {
            return 1;
        }
        freeAck(m);
        if (!take(WM_DDE_DATA, &m)) {
            return 1;
        }
        ackData(m);
        const int updates = std::max(1, n / 4);
        lat.clear();
        t0 = Clock::now();
        for (int i = 0; i < updates; ++i) {
            auto s = Clock::now();
            PostMessage(server, WM_DDE_POKE, me.hwnd(),
                        PackDDElParam(WM_DDE_POKE, MakePoke(std::to_string(i + 1), true), GlobalAddAtom("Value")));
            if (!take(WM_DDE_ACK, &m)) {
                rc = 1;
                break;
            }
            freeAck(m);
            if (!take(WM_DDE_DATA, &m)) {
                rc = 1;
                break;
            }
            ackData(m);
            lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
        }
        report("advise updates (poke, ack, data, ack)", updates, Clock::now() - t0, &lat);
        PostMessage(server, WM_DDE_TERMINATE, me.hwnd(), 0);
        take(WM_DDE_TERMINATE, &m);
        auto counts = LiveCounts();
        std::printf("left in the session: %u atoms, %u blocks\n", counts.atoms, counts.blocks);
        PostMessage(peerMain, WM_CLOSE, 0, 0);
        peer.Wait();

        // A peer killed mid-conversation: how soon the survivor is told.
        ChildProcess victim(QB_BENCH_PEER, {dir, "QbVictim"});
        if (victim.ReadLine(&line)) {
            HWND conv = me.Initiate("QbVictim", "Data");
            auto k = Clock::now();
            victim.Kill();
            if (conv && me.WaitFor(WM_DDE_TERMINATE, &m, 10000)) {
                std::printf("%-44s %10.1f ms\n", "killed peer's conversation ended after",
                            std::chrono::duration<double, std::milli>(Clock::now() - k).count());
            } else {
                std::fprintf(stderr, "session_bench: the survivor was not told\n");
                rc = 1;
            }
            victim.Wait();
        }
    }
    DisconnectSession();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return rc;
}
