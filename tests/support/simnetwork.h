#pragma once

#include "server/model/control/qbnetwork.h"
#include "tests/support/simline.h"

namespace testsupport {

// What the server document does for a network of controls on a simulated line: starts it on the
// line's device and hands it the device's events and the line's clock.
inline void AttachNetwork(SimLine& line, QBNetwork& network)
{
    network.Start();
    line.Attach([&network](std::uint16_t mask) { network.OnDeviceEvent(mask); },
                [&network](std::uint16_t ms) { network.Tick(ms); });
}

} // namespace testsupport
