/*
 * Runs the master side of one control link: it queues requests, sends them under sequence numbers
 * within a window and a byte credit, and completes them in sending order. Submit and Connect only
 * queue work and ask the owner to pump; the owner then calls Pump, which sends at most one packet,
 * and feeds frames and time back through OnReply and OnTick. A sent request lives as a record in
 * m_inFlight until it is answered, dropped or aborted, while m_retransmit holds plain pointers
 * into that list. Credit taken when a record is sent must come back when it leaves. Pumping and
 * callbacks can delete the connection, so code that goes on afterwards checks its copy of m_alive
 * first.
 */
#include "server/link/net/connection.h"

#include "platform/afx/archive.h"
#include "server/link/core/netexception.h"
#include "server/link/net/connectionfailure.h"
#include "server/link/net/netmgr.h"

#include <algorithm>
#include <vector>

AFX_IMPLEMENT_DYNAMIC(Connection, afx::CObject)
AFX_IMPLEMENT_SERIAL(PointToPointConnection, Connection, 1)
AFX_IMPLEMENT_SERIAL(MultidropConnection, Connection, 1)

namespace {

ByteStream ConnectRequest()
{
    ByteStream s;
    s.AppendWord(0x07FF);
    return s;
}

// Signed, because it is added to and subtracted from m_credit, which can fall below zero.
std::int32_t LengthOf(const PendingExchange& record)
{
    return static_cast<std::int32_t>(record.packet->GetData().GetSize());
}

} // namespace

Connection::ConnectExchg::ConnectExchg(Connection* connection, ConnectDoneDispatch* done)
    : Exchange(ConnectRequest(), nullptr), m_connection(connection), m_connectDone(done)
{
}

// The state is set before the connection is told, since the connect-done callback runs inside that
// call and the connection may be gone when it returns. Nothing may follow the call.
void Connection::ConnectExchg::OnReply(ByteStream* reply)
{
    m_reply = reply;
    m_state = Replied;
    m_connection->OnConnectReply(*reply, m_connectDone);
}

void Connection::ConnectExchg::OnFail()
{
    m_reply = nullptr;
    m_connection->OnConnectFailed(m_connectDone);
}

Connection::Connection(NetMgr* owner) : m_owner(owner) {}

Connection::~Connection() { *m_alive = false; }

std::string& Connection::GetName(std::string& buffer) const
{
    buffer.clear();
    return buffer;
}

std::unique_ptr<MasterOutPacket> Connection::MakeRequestPacket(const ByteStream& request, PacketKind kind,
                                                               std::uint8_t sequence) const
{
    return std::make_unique<MasterOutPacket>(request.Bytes(), kind, sequence);
}

// Both directions must keep the same field order. Loading reads into locals first, so a short
// archive or a bad window throws before any member has changed.
void Connection::Serialize(afx::CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_timeOut << m_retries << m_maxMessage;
        ar << static_cast<const afx::CObject*>(m_owner);
        ar << static_cast<std::uint16_t>(m_mode) << m_window;
        return;
    }
    std::uint32_t timeOut = 0;
    std::uint8_t retries = 0;
    std::uint16_t maxMessage = 0;
    ar >> timeOut >> retries >> maxMessage;
    NetMgr* owner = nullptr;
    ar >> owner;
    // The stored mode is not used, but it must be read to reach the window byte behind it.
    std::uint16_t mode = 0;
    std::uint8_t window = 0;
    ar >> mode >> window;
    // The window is file input like any other: 2W is the sequence modulus.
    if (window < 1 || window > MaxWindow)
        throw afx::CArchiveException(afx::CArchiveException::genericException);
    m_timeOut = timeOut;
    m_retries = retries;
    m_owner = owner;
    m_linkState = NotConnected;
    // A connection saved while stopped or aborted would never send its connect request: it runs.
    m_mode = Running;
    m_window = window;
    m_modulus = static_cast<std::uint8_t>(2 * window);
    m_sequence = 0;
    m_maxMessage = maxMessage;
    // The full message size is available as credit, matching a link with nothing outstanding.
    m_credit = maxMessage;
}

