// clientlib_startup_peer: a stand-in for the server program, for the client's start-up checks.
// It joins the session named by QB_SESSION_DIR and offers what a client looks for: a top-level
// window of class "Quorbus Server" (WM_CLOSE ends the program), the shell-open service "Quorbus"
// with topic "System" accepting [open("$QB_TEST_OPEN")], and the server's DDE service
// "OrmixQuorbus" (DdeServer: "Topics", "Conversation Count") offering the topics named in
// QB_TEST_TOPICS (comma-separated).
// It appends to the file $QB_TEST_RECORD: "cmdline N" (fields of /proc/self/cmdline), "cwd DIR",
// "show S" (QB_SHOWWINDOW or "-"), "ready", then "open COMMAND" per accepted command, "closed".

#include "server/dde/ddeserver.h"
#include "tests/client/lib/fakeddeserver.h"

#include "platform/win/message.h"
#include "platform/win/session.h"
#include "platform/win/window.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace win;

namespace {

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

void Record(const std::string& line)
{
    std::string path = Env("QB_TEST_RECORD");
    if (path.empty()) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return;
    }
    std::ofstream out(path, std::ios::app);
    out << line << '\n';
}

int CommandLineFields()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int fields = 0;
    for (char c : all) {
        fields += c == '\0';
    }
    return fields;
}

} // namespace

int main()
{
    std::string error;
    if (!ConnectSession({}, &error)) {
        std::fprintf(stderr, "clientlib_startup_peer: %s\n", error.c_str());
        return 1;
    }
    char cwd[4096] = {};
    if (!::getcwd(cwd, sizeof cwd)) {
        cwd[0] = '?';
    }
    Record("cmdline " + std::to_string(CommandLineFields()));
    Record(std::string("cwd ") + cwd);
    Record("show " + (std::getenv("QB_SHOWWINDOW") ? Env("QB_SHOWWINDOW") : std::string("-")));
    {
        std::vector<std::unique_ptr<DdeTopic>> topics;
        std::stringstream names(Env("QB_TEST_TOPICS"));
        for (std::string name; std::getline(names, name, ',');) {
            if (!name.empty()) {
                topics.push_back(std::make_unique<DdeTopic>(name));
            }
        }
        auto server = std::make_unique<DdeServer>();
        if (!server->Create("OrmixQuorbus")) {
            std::fprintf(stderr, "clientlib_startup_peer: no server window\n");
            return 1;
        }
        for (auto& t : topics) {
            server->AddTopic(t.get());
        }
        ddetest::FakeDdeServer shell("Quorbus", "System");
        if (!Env("QB_TEST_OPEN").empty()) {
            shell.AcceptCommand("[open(\"" + Env("QB_TEST_OPEN") + "\")]");
        }
        shell.onExecute = [](const std::string& command) { Record("open " + command); };
        HWND main = CreateWindow("Quorbus Server", "Quorbus", 0, 0, 0, 0, 0, 0,
                                 [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                                     if (m == WM_DESTROY) {
                                         PostQuitMessage(0);
                                         return 0;
                                     }
                                     return DefWindowProc(h, m, w, l);
                                 });
        if (!main) {
            return 1;
        }
        Record("ready");
        MSG m;
        while (GetMessage(&m, 0, 0, 0) > 0) {
            DispatchMessage(&m);
        }
        server.reset();
    }
    Record("closed");
    DisconnectSession();
    return 0;
}
