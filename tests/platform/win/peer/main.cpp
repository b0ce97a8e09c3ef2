// win_peer: the other process of the cross-process tests and the benchmark. A raw DDE server for
// one service with topic "Data" and item "Value" (request, hot advise with acknowledgements, poke,
// execute "Bump"), plus a main window of class "QbPeerServer" that answers test messages.
// Numbered items "Bulk0", "Bulk1", ... can be advised too, many per conversation; WM_APP + 13
// (wParam: a window, lParam: R) sends every one of them R acknowledged updates, all items in
// flight together, and then posts WM_APP + 14 to that window (AdviseRun has its parameters).
//   win_peer SESSION_DIR SERVICE [ANCHOR_FD]
// Prints "ready <main window> <thread id>" once it serves. With ANCHOR_FD (one end of a socket
// pair made by the benchmark) a thread serves the raw anchor: records of kAnchorRecord bytes,
// 'P' counted, 'Q' answered with the count, 'E' echoed; the answers to one read go out in one send.

#include "tests/platform/win/ddepeer/ddepeer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace win;
using namespace ddepeer;

namespace {

constexpr const char* kTopic = "Data";
constexpr const char* kItem = "Value";

std::string g_service;
long g_value = 0;
int g_broadcasts = 0;
WPARAM g_nextSeq = 0; // WM_APP + 9: the number expected next
long g_outOfOrder = 0;

constexpr std::size_t kAnchorRecord = 33; // the size of a posted message's frame

void ServeAnchor(int fd)
{
    std::uint8_t buf[kAnchorRecord * 2000];
    std::uint8_t out[sizeof buf];
    std::size_t have = 0;
    std::uint64_t count = 0;
    for (;;) {
        ssize_t n = ::recv(fd, buf + have, sizeof buf - have, 0);
        if (n <= 0) {
            return;
        }
        have += static_cast<std::size_t>(n);
        std::size_t pos = 0;
        std::size_t answers = 0;
        for (; have - pos >= kAnchorRecord; pos += kAnchorRecord) {
            std::uint8_t* rec = buf + pos;
            if (rec[0] == 'P') {
                ++count;
            } else if (rec[0] == 'Q' || rec[0] == 'E') {
                if (rec[0] == 'Q') {
                    std::memcpy(rec + 1, &count, sizeof count);
                    count = 0;
                }
                std::memcpy(out + answers, rec, kAnchorRecord);
                answers += kAnchorRecord;
            }
        }
        for (std::size_t sent = 0; sent < answers;) {
            ssize_t w = ::send(fd, out + sent, answers - sent, MSG_NOSIGNAL);
            if (w <= 0) {
                return;
            }
            sent += static_cast<std::size_t>(w);
        }
        std::memmove(buf, buf + pos, have - pos);
        have -= pos;
    }
}

bool same(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// One conversation: a hidden window talking to one client window.
class Conversation {
public:
    explicit Conversation(HWND client) : client_(client)
    {
        hwnd_ = CreateWindow("QbPeerConv", "DDE Server", 0, 0, 0, 0, 0, 0,
                             [this](HWND h, UINT m, WPARAM w, LPARAM l) { return Handle(h, m, w, l); });
        links_ = std::make_unique<AdviseLinks>(hwnd_, client_);
    }
    HWND hwnd() const { return hwnd_; }
    HWND client() const { return client_; }
    bool Done() const { return done_; }
    AdviseLinks& Links() { return *links_; }

    void Changed()
    {
        if (!advised_) {
            return;
        }
        if (state_ == 0) {
            SendValue();
            state_ = 1;
        } else {
            state_ = 2;
        }
    }

private:
    void SendValue()
    {
        HGLOBAL block = MakeData(std::to_string(g_value), false, true, true);
        ATOM atom = GlobalAddAtom(kItem);
        PostOrFree(hwnd_, client_, WM_DDE_DATA, PackDDElParam(WM_DDE_DATA, block, atom));
    }

    void Ack(UINT msgIn, LPARAM in, bool positive, UINT_PTR high, bool reuse)
    {
        LPARAM out = reuse ? ReuseDDElParam(in, msgIn, WM_DDE_ACK, positive ? DDE_FACK : 0, high)
                           : PackDDElParam(WM_DDE_ACK, positive ? DDE_FACK : 0, high);
        PostOrFree(hwnd_, client_, WM_DDE_ACK, out);
    }

    LRESULT Handle(HWND h, UINT m, WPARAM w, LPARAM l)
    {
        if (links_ && links_->Handle(m, l)) {
            return 0;
        }
        switch (m) {
        case WM_DDE_REQUEST: {
            UINT_PTR fmt = 0, atom = 0;
            UnpackDDElParam(m, l, &fmt, &atom);
            if (same(GlobalGetAtomName(static_cast<ATOM>(atom)), kItem) && fmt == CF_TEXT) {
                HGLOBAL block = MakeData(std::to_string(g_value), true, true, false);
                PostOrFree(hwnd_, client_, WM_DDE_DATA, PackDDElParam(WM_DDE_DATA, block, atom));
            } else {
                Ack(m, l, false, atom, false);
            }
            return 0;
        }
        case WM_DDE_ADVISE: {
            UINT_PTR block = 0, atom = 0;
            UnpackDDElParam(m, l, &block, &atom);
            Block opts;
            bool ok = same(GlobalGetAtomName(static_cast<ATOM>(atom)), kItem) && !advised_ &&
                      ReadAdvise(static_cast<HGLOBAL>(block), &opts);
            Ack(m, l, ok, atom, true);
            if (ok) {
                GlobalFree(static_cast<HGLOBAL>(block));
                advised_ = true;
                state_ = 1;
                SendValue();
            }
            return 0;
        }
        case WM_DDE_UNADVISE: {
            UINT_PTR fmt = 0, atom = 0;
            UnpackDDElParam(m, l, &fmt, &atom);
            bool ok = advised_ && same(GlobalGetAtomName(static_cast<ATOM>(atom)), kItem);
            advised_ = advised_ && !ok;
            Ack(m, l, ok, atom, false);
            return 0;
        }
        case WM_DDE_ACK: {
            UINT_PTR status = 0, atom = 0;
            UnpackDDElParam(m, l, &status, &atom);
            GlobalDeleteAtom(static_cast<ATOM>(atom));
            FreeDDElParam(m, l);
            if ((status & DDE_FACK) != 0) {
                if (state_ == 2) {
                    SendValue();
                    state_ = 1;
                } else if (state_ == 1) {
                    state_ = 0;
                }
            }
            return 0;
        }
        case WM_DDE_POKE: {
            UINT_PTR block = 0, atom = 0;
            UnpackDDElParam(m, l, &block, &atom);
            Block data;
            bool ok = same(GlobalGetAtomName(static_cast<ATOM>(atom)), kItem) &&
                      ReadPoke(static_cast<HGLOBAL>(block), &data);
            Ack(m, l, ok, atom, true);
            if (ok) {
                if (data.release) {
                    GlobalFree(static_cast<HGLOBAL>(block));
                }
                g_value = std::strtol(data.text.c_str(), nullptr, 10);
                Everyone();
            }
            return 0;
        }
        case WM_DDE_EXECUTE: {
            auto commands = static_cast<HGLOBAL>(l);
            std::string cmd = ReadCommands(commands);
            bool ok = cmd == "Bump";
            Ack(m, l, ok, commands, false);
            if (ok) {
                ++g_value;
                Everyone();
            }
            return 0;
        }
        case WM_DDE_TERMINATE:
            links_->End();
            PostMessage(client_, WM_DDE_TERMINATE, hwnd_, 0);
            done_ = true;
            return 0;
        default: return DefWindowProc(h, m, w, l);
        }
    }

    static void Everyone();

    HWND hwnd_ = 0;
    HWND client_ = 0;
    bool advised_ = false;
    int state_ = 0;
    bool done_ = false;
    std::unique_ptr<AdviseLinks> links_;
};

AdviseRun g_run;

std::map<HWND, std::unique_ptr<Conversation>> g_convs;

void Conversation::Everyone()
{
    for (auto& [h, c] : g_convs) {
        c->Changed();
    }
}

void reap()
{
    for (auto it = g_convs.begin(); it != g_convs.end();) {
        if (it->second->Done()) {
            DestroyWindow(it->first);
            it = g_convs.erase(it);
        } else {
            ++it;
        }
    }
}

LRESULT mainProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    switch (m) {
    case WM_DDE_INITIATE: {
        HWND client = static_cast<HWND>(w);
        std::string app = GlobalGetAtomName(LOWORD(static_cast<std::uintptr_t>(l)));
        std::string topic = GlobalGetAtomName(HIWORD(static_cast<std::uintptr_t>(l)));
        if (!same(app, g_service) || !same(topic, kTopic)) {
            return 0;
        }
        auto conv = std::make_unique<Conversation>(client);
        HWND ch = conv->hwnd();
        g_convs[ch] = std::move(conv);
        SendMessage(client, WM_DDE_ACK, ch, MAKELPARAM(GlobalAddAtom(g_service), GlobalAddAtom(kTopic)));
        return 0;
    }
    case WM_APP + 1: // echo
        return static_cast<LRESULT>(w) + 1;
    case WM_APP + 2: // ask the sender back while its send waits
        return SendMessage(static_cast<HWND>(w), WM_APP + 3, static_cast<WPARAM>(l), 0) * 2;
    case WM_APP + 4: // slow to answer
        Sleep(static_cast<DWORD>(w));
        return 1;
    case WM_APP + 5: ++g_broadcasts; return 0;
    case WM_APP + 6: return g_broadcasts;
    case WM_APP + 7: // report the count by a post behind everything posted before
        PostMessage(static_cast<HWND>(w), WM_APP + 8, static_cast<WPARAM>(g_broadcasts), 0);
        return 0;
    case WM_APP + 9: // numbered posts: count those out of order
        g_outOfOrder += w != g_nextSeq ? 1 : 0;
        g_nextSeq = w + 1;
        return 0;
    case WM_APP + 10: // report the numbered posts behind everything posted before
        PostMessage(static_cast<HWND>(w), WM_APP + 11, g_nextSeq, g_outOfOrder);
        return 0;
    case WM_APP + 12: { // act as a DDE client of window w for the service in lParam's atoms
        HWND me = CreateWindow("QbPeerClient", "", 0, 0, 0, 0, 0, 0,
                               [](HWND hh, UINT mm, WPARAM ww, LPARAM ll) { return DefWindowProc(hh, mm, ww, ll); });
        SendMessage(static_cast<HWND>(w), WM_DDE_INITIATE, me, l);
        return static_cast<LRESULT>(me);
    }
    case WM_APP + 13: // advise rounds on every numbered item of every conversation
        if (g_run.Begin(static_cast<HWND>(w), WM_APP + 14)) {
            for (auto& [hh, c] : g_convs) {
                c->Links().Run(static_cast<long>(l), &g_run);
            }
            g_run.Arm();
        } else {
            PostMessage(static_cast<HWND>(w), WM_APP + 14, 0, 0); // a run is still going
        }
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(h, m, w, l);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SESSION_DIR SERVICE [ANCHOR_FD]\n", argv[0]);
        return 2;
    }
    g_service = argv[2];
    if (argc == 4) {
        std::thread(ServeAnchor, std::atoi(argv[3])).detach();
    }
    std::string error;
    if (!ConnectSession(argv[1], &error)) {
        std::fprintf(stderr, "win_peer: %s\n", error.c_str());
        return 1;
    }
    HWND main = CreateWindow("QbPeerServer", g_service, 0, 0, 0, 0, 0, 0, mainProc);
    std::printf("ready %u %u\n", main, GetCurrentThreadId());
    std::fflush(stdout);
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) {
        DispatchMessage(&m);
        reap();
    }
    for (auto& [h, c] : g_convs) {
        PostMessage(c->client(), WM_DDE_TERMINATE, h, 0);
        DestroyWindow(h);
    }
    g_convs.clear();
    DisconnectSession();
    return 0;
}
