// Acknowledged advise updates from the server's DDE service in another process:
//   each update is a poke of a new value, the advise data it causes (with fAckReq), the client's
//   acknowledgement of the data and the poke's acknowledgement. Prints updates per second and the
//   median and 99th-percentile latency from the poke to the data, then the same exchange over a
//   raw socket pair between two threads (the anchor) and the ratio.
//   dde_bench [UPDATES]

#include "bench/support/benchsupport.h"
#include "tests/support/childprocess.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace win;
using namespace ddepeer;
using benchsupport::Clock;

namespace {

using benchsupport::Figures;
using benchsupport::Summarize;

// A stream socket may deliver a message in pieces, so this reads on until all n bytes are there.
// Returns false at end of file or on an error, and the buffer may then be partly filled.
bool readFull(int fd, void* p, std::size_t n)
{
    auto* b = static_cast<char*>(p);
    while (n) {
        ssize_t r = ::read(fd, b, n);
        if (r <= 0) {
            return false;
        }
        b += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The anchor: the same four messages per update over a socket pair.
Figures rawAnchor(int n)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
        return {};
    }
    std::thread server([fd = fds[1], n] {
        char msg[16];
        for (int i = 0; i < n; ++i) {
            if (!readFull(fd, msg, sizeof msg)) { // poke
                return;
            }
            // The data and the poke's acknowledgement, 16 bytes each, leave in a single write, and
            // the client reads them as one block of 32.
            char two[32] = {};
            if (::write(fd, two, sizeof two) != sizeof two) { // data and poke ack
                return;
            }
            if (!readFull(fd, msg, sizeof msg)) { // data ack
                return;
            }
        }
    });
    std::vector<double> lat;
    lat.reserve(static_cast<std::size_t>(n));
    char msg[16] = {};
    char two[32];
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        auto s = Clock::now();
        if (::write(fds[0], msg, sizeof msg) != sizeof msg || !readFull(fds[0], two, sizeof two)) {
            break;
        }
        // Taken before the data is acknowledged, as in the DDE loop. The acknowledgement therefore
        // counts in the rate but not in the latency.
        lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
        if (::write(fds[0], msg, sizeof msg) != sizeof msg) {
            break;
        }
    }
    auto total = Clock::now() - t0;
    server.join();
    ::close(fds[0]);
    ::close(fds[1]);
    return Summarize(n, total, lat);
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5000;
    auto folder = benchsupport::JoinSession("dde_bench", "qbddebench", QB_BENCH_BROKER);
    if (!folder) {
        return 1;
    }
    const std::string dir = folder->Path();
    int rc = 0;
    // Declared outside the block because it is printed next to the anchor, after the server has
    // gone.
    Figures dde;
    {
        testsupport::ChildProcess server(QB_BENCH_SERVER, {dir});
        std::string line;
        if (!server.ReadLine(&line)) {
            std::fprintf(stderr, "dde_bench: the server did not start\n");
            return 1;
        }
        std::istringstream in(line);
        std::string word;
        HWND control = 0;
        in >> word >> control;
        RawPeer me("QbDdeBenchClient");
        HWND conv = me.Initiate("OrmixQuorbus", "Test");
        if (!conv) {
            std::fprintf(stderr, "dde_bench: no conversation\n");
            return 1;
        }
        // Waits for one kind of message for at most 10 seconds, so a silent server ends the run
        // instead of hanging it.
        auto take = [&](UINT msg, MSG* out) { return me.WaitFor(msg, out, 10000); };
        // Takes an acknowledgement apart and releases what came with it: the packed parameter and
        // the item atom. The result is true only for a positive acknowledgement, one with the
        // DDE_FACK bit set.
        auto dropAck = [](const MSG& a) {
            UINT_PTR st = 0, hi = 0;
            UnpackDDElParam(WM_DDE_ACK, a.lParam, &st, &hi);
            FreeDDElParam(WM_DDE_ACK, a.lParam);
            GlobalDeleteAtom(static_cast<ATOM>(hi));
            return (st & DDE_FACK) != 0;
        };
        // Frees the packed parameter and the data block, then sends the item atom back in the
        // acknowledgement. That is why the atom is not deleted here, unlike in dropAck.
        auto ackData = [&](const MSG& d) {
            UINT_PTR block = 0, atom = 0;
            UnpackDDElParam(WM_DDE_DATA, d.lParam, &block, &atom);
            FreeDDElParam(WM_DDE_DATA, d.lParam);
            GlobalFree(static_cast<HGLOBAL>(block));
            me.Post(conv, WM_DDE_ACK, PackDDElParam(WM_DDE_ACK, DDE_FACK, atom));
        };
        MSG m;
        // The link is up once its acknowledgement and a first data message have come. That data is
        // acknowledged before the clock starts, so the loop begins with nothing outstanding.
        me.Post(conv, WM_DDE_ADVISE, PackDDElParam(WM_DDE_ADVISE, MakeAdvise(true, false), GlobalAddAtom("Now")));
        if (!take(WM_DDE_ACK, &m) || !dropAck(m) || !take(WM_DDE_DATA, &m)) {
            std::fprintf(stderr, "dde_bench: no advise link\n");
            return 1;
        }
        ackData(m);
        std::vector<double> lat;
        lat.reserve(static_cast<std::size_t>(n));
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            auto s = Clock::now();
            // The text is the loop counter, so each poke brings a value that differs from the last
            // one.
            me.Post(conv, WM_DDE_POKE,
                    PackDDElParam(WM_DDE_POKE, MakePoke(std::to_string(i), true), GlobalAddAtom("Now")));
            if (!take(WM_DDE_DATA, &m)) {
                rc = 1;
                break;
            }
            lat.push_back(std::chrono::duration<double, std::micro>(Clock::now() - s).count());
            ackData(m);
            // The poke's own acknowledgement is collected before the next round. This keeps one
            // update in flight at a time and frees the atom of each round.
            if (!take(WM_DDE_ACK, &m) || !dropAck(m)) {
                rc = 1;
                break;
            }
        }
        dde = Summarize(n, Clock::now() - t0, lat);
        // A DDE conversation ends with a terminate from both sides, so the server's is waited for
        // before its window is closed. If it doesn't come in time, the shutdown goes on anyway.
        me.Post(conv, WM_DDE_TERMINATE, 0);
        take(WM_DDE_TERMINATE, &m);
        PostMessage(control, WM_CLOSE, 0, 0);
        server.Wait();
        // Read after the server process has ended but before this one leaves the session, so it
        // shows the atoms and blocks still held there.
        auto counts = LiveCounts();
        std::printf("left in the session: %u atoms, %u blocks\n", counts.atoms, counts.blocks);
    }
    DisconnectSession();
    // Released only after the session has been left.
    folder.reset();

    Figures raw = rawAnchor(n);
    std::printf("%-46s %8d updates %10.0f /s   latency us: p50 %7.1f  p99 %7.1f\n",
                "DDE advise updates, acknowledged (other process)", n, dde.perSecond, dde.p50, dde.p99);
    std::printf("%-46s %8d updates %10.0f /s   latency us: p50 %7.1f  p99 %7.1f\n",
                "anchor: raw socket pair, same messages", n, raw.perSecond, raw.p50, raw.p99);
    // Here the anchor is the divisor: 5,000 updates against 100,000 print 0.050. An anchor that
    // could not run prints 0.
    std::printf("ratio DDE / anchor: %.3f (updates per second)\n",
                raw.perSecond > 0 ? dde.perSecond / raw.perSecond : 0.0);
    return rc;
}
