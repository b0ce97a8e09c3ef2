#include "tools/simctl/controlstate.h"

#include "tools/simctl/simconfig.h"

namespace simctl {

void InitControlState(ControlState& /*state*/, const SimConfig& /*config*/)
{
    // Nothing to fill yet: the counter starts at 0 and the address is set by the control.
}

} // namespace simctl
