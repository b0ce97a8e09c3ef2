// quorbus-session: the session broker of one user. Started on first use by a client; ends when its
// last client has gone (or when none came within ten seconds).
//   quorbus-session [--dir FOLDER] [--idle MS]

#include "platform/session/broker.h"
#include "platform/session/paths.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    std::string dir = session::DefaultDir();
    int idle = 10000;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "--idle") == 0 && i + 1 < argc) {
            idle = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--dir FOLDER] [--idle MS]\n", argv[0]);
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    session::Broker broker(dir);
    std::string error;
    if (!broker.Listen(&error)) {
        std::fprintf(stderr, "quorbus-session: %s\n", error.c_str());
        return 1;
    }
    broker.Run(idle);
    return 0;
}