void MultidropConnection::Serialize(afx::CArchive& ar)
{
    Connection::Serialize(ar);
    if (ar.IsStoring()) {
        ar << m_address;
        return;
    }
    std::uint8_t address = 0;
    ar >> address;
    if (address > 0x0F)
        throw afx::CArchiveException(afx::CArchiveException::genericException);
    m_address = address;
}

std::string& MultidropConnection::GetName(std::string& buffer) const
{
    buffer = "[" + std::to_string(m_address) + "]";
    return buffer;
}

std::unique_ptr<MasterOutPacket> MultidropConnection::MakeRequestPacket(const ByteStream& request, PacketKind kind,
                                                                        std::uint8_t sequence) const
{
    auto packet = Connection::MakeRequestPacket(request, kind, sequence);
    // Bit 4 announces the address byte, so a data request with sequence 3 changes its header from
    // 0x23 to 0x33. Address 5 is sent as 0x25; the range 0x20 to 0x2F keeps this unescaped byte
    // clear of the framing bytes.
    packet->SetHeader(packet->GetHeader() | 0x10);
    packet->SetAddress(static_cast<std::uint8_t>(0x20 | (m_address & 0x0F)));
    return packet;
}

void Connection::PumpOwner()
{
    if (m_owner)
        m_owner->Pump();
}

// A request longer than m_maxMessage could never fit the credit and would block its queue, so it
// is refused before it is queued. The owner is pumped only when the link is idle; otherwise the
// handling of an outstanding reply pumps it later.
void Connection::Submit(Exchange* exchange, bool priority)
{
    if (exchange->GetSize() > m_maxMessage)
        ThrowNetException(MsgId::MessageTooLong);
    exchange->SetState(Exchange::Queued);
    (priority ? m_priority : m_normal).push_back(exchange);
    if (m_inFlight.empty() && m_retransmit.empty() && m_mode == Running)
        PumpOwner();
}

void Connection::Withdraw(Exchange* exchange)
{
    std::erase(m_priority, exchange);
    std::erase(m_normal, exchange);
    for (auto& record : m_inFlight) {
        if (record->exchange != exchange)
            continue;
        if (exchange->GetBufferedReply()) {
            // Already answered: nothing more will come for it.
            Finish(record.get());
        } else {
            // The record stays with a null exchange: its packet can still be resent and its number
            // stays taken. Code that walks m_inFlight must therefore expect null exchanges.
            record->exchange = nullptr;
        }
        return;
    }
}

// Replaces any earlier connect attempt without calling that attempt's callback. The record is
// unlinked before the exchange is destroyed, because it points to the exchange. Nothing is written
// here; ConnectWanted makes the next Pump send the request.
void Connection::Connect(ConnectDoneDispatch* done)
{
    if (m_connectExchg) {
        // A connect request still in flight is superseded by this one.
        if (PendingExchange* record = ConnectRecord()) {
            m_credit += LengthOf(*record);
            Unlink(record);
        }
        m_connectExchg.reset();
    }
    m_linkState = ConnectWanted;
    m_connectExchg = std::make_unique<ConnectExchg>(this, done);
    m_connectExchg->SetState(Exchange::Queued);
    PumpOwner();
}

// The order sets the precedence: a wanted connect first, then retransmissions, then new requests.
// Retransmissions skip the window and credit checks because their records already hold both.
bool Connection::Pump(std::streambuf& sb)
{
    if (m_mode != Running)
        return HasInFlight();
    if (m_linkState == ConnectWanted) {
        SendConnect(sb);
        return HasInFlight();
    }
    if (!m_retransmit.empty()) {
        PendingExchange* record = m_retransmit.front();
        m_retransmit.pop_front();
        ++m_counters[0];
        Transmit(record, sb);
        return true;
    }
    if (m_priority.empty() && m_normal.empty())
        return HasInFlight();
    if (m_inFlight.size() < m_window)
        SendNext(sb);
    return HasInFlight();
}

