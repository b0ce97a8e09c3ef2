// The memory dump's text: one line per byte written, each multidrop control under its own line.

#include "tools/simctl/memorydump.h"
#include "tools/simctl/simcontrol.h"

#include <gtest/gtest.h>

namespace {

TEST(MemoryDumpTest, LinesPerByteAndOneHeadingPerMultidropControl)
{
    {
        simctl::Simulator sim(simctl::SimConfig{});
        EXPECT_EQ(simctl::FormatProgramMemory(sim, {}), "");
        auto& memory = sim.Control(-1)->State().actions.programMemory;
        memory[0xFFFFFFFFu] = 0x0A;
        memory[0x80000000u] = 0xFF;
        EXPECT_EQ(simctl::FormatProgramMemory(sim, {}), "80000000 FF\nFFFFFFFF 0A\n");
    }
    simctl::SimConfig config;
    config.addresses = {2, 5};
    simctl::Simulator sim(config);
    sim.Control(5)->State().actions.programMemory[16] = 1;
    EXPECT_EQ(simctl::FormatProgramMemory(sim, config.addresses), "control 2\ncontrol 5\n00000010 01\n");
}

} // namespace
