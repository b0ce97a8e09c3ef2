#pragma once

#include "tests/support/childprocess.h"
#include "tests/support/simvalues.h"

#include <memory>

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// The simulated control (tools/simctl) as a child process on a new pseudo-terminal.
//
//     testsupport::SimctlProcess sim(sim::Window(3));
//     sim.MapComPort(5);                 // "COM5" now opens sim.PtyPath() in this process
//     WinCommDev dev; dev.Open(ComPort(5)); ...
//
// The constructor starts simctl with the given options and waits (up to 10 s) for the path it
// prints; failure throws std::runtime_error. The destructor ends the child (it also ends by itself
// when this process goes away, through its standard input), reaps it and removes the COM-port
// mapping it made. Not copyable; use from one thread.
class SimctlProcess {
public:
    explicit SimctlProcess(const sim::Args& options = {});
    ~SimctlProcess();
    SimctlProcess(const SimctlProcess&) = delete;
    SimctlProcess& operator=(const SimctlProcess&) = delete;

    // The slave side of the pseudo-terminal: what the server opens.
    const std::string& PtyPath() const { return m_path; }
    pid_t Pid() const { return m_child->Pid(); }

    // Maps COMn to the pseudo-terminal through the COM-port setting of this process.
    void MapComPort(unsigned number);
    // The QB_COMPORTS entry ("n=path") for a program this test starts, e.g. the server.
    std::string ComPortsEntry(unsigned number) const;

    // The simctl program.
    static std::string Executable();
    // Its sample symbol file (tests/support/simvalues.h names what it holds).
    static std::string SampleValues();

private:
    std::unique_ptr<ChildProcess> m_child;
    std::string m_path;
    std::vector<unsigned> m_mapped;
};

} // namespace testsupport
