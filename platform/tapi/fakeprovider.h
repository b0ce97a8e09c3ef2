#pragma once

// A scripted provider for unit tests: devices as the test lists them, failures injected per
// operation, and calls that follow a script or wait for the test to drive them. Everything it
// reports still travels through the core's posted messages, so a test sees a reply or a state only
// once it pumps the message loop.

#include "platform/tapi/provider.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tapi {

class FakeProvider final : public Provider {
public:
    // What the next MakeCall does. result != 0 fails it synchronously. Otherwise, unless `hold`
    // is set, the reply and then the states are reported at once (they arrive as messages later).
    struct CallScript {
        LONG result = 0;
        LONG reply = 0;
        std::vector<std::pair<DWORD, DWORD>> states; // (state, detail)
        bool hold = false;                           // the test calls Complete itself
    };

    struct Dial {
        DWORD callId, requestId, deviceId;
        std::string dialable;
        LINECALLPARAMS params;
    };

    void AddDevice(DeviceInfo info, std::vector<std::uint8_t> config = {});
    // The Check result for an operation on a device (0xFFFFFFFF: any device); 0 removes it.
    void Fail(Op op, LONG result, DWORD deviceId = 0xFFFFFFFFu);
    void ScriptCall(CallScript script);
    // A descriptor handed out (duplicated) by PortDescriptor for connected calls.
    void SetPort(int fd, std::string name);
    void SetForeignCalls(DWORD deviceId, DWORD n);

    // Drives a held call.
    void Complete(DWORD requestId, LONG result);
    void EmitState(DWORD callId, DWORD state, DWORD detail = 0);

    // Recorded traffic.
    std::vector<Dial> Dials();
    std::vector<DWORD> Drops();    // call ids
    std::vector<DWORD> Releases(); // call ids
    std::vector<std::uint8_t> Config(DWORD deviceId);
    bool Started();

    LONG Start(CallEvents* events) override;
    void Stop() override;
    std::vector<DeviceInfo> Devices() override;
    LONG Check(Op op, DWORD deviceId) override;
    LONG GetConfig(DWORD deviceId, std::vector<std::uint8_t>& config) override;
    LONG SetConfig(DWORD deviceId, const std::vector<std::uint8_t>& config) override;
    DWORD ForeignActiveCalls(DWORD deviceId) override;
    LONG MakeCall(DWORD callId, DWORD requestId, DWORD deviceId, const std::string& dialable,
                  const LINECALLPARAMS& params) override;
    void Drop(DWORD callId, DWORD requestId) override;
    void Release(DWORD callId) override;
    int PortDescriptor(DWORD callId, std::string& deviceName) override;

private:
    std::mutex m_mutex;
    CallEvents* m_events = nullptr;
    std::vector<DeviceInfo> m_devices;
    std::vector<std::vector<std::uint8_t>> m_configs;
    std::map<std::pair<Op, DWORD>, LONG> m_failures;
    std::deque<CallScript> m_scripts;
    std::map<DWORD, DWORD> m_states; // call -> last state
    std::map<DWORD, DWORD> m_foreign;
    std::vector<Dial> m_dials;
    std::vector<DWORD> m_drops, m_releases;
    int m_port = -1;
    std::string m_portName;
};

} // namespace tapi
