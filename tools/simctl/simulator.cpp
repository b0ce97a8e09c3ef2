#include "tools/simctl/simulator.h"

#include <algorithm>

namespace simctl {

namespace {

// Replaces the two (escaped) check bytes at the end of a written frame.
void ReplaceCheck(std::vector<std::uint8_t>& frame, std::uint16_t check)
{
    for (int i = 0; i < 2 && !frame.empty(); ++i) {
        const std::size_t n = frame.size();
        const bool escaped = n >= 2 && frame[n - 2] == FrameByte::DLE;
        frame.erase(frame.end() - (escaped ? 2 : 1), frame.end());
    }
    CollectBuf tail;
    WriteStuffed(tail, static_cast<std::uint8_t>(check >> 8));
    WriteStuffed(tail, static_cast<std::uint8_t>(check));
    frame.insert(frame.end(), tail.Bytes().begin(), tail.Bytes().end());
}

} // namespace

Simulator::Simulator(SimConfig config)
    : m_config(std::move(config)), m_handlers(MakeHandlerTable()), m_rng(m_config.seed)
{
    if (m_config.addresses.empty()) {
        m_controls.push_back(std::make_unique<SimControl>(-1, m_config.window, m_config.size, m_handlers,
                                                          m_config.script));
    } else {
        std::sort(m_config.addresses.begin(), m_config.addresses.end());
        m_config.addresses.erase(std::unique(m_config.addresses.begin(), m_config.addresses.end()),
                                 m_config.addresses.end());
        for (int a : m_config.addresses)
            m_controls.push_back(std::make_unique<SimControl>(a & 0x0F, m_config.window, m_config.size,
                                                              m_handlers, m_config.script));
    }
    for (auto& c : m_controls)
        InitControlState(c->State(), m_config);
}

SimControl* Simulator::Control(int address)
{
    for (auto& c : m_controls)
        if (c->Address() == address)
            return c.get();
    return nullptr;
}

void Simulator::Receive(std::span<const std::uint8_t> bytes, TimePoint now)
{
    m_in.Append(bytes);
    while (m_in.Pending() > 0) {
        m_packet.Parse(m_in);
        if (!m_packet.IsComplete())
            break;
        OnFrame(now);
        m_packet.Reset();
    }
}

SimControl* Simulator::Addressed(const InPacket& p)
{
    if (m_config.addresses.empty())
        return p.HasAddress() ? nullptr : m_controls.front().get();
    if (!p.HasAddress() || (p.GetAddress() & 0xF0) != 0x20)
        return nullptr;
    return Control(p.GetAddress() & 0x0F);
}

void Simulator::OnFrame(TimePoint now)
{
    ++m_stats.frames;
    SimControl* control = Addressed(m_packet);
    if (!control || m_config.mute) {
        ++m_stats.ignored;
        return;
    }
    const int address = control->Address();
    const std::uint8_t header = m_packet.GetHeader();
    const std::uint8_t sequence = header & 0x0F;
    if (!m_packet.CrcMatches()) {
        ++m_stats.garbled;
        Forget(address, sequence);
        Queue(now, address, sequence, Frame(NegativeReply, sequence, address, {}, false));
        return;
    }

    switch (header >> 6) {
    case 1: { // connect
        Forget(address, -1);
        HeldOf(address).replies.clear();
        const auto data = control->OnConnect();
        Queue(now, address, sequence, Frame(Connect, sequence, address, data, false));
        return;
    }
    case 0:
        break;
    default: // negative replies come from slaves only
        ++m_stats.ignored;
        return;
    }

    const FaultDecision d = m_config.faults.Decide(++m_stats.dataRequests, m_rng);
    Forget(address, sequence);
    if (d.silence)
        return;
    control->OnSequence(sequence);
    Held& held = HeldOf(address);
    if (d.nakAll) {
        // Everything outstanding is resent by the master and answered from the kept replies.
        Forget(address, -1);
        held.replies.clear();
        Queue(now, address, sequence, Frame(NegativeReplyAll, sequence, address, {}, false));
        return;
    }
    if (d.nak) {
        Queue(now, address, sequence, Frame(NegativeReply, sequence, address, {}, false));
        return;
    }
    for (const auto& [s, frame] : held.replies)
        if (s == sequence)
            return; // its reply goes out with the batch

    const auto result = control->OnData(sequence, m_packet.GetData().Bytes());
    if (d.drop)
        return;
    std::vector<std::uint8_t> bytes = Frame(DataReply, sequence, address, result.reply, d.garble);
    if (d.noise) {
        std::vector<std::uint8_t> noise(1 + m_rng() % 16);
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(m_rng());
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
    }
    if (m_config.reorder && control->Window() > 1 && !result.resend) {
        if (held.replies.empty())
            held.since = now;
        held.replies.emplace_back(sequence, std::move(bytes));
        if (held.replies.size() >= control->Window())
            Release(held, now, address);
        return;
    }
    Queue(now + std::chrono::milliseconds(d.delayMs), address, sequence, std::move(bytes));
}

std::vector<std::uint8_t> Simulator::Frame(PacketKind kind, std::uint8_t sequence, int address,
                                           std::span<const std::uint8_t> data, bool garble)
{
    OutPacket packet(Packet::Outgoing, data, kind, sequence);
    if (address >= 0) {
        packet.SetHeader(packet.GetHeader() | 0x10);
        packet.SetAddress(static_cast<std::uint8_t>(0x20 | (address & 0x0F)));
    }
    CollectBuf out;
    packet.Write(out);
    std::vector<std::uint8_t> bytes = std::move(out.Bytes());
    if (garble)
        ReplaceCheck(bytes, static_cast<std::uint16_t>(packet.GetCrc() ^ 0x5AA5));
    return bytes;
}

void Simulator::Queue(TimePoint due, int address, int sequence, std::vector<std::uint8_t> bytes)
{
    m_queue.push_back({due, m_order++, address, sequence, std::move(bytes)});
}

void Simulator::Forget(int address, int sequence)
{
    std::erase_if(m_queue, [&](const Out& o) {
        return o.address == address && (sequence < 0 || o.sequence == sequence);
    });
}

void Simulator::Release(Held& held, TimePoint due, int address)
{
    for (auto it = held.replies.rbegin(); it != held.replies.rend(); ++it)
        Queue(due, address, it->first, std::move(it->second));
    held.replies.clear();
}

std::vector<std::uint8_t> Simulator::TakeDue(TimePoint now)
{
    for (int i = 0; i < 17; ++i) {
        Held& h = m_held[i];
        if (!h.replies.empty() && h.since + std::chrono::milliseconds(m_config.reorderHoldMs) <= now)
            Release(h, now, i == 16 ? -1 : i);
    }
    std::vector<Out> due;
    std::vector<Out> later;
    for (Out& o : m_queue)
        (o.due <= now ? due : later).push_back(std::move(o));
    m_queue.swap(later);
    std::sort(due.begin(), due.end(), [](const Out& a, const Out& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    std::vector<std::uint8_t> bytes;
    for (const Out& o : due)
        bytes.insert(bytes.end(), o.bytes.begin(), o.bytes.end());
    return bytes;
}

std::optional<Simulator::TimePoint> Simulator::NextDue() const
{
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (!next || t < *next)
            next = t;
    };
    for (const Out& o : m_queue)
        consider(o.due);
    for (const Held& h : m_held)
        if (!h.replies.empty())
            consider(h.since + std::chrono::milliseconds(m_config.reorderHoldMs));
    return next;
}

} // namespace simctl
