/*
 * Runs the simulator from the command line: parses the options, opens the line, prints its path,
 * serves, then writes the memory dump if one was asked for. The exit code is 2 for bad options, 0
 * for help, and 1 for a line that cannot be opened or a dump that fails after Serve returned 0;
 * otherwise it is what Serve returned.
 */
#include "tools/simctl/line.h"
#include "tools/simctl/memorydump.h"
#include "tools/simctl/options.h"
#include "tools/simctl/simulator.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    std::string error;
    auto options = simctl::ParseOptions(argc, argv, &error);
    if (!options) {
        std::fputs(error.empty() ? simctl::Usage() : (error + "\n" + simctl::Usage()).c_str(),
                   error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }
    // Tests that start simctl deep inside a fixture can still get its trace.
    if (const char* trace = std::getenv("QB_SIMCTL_TRACE"); trace && *trace && std::freopen(trace, "a", stderr))
        options->line.verbose = true;
    auto line = options->line.device.empty()
                    ? simctl::Line::OpenPty(&error)
                    : simctl::Line::OpenDevice(options->line.device, options->line.baud, &error);
    if (!line) {
        std::fprintf(stderr, "simctl: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", line->PeerPath().c_str());
    if (options->line.demo) {
        const auto& sim = options->sim;
        std::string where = "point-to-point";
        if (!sim.addresses.empty()) {
            where = "multidrop at";
            for (int a : sim.addresses)
                where += " " + std::to_string(a);
        }
        std::printf("Simulated control (%s, W=%u, S=%u) on %s: map a COM port to it with "
                    "QB_COMPORTS=\"1=%s\"; stop with Ctrl-C.\n",
                    where.c_str(), unsigned{sim.window}, unsigned{sim.size}, line->PeerPath().c_str(),
                    line->PeerPath().c_str());
    }
    // Standard output is fully buffered when it is a pipe, so without the flush a parent waiting
    // for the path would get nothing while Serve runs.
    std::fflush(stdout);
    // Copied before the next line moves the configuration out of options; the dump needs the
    // addresses after serving.
    const std::vector<int> addresses = options->sim.addresses;
    simctl::Simulator sim(std::move(options->sim));
    const int code = simctl::Serve(*line, sim, options->line);
    if (!options->line.memoryDump.empty() &&
        !simctl::WriteMemoryDump(options->line.memoryDump, simctl::FormatProgramMemory(sim, addresses))) {
        std::fprintf(stderr, "simctl: cannot write %s\n", options->line.memoryDump.c_str());
        return code == 0 ? 1 : code;
    }
    return code;
}
