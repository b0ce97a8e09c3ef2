/*
 * Handles at most one frame per call and tolerates a packet handler that deletes the manager.
 */
#include "server/link/net/netmgr.h"

AFX_IMPLEMENT_DYNAMIC(NetMgr, afx::CObject)

NetMgr::NetMgr(WinCommDev* device) : m_device(device) {}

NetMgr::~NetMgr() { *m_alive = false; }

void NetMgr::UseStreams(std::streambuf* receive, std::streambuf* transmit)
{
    m_rx = receive;
    m_tx = transmit;
}

bool NetMgr::ReceiveFrame()
{
    if (!m_rx)
        return false;
    // This copy keeps the flag itself alive, so it can still be read after OnPacket destroys the
    // manager.
    const auto alive = m_alive;
    try {
        m_packet.Parse(*m_rx);
        if (!m_packet.IsComplete())
            return false;
        OnPacket();
    } catch (...) {
        if (*alive)
            m_packet.Reset(); // the partial or failed frame is dropped
        throw;
    }
    if (!*alive)
        return false;
    m_packet.Reset();
    return m_rx->in_avail() > 0;
}
