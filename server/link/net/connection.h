#pragma once

#include "platform/afx/object.h"
#include "server/link/core/callbacks.h"
#include "server/link/core/exchange.h"
#include "server/link/core/packet.h"

#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

class NetMgr;

// The link to one control: the connect exchange, sequence numbers modulo 2W, at most W requests in
// flight within the control's byte credit, time-outs and retransmissions, and completion of the
// requests in the order they were sent.
//
// The connection never writes by itself: its owner (the network manager) calls Pump with the
// transmit stream buffer when the line is free, and OnReply / OnTick with received frames and the
// elapsed time. Submitted exchanges are not owned; an owner that deletes one while it is queued or
// in flight withdraws it first. Callbacks (the exchanges' done events, the connect-done and error
// callbacks) run on the user-interface thread from inside Submit, Pump, OnReply, OnTick, Retry and
// Abort; each is the last thing the connection does with itself, so a callback may delete the
// connection. Submit throws NetException 37015 for a request longer than the control accepts; a
// malformed connect reply throws 37014 out of OnReply after the connect-done callback has run.
//
// Stored form (the connection part, written inline by the storable kinds below): time-out, retries,
// largest message, the owning manager as an object reference, mode and window. A loaded connection
// is not connected, has its whole message size as credit and runs whatever mode it was saved in, so
// it can be connected afresh; a window of 0 or above MaxWindow fails the load (CArchiveException).
class Connection : public afx::CObject {
    AFX_DECLARE_DYNAMIC(Connection)

public:
    class ConnectDoneDispatch : public CallbackOf<Connection*> {};
    class ErrorDispatch : public CallbackOf<Connection*, Exchange*> {};

    enum LinkState : std::uint32_t { NotConnected = 0, ConnectWanted = 1, ConnectSent = 2, Connected = 3 };
    enum Mode : std::uint32_t { Aborted = 0, Running = 1, Stopped = 2 };

    static constexpr std::uint32_t DefaultTimeOut = 1500;
    static constexpr std::uint8_t DefaultRetries = 1;
    static constexpr std::uint16_t DefaultMaxMessage = 256;
    static constexpr std::uint8_t MaxWindow = 8; // 2W must fit the 4-bit sequence field

    // The connect request: the two bytes 07 FF, no request code. Owned by its connection.
    class ConnectExchg : public Exchange {
    public:
        ConnectExchg(Connection* connection, ConnectDoneDispatch* done);
        void OnReply(ByteStream* reply) override;
        void OnFail() override;

    private:
        Connection* m_connection;
        ConnectDoneDispatch* m_connectDone;
    };

    explicit Connection(NetMgr* owner = nullptr);
    ~Connection() override;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Serialize(afx::CArchive& ar) override;

    // Display suffix: empty point-to-point, "[address]" multidrop. Returns the buffer.
    virtual std::string& GetName(std::string& buffer) const;
    std::string GetName() const
    {
        std::string s;
        return GetName(s);
    }
    // A new outgoing packet for the request, owned by the caller.
    virtual std::unique_ptr<MasterOutPacket> MakeRequestPacket(const ByteStream& request, PacketKind kind,
                                                               std::uint8_t sequence) const;

    void Submit(Exchange* exchange, bool priority);
    // Forgets an exchange its owner is about to delete: it leaves the queues; one in flight keeps its
    // record (so its sequence number is not reused early) but is never called back.
    void Withdraw(Exchange* exchange);
    void Connect(ConnectDoneDispatch* done);
    // Sends at most one packet; true when something is in flight afterwards.
    bool Pump(std::streambuf& sb);
    // Only the connect request or a retransmission; true when nothing is in flight or not running.
    bool PumpPending(std::streambuf& sb);
    // Time-outs of the requests in flight (only while running), and the ageing of sequence numbers
    // held back after a resend (always).
    void OnTick(std::uint16_t elapsedMs);
    void OnReply(InPacket& packet);
    // A frame the manager dropped because it came from another control: counted as garbled.
    void OnStrayReply() { ++m_counters[1]; }
    void Retry();
    void Abort();

    void GetCounters(std::uint32_t counters[4]) const;
    void ResetCounters();
    // Anything queued, in flight or waiting for retransmission.
    bool HasPendingExchanges() const;

