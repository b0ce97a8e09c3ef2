// dde_server_peer: the server's DDE service in a second process, for the tests and the benchmark.
//   dde_server_peer SESSION_DIR            serves "OrmixQuorbus" with topic "Test"; prints
//                                          "ready <control window> <server window>"
//   dde_server_peer SESSION_DIR client     a client that makes a request wait on "Later" and
//                                          advises "Now", prints "busy" and waits to be killed

#include "platform/afx/exception.h"
#include "platform/afx/msgboxpresenter.h"
#include "platform/win/dde.h"
#include "server/dde/ddememory.h"
#include "server/dde/ddeserver.h"
#include "tests/platform/win/ddepeer/ddepeer.h"
#include "tests/server/dde/serverpeer/testcontrol.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace win;
using namespace ddetest;

namespace {

// Session folder from the command line. main sets it before anything else runs, and kHold looks
// for its release file there.
std::string g_dir;
int g_errors = 0;
std::string g_lastExecute;
std::string g_lastPoke;

// Replaces real message boxes, so an error raised inside the server is counted rather than shown.
// kErrors reads the count from the other process.
class CountingPresenter final : public afx::MsgBoxPresenter {
public:
    // The comma operator counts the box and then answers 1 at once. A box that waited for a user
    // would stop the message loop and hang the test.
    int RunModal(const afx::ModalMsgBox&) override { return ++g_errors, 1; }
    std::unique_ptr<afx::MsgBoxWindow> OpenModeless(const afx::MsgBoxLayout&, afx::MsgBoxEvents&) override
    {
        return nullptr;
    }
    void Beep(std::uint32_t) override {}
    void ShowHelp(std::uint32_t) override {}
    afx::MsgBoxRect DesktopRect() const override { return {0, 0, 1024, 768}; }
};

enum class Mode { Now, Later, Never, Throw };

// One DDE item whose answers depend on its mode. Throw raises on request, advise and poke; Never
// keeps waiting whatever value it holds. Now and Later answer alike, ready with a value and
// waiting without one, but only Now accepts pokes.
class TestItem final : public DdeItem {
public:
    TestItem(std::string name, Mode mode, std::string value, bool hasValue)
        : m_name(std::move(name)), m_mode(mode), m_value(std::move(value)), m_hasValue(hasValue)
    {
    }

    std::string GetName() const override { return m_name; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, m_name); }
    bool IsModifiable() const override { return m_mode == Mode::Now; }
    int OnRequest(int format) override { return Answer(format); }
    int OnAdvise(int format) override { return Answer(format); }
    void OnLastUnadvise(int) override { ++m_lastUnadvises; }
    bool OnPoke(DdePokeInfo& poke) override
    {
        // Tested before the format, so a Throw item raises even for a format it would otherwise
        // refuse.
        if (m_mode == Mode::Throw) {
            throw afx::CMemoryException();
        }
        if (poke.GetFormat() != static_cast<int>(CF_TEXT) || m_mode != Mode::Now) {
            return false;
        }
        // Kept globally so that kLastPoke can report it; a refused poke leaves the previous text
        // in place.
        g_lastPoke = poke.GetText();
        Set(g_lastPoke);
        return true;
    }
    bool Render(int format, std::ostream& os) override
    {
        if (format != static_cast<int>(CF_TEXT)) {
            return false;
        }
        // CF_TEXT data ends with a NUL, so "now" is rendered as four bytes.
        os << m_value << '\0';
        return true;
    }

    // The text and the flag are both set before NotifyChanged, so an Answer or Render that follows
    // from it sees the new value.
    void Set(std::string value)
    {
        m_value = std::move(value);
        m_hasValue = true;
        NotifyChanged();
    }
    // Clears only the flag and notifies nobody. Later requests wait again, while m_value keeps its
    // old text until the next Set.
    void Reset() { m_hasValue = false; }
    int LastUnadvises() const { return m_lastUnadvises; }

private:
    int Answer(int format)
    {
        if (m_mode == Mode::Throw) {
            throw afx::CMemoryException();
        }
        if (format != static_cast<int>(CF_TEXT)) {
            return kRefuse;
        }
        if (m_mode == Mode::Never) {
            return kLater;
        }
        return m_hasValue ? kReady : kLater;
    }

    std::string m_name;
    Mode m_mode;
    std::string m_value;
    bool m_hasValue;
    int m_lastUnadvises = 0;
};

