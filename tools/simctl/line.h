#pragma once

#include "tools/simctl/options.h"
#include "tools/simctl/simulator.h"

#include <memory>
#include <string>

namespace simctl {

// The simulator's end of the serial line: the master side of a new pseudo-terminal (whose slave
// side is what the server opens; the simulator keeps a slave descriptor of its own so the line
// survives the server closing and reopening it), or a device opened in raw mode.
class Line {
public:
    static std::unique_ptr<Line> OpenPty(std::string* error);
    static std::unique_ptr<Line> OpenDevice(const std::string& path, std::uint32_t baud, std::string* error);
    ~Line();
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    // The path the server opens.
    const std::string& PeerPath() const { return m_peerPath; }
    int Descriptor() const { return m_fd; }

private:
    Line(int fd, int keep, std::string peer) : m_fd(fd), m_keep(keep), m_peerPath(std::move(peer)) {}
    int m_fd;
    int m_keep;
    std::string m_peerPath;
};

// Serves until SIGTERM or SIGINT (or the end of standard input when asked). Returns the exit code.
int Serve(Line& line, Simulator& sim, const LineOptions& options);

} // namespace simctl