    NetMgr* GetOwner() const { return m_owner; }
    void SetOwner(NetMgr* owner) { m_owner = owner; }
    LinkState GetLinkState() const { return m_linkState; }
    Mode GetMode() const { return m_mode; }
    bool IsRunning() const { return m_mode == Running; }
    std::uint32_t GetTimeOut() const { return m_timeOut; }
    void SetTimeOut(std::uint32_t ms) { m_timeOut = ms; }
    std::uint8_t GetRetries() const { return m_retries; }
    void SetRetries(std::uint8_t retries) { m_retries = retries; }
    ErrorDispatch* GetErrorCallback() const { return m_error; }
    void SetErrorCallback(ErrorDispatch* callback) { m_error = callback; }
    std::uint8_t GetWindow() const { return m_window; }
    std::uint8_t GetModulus() const { return m_modulus; }
    std::uint8_t GetSequence() const { return m_sequence; }
    std::uint16_t GetMaxMessage() const { return m_maxMessage; }
    void SetMaxMessage(std::uint16_t size);
    std::uint16_t GetCredit() const;
    std::size_t GetInFlightCount() const { return m_inFlight.size(); }
    std::size_t GetQueuedCount() const { return m_priority.size() + m_normal.size(); }
    // Sequence numbers not yet reused because an answer to an earlier transmission may still come.
    std::size_t GetHeldSequenceCount() const { return m_held.size(); }

private:
    using Record = std::unique_ptr<PendingExchange>;

    bool HasInFlight() const { return !m_inFlight.empty(); }
    void SendConnect(std::streambuf& sb);
    void SendNext(std::streambuf& sb);
    void Transmit(PendingExchange* record, std::streambuf& sb);
    bool RetryExchange(PendingExchange* record);
    Record Unlink(PendingExchange* record); // from the in-flight list and the retransmit queue
    // Unlinks an answered record, gives its credit back and holds its number while an answer to one
    // of its transmissions may still come (it went out more often than it was answered).
    Record Finish(PendingExchange* record);
    bool IsHeld(std::uint8_t sequence) const;
    bool TakeHeldReply(std::uint8_t sequence); // a late reply under a held number: true when it was one
    void AgeHeld(std::uint16_t elapsedMs);
    void TimeOutInFlight(std::uint16_t elapsedMs);
    PendingExchange* FindBySequence(std::uint8_t sequence, bool includeConnect) const;
    PendingExchange* ConnectRecord() const;
    bool InRetransmitQueue(const PendingExchange* record) const;
    void CompleteOldest(InPacket& packet);
    // Completes answered requests at the head, then pumps the owner; false when this was deleted.
    bool DrainBuffered();
    void OnConnectReply(ByteStream& reply, ConnectDoneDispatch* done);
    void OnConnectFailed(ConnectDoneDispatch* done);
    void PumpOwner();

    LinkState m_linkState = NotConnected;
    std::unique_ptr<ConnectExchg> m_connectExchg;
    Mode m_mode = Running;
    std::uint32_t m_timeOut = DefaultTimeOut;
    std::uint8_t m_retries = DefaultRetries;
    ErrorDispatch* m_error = nullptr;
    NetMgr* m_owner;
    std::deque<Exchange*> m_normal;
    std::deque<Exchange*> m_priority;
    std::list<Record> m_inFlight;
    std::uint8_t m_modulus = 2;
    std::uint8_t m_window = 1;
    std::uint8_t m_sequence = 0;
    std::deque<PendingExchange*> m_retransmit;
    std::uint16_t m_maxMessage = DefaultMaxMessage;
    // Signed: after a reconnect the requests still in flight may hold more than the new size.
    std::int32_t m_credit = DefaultMaxMessage;
    std::uint32_t m_counters[4] = {0, 0, 0, 0};
    // Numbers every transmission, so a late reply can be told from a sign of a new loss.
    std::uint64_t m_transmissions = 0;
    // A number whose request went out more than once stays unused until the other answers have come
    // or its latest transmission has timed out: a late duplicate must not complete a newer request.
    struct HeldSequence {
        std::uint8_t sequence;
        std::uint32_t timer;
        std::uint32_t answers; // replies that may still come
    };
    std::vector<HeldSequence> m_held;
    // Cleared by the destructor; callers of callbacks hold a copy to know whether they may go on.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

template <class T>
using ConnectDoneDispatchTemplate = MemberCallback<Connection::ConnectDoneDispatch, T, Connection*>;
template <class T>
using ConnectionErrorDispatch = MemberCallback<Connection::ErrorDispatch, T, Connection*, Exchange*>;

class PointToPointConnection : public Connection {
    AFX_DECLARE_SERIAL(PointToPointConnection)

public:
    explicit PointToPointConnection(NetMgr* owner = nullptr) : Connection(owner) {}
};

// Stored as the connection part and the slave address (a byte, 0-15; above fails the load).
class MultidropConnection : public Connection {
    AFX_DECLARE_SERIAL(MultidropConnection)

public:
    explicit MultidropConnection(NetMgr* owner = nullptr, std::uint8_t address = 0)
        : Connection(owner), m_address(address & 0x0F)
    {
    }

    void Serialize(afx::CArchive& ar) override;

    using Connection::GetName;
    std::string& GetName(std::string& buffer) const override;
    std::unique_ptr<MasterOutPacket> MakeRequestPacket(const ByteStream& request, PacketKind kind,
                                                       std::uint8_t sequence) const override;

    std::uint8_t GetAddress() const { return m_address; }
    void SetAddress(std::uint8_t address) { m_address = address & 0x0F; }

private:
    std::uint8_t m_address;
};
