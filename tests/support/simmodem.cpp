/*
 * Starts the simulated modem, takes its first output line as the terminal path and searches later
 * lines for awaited events.
 */
#include "tests/support/simmodem.h"

namespace testsupport {

std::string SimModem::Executable() { return QB_SIMMODEM_PATH; }

SimModem::SimModem(const std::vector<std::string>& args) : m_child(Executable(), args)
{
    std::string line;
    if (m_child.ReadLine(&line))
        m_path = line;
}

bool SimModem::WaitFor(const std::string& event, int boundMs)
{
    std::string line;
    // The bound applies to each line read, so other events prolong the whole wait.
    while (m_child.ReadLine(&line, boundMs)) {
        m_seen.push_back(line);
        if (line == event)
            return true;
    }
    return false;
}

} // namespace testsupport
