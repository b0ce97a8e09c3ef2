/*
 * Seeds one simulated control from the parsed configuration.
 */
#include "tools/simctl/controlstate.h"

#include "tools/simctl/simconfig.h"

namespace simctl {

void InitControlState(ControlState& state, const SimConfig& config)
{
    state.values = config.values;
    // Comes after the copy above, which would overwrite it.
    state.values.replyLimit = config.size;
    state.wander = config.wander;
}

} // namespace simctl