class TestTopic final : public DdeTopic {
public:
    using DdeTopic::DdeTopic;
    int Execute(std::string_view command) override
    {
        // Recorded before the throw, so kLastExecute also reports a command that failed.
        g_lastExecute = std::string(command);
        if (command == "Throw") {
            throw afx::CMemoryException();
        }
        return command == "Ok";
    }
};

// Owns the server, topics and items, which are linked to each other by raw pointers. The server
// pointer becomes null after kDestroyServer, so each use in controlProc tests it first.
struct Service {
    std::unique_ptr<DdeServer> server;
    std::vector<std::unique_ptr<DdeTopic>> topics; // owned here, registered with the server
    std::vector<std::unique_ptr<TestItem>> items;

    DdeTopic* Find(const std::string& name)
    {
        for (auto& t : topics) {
            if (t->GetName() == name) {
                return t.get();
            }
        }
        return nullptr;
    }
};

Service g_service;

// Runs the tests' orders inside the server process. wParam mostly carries an item index and lParam
// an atom; the atom is only read here, never deleted, so it stays with the sender.
LRESULT controlProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    auto name = [&]() { return l ? GlobalGetAtomName(static_cast<ATOM>(l)) : std::string(); };
    // An index past the end gives null, which the cases below treat as nothing to do or answer
    // with -1.
    auto item = [&]() -> TestItem* { return w < g_service.items.size() ? g_service.items[w].get() : nullptr; };
    switch (m) {
    case kSet:
        if (TestItem* i = item()) {
            if (l) {
                i->Set(name());
            } else {
                i->Reset();
            }
        }
        return 1;
    case kAddTopic: {
        auto topic = std::make_unique<DdeTopic>(name());
        // Without a server the topic is still stored, so it can be found and deleted later.
        if (g_service.server) {
            g_service.server->AddTopic(topic.get());
        }
        g_service.topics.push_back(std::move(topic));
        return 1;
    }
    case kDeleteTopic: {
        DdeTopic* t = g_service.Find(name());
        if (!t) {
            return 0;
        }
        // The server must let go of the topic before the erase below destroys it.
        if (g_service.server) {
            g_service.server->RemoveTopic(t);
        }
        for (auto it = g_service.topics.begin(); it != g_service.topics.end(); ++it) {
            if (it->get() == t) {
                // The erase invalidates the iterator, so the loop has to stop here.
                g_service.topics.erase(it);
                break;
            }
        }
        return 1;
    }
    case kErrors: return g_errors;
    case kRefuse:
        if (TestItem* i = item()) {
            i->RefuseRequests();
        }
        return 1;
    case kHold: {
        auto file = std::filesystem::path(g_dir) / "release";
        // Blocks the thread, and with it all message handling, until the file appears or 5000
        // sleeps of 2 ms, about ten seconds, have passed.
        for (int i = 0; i < 5000 && !std::filesystem::exists(file); ++i) {
            Sleep(2);
        }
        std::error_code ec;
        // Removing the file makes the next kHold wait again. The error code form keeps a missing
        // file after a timeout from throwing.
        std::filesystem::remove(file, ec);
        return 0;
    }
    case kPing: PostMessage(static_cast<HWND>(w), kPong, 0, 0); return 0;
    case kLastExecute: return g_lastExecute.empty() ? 0 : GlobalAddAtom(g_lastExecute);
    case kLastPoke: return g_lastPoke.empty() ? 0 : GlobalAddAtom(g_lastPoke);
    case kDestroyServer: g_service.server.reset(); return 1;
    case kConvCount: return g_service.server ? g_service.server->GetConversationCount() : -1;
    case kItemState:
        if (TestItem* i = item()) {
            // One request, two advises and one last unadvise give 1 + 512 + 65536 = 66049. The two
            // lower counts have eight bits each, so they must stay below 256 to be read back.
            return static_cast<LRESULT>(i->GetRequestCount() | (i->GetAdviseCount() << 8) |
                                        (static_cast<std::size_t>(i->LastUnadvises()) << 16));
        }
        return -1;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProc(h, m, w, l);
    }
}

