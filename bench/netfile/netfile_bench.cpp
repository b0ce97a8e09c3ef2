// Opens and saves a network definition file of 16 multidrop controls with 20,000 values between
// them (on a closed device, so only the file is measured), and moves the same bytes through a raw
// socket pair as the anchor. Prints the median of each and the ratios.
//
//     netfile_bench [--controls N] [--values N] [--rounds N]

#include "platform/afx/file.h"
#include "server/app/doc/cnetworkmap.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "tests/server/app/doc/netfilecraft.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A multidrop document on a closed device: `controls` controls at addresses 0.., `values` values
// between them, every other one modifiable (int) and the rest readable (float).
Bytes MakeFile(int controls, int values)
{
    netfilecraft::Writer w;
    const std::uint32_t box = w.Object("CServerMsgBox", 2);
    w.U8(1);
    w.U32(0);
    const std::uint32_t device = w.Object("WinCommDev", 3);
    w.U32(0);
    w.Object("QBMultidropNetwork", 1);
    w.Ref(device);
    w.Ref(box);
    w.Count(static_cast<std::uint32_t>(controls));
    // Object numbers are kept per control, because connections are all written inside control 0
    // and later controls only refer back to them.
    std::vector<std::uint32_t> control(controls), connection(controls);
    std::uint32_t net = 0;
    std::uint32_t id = 0;
    // Writes the body of a connection whose net already has a number. Connection 0 can't use it,
    // as its net is first written in the middle of its own body.
    auto part = [&](std::uint32_t owner, int address) {
        w.U32(1500);
        w.U8(1);
        w.U16(256);
        w.Ref(owner);
        w.U16(1);
        w.U8(1);
        w.U8(static_cast<std::uint8_t>(address));
    };
    for (int c = 0; c < controls; ++c) {
        control[c] = w.Object("QBControl", 2);
        // The first control carries the whole link: connection 0 opens, the net is nested where
        // part would put the owner reference, and the net's list holds connection 0 as a reference
        // followed by the other connections in full.
        if (c == 0) {
            connection[0] = w.Object("MultidropConnection", 1);
            w.U32(1500);
            w.U8(1);
            w.U16(256);
            net = w.Object("MultidropNet", 2);
            w.Ref(device);
            w.Count(static_cast<std::uint32_t>(controls));
            w.Ref(connection[0]);
            for (int k = 1; k < controls; ++k) {
                connection[k] = w.Object("MultidropConnection", 1);
                part(net, k);
            }
            // Back in connection 0 after the nested net: the same three closing fields that part
            // writes, with address 0.
            w.U16(1);
            w.U8(1);
            w.U8(0);
        } else {
            w.Ref(connection[c]);
        }
        const std::uint32_t mgr = w.Object("ValueTableMgr", 1);
        w.Ref(connection[c]);
        w.U16(10);
        w.Ref(connection[c]);
        w.Ref(connection[c]);
        w.Ref(mgr);
        // The remainder goes one each to the first controls: 20,003 values over 16 controls give
        // 1251 to controls 0 to 2 and 1250 to the others.
        const int n = values / controls + (c < values % controls ? 1 : 0);
        // The count is written in 16 bits, so a control's share must not exceed 65,535 for it to
        // match the entries that follow.
        w.U16(static_cast<std::uint16_t>(n));
        for (int v = 0; v < n; ++v) {
            const bool modifiable = (v % 2) == 0;
            w.U8(0);
            w.U16(modifiable ? 20 : 9);
            // The counter is not reset between controls, so ids are unique across the file,
            // starting at 1 with 0x1001 as the matching second number.
            w.U32(++id);
            // Neighbouring values share a tank: v = 0 gives Tank0.Level.Limit and v = 1 gives
            // Tank0.Level.Value. The names repeat from one control to the next.
            w.Str("Tank" + std::to_string(v / 2) + (modifiable ? ".Level.Limit" : ".Level.Value"));
            w.U32(0x1000 + id);
            w.U8(modifiable ? 2 : 1);
            w.Ref(connection[c]);
            w.Ref(mgr);
            // Only modifiable entries carry these two extra fields.
            if (modifiable) {
                w.U32(100);
                w.U32(0);
            }
        }
    }
    // Refers to the net written inside control 0, so there must be at least one control.
    w.Ref(net);
    const std::uint32_t map = w.Object("CNetworkMap", 3);
    w.U32(1500);
    w.U32(1);
    w.Count(static_cast<std::uint32_t>(controls));
    for (int c = 0; c < controls; ++c) {
        const std::string name = "PUMP[" + std::to_string(c) + "]";
        w.Str(name);
        w.Object("CControlProperties", 1);
        w.Ref(map);
        w.Ref(control[c]);
        w.Str(name);
        w.Str("APP1");
    }
    return w.bytes;
}

