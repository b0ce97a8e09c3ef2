// The network manager's side of the serial device: streams, events and the follow-up message.
#include "platform/afx/archive.h"
#include "platform/comm/commtypes.h"
#include "platform/win/message.h"
#include "server/link/net/netmgr.h"
#include "server/link/serial/commbuf.h"
#include "server/link/serial/wincommdev.h"

void NetMgr::Start(WinCommDev* device)
{
    m_device = device;
    m_device->SetQueueSizes(ReceiveQueueSize, TransmitQueueSize);
    OpenStreams();
}

void NetMgr::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << static_cast<const afx::CObject*>(m_device);
        return;
    }
    WinCommDev* device = nullptr;
    ar >> device;
    m_device = device;
    if (m_device && m_device->IsOpen())
        OpenStreams();
}

void NetMgr::OpenStreams()
{
    m_device->PurgeInput();
    m_device->StopEvents();
    m_device->EnableTxEmpty();
    m_device->EnableRxChar();
    m_device->EnableErr();
    m_transmitBuf = std::make_unique<CommBuf>(*m_device, StreamSize);
    m_receiveBuf = std::make_unique<CommBuf>(*m_device, StreamSize);
    m_tx = m_transmitBuf.get();
    m_rx = m_receiveBuf.get();
    m_packet.Reset();
}

void NetMgr::OnCommEvent(std::uint16_t eventMask)
{
    if (eventMask & comm::EV_ERR) {
        m_device->ClearError();
        m_device->ThrowError();
    }
    const auto alive = m_alive;
    if (eventMask & comm::EV_RXCHAR) {
        bool more = false;
        try {
            more = ReceiveFrame();
        } catch (...) {
            if (*alive)
                DiscardInput();
            throw;
        }
        if (!*alive)
            return;
        if (more)
            PostFollowUp();
    }
    if (eventMask & comm::EV_TXEMPTY)
        Pump();
}

void NetMgr::DiscardInput()
{
    // The failure that is on its way out matters more than one of the clean-up.
    try {
        if (m_device) {
            m_device->ClearError();
            m_device->PurgeInput();
        }
    } catch (...) {
    }
    if (m_device && m_rx == m_receiveBuf.get() && m_receiveBuf) {
        // Characters already taken from the device belong to the dropped frame too.
        m_receiveBuf = std::make_unique<CommBuf>(*m_device, StreamSize);
        m_rx = m_receiveBuf.get();
    }
}

void NetMgr::PostFollowUp()
{
    // One frame per message keeps the window's queue responsive; lParam 0 releases no hand-shake.
    if (m_device)
        win::PostMessage(m_device->GetEventWindow(), win::WM_APP, comm::EV_RXCHAR, 0);
}