// Builds the server, its items and its topic, then the control window, and only then announces
// itself. No control message can therefore arrive before g_service is filled.
int serve()
{
    CountingPresenter presenter;
    afx::MsgBoxPresenter::SetCurrent(&presenter);
    g_service.server = std::make_unique<DdeServer>();
    if (!g_service.server->Create(kService)) {
        std::fprintf(stderr, "dde_server_peer: no server window\n");
        return 1;
    }
    auto topic = std::make_unique<TestTopic>(kTopic);
    // The order must match the item enum in testcontrol.h, because control messages address items
    // by their position in this vector.
    g_service.items.push_back(std::make_unique<TestItem>("Now", Mode::Now, "now", true));
    g_service.items.push_back(std::make_unique<TestItem>("Later", Mode::Later, "", false));
    g_service.items.push_back(std::make_unique<TestItem>("Never", Mode::Never, "", false));
    g_service.items.push_back(std::make_unique<TestItem>("Throw", Mode::Throw, "", false));
    g_service.items.push_back(std::make_unique<TestItem>("Item1", Mode::Now, "first", true));
    g_service.items.push_back(std::make_unique<TestItem>(std::string(200, 'L'), Mode::Now, "long", true));
    // This name and the next agree in their first 127 characters, so a comparison cut off there
    // could not tell them apart.
    g_service.items.push_back(std::make_unique<TestItem>(std::string(127, 'A'), Mode::Now, "short", true));
    g_service.items.push_back(std::make_unique<TestItem>(std::string(127, 'A') + "Y", Mode::Now, "y", true));
    for (auto& i : g_service.items) {
        topic->AddItem(i.get());
    }
    g_service.server->AddTopic(topic.get());
    g_service.topics.push_back(std::move(topic));

    HWND control = CreateWindow("QbDdeTestControl", "control", 0, 0, 0, 0, 0, 0, controlProc);
    std::printf("ready %u %u\n", control, g_service.server->GetSafeHwnd());
    // Output to a pipe is buffered, and the waiting parent would not see the line without a flush.
    std::fflush(stdout);
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) {
        DispatchMessage(&m);
    }
    // The server goes first, then the topics, then the items, so nothing is destroyed while its
    // user still holds a pointer to it.
    g_service.server.reset();
    g_service.topics.clear();
    g_service.items.clear();
    afx::MsgBoxPresenter::SetCurrent(nullptr);
    return 0;
}

// A client that leaves a request waiting and an advise link open, for a test that kills it.
int client()
{
    using namespace ddepeer;
    RawPeer me("QbDdeDyingClient");
    HWND conv = me.Initiate(kService, kTopic);
    if (!conv) {
        return 1;
    }
    me.Post(conv, WM_DDE_ADVISE, PackDDElParam(WM_DDE_ADVISE, MakeAdvise(true, false), GlobalAddAtom("Now")));
    MSG a;
    MSG d;
    // Waits for the acknowledgement and then the first data, so the link is known to be open
    // before the request is posted.
    if (!me.WaitFor(WM_DDE_ACK, &a) || !me.WaitFor(WM_DDE_DATA, &d)) {
        return 1;
    }
    UINT_PTR lo = 0;
    UINT_PTR hi = 0;
    // The high part of an acknowledgement is the item atom, which the receiver deletes. For data,
    // the low part is the memory handle, freed here as well.
    UnpackDDElParam(WM_DDE_ACK, a.lParam, &lo, &hi);
    GlobalDeleteAtom(static_cast<ATOM>(hi));
    UnpackDDElParam(WM_DDE_DATA, d.lParam, &lo, &hi);
    GlobalFree(static_cast<HGLOBAL>(lo));
    GlobalDeleteAtom(static_cast<ATOM>(hi)); // the data stays unacknowledged
    // "Later" starts without a value, so this request stays waiting while the process idles in the
    // loop below.
    me.Post(conv, WM_DDE_REQUEST, MAKELPARAM(CF_TEXT, GlobalAddAtom("Later")));
    std::printf("busy %u\n", conv);
    std::fflush(stdout);
    MSG m;
    while (GetMessage(&m, 0, 0, 0) > 0) {
        DispatchMessage(&m);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SESSION_DIR [client]\n", argv[0]);
        return 2;
    }
    g_dir = argv[1];
    std::string error;
    if (!ConnectSession(g_dir, &error)) {
        std::fprintf(stderr, "dde_server_peer: %s\n", error.c_str());
        return 1;
    }
    // Any second argument other than "client" starts the server. Both roles return here, so the
    // session is disconnected in one place.
    int rc = argc > 2 && std::string(argv[2]) == "client" ? client() : serve();
    DisconnectSession();
    return rc;
}
