#pragma once

#include "platform/win/message.h"
#include "platform/win/sync.h"
#include "server/link/serial/wincommdev.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace testsupport {

// Hands a device's events to whatever was loaded with it (a network manager, a network of
// controls) and pumps this thread's messages until a condition holds, for tests that load the
// device from a file instead of starting it on a SimLine:
//
//     using Driver = testsupport::DeviceDriver<NetMgr, &NetMgr::OnCommEvent>;
//     Driver drive(*loaded.device, *loaded.net);
//     ASSERT_TRUE(drive.RunUntil([&] { return done.count == 1; }));
//
// Borrows both; the device must not send events after the driver is gone. One thread; RunUntil
// gives up after ten seconds of real time and says so.
template <class Target, void (Target::*OnEvent)(std::uint16_t)>
class DeviceDriver {
public:
    explicit DeviceDriver(WinCommDev& device, Target& target) : m_target(target) { device.StartEvents(&m_events); }
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (win::PumpMessages() == 0)
                win::MsgWaitForMultipleObjects(0, nullptr, false, 5);
        }
        return true;
    }

private:
    void Forward(std::uint16_t mask) { (m_target.*OnEvent)(mask); }
    Target& m_target;
    WinCommDevEventDispatch<DeviceDriver> m_events{this, &DeviceDriver::Forward};
};

} // namespace testsupport
