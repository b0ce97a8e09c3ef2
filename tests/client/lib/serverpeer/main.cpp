// clientlib_server_peer: the server's DDE service (DdeServer) in another process, for the client
// library's checks and benchmark. Service "OrmixQuorbus", topic "Net(Ctrl)":
//   "Temp.Ctrl.Gain": text value (request, advise, poke) and a 300-byte descriptor in format 0x200;
//   "Silent": requests wait for ever.
//   Executes: "Reset" is accepted; "Bump" is accepted and adds 1 to "Temp.Ctrl.Gain"; others refused.
//   clientlib_server_peer SESSION_DIR
// Prints "ready <control window>"; WM_CLOSE to the control window ends it.

#include "server/dde/ddememory.h"
#include "server/dde/ddeserver.h"

#include "platform/win/dde.h"
#include "platform/win/session.h"
#include "platform/win/win.h"

#include <cstdio>
#include <memory>
#include <string>

using namespace win;

namespace {

// Serves two items and a command topic from a single message loop. An item's answer code says
// whether its data is ready, refused or still to come, and Render writes the bytes. A poke and the
// Bump command both change the value through Set, which notifies the service so that advise loops
// can follow. The service and the topic hold plain pointers to objects on main's stack, so the
// service is destroyed first.
constexpr int kDescriptorBytes = 300;

class ValueItem final : public DdeItem {
public:
    ValueItem(std::string name, bool answers) : m_name(std::move(name)), m_answers(answers) {}

    std::string GetName() const override { return m_name; }
    int IsName(std::string_view name) const override { return CompareNoCase(name, m_name); }
    // The same flag that keeps an item from answering also makes it read-only, so "Silent" neither
    // replies nor accepts a poke.
    bool IsModifiable() const override { return m_answers; }
    int OnRequest(int format) override { return Answer(format); }
    // Text alone can be advised; the descriptor format is served on request but refused here.
    int OnAdvise(int format) override { return format == static_cast<int>(CF_TEXT) ? Answer(format) : kRefuse; }
    bool OnPoke(DdePokeInfo& poke) override
    {
        if (!m_answers || poke.GetFormat() != static_cast<int>(CF_TEXT)) {
            return false;
        }
        // The text must begin with a number. stol stops at the first character that does not fit,
        // so "12.5" sets 12.
        Set(std::stol(poke.GetText()));
        return true;
    }
    bool Render(int format, std::ostream& os) override
    {
        if (format == static_cast<int>(CF_TEXT)) {
            // The terminating null is written explicitly because CF_TEXT data is null-terminated
            // and a stream does not add one.
            os << m_value << '\0';
            return true;
        }
        if (format == kDdeDescriptorFormat) {
            os << std::string(kDescriptorBytes, 'd');
            return true;
        }
        return false;
    }
    void Set(long value)
    {
        // The value is stored before the notification, so data rendered because of it is already
        // the new value.
        m_value = value;
        NotifyChanged();
    }
    long Value() const { return m_value; }

private:
    int Answer(int format)
    {
        if (format != static_cast<int>(CF_TEXT) && format != kDdeDescriptorFormat) {
            return kRefuse;
        }
        // kLater leaves the request open, and nothing here ever completes it; that is how a
        // client's waiting can be tried out.
        return m_answers ? kReady : kLater;
    }

    std::string m_name;
    bool m_answers;
    long m_value = 0;
};

class ControlTopic final : public DdeTopic {
public:
    ControlTopic(std::string name, ValueItem* value) : DdeTopic(std::move(name)), m_value(value) {}
    int Execute(std::string_view command) override
    {
        if (command == "Bump") {
            m_value->Set(m_value->Value() + 1);
            return 1;
        }
        // The comparison becomes 1 for accepted or 0 for refused. It is exact, so "reset" is
        // refused.
        return command == "Reset";
    }

private:
    ValueItem* m_value;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SESSION_DIR\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!ConnectSession(argv[1], &error)) {
        std::fprintf(stderr, "clientlib_server_peer: %s\n", error.c_str());
        return 1;
    }
    {
        // This inner block ends before DisconnectSession, so the items, the topic and the service
        // are gone while the session is still connected.
        ValueItem value("Temp.Ctrl.Gain", true);
        ValueItem silent("Silent", false);
        ControlTopic topic("Net(Ctrl)", &value);
        topic.AddItem(&value);
        topic.AddItem(&silent);
        auto server = std::make_unique<DdeServer>();
        if (!server->Create("OrmixQuorbus")) {
            std::fprintf(stderr, "clientlib_server_peer: no server window\n");
            return 1;
        }
        server->AddTopic(&topic);
        HWND control = CreateWindow("QbClientServerPeer", "control", 0, 0, 0, 0, 0, 0,
                                    [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                        // WM_CLOSE falls through to DefWindowProc, which destroys
                                        // the window; the quit message posted here then makes
                                        // GetMessage return 0 and ends the loop.
                                        if (m == WM_DESTROY) {
                                            PostQuitMessage(0);
                                            return 0;
                                        }
                                        return DefWindowProc(h, m, w, l);
                                    });
        std::printf("ready %u\n", control);
        // A pipe is buffered in full, so without the flush the parent could wait for ever for this
        // line. It is printed once the topic can be reached.
        std::fflush(stdout);
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0) {
            DispatchMessage(&m);
        }
        server.reset(); // ends the conversations still open
    }
    DisconnectSession();
    return 0;
}
