#pragma once

#include "tests/support/childprocess.h"

#include <string>
#include <vector>

namespace testsupport {

// The simulated modem (tools/simmodem) as a child process: its terminal path (its first line), its
// event lines, and a clean end (SIGTERM and wait) when the object goes. A modem that printed no
// path leaves Path() empty; one that cannot be started throws std::runtime_error.
class SimModem {
public:
    explicit SimModem(const std::vector<std::string>& args);

    const std::string& Path() const { return m_path; }

    // Reads event lines until one equals `event`; the lines passed over are kept in Seen().
    bool WaitFor(const std::string& event, int boundMs = 10000);
    const std::vector<std::string>& Seen() const { return m_seen; }

    // The simmodem program.
    static std::string Executable();

private:
    ChildProcess m_child;
    std::string m_path;
    std::vector<std::string> m_seen;
};

} // namespace testsupport
