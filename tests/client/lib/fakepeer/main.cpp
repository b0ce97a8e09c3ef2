// clientlib_fakepeer: a misbehaving raw DDE server in another process, for the client library's
// bad-input checks across the session broker. Service as given, topic "Net(Ctrl)":
//   "Temp.Ctrl.Gain" = "1.5" (request, advise, poke), "NoNul": CF_TEXT without its NUL,
//   "Desc": 300 bytes in format 0x200, "Silent": never answered. Advise loops get the value when
//   they start and after each poke.
//   Executes: "Reset"; "Stray" sends advise data for "Run Mode", which nobody advised;
//   "Empty" sends a data message without data for "Temp.Ctrl.Gain".
//   clientlib_fakepeer SESSION_DIR SERVICE
// Prints "ready <server window>" once it serves; WM_CLOSE to that window ends it.

#include "tests/client/lib/fakeddeserver.h"

#include <cstdio>

using namespace win;

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SESSION_DIR SERVICE\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!ConnectSession(argv[1], &error)) {
        std::fprintf(stderr, "clientlib_fakepeer: %s\n", error.c_str());
        return 1;
    }
    {
        ddetest::FakeDdeServer server(argv[2], "Net(Ctrl)");
        server.SetItem("Temp.Ctrl.Gain", "1.5");
        server.SetItem("Run Mode", "0");
        server.SetRawItem("NoNul", "12.5", CF_TEXT);
        server.SetRawItem("Desc", std::string(300, 'd'), 0x200);
        server.Hold("Silent");
        server.sendsValues = true;
        for (const char* c : {"Reset", "Stray", "Empty"}) {
            server.AcceptCommand(c);
        }
        server.onExecute = [&](const std::string& cmd) {
            if (cmd == "Stray") {
                server.SendAdvise("Run Mode", "1");
            } else if (cmd == "Empty") {
                server.SendAdvise("Temp.Ctrl.Gain", "", false);
            }
        };
        std::printf("ready %u\n", server.Window());
        std::fflush(stdout);
        MSG m;
        while (IsWindow(server.Window()) && GetMessage(&m, 0, 0, 0) > 0) {
            DispatchMessage(&m);
        }
    }
    DisconnectSession();
    return 0;
}
