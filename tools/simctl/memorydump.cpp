/*
 * Turns the bytes written into the controls' program memory into text, and saves that text so that
 * it appears under its final name only when complete.
 */
#include "tools/simctl/memorydump.h"

#include "tools/simctl/simcontrol.h"

#include <cstdio>

namespace simctl {

namespace {

void AppendMemory(std::string& out, SimControl* control)
{
    if (!control)
        return;
    char line[32];
    for (const auto& [address, byte] : control->State().actions.programMemory) {
        std::snprintf(line, sizeof line, "%08X %02X\n", address, unsigned{byte});
        out += line;
    }
}

} // namespace

std::string FormatProgramMemory(Simulator& sim, const std::vector<int>& addresses)
{
    std::string out;
    if (addresses.empty()) {
        // Address -1 asks for the control of a point-to-point line.
        AppendMemory(out, sim.Control(-1));
        return out;
    }
    for (int a : addresses) {
        out += "control " + std::to_string(a) + "\n";
        AppendMemory(out, sim.Control(a));
    }
    return out;
}

bool WriteMemoryDump(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose comes first so that it runs even after a short write; it also flushes, so a full disk
    // may show only here.
    ok = std::fclose(f) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        std::remove(temp.c_str());
    return ok;
}

} // namespace simctl