// Leaves m_priority and m_normal alone, so it starts no new data request. Its result has the
// opposite sense to that of Pump.
bool Connection::PumpPending(std::streambuf& sb)
{
    if (m_mode != Running)
        return true;
    if (m_linkState == ConnectWanted) {
        SendConnect(sb);
    } else if (!m_retransmit.empty()) {
        PendingExchange* record = m_retransmit.front();
        m_retransmit.pop_front();
        ++m_counters[0];
        Transmit(record, sb);
    }
    return !HasInFlight();
}

void Connection::Transmit(PendingExchange* record, std::streambuf& sb)
{
    // Everything is recorded before the write: a write that fails or throws leaves the request in
    // flight, and its time-out retries it.
    record->transmission = ++m_transmissions;
    ++record->sends;
    record->packet->Write(sb);
}

// The connect request goes out without a window or credit check, so m_credit may drop below zero
// here. The window shrinks to 1 until the reply announces a new one, and numbering restarts at 0,
// which makes 1 the first data request's number.
void Connection::SendConnect(std::streambuf& sb)
{
    auto packet = MakeRequestPacket(m_connectExchg->GetRequest(), PacketKind::Connect, 0);
    m_credit -= static_cast<std::int32_t>(m_connectExchg->GetSize());
    auto record = std::make_unique<PendingExchange>(m_connectExchg.get(), std::move(packet), m_timeOut, m_retries);
    m_window = 1;
    m_sequence = 0;
    PendingExchange* sent = record.get();
    m_inFlight.push_back(std::move(record));
    m_linkState = ConnectSent;
    Transmit(sent, sb);
}

void Connection::SendNext(std::streambuf& sb)
{
    // Only the head of one queue is considered. A priority request that does not fit the credit
    // holds back all normal ones, and a shorter request further back never overtakes. With a
    // credit of 156, a request of 200 bytes waits until an earlier one returns its share.
    auto& queue = m_priority.empty() ? m_normal : m_priority;
    Exchange* exchange = queue.front();
    const auto length = static_cast<std::int32_t>(exchange->GetSize());
    if (length > m_credit)
        return;
    // Numbers wrap at twice the window: with a window of 8, 15 is followed by 0; with a window of
    // 1 they alternate between 1 and 0. Nothing has been changed yet, so giving up below leaves
    // the request at the head for a later pump.
    const auto next = static_cast<std::uint8_t>((m_sequence + 1) % m_modulus);
    if (FindBySequence(next, true) || IsHeld(next))
        return; // still carried by a request sent before a reconnect, or still answerable
    m_credit -= length;
    queue.pop_front();
    m_sequence = next;
    auto record = std::make_unique<PendingExchange>(
        exchange, MakeRequestPacket(exchange->GetRequest(), PacketKind::DataRequest, next), m_timeOut, m_retries);
    ++m_counters[0];
    PendingExchange* sent = record.get();
    m_inFlight.push_back(std::move(record));
    Transmit(sent, sb);
}

void Connection::OnTick(std::uint16_t elapsedMs)
{
    const auto alive = m_alive;
    TimeOutInFlight(elapsedMs);
    // After the walk: a request sent on a number that comes free now must not time out at once.
    if (*alive)
        AgeHeld(elapsedMs);
}

