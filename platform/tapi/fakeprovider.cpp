/*
 * Answers provider calls from tables the test fills, and records dials, drops and releases for the
 * test to read back. The tables, the records and the event pointer share one mutex, and events go
 * out only after it is released. MakeCall takes the next script, or a default that connects, and
 * reports its states through EmitState, which also stores the last state per call. Drop and
 * PortDescriptor decide from that stored state, and Release erases it.
 */
#include "platform/tapi/fakeprovider.h"

#include <fcntl.h>

namespace tapi {

void FakeProvider::AddDevice(DeviceInfo info, std::vector<std::uint8_t> config)
{
    std::lock_guard lock(m_mutex);
    // Both lists grow together, so one index serves as the device id in each: the first device
    // added is 0, the next is 1.
    m_devices.push_back(std::move(info));
    m_configs.push_back(std::move(config));
}

void FakeProvider::Fail(Op op, LONG result, DWORD deviceId)
{
    std::lock_guard lock(m_mutex);
    if (result)
        m_failures[{op, deviceId}] = result;
    else
        m_failures.erase({op, deviceId});
}

void FakeProvider::ScriptCall(CallScript script)
{
    std::lock_guard lock(m_mutex);
    m_scripts.push_back(std::move(script));
}

void FakeProvider::SetPort(int fd, std::string name)
{
    std::lock_guard lock(m_mutex);
    m_port = fd;
    m_portName = std::move(name);
}

void FakeProvider::SetForeignCalls(DWORD deviceId, DWORD n)
{
    std::lock_guard lock(m_mutex);
    m_foreign[deviceId] = n;
}

void FakeProvider::Complete(DWORD requestId, LONG result)
{
    // The pointer is copied under the lock and used after it. The mutex is not recursive, so a
    // receiver that called back into this object from Reply would otherwise deadlock.
    CallEvents* e;
    {
        std::lock_guard lock(m_mutex);
        e = m_events;
    }
    if (e)
        e->Reply(requestId, result);
}

void FakeProvider::EmitState(DWORD callId, DWORD state, DWORD detail)
{
    CallEvents* e;
    {
        std::lock_guard lock(m_mutex);
        e = m_events;
        // Stored even when no receiver is set, because Drop and PortDescriptor read the state from
        // here.
        m_states[callId] = state;
    }
    if (e)
        e->State(callId, state, detail);
}

std::vector<FakeProvider::Dial> FakeProvider::Dials()
{
    std::lock_guard lock(m_mutex);
    return m_dials;
}

std::vector<DWORD> FakeProvider::Drops()
{
    std::lock_guard lock(m_mutex);
    return m_drops;
}

std::vector<DWORD> FakeProvider::Releases()
{
    std::lock_guard lock(m_mutex);
    return m_releases;
}

std::vector<std::uint8_t> FakeProvider::Config(DWORD deviceId)
{
    std::lock_guard lock(m_mutex);
    // An unknown id gives an empty block, the same answer as a device whose config is empty.
    return deviceId < m_configs.size() ? m_configs[deviceId] : std::vector<std::uint8_t>{};
}

bool FakeProvider::Started()
{
    std::lock_guard lock(m_mutex);
    return m_events != nullptr;
}

LONG FakeProvider::Start(CallEvents* events)
{
    std::lock_guard lock(m_mutex);
    m_events = events;
    return 0;
}

void FakeProvider::Stop()
{
    std::lock_guard lock(m_mutex);
    m_events = nullptr;
}

std::vector<DeviceInfo> FakeProvider::Devices()
{
    std::lock_guard lock(m_mutex);
    return m_devices;
}

LONG FakeProvider::Check(Op op, DWORD deviceId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_failures.find({op, deviceId});
    // An entry for the exact device wins over the one for any device. After Fail(op, 5) and
    // Fail(op, 7, 2), device 2 gets 7 and device 0 gets 5.
    if (it == m_failures.end())
        it = m_failures.find({op, 0xFFFFFFFFu});
    return it == m_failures.end() ? 0 : it->second;
}

LONG FakeProvider::GetConfig(DWORD deviceId, std::vector<std::uint8_t>& config)
{
    std::lock_guard lock(m_mutex);
    if (deviceId >= m_configs.size())
        return LINEERR_BADDEVICEID;
    config = m_configs[deviceId];
    return 0;
}

LONG FakeProvider::SetConfig(DWORD deviceId, const std::vector<std::uint8_t>& config)
{
    std::lock_guard lock(m_mutex);
    if (deviceId >= m_configs.size())
        return LINEERR_BADDEVICEID;
    m_configs[deviceId] = config;
    return 0;
}

DWORD FakeProvider::ForeignActiveCalls(DWORD deviceId)
{
    std::lock_guard lock(m_mutex);
    auto it = m_foreign.find(deviceId);
    return it == m_foreign.end() ? 0 : it->second;
}

LONG FakeProvider::MakeCall(DWORD callId, DWORD requestId, DWORD deviceId, const std::string& dialable,
                            const LINECALLPARAMS& params)
{
    CallScript script;
    CallEvents* e;
    {
        std::lock_guard lock(m_mutex);
        if (!m_scripts.empty()) {
            // Scripts are used up in the order they were queued, one per call, and a script that
            // fails the call is used up too.
            script = std::move(m_scripts.front());
            m_scripts.pop_front();
        } else {
            script.states = {{LINECALLSTATE_DIALING, 0}, {LINECALLSTATE_PROCEEDING, 0}, {LINECALLSTATE_CONNECTED, 0}};
        }
        if (script.result)
            return script.result;
        // Reached only when the call is accepted, so Dials() leaves out calls that failed
        // synchronously.
        m_dials.push_back({callId, requestId, deviceId, dialable, params});
        e = m_events;
    }
    // A held call has no stored state until the test calls EmitState, so PortDescriptor refuses it
    // until then.
    if (script.hold || !e)
        return 0;
    e->Reply(requestId, script.reply);
    // A non-zero reply means the dial failed, so the script's states are not reported.
    if (script.reply == 0)
        for (const auto& [state, detail] : script.states)
            EmitState(callId, state, detail);
    return 0;
}

void FakeProvider::Drop(DWORD callId, DWORD requestId)
{
    bool idle;
    {
        std::lock_guard lock(m_mutex);
        m_drops.push_back(callId);
        auto it = m_states.find(callId);
        // A call with no stored state counts as idle: it gets the reply but no IDLE event.
        // Otherwise IDLE is sent before the reply.
        idle = it == m_states.end() || it->second == LINECALLSTATE_IDLE;
    }
    if (!idle)
        EmitState(callId, LINECALLSTATE_IDLE);
    Complete(requestId, 0);
}

void FakeProvider::Release(DWORD callId)
{
    std::lock_guard lock(m_mutex);
    m_releases.push_back(callId);
    m_states.erase(callId);
}

int FakeProvider::PortDescriptor(DWORD callId, std::string& deviceName)
{
    std::lock_guard lock(m_mutex);
    auto it = m_states.find(callId);
    if (m_port < 0 || it == m_states.end() || it->second != LINECALLSTATE_CONNECTED)
        return -1;
    deviceName = m_portName;
    // The caller receives a descriptor of its own to close; m_port stays open for the next
    // request.
    return ::fcntl(m_port, F_DUPFD_CLOEXEC, 0);
}

} // namespace tapi
