#pragma once

#include "platform/afx/object.h"
#include "server/link/core/packet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>

class WinCommDev;

// The network manager of one serial line: it owns the line's two stream buffers and the one receive
// packet, turns serial events into frames for its connections, decides which connection may send
// (Pump), and passes the elapsed time on (Tick). User-interface thread only.
//
// OnCommEvent raises the NetException the device maps from its error flags on an error event, and
// lets exceptions of the frame handling (a short reply, 37014) pass after resetting the receive
// packet, clearing the device's error flags and purging its input.
//
// Stored form (the manager part, written first by the storable managers): the device as an object
// reference. A manager loaded onto an open device opens its streams on it at once; one on a closed
// device (a modem link before its call) waits for Start.
class NetMgr : public afx::CObject {
    AFX_DECLARE_DYNAMIC(NetMgr)

public:
    static constexpr std::size_t StreamSize = 2560;
    static constexpr std::uint32_t ReceiveQueueSize = 20480;
    static constexpr std::uint32_t TransmitQueueSize = 2560;

    explicit NetMgr(WinCommDev* device = nullptr);
    ~NetMgr() override;
    NetMgr(const NetMgr&) = delete;
    NetMgr& operator=(const NetMgr&) = delete;

    void Serialize(afx::CArchive& ar) override;

    // Remembers the device, sets its queue sizes and opens the streams.
    void Start(WinCommDev* device);
    // Purges input, resets the event mask (TX empty, RX char, error) and builds both stream buffers.
    void OpenStreams();
    void OnCommEvent(std::uint16_t eventMask);

    virtual void Pump() = 0;
    virtual void Tick(std::uint16_t elapsedMs) = 0;
    virtual void OnPacket() = 0;

    WinCommDev* GetDevice() const { return m_device; }
    void SetDevice(WinCommDev* device) { m_device = device; }
    MasterInPacket& GetReceivePacket() { return m_packet; }
    std::streambuf* GetTransmitBuffer() const { return m_tx; }
    std::streambuf* GetReceiveBuffer() const { return m_rx; }
    // Runs the manager over stream buffers of the caller's (not owned) instead of the device's.
    void UseStreams(std::streambuf* receive, std::streambuf* transmit);

    // Parses buffered input into the receive packet; a complete frame goes to OnPacket and the packet
    // is reset. True when a frame was handled and more input is buffered; false also when the
    // manager was deleted while handling the frame.
    bool ReceiveFrame();

protected:
    MasterInPacket m_packet;

private:
    void PostFollowUp();
    void DiscardInput();

    WinCommDev* m_device;
    std::unique_ptr<std::streambuf> m_receiveBuf; // CommBufs over the device
    std::unique_ptr<std::streambuf> m_transmitBuf;
    std::streambuf* m_rx = nullptr;
    std::streambuf* m_tx = nullptr;

protected:
    // Cleared by the destructor: code that called out checks it before touching the manager again.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
