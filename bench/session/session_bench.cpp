// Messages between two processes of a session, each figure beside its anchor: a raw Unix socket
// pair between the same two processes in the same run, records of a posted message's frame size.
//   posted messages/s            against raw one-way records/s     (target: at least 0.4, 250,000/s)
//   sent round trips p50/p99     against the raw round trip        (target: at most 2x)
//   acknowledged advise updates  against the raw round trip        (target: at most 3x, 50,000/s)
//   acknowledged advise updates/s, K items in flight
//                                against raw echoed records/s, K in flight         (target: 50,000/s)
// Round trips and updates alternate with a raw round trip each, so the ratio compares like with
// like on a loaded machine. The advise updates run through platform/ddeml on this side and the raw DDE server window of
// win_peer on the other: poke, the server's acknowledgement, its advise data, the library's ack.
// With K items in flight the server sends every advised item COUNT / K updates, each item's next
// one after the library acknowledged the last; their latency (send to ack) is taken by the
// server, the anchor's (send to echo) here, where K records stay outstanding. The anchor runs
// before and after; the better run counts.
//   session_bench [COUNT [K]]          (K: kItemsInFlight unless given)

#include "bench/support/benchsupport.h"
#include "platform/ddeml/ddeml.h"
#include "tests/support/childprocess.h"
#include "tests/platform/win/ddepeer/ddepeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

using namespace win;
using namespace ddepeer;
using benchsupport::Clock;

namespace {

constexpr std::size_t kRecord = 33;
// Items advised at once for the in-flight figure: a control's polled variables.
constexpr int kItemsInFlight = 16;
constexpr int kMaxItemsInFlight = 1024;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

using benchsupport::Figures;

Figures Report(const char* what, int n, Clock::duration total, std::vector<double>* latenciesUs)
{
    std::vector<double> none;
    Figures f = benchsupport::Summarize(n, total, latenciesUs ? *latenciesUs : none);
    std::printf("%-40s %8d in %7.3f s = %10.0f /s", what, n, Seconds(total), f.perSecond);
    if (latenciesUs && !latenciesUs->empty()) {
        std::printf("   us: p50 %.1f  p99 %.1f  max %.1f", f.p50, f.p99, latenciesUs->back());
    }
    std::printf("\n");
    return f;
}

bool SendRecord(int fd, char kind, std::uint8_t* rec)
{
    rec[0] = static_cast<std::uint8_t>(kind);
    return ::send(fd, rec, kRecord, MSG_NOSIGNAL) == static_cast<ssize_t>(kRecord);
}

bool ReadRecord(int fd, std::uint8_t* rec)
{
    std::size_t have = 0;
    while (have < kRecord) {
        ssize_t n = ::recv(fd, rec + have, kRecord - have, 0);
        if (n <= 0) {
            return false;
        }
        have += static_cast<std::size_t>(n);
    }
    return true;
}

bool SendAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        p += sent;
        n -= static_cast<std::size_t>(sent);
    }
    return true;
}

// `total` echoed records, `k` of them outstanding at any time, each carrying its send time; the
// latencies are send to echo. False when the pair broke.
bool RecordsInFlight(int fd, int total, int k, Clock::duration* elapsed, std::vector<double>* latenciesUs)
{
    std::vector<std::uint8_t> out(kRecord * static_cast<std::size_t>(k));
    std::vector<std::uint8_t> in(kRecord * static_cast<std::size_t>(k));
    latenciesUs->clear();
    latenciesUs->reserve(static_cast<std::size_t>(total));
    int sent = 0;
    auto sendSome = [&](int count) {
        count = std::min(count, total - sent);
        auto now = Clock::now().time_since_epoch().count();
        for (int j = 0; j < count; ++j) {
            std::uint8_t* rec = out.data() + kRecord * static_cast<std::size_t>(j);
            rec[0] = 'E';
            std::memcpy(rec + 1, &now, sizeof now);
        }
        sent += count;
        return SendAll(fd, out.data(), kRecord * static_cast<std::size_t>(count));
    };
    auto start = Clock::now();
    if (!sendSome(k)) {
        return false;
    }
    std::size_t have = 0;
    int got = 0;
    while (got < total) {
        ssize_t r = ::recv(fd, in.data() + have, in.size() - have, 0);
        if (r <= 0) {
            return false;
        }
        have += static_cast<std::size_t>(r);
        auto now = Clock::now();
        int done = 0;
        std::size_t pos = 0;
        for (; have - pos >= kRecord; pos += kRecord) {
            Clock::rep stamp = 0;
            std::memcpy(&stamp, in.data() + pos + 1, sizeof stamp);
            latenciesUs->push_back(Micros(now - Clock::time_point(Clock::duration(stamp))));
            ++done;
        }
        std::memmove(in.data(), in.data() + pos, have - pos);
        have -= pos;
        got += done;
        if (done > 0 && !sendSome(done)) {
            return false;
        }
    }
    *elapsed = Clock::now() - start;
    return true;
}

