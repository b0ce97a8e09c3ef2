#pragma once

#include "platform/afx/object.h"
#include "server/link/core/bytestream.h"
#include "server/link/core/callbacks.h"
#include "server/link/core/packet.h"

#include <cstdint>
#include <memory>

// One request and its reply. The owner (a control-model object) creates it with its request bytes
// and a done event, submits it to a connection and deletes it in the done handler; the connection
// never owns it. The done event runs on the user-interface thread, from inside the connection's
// reply, tick or abort handling.
class Exchange : public afx::CObject {
    AFX_DECLARE_DYNAMIC(Exchange)

public:
    enum State : std::uint32_t {
        New = 0,
        Replied = 1,
        Queued = 2,
        Garbled = 3, // the last reply had a bad check value
        Refused = 4, // the control sent a negative reply
    };

    Exchange(const ByteStream& request, Event* done) : m_request(request), m_done(done) {}

    // Stores the reply (valid only while the done event runs), sets Replied, fires the done event.
    virtual void OnReply(ByteStream* reply);
    // Clears the reply and fires the done event; the state keeps the last failure.
    virtual void OnFail();

    const ByteStream& GetRequest() const { return m_request; }
    std::size_t GetSize() const { return m_request.GetSize(); }
    ByteStream* GetReply() const { return m_reply; }
    State GetState() const { return m_state; }
    void SetState(State state) { m_state = state; }
    Event* GetDone() const { return m_done; }
    void SetDone(Event* done) { m_done = done; }

    // A reply that arrived before those of earlier requests, held by the connection until the
    // exchange completes in order. Owned here so it cannot outlive the exchange.
    ByteStream* GetBufferedReply() const { return m_buffered.get(); }
    void SetBufferedReply(std::unique_ptr<ByteStream> reply) { m_buffered = std::move(reply); }
    std::unique_ptr<ByteStream> TakeBufferedReply() { return std::move(m_buffered); }

protected:
    void FireDone()
    {
        if (m_done)
            m_done->Invoke();
    }

    ByteStream m_request;
    ByteStream* m_reply = nullptr;
    State m_state = New;
    Event* m_done;
    std::unique_ptr<ByteStream> m_buffered;
};

// One exchange in flight: the exchange (not owned; null once its owner has withdrawn it), its packet
// kept for retransmission (owned), milliseconds left before it times out, retransmissions still
// allowed, the connection's number of its latest transmission, how often it went out and how many
// answers (replies or negative replies) came for it.
class PendingExchange : public afx::CObject {
    AFX_DECLARE_DYNAMIC(PendingExchange)

public:
    PendingExchange(Exchange* exchange, std::unique_ptr<MasterOutPacket> packet, std::uint32_t timer,
                    std::uint8_t retries)
        : exchange(exchange), packet(std::move(packet)), timer(timer), retries(retries)
    {
    }

    Exchange* exchange;
    std::unique_ptr<MasterOutPacket> packet;
    std::uint32_t timer;
    std::uint8_t retries;
    std::uint64_t transmission = 0;
    std::uint32_t sends = 0;
    std::uint32_t answers = 0;
};