void Connection::TimeOutInFlight(std::uint16_t elapsedMs)
{
    if (m_mode != Running || m_inFlight.empty())
        return;
    const auto alive = m_alive;
    // The walk uses a snapshot because a retry pumps the owner and can unlink records. Each
    // pointer is looked up in the live list before it is followed, since its record may already be
    // freed.
    std::vector<PendingExchange*> walk;
    for (auto& record : m_inFlight)
        walk.push_back(record.get());
    for (PendingExchange* record : walk) {
        const bool stillThere = std::ranges::any_of(m_inFlight, [&](const Record& r) { return r.get() == record; });
        if (!stillThere)
            continue;
        if (record->exchange && record->exchange->GetBufferedReply())
            continue; // answered; waits only for an earlier request
        // A zero timer means not running, so a record resent under a time-out of 0 does not
        // expire.
        if (record->timer == 0)
            continue;
        // With a timer of 1500 and ticks of 1000 ms, the first tick leaves 500 and the second
        // expires it. A timer equal to the elapsed time expires as well.
        if (record->timer > elapsedMs) {
            record->timer -= elapsedMs;
            continue;
        }
        record->timer = 0;
        ++m_counters[3];
        if (!RetryExchange(record) || !*alive)
            return;
    }
}

// Queues the record for another send, drops it, or stops the link. False tells a caller walking
// the records to quit, because the link has stopped or the connection is gone. With one retry, the
// first failure resends and the second stops.
bool Connection::RetryExchange(PendingExchange* record)
{
    if (record->retries > 0) {
        if (record->exchange)
            record->exchange->SetState(Exchange::Queued);
        record->timer = m_timeOut;
        // A record already waiting to be resent restarts its timer but spends no further retry, so
        // several complaints before the next pump cost only one.
        if (InRetransmitQueue(record))
            return true;
        m_retransmit.push_back(record);
        --record->retries;
        PumpOwner();
        return true;
    }
    if (!record->exchange) {
        // Withdrawn by its owner: nobody waits for it, so it is dropped instead of stopping the link.
        m_credit += LengthOf(*record);
        Unlink(record);
        return DrainBuffered();
    }
    // The mode changes before the pump, so this connection sends nothing more. The failed record
    // stays in flight, and Retry or Abort decides what becomes of it.
    m_mode = Stopped;
    const auto alive = m_alive;
    PumpOwner();
    if (*alive && m_error)
        m_error->Invoke(this, record->exchange);
    return false;
}

// Frames that match nothing are ignored or counted against a held number. Branches that complete
// or retry something return straight after it, as the connection may no longer exist.
void Connection::OnReply(InPacket& packet)
{
    if (m_inFlight.empty()) {
        // Nothing to match, but a late answer under a held number frees it.
        if (packet.CrcMatches() && packet.Classify() == PacketKind::DataReply)
            TakeHeldReply(packet.GetSequence());
        return;
    }
    if (!packet.CrcMatches()) {
        // With a wrong check value the sequence number may be damaged too, so the frame is charged
        // to the oldest request, the one whose reply is due first.
        PendingExchange* oldest = m_inFlight.front().get();
        if (oldest->exchange)
            oldest->exchange->SetState(Exchange::Garbled);
        ++m_counters[1];
        RetryExchange(oldest);
        return;
    }
    const std::uint8_t sequence = packet.GetSequence();
    switch (packet.Classify()) {
    case PacketKind::Connect: {
        // A repeated connect reply finds another link state and is ignored, so it cannot reset the
        // window and credit of a working link.
        if (m_linkState != ConnectSent)
            return;
        PendingExchange* record = ConnectRecord();
        if (!record || record->packet->GetSequence() != sequence)
            return;
        m_credit += LengthOf(*record);
        Unlink(record);
        // Held here, not by the connection: the connect-done callback may delete the connection.
        std::unique_ptr<ConnectExchg> exchange = std::move(m_connectExchg);
        exchange->OnReply(&packet.GetData());
        return;
    }
    case PacketKind::DataReply: {
        // The connect record is left out of the search, since its number 0 can also belong to a
        // data request.
        PendingExchange* record = FindBySequence(sequence, false);
        if (!record) {
            TakeHeldReply(sequence);
            return;
        }
        ++record->answers;
        PendingExchange* oldest = m_inFlight.front().get();
        if (record == oldest) {
            CompleteOldest(packet);
            return;
        }
        // Read now because Finish destroys the record when its result is discarded.
        const std::uint64_t sentAs = record->transmission;
        if (!record->exchange) {
            // Withdrawn and now answered: nothing more will come for it.
            Finish(record);
        } else if (!record->exchange->GetBufferedReply()) {
            // Copied because the packet's data is cleared by its next Reset, while this reply must
            // wait until all earlier requests have completed.
            record->exchange->SetBufferedReply(std::make_unique<ByteStream>(packet.GetData()));
            record->exchange->SetState(Exchange::Replied);
        }
        // A reply sent before the oldest request's latest transmission says nothing new about it;
        // its own timer still covers that transmission.
        if (sentAs < oldest->transmission)
            return;
        RetryExchange(oldest);
        return;
    }
    case PacketKind::NegativeReply: {
        // The connect request is included here, as it can be refused and resent like any other.
        PendingExchange* record = FindBySequence(sequence, true);
        if (!record)
            return;
        ++record->answers;
        if (record->exchange)
            record->exchange->SetState(Exchange::Refused);
        ++m_counters[2];
        RetryExchange(record);
        return;
    }
    case PacketKind::NegativeReplyAll: {
        const auto alive = m_alive;
        // Works on a snapshot for the same reason as the time-out walk: each retry may change the
        // list.
        std::vector<PendingExchange*> walk;
        for (auto& record : m_inFlight)
            walk.push_back(record.get());
        for (PendingExchange* record : walk) {
            if (!std::ranges::any_of(m_inFlight, [&](const Record& r) { return r.get() == record; }))
                continue;
            if (record->exchange)
                record->exchange->SetState(Exchange::Refused);
            ++m_counters[2];
            if (!RetryExchange(record) || !*alive)
                return;
        }
        return;
    }
    default: return;
    }
}

