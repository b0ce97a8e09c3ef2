#pragma once

#include "tools/simctl/framecodec.h"
#include "tools/simctl/requesthandlers.h"
#include "tools/simctl/simconfig.h"
#include "tools/simctl/simcontrol.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <vector>

namespace simctl {


// The line side of the simulated control: parses the master's frames, hands each to the control it
// is addressed to, applies the fault plan, and queues the reply frames with their due times. It does
// no I/O and reads no clock: the caller passes the time, so tests drive it step by step.
//
// Frames with a bad check value addressed to one of its controls get a negative reply; frames for
// other addresses (or with an address on a point-to-point line, or none on a multidrop line) are
// ignored. A reply still queued for a sequence number is dropped when a newer frame with that number
// arrives, so a late reply never answers a newer request.
class Simulator {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;

    explicit Simulator(SimConfig config);
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    void Receive(std::span<const std::uint8_t> bytes, TimePoint now);
    // The bytes of every reply due by `now`, in order.
    std::vector<std::uint8_t> TakeDue(TimePoint now);
    // When the next queued or held reply falls due; none when nothing waits.
    std::optional<TimePoint> NextDue() const;

    // -1 for the point-to-point control.
    SimControl* Control(int address);

    struct Stats {
        std::uint64_t frames = 0;       // complete frames received
        std::uint64_t garbled = 0;      // of those, with a bad check value
        std::uint64_t ignored = 0;      // not addressed to a simulated control
        std::uint64_t dataRequests = 0; // data requests taken (the fault plan's ordinals)
    };
    const Stats& GetStats() const { return m_stats; }

private:
    struct Out {
        TimePoint due;
        std::uint64_t order;
        int address;
        int sequence; // -1: not tied to one request
        std::vector<std::uint8_t> bytes;
    };
    struct Held {
        std::vector<std::pair<int, std::vector<std::uint8_t>>> replies; // sequence, frame
        TimePoint since;
    };

    void OnFrame(const simctl::Frame& frame, TimePoint now);
    SimControl* Addressed(const simctl::Frame& frame);
    static std::vector<std::uint8_t> Encode(std::uint8_t kind, std::uint8_t sequence, int address,
                                            std::span<const std::uint8_t> data, bool garble);
    void Queue(TimePoint due, int address, int sequence, std::vector<std::uint8_t> bytes);
    void Forget(int address, int sequence); // sequence -1: every reply of the address
    void Release(Held& held, TimePoint due, int address);
    Held& HeldOf(int address) { return m_held[address < 0 ? 16 : address]; }

    SimConfig m_config;
    HandlerTable m_handlers;
    std::vector<std::unique_ptr<SimControl>> m_controls;
    FrameDecoder m_decoder;
    std::mt19937 m_rng;
    std::vector<Out> m_queue;
    std::uint64_t m_order = 0;
    Held m_held[17];
    Stats m_stats;
};

} // namespace simctl
