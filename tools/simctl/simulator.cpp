/*
 * Turns received bytes into timed reply bytes for one or more simulated controls. Receive decodes
 * frames and OnFrame answers each one: it finds the control, applies the fault decision, and
 * either queues the reply or holds it in a batch for reordering. TakeDue later hands out whatever
 * has fallen due, and NextDue tells the caller when to come back. The queue is shared by all
 * controls, so its entries carry address and sequence number, by which Forget withdraws replies
 * that a newer frame has overtaken.
 */
#include "tools/simctl/simulator.h"

#include <algorithm>

namespace simctl {

Simulator::Simulator(SimConfig config)
    : m_config(std::move(config)), m_handlers(MakeHandlerTable()), m_rng(m_config.seed)
{
    if (m_config.addresses.empty()) {
        m_controls.push_back(
            std::make_unique<SimControl>(-1, m_config.window, m_config.size, m_handlers, m_config.script));
    } else {
        // Sorting comes first because std::unique removes only neighbouring duplicates; each
        // listed address then gets one control.
        std::sort(m_config.addresses.begin(), m_config.addresses.end());
        m_config.addresses.erase(std::unique(m_config.addresses.begin(), m_config.addresses.end()),
                                 m_config.addresses.end());
        for (int a : m_config.addresses)
            m_controls.push_back(
                std::make_unique<SimControl>(a & 0x0F, m_config.window, m_config.size, m_handlers, m_config.script));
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
    for (const simctl::Frame& f : m_decoder.Feed(bytes))
        OnFrame(f, now);
}

SimControl* Simulator::Addressed(const simctl::Frame& f)
{
    if (m_config.addresses.empty())
        return f.address ? nullptr : m_controls.front().get();
    // Only 0x20 to 0x2F name a control on a multidrop line: 0x25 reaches control 5, and 0x35 is
    // ignored.
    if (!f.address || (*f.address & 0xF0) != 0x20)
        return nullptr;
    return Control(*f.address & 0x0F);
}

void Simulator::OnFrame(const simctl::Frame& f, TimePoint now)
{
    ++m_stats.frames;
    SimControl* control = Addressed(f);
    if (!control || m_config.mute) {
        ++m_stats.ignored;
        return;
    }
    const int address = control->Address();
    const std::uint8_t sequence = f.Sequence();
    // A frame with a bad check value gets its negative reply before the fault plan is asked, so it
    // uses up no data request ordinal and does not move the control's frontier.
    if (!f.checkOk) {
        ++m_stats.garbled;
        Forget(address, sequence);
        Queue(now, address, sequence, Encode(frame::kNak, sequence, address, {}, false));
        return;
    }

    switch (f.Kind()) {
    case 1: { // connect
        // A connect starts the numbering afresh, so replies queued or held from before must go, or
        // they would answer new requests that reuse their numbers.
        Forget(address, -1);
        HeldOf(address).replies.clear();
        const auto data = control->OnConnect();
        Queue(now, address, sequence, Encode(frame::kConnect, sequence, address, data, false));
        return;
    }
    case 0: break;
    default: // negative replies come from slaves only
        ++m_stats.ignored;
        return;
    }

    const FaultDecision d = m_config.faults.Decide(++m_stats.dataRequests, m_rng);
    Forget(address, sequence);
    if (d.silence)
        return;
    // This comes before the refusals below, so a refused request still moves the frontier. Its
    // resend then finds an empty slot and is acted on for the first time.
    control->OnSequence(sequence);
    Held& held = HeldOf(address);
    if (d.nakAll) {
        // Everything outstanding is resent by the master and answered from the kept replies.
        Forget(address, -1);
        held.replies.clear();
        Queue(now, address, sequence, Encode(frame::kNakAll, sequence, address, {}, false));
        return;
    }
    if (d.nak) {
        Queue(now, address, sequence, Encode(frame::kNak, sequence, address, {}, false));
        return;
    }
    for (const auto& [s, frame] : held.replies)
        if (s == sequence)
            return; // its reply goes out with the batch

    // The request is acted on even when its reply is then dropped: the control has kept the reply,
    // and the resend gets it without a second action.
    const auto result = control->OnData(sequence, f.data);
    if (d.drop)
        return;
    std::vector<std::uint8_t> bytes = Encode(frame::kData, sequence, address, result.reply, d.garble);
    if (d.noise) {
        // One to sixteen random bytes go in front of the frame, so the receiver has to find the
        // frame's start among them.
        std::vector<std::uint8_t> noise(1 + m_rng() % 16);
        for (auto& b : noise)
            b = static_cast<std::uint8_t>(m_rng());
        bytes.insert(bytes.begin(), noise.begin(), noise.end());
    }
    // New replies wait until a full window has gathered or the hold time runs out. A resend skips
    // the batch, and with a window of 1 there is nothing to reorder.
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

std::vector<std::uint8_t> Simulator::Encode(std::uint8_t kind, std::uint8_t sequence, int address,
                                            std::span<const std::uint8_t> data, bool garble)
{
    return EncodeFrame(kind, sequence, address, data, garble ? 0x5AA5 : 0);
}

void Simulator::Queue(TimePoint due, int address, int sequence, std::vector<std::uint8_t> bytes)
{
    m_queue.push_back({due, m_order++, address, sequence, std::move(bytes)});
}

void Simulator::Forget(int address, int sequence)
{
    std::erase_if(m_queue,
                  [&](const Out& o) { return o.address == address && (sequence < 0 || o.sequence == sequence); });
}

void Simulator::Release(Held& held, TimePoint due, int address)
{
    // Last in, first out: replies held as 1, 2, 3 are queued as 3, 2, 1, and the rising order
    // number keeps them so when their due times are equal.
    for (auto it = held.replies.rbegin(); it != held.replies.rend(); ++it)
        Queue(due, address, it->first, std::move(it->second));
    held.replies.clear();
}

std::vector<std::uint8_t> Simulator::TakeDue(TimePoint now)
{
    // Slots 0 to 15 belong to the multidrop addresses and 16 to the point-to-point control, whose
    // address is -1. Expired batches are released first, with `now` as due time, so they leave in
    // this same call.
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
    std::sort(due.begin(), due.end(),
              [](const Out& a, const Out& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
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