// Sorts its own copy, leaving the caller's samples in order. With an even count it takes the upper
// middle one: index 2 of 4.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The anchor: the file's bytes written into one end of a socket pair and read at the other.
double SocketPairMs(const Bytes& bytes)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    std::vector<std::uint8_t> in(65536);
    const auto t0 = Clock::now();
    std::size_t sent = 0, got = 0;
    while (got < bytes.size()) {
        if (sent < bytes.size()) {
            // One thread serves both ends, so the write must not block. It takes what fits, and
            // when the socket is full it fails, sent stays put and the read below makes room.
            const ssize_t n = ::write(fds[0], bytes.data() + sent, bytes.size() - sent);
            if (n > 0)
                sent += static_cast<std::size_t>(n);
        }
        pollfd p{fds[1], POLLIN, 0};
        // A second without data ends the loop with got short of the total, which the return turns
        // into 0.
        if (::poll(&p, 1, 1000) <= 0)
            break;
        const ssize_t n = ::read(fds[1], in.data(), in.size());
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    const double ms = Ms(Clock::now() - t0);
    ::close(fds[0]);
    ::close(fds[1]);
    return got == bytes.size() ? ms : 0;
}

} // namespace

int main(int argc, char** argv)
{
    int controls = 16, values = 20000, rounds = 7;
    // Options are read in pairs: an unknown name is skipped along with its value, and a last name
    // without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--controls")
            controls = std::atoi(argv[i + 1]);
        else if (a == "--values")
            values = std::atoi(argv[i + 1]);
        else if (a == "--rounds")
            rounds = std::atoi(argv[i + 1]);
    }
    // The lower bound also protects MakeFile, which divides by the number of controls.
    controls = std::clamp(controls, 1, 16);
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/qb-netfile-bench-XXXXXX";
    if (!::mkdtemp(folder))
        return 1;
    const std::string source = std::string(folder) + "/bench.net";
    const std::string target = std::string(folder) + "/saved.net";
    const Bytes bytes = MakeFile(controls, values);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the first open reads it.
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    std::vector<double> open, save, anchor;
    std::size_t savedSize = 0;
    std::size_t loadedValues = 0;
    for (int r = 0; r < rounds; ++r) {
        auto doc = std::make_unique<CQuorbusDoc>();
        // The unique_ptr owns the document, so the document must not delete itself as well.
        doc->m_bAutoDelete = false;
        const auto t0 = Clock::now();
        if (!doc->OnOpenDocument(source)) {
            std::fprintf(stderr, "the generated file was refused\n");
            return 1;
        }
        open.push_back(Ms(Clock::now() - t0));
        // Counted afresh each round and outside both timed stretches, so the printed figure is the
        // last round's count and not a sum.
        loadedValues = 0;
        for (std::size_t c = 0; c < doc->GetNetwork()->GetControlCount(); ++c)
            loadedValues += doc->GetNetwork()->GetControlAt(c)->GetValueSet().GetCount();
        const auto t1 = Clock::now();
        if (!doc->OnSaveDocument(target)) {
            std::fprintf(stderr, "the save failed\n");
            return 1;
        }
        save.push_back(Ms(Clock::now() - t1));
        // Opened at the end, so tellg gives the file's size.
        std::ifstream saved(target, std::ios::binary | std::ios::ate);
        savedSize = static_cast<std::size_t>(saved.tellg());
        anchor.push_back(SocketPairMs(bytes));
    }
    ::unlink(source.c_str());
    ::unlink(target.c_str());
    ::rmdir(folder);

    // A failed anchor run counts as a 0 sample. If the median itself is 0, the ratios print as 0.0
    // instead of dividing by it.
    const double a = Median(anchor);
    std::printf("network definition file: %d controls, %zu values loaded, %zu bytes (saved %zu), %d rounds\n", controls,
                loadedValues, bytes.size(), savedSize, rounds);
    std::printf("  open:   %8.2f ms median  (%6.1f x anchor)\n", Median(open), a > 0 ? Median(open) / a : 0.0);
    std::printf("  save:   %8.2f ms median  (%6.1f x anchor; written whole, synced and renamed)\n", Median(save),
                a > 0 ? Median(save) / a : 0.0);
    std::printf("  anchor: %8.2f ms median  (the same bytes through a raw socket pair)\n", a);
    return 0;
}
