/*
 * Runs the simulator as a child process, reads the terminal path from its first output line, and
 * points COM ports of this process at that path until destruction.
 */
#include "tests/support/simctlprocess.h"

#include "platform/comm/portmap.h"

#include <stdexcept>

namespace testsupport {

std::string SimctlProcess::Executable() { return QB_SIMCTL_PATH; }

std::string SimctlProcess::SampleValues() { return QB_SIM_VALUES; }

SimctlProcess::SimctlProcess(const sim::Args& options)
{
    // Works with the piped input below: the pipe closes when this process ends, which tells the
    // child to end.
    std::vector<std::string> args{"--exit-with-stdin"};
    args.insert(args.end(), options.begin(), options.end());
    m_child = std::make_unique<ChildProcess>(Executable(), args, ChildProcess::Input::Pipe);
    // The first line is the path.
    if (!m_child->ReadLine(&m_path) || m_path.empty()) {
        m_child.reset();
        throw std::runtime_error("simctl printed no path (bad options?)");
    }
}

SimctlProcess::~SimctlProcess()
{
    // The mappings go first, while the terminal they name still has its child.
    for (unsigned n : m_mapped)
        comm::SetComPortPath(n, "");
    m_child.reset();
}

void SimctlProcess::MapComPort(unsigned number)
{
    comm::SetComPortPath(number, m_path);
    m_mapped.push_back(number);
}

std::string SimctlProcess::ComPortsEntry(unsigned number) const { return std::to_string(number) + "=" + m_path; }

} // namespace testsupport