// Takes the record out and frees it before the exchange is called, so its credit is back and the
// callback may delete the exchange or submit new requests.
void Connection::CompleteOldest(InPacket& packet)
{
    Record record = Finish(m_inFlight.front().get());
    Exchange* exchange = record->exchange;
    record.reset();
    const auto alive = m_alive;
    // The owner is pumped once, after this and the held replies behind it have completed: requests
    // submitted by the completions go out too, and a multidrop turn counts one pump per reply.
    if (exchange) {
        exchange->TakeBufferedReply(); // an earlier copy, superseded by this reply
        exchange->SetState(Exchange::Replied);
        exchange->OnReply(&packet.GetData());
        if (!*alive)
            return;
    }
    DrainBuffered();
}

// Stops at the first record without a stored reply, which keeps completion in sending order. If 4
// and 5 were answered before 3, both complete here as soon as 3 has. The owner is pumped even when
// nothing was waiting.
bool Connection::DrainBuffered()
{
    const auto alive = m_alive;
    while (!m_inFlight.empty()) {
        PendingExchange* front = m_inFlight.front().get();
        if (!front->exchange || !front->exchange->GetBufferedReply())
            break;
        // The exchange pointer is saved first, because Finish frees the record that holds it.
        Exchange* exchange = front->exchange;
        Finish(front);
        // The copy lives until the exchange has handled it.
        std::unique_ptr<ByteStream> reply = exchange->TakeBufferedReply();
        exchange->SetState(Exchange::Replied);
        exchange->OnReply(reply.get());
        if (!*alive)
            return false;
    }
    // The completions may have submitted requests, and the window has room for them now.
    PumpOwner();
    return *alive;
}

