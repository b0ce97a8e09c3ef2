/*
 * Sends request bytes to the simulated control's handlers and checks the replies and the state
 * they leave behind. The requests of a test share one ControlState, so their order matters:
 * programming can begin only under the I/O lock.
 */
#include "tools/simctl/control_actions.h"
#include "tools/simctl/controlstate.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One simulated control driven request by request, as the simulator's line would.
class SimActions : public ::testing::Test {
protected:
    // The request must not be empty, as its first byte selects the handler. An unknown code fails
    // the test and gives an empty reply instead of calling through null.
    Bytes Ask(Bytes request)
    {
        const simctl::Handler* h = table.Find(request[0]);
        EXPECT_NE(h, nullptr);
        return h ? (*h)(state, request) : Bytes{};
    }

    simctl::HandlerTable table = simctl::MakeHandlerTable();
    simctl::ControlState state;
};

TEST_F(SimActions, ShutdownLocksAndResetReleases)
{
    EXPECT_EQ(Ask({0x11}), Bytes{0x00});
    EXPECT_EQ(state.actions.runStatus, 1);
    EXPECT_EQ(Ask({0x26}), Bytes{0x00});
    EXPECT_EQ(state.actions.saves, 1u);
    EXPECT_EQ(Ask({0x10}), Bytes{0x00});
    EXPECT_EQ(state.actions.runStatus, 0);
    // The same reset with a surplus byte is rejected with 0xFE.
    EXPECT_EQ(Ask({0x10, 0x00}), Bytes{0xFE});
}

TEST_F(SimActions, ProgrammingKeepsWhatWasWrittenInRange)
{
    // Opens 0x1000 to 0x1007, both ends included.
    const Bytes begin{0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x07};
    struct Step {
        Bytes request;
        Bytes reply;
    };
    const Step steps[] = {
        {{0x47, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01, 0xAA}, {0x02}}, // not programming
        {begin, {0x01}},                                            // not in I/O lock
        {{0x11}, {0x00}},
        {{0x44, 0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x10, 0x00}, {0x03}}, // end before start
        {begin, {0x00}},
        {{0x47, 0x00, 0x00, 0x10, 0x02, 0x00, 0x03, 0x01, 0x02, 0x03}, {0x00}},
        {{0x47, 0x00, 0x00, 0x10, 0x06, 0x00, 0x03, 0x04, 0x05, 0x06}, {0x03}}, // runs past 0x1007
        {{0x47, 0x00, 0x00, 0x0F, 0xFF, 0x00, 0x01, 0x00}, {0x03}},             // before 0x1000
        {{0x47, 0x00, 0x00, 0x10, 0x06, 0x00, 0x03, 0x04}, {0xFE}},             // count says 3, 1 given
        {{0x46, 0x00, 0x00, 0x10, 0x01, 0x00, 0x05}, {0x00, 0xFF, 0x01, 0x02, 0x03, 0xFF}},
        {{0x45}, {0x00}},
        {{0x45}, {0x02}},
    };
    for (const auto& step : steps)
        EXPECT_EQ(Ask(step.request), step.reply) << "request code " << int(step.request[0]);
    // Just the bytes at 0x1002 to 0x1004 were kept; the refused writes stored nothing, and the
    // read filled its unwritten places with FF.
    EXPECT_EQ(state.actions.programMemory.size(), 3u);
}

} // namespace