void Ratio(const char* what, double value, const char* target = nullptr)
{
    std::printf("  %-52s %6.2f", what, value);
    if (target) {
        std::printf("   (target %s)", target);
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int inFlight = argc > 2 ? std::atoi(argv[2]) : kItemsInFlight;
    if (n < 1 || inFlight < 1 || inFlight > kMaxItemsInFlight) {
        std::fprintf(stderr, "usage: %s [COUNT [K]]   (COUNT >= 1, 1 <= K <= %d)\n", argv[0], kMaxItemsInFlight);
        return 2;
    }
    const auto folder = benchsupport::JoinSession("session_bench", "qbbench", QB_BENCH_BROKER);
    if (!folder) {
        return 1;
    }
    const std::string dir = folder->Path();
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        return 1;
    }
    int rc = 0;
    {
        testsupport::ChildProcess peer(QB_BENCH_PEER, {dir, "QbBench", std::to_string(pair[1])});
        ::close(pair[1]);
        const int anchor = pair[0];
        ddepeer::PeerReady ready;
        if (!ddepeer::ReadPeerReady(peer, &ready)) {
            std::fprintf(stderr, "session_bench: the peer did not start\n");
            return 1;
        }
        const HWND peerMain = ready.main;
        RawPeer me("QbBenchClient");
        std::uint8_t rec[kRecord] = {};
        MSG m;

        // Anchor: raw one-way records, then the count asked for. Run before and after the posts;
        // the better run is the anchor (the first one also warms the path up).
        auto oneWay = [&](const char* what) {
            auto start = Clock::now();
            for (int i = 0; i < n; ++i) {
                SendRecord(anchor, 'P', rec);
            }
            SendRecord(anchor, 'Q', rec);
            std::uint64_t counted = 0;
            if (!ReadRecord(anchor, rec) ||
                (std::memcpy(&counted, rec + 1, sizeof counted), counted != static_cast<std::uint64_t>(n))) {
                std::fprintf(stderr, "session_bench: the anchor lost records\n");
                rc = 1;
            }
            return Report(what, n, Clock::now() - start, nullptr);
        };
        Figures rawOneWay = oneWay("raw socket pair: one-way records");
        // Posted messages: n posts, then one posted request for the count posted back.
        auto t0 = Clock::now();
        for (int i = 0; i < n; ++i) {
            PostMessage(peerMain, WM_APP + 5, 0, 0);
        }
        PostMessage(peerMain, WM_APP + 7, me.hwnd(), 0);
        if (!me.WaitFor(WM_APP + 8, &m, 60000) || m.wParam != static_cast<WPARAM>(n)) {
            std::fprintf(stderr, "session_bench: posted messages lost\n");
            rc = 1;
        }
        Figures posts = Report("posted messages (one way, delivered)", n, Clock::now() - t0, nullptr);
        Figures again = oneWay("raw socket pair: one-way records again");
        rawOneWay.perSecond = std::max(rawOneWay.perSecond, again.perSecond);

        // Round trips, each sent message right after a raw round trip, so both see the same load.
        const int trips = std::max(1, n / 5);
        std::vector<double> lat, raw;
        lat.reserve(static_cast<std::size_t>(trips));
        raw.reserve(static_cast<std::size_t>(trips));
        Clock::duration rawTotal{}, sendTotal{};
        for (int i = 0; i < trips; ++i) {
            auto s = Clock::now();
            if (!SendRecord(anchor, 'E', rec) || !ReadRecord(anchor, rec)) {
                rc = 1;
                break;
            }
            auto mid = Clock::now();
            if (SendMessage(peerMain, WM_APP + 1, static_cast<WPARAM>(i), 0) != i + 1) {
                rc = 1;
            }
            auto e = Clock::now();
            raw.push_back(Micros(mid - s));
            lat.push_back(Micros(e - mid));
            rawTotal += mid - s;
            sendTotal += e - mid;
        }
        Figures rawTrip = Report("raw socket pair: round trips", trips, rawTotal, &raw);
        Figures sends = Report("sent-message round trips", trips, sendTotal, &lat);

        // Advise updates through the DDE management library: a synchronous poke of a new value,
        // then the advise data it causes (acknowledged by the library before the next poke).
        using namespace ddeml;
        DWORD inst = 0;
        int advised = 0;
        DdeInitialize(
            &inst,
            [&](UINT type, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) -> HDDEDATA {
                if (type == XTYP_ADVDATA) {
                    ++advised;
                    return ddeml::DDE_FACK;
                }
                return 0;
            },
            APPCMD_CLIENTONLY, 0);
        HSZ service = DdeCreateStringHandle(inst, "QbBench", CP_WINANSI);
        HSZ topic = DdeCreateStringHandle(inst, "Data", CP_WINANSI);
        HSZ item = DdeCreateStringHandle(inst, "Value", CP_WINANSI);
        HCONV conv = DdeConnect(inst, service, topic, nullptr);
        if (!conv ||
            !DdeClientTransaction(nullptr, 0, conv, item, CF_TEXT, XTYP_ADVSTART | XTYPF_ACKREQ, 5000, nullptr)) {
            std::fprintf(stderr, "session_bench: no advise link\n");
            return 1;
        }
        auto waitAdvised = [&](int target) {
            auto until = Clock::now() + std::chrono::seconds(10);
            while (advised < target && Clock::now() < until) {
                MsgWaitForMultipleObjects(0, nullptr, false, 10);
                PumpMessages();
            }
            return advised >= target;
        };
        waitAdvised(1);
        const int updates = std::max(1, n / 10);
        lat.clear();
        raw.clear();
        Clock::duration rawUpdateTotal{}, updateTotal{};
        for (int i = 0; i < updates; ++i) {
            auto r0 = Clock::now();
            if (!SendRecord(anchor, 'E', rec) || !ReadRecord(anchor, rec)) {
                rc = 1;
                break;
            }
            auto s = Clock::now();
            raw.push_back(Micros(s - r0));
            rawUpdateTotal += s - r0;
            std::string v = std::to_string(i + 1);
            int before = advised;
            if (!DdeClientTransaction(reinterpret_cast<const BYTE*>(v.c_str()), static_cast<DWORD>(v.size() + 1), conv,
                                      item, CF_TEXT, XTYP_POKE, 5000, nullptr) ||
                !waitAdvised(before + 1)) {
                std::fprintf(stderr, "session_bench: an update was lost\n");
                rc = 1;
                break;
            }
            lat.push_back(Micros(Clock::now() - s));
            updateTotal += Clock::now() - s;
        }
        Figures rawBeside = Report("raw socket pair: round trips beside them", updates, rawUpdateTotal, &raw);
        Figures adv = Report("advise updates (poke, ack, data, ack)", updates, updateTotal, &lat);

        // K items in flight: each advised here, then rounds asked of the server; its answer comes
        // once every update was acknowledged, with the send-to-ack percentiles it took.
        for (int i = 0; i < inFlight; ++i) {
            HSZ bulk = DdeCreateStringHandle(inst, "Bulk" + std::to_string(i), CP_WINANSI);
            if (!DdeClientTransaction(nullptr, 0, conv, bulk, CF_TEXT, XTYP_ADVSTART | XTYPF_ACKREQ, 5000, nullptr)) {
                std::fprintf(stderr, "session_bench: no advise link for item %d\n", i);
                return 1;
            }
        }
        const int rounds = std::max(1, n / inFlight);
        const int total = rounds * inFlight;
        struct Flight {
            Clock::duration elapsed{};
            double p50 = 0;
            double p99 = 0;
        };
        auto advise = [&](int r, Flight* f) {
            const int before = advised;
            auto s = Clock::now();
            PostMessage(peerMain, WM_APP + 13, me.hwnd(), r);
            MSG reply;
            const auto want = static_cast<WPARAM>(r) * static_cast<WPARAM>(inFlight);
            if (!me.WaitFor(WM_APP + 14, &reply, 60000) || reply.wParam != want ||
                static_cast<WPARAM>(advised - before) != want) {
                std::fprintf(stderr, "session_bench: updates in flight were lost\n");
                rc = 1;
                return false;
            }
            f->elapsed = Clock::now() - s;
            auto waited = static_cast<std::uint64_t>(reply.lParam);
            f->p50 = static_cast<double>(waited & 0xFFFFFFFFu) / 1000.0;
            f->p99 = static_cast<double>(waited >> 32) / 1000.0;
            return true;
        };
        auto anchorFlight = [&](const char* what) {
            Clock::duration took{};
            if (!RecordsInFlight(anchor, total, inFlight, &took, &raw)) {
                std::fprintf(stderr, "session_bench: the anchor lost records in flight\n");
                rc = 1;
                return Figures{};
            }
            return Report(what, total, took, &raw);
        };
        Flight flight;
        advise(std::max(1, rounds / 10), &flight); // warms the path up
        char rawWhat[64], advWhat[64];
        std::snprintf(rawWhat, sizeof rawWhat, "raw socket pair: %d records in flight", inFlight);
        Figures rawFlight = anchorFlight(rawWhat);
        Figures flightFigures;
        if (advise(rounds, &flight)) {
            std::snprintf(advWhat, sizeof advWhat, "advise updates, %d items in flight", inFlight);
            flightFigures.perSecond = total / Seconds(flight.elapsed);
            flightFigures.p50 = flight.p50;
            flightFigures.p99 = flight.p99;
            std::printf("%-40s %8d in %7.3f s = %10.0f /s   us: p50 %.1f  p99 %.1f  (send to ack)\n", advWhat, total,
                        Seconds(flight.elapsed), flightFigures.perSecond, flight.p50, flight.p99);
        }
        std::snprintf(rawWhat, sizeof rawWhat, "raw socket pair: %d in flight again", inFlight);
        Figures rawFlightAgain = anchorFlight(rawWhat);
        if (rawFlightAgain.perSecond > rawFlight.perSecond) {
            rawFlight = rawFlightAgain;
        }
        DdeDisconnect(conv);
        DdeUninitialize(inst);
        PumpMessages();
        auto counts = LiveCounts();
        std::printf("left in the session: %u atoms, %u blocks\n", counts.atoms, counts.blocks);

        std::printf("ratios against the raw socket pair of this run:\n");
        Ratio("posts / raw one-way", posts.perSecond / rawOneWay.perSecond, ">= 0.4, and >= 250,000/s");
        Ratio("sent round trip p50 / raw round trip p50", sends.p50 / rawTrip.p50, "<= 2");
        Ratio("sent round trip p99 / raw round trip p99", sends.p99 / rawTrip.p99, "<= 2");
        Ratio("advise update p50 / raw round trip p50", adv.p50 / rawBeside.p50, "<= 3, aim 2");
        Ratio("advise updates/s / raw round trips/s", adv.perSecond / rawBeside.perSecond, "(50,000/s at 7-10 us raw)");
        std::printf("  %-52s %6.0f   (target >= 50,000/s)\n", "acknowledged advise updates/s", adv.perSecond);
        std::printf("with %d items in flight, against the better raw run of %d records in flight:\n", inFlight,
                    inFlight);
        Ratio("updates/s / raw records/s", flightFigures.perSecond / rawFlight.perSecond);
        Ratio("update p50 / raw record p50", flightFigures.p50 / rawFlight.p50);
        Ratio("update p99 / raw record p99", flightFigures.p99 / rawFlight.p99);
        std::printf("  %-52s %6.0f   (target >= 50,000/s)\n", "acknowledged advise updates/s, K in flight",
                    flightFigures.perSecond);

        PostMessage(peerMain, WM_CLOSE, 0, 0);
        peer.Wait();
        ::close(anchor);

        // A peer killed mid-conversation: how soon the survivor is told.
        testsupport::ChildProcess victim(QB_BENCH_PEER, {dir, "QbVictim"});
        ddepeer::PeerReady victimReady;
        if (ddepeer::ReadPeerReady(victim, &victimReady)) {
            HWND conv2 = me.Initiate("QbVictim", "Data");
            auto k = Clock::now();
            victim.Kill();
            if (conv2 && me.WaitFor(WM_DDE_TERMINATE, &m, 10000)) {
                std::printf("%-40s %10.1f ms\n", "killed peer's conversation ended after",
                            std::chrono::duration<double, std::milli>(Clock::now() - k).count());
            } else {
                std::fprintf(stderr, "session_bench: the survivor was not told\n");
                rc = 1;
            }
            victim.Wait();
        }
    }
    DisconnectSession();
    return rc;
}