// A reply shorter than three bytes leaves the window at 0 and takes the same failure path as an
// out-of-range window.
void Connection::OnConnectReply(ByteStream& reply, ConnectDoneDispatch* done)
{
    std::uint8_t window = 0;
    std::uint16_t size = 0;
    if (reply.GetSize() >= 3) {
        window = reply.ExtractByte();
        size = reply.ExtractWord();
    }
    // The window is peer input: 2W is the sequence modulus and must fit the 4-bit field.
    if (window < 1 || window > MaxWindow) {
        m_linkState = NotConnected;
        if (done)
            done->Invoke(this);
        ThrowNetException(MsgId::InvalidReplySyntax);
    }
    m_window = window;
    m_modulus = static_cast<std::uint8_t>(2 * window);
    m_maxMessage = size;
    // Requests sent before the reconnect still occupy the control, so their bytes come off the new
    // size. With a size of 256 and 100 bytes in flight, 156 remain. The connect record is already
    // unlinked and does not count.
    std::int32_t stillInFlight = 0;
    for (auto& record : m_inFlight)
        stillInFlight += LengthOf(*record);
    m_credit = static_cast<std::int32_t>(size) - stillInFlight;
    m_linkState = Connected;
    const auto alive = m_alive;
    PumpOwner();
    if (*alive && done)
        done->Invoke(this);
}

void Connection::OnConnectFailed(ConnectDoneDispatch* done)
{
    m_linkState = NotConnected;
    if (done)
        done->Invoke(this);
}

// After a stop, every unanswered record gets a fresh timer and a full set of retries and is queued
// once, in sending order. Records with a stored reply keep it and only wait for their turn. In
// other modes the link just runs again.
void Connection::Retry()
{
    if (m_mode == Stopped) {
        for (auto& record : m_inFlight) {
            if (record->exchange && record->exchange->GetBufferedReply())
                continue; // answered already
            record->timer = m_timeOut;
            record->retries = m_retries;
            if (record->exchange)
                record->exchange->SetState(Exchange::Queued);
            if (!InRetransmitQueue(record.get()))
                m_retransmit.push_back(record.get());
        }
    }
    m_mode = Running;
    PumpOwner();
}

// Exchanges are failed only when the link was stopped; from any other mode the records and queues
// stay as they are. The failure is posted to the sink unless a callback deleted the connection
// first.
void Connection::Abort()
{
    const auto alive = m_alive;
    const Mode was = m_mode;
    // Set before the callbacks run, so a request submitted from one of them is queued but does not
    // pump the owner.
    m_mode = Aborted;
    if (was == Stopped) {
        while (!m_inFlight.empty()) {
            PendingExchange* front = m_inFlight.front().get();
            m_credit += LengthOf(*front);
            Exchange* exchange = front->exchange;
            // The record leaves the list before its exchange is called, so the loop always
            // advances and a callback cannot meet it again through Withdraw.
            Unlink(front);
            if (!exchange)
                continue;
            if (exchange == m_connectExchg.get()) {
                // Moved into a local so that the exchange outlives its own OnFail even when the
                // callback deletes the connection.
                std::unique_ptr<ConnectExchg> connect = std::move(m_connectExchg);
                connect->OnFail();
            } else {
                // A reply held out of order dies with the connection: the request failed.
                exchange->TakeBufferedReply();
                // A reply held out of order had already set Replied, and TakeResultByte would read
                // that as an answered exchange instead of a failed one.
                if (exchange->GetState() == Exchange::Replied)
                    exchange->SetState(Exchange::Queued);
                exchange->OnFail();
            }
            if (!*alive)
                return;
        }
        for (auto* queue : {&m_priority, &m_normal}) {
            while (!queue->empty()) {
                Exchange* exchange = queue->front();
                queue->pop_front();
                exchange->OnFail();
                if (!*alive)
                    return;
            }
        }
    }
    if (ConnectionFailureSink* sink = GetConnectionFailureSink())
        sink->PostConnectionFailed(this);
}

// The four values are, in order, data requests and retransmissions sent, garbled or stray frames,
// refusals and time-outs. The first send of a connect request is not counted.
void Connection::GetCounters(std::uint32_t counters[4]) const
{
    std::copy(std::begin(m_counters), std::end(m_counters), counters);
}

void Connection::ResetCounters() { std::fill(std::begin(m_counters), std::end(m_counters), 0u); }

bool Connection::HasPendingExchanges() const
{
    return !m_priority.empty() || !m_normal.empty() || !m_inFlight.empty() || !m_retransmit.empty();
}

// Credit is worked out afresh from the records in flight and may become negative: a size of 256
// with 300 bytes outstanding gives -44, which blocks new requests until replies return enough.
// GetCredit reports that as 0.
void Connection::SetMaxMessage(std::uint16_t size)
{
    m_maxMessage = size;
    std::int32_t stillInFlight = 0;
    for (auto& record : m_inFlight)
        stillInFlight += LengthOf(*record);
    m_credit = static_cast<std::int32_t>(size) - stillInFlight;
}

std::uint16_t Connection::GetCredit() const
{
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(m_credit, 0, 0xFFFF));
}

// A request sent twice and answered once may still draw one more reply, so its number is held for
// one answer. The hold lasts for the rest of the record's timer, or a full time-out if that had
// run out. A caller that ignores the result destroys the record.
Connection::Record Connection::Finish(PendingExchange* record)
{
    m_credit += LengthOf(*record);
    if (record->sends > record->answers) {
        const std::uint32_t timer = record->timer > 0 ? record->timer : m_timeOut;
        m_held.push_back({record->packet->GetSequence(), timer, record->sends - record->answers});
    }
    return Unlink(record);
}

bool Connection::IsHeld(std::uint8_t sequence) const
{
    return std::ranges::any_of(m_held, [&](const HeldSequence& h) { return h.sequence == sequence; });
}

// Each late reply uses up one expected answer, and the number is free when none remain. The erase
// ends the use of the iterator, and no member is touched after the pump, which may delete the
// connection.
bool Connection::TakeHeldReply(std::uint8_t sequence)
{
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        if (it->sequence != sequence)
            continue;
        if (--it->answers == 0) {
            m_held.erase(it);
            if (m_mode == Running && (!m_priority.empty() || !m_normal.empty()))
                PumpOwner(); // a request may have waited for this number
        }
        return true;
    }
    return false;
}

void Connection::AgeHeld(std::uint16_t elapsedMs)
{
    if (m_held.empty())
        return;
    const std::size_t before = m_held.size();
    // The whole sweep finishes before the owner is pumped, since sending and completing requests
    // can read or extend m_held.
    std::erase_if(m_held, [&](HeldSequence& h) {
        if (h.timer > elapsedMs) {
            h.timer -= elapsedMs;
            return false;
        }
        return true;
    });
    // A request may have waited for one of these numbers.
    if (m_held.size() < before && m_mode == Running && (!m_priority.empty() || !m_normal.empty()))
        PumpOwner();
}

// The retransmit queue is cleared first because its pointers do not own the record and would
// dangle once it is freed. The result owns the record, or is null if it was not in flight.
Connection::Record Connection::Unlink(PendingExchange* record)
{
    std::erase(m_retransmit, record);
    Record out;
    for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
        if (it->get() == record) {
            out = std::move(*it);
            m_inFlight.erase(it);
            break;
        }
    }
    return out;
}

PendingExchange* Connection::FindBySequence(std::uint8_t sequence, bool includeConnect) const
{
    for (auto& record : m_inFlight) {
        if (!includeConnect && m_connectExchg && record->exchange == m_connectExchg.get())
            continue;
        if (record->packet->GetSequence() == sequence)
            return record.get();
    }
    return nullptr;
}

PendingExchange* Connection::ConnectRecord() const
{
    // Withdrawn records have a null exchange, so without this test a missing connect exchange
    // would match one of them. FindBySequence guards its comparison in the same way.
    if (!m_connectExchg)
        return nullptr;
    for (auto& record : m_inFlight)
        if (record->exchange == m_connectExchg.get())
            return record.get();
    return nullptr;
}

bool Connection::InRetransmitQueue(const PendingExchange* record) const
{
    return std::ranges::find(m_retransmit, record) != m_retransmit.end();
}
