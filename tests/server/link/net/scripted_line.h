#pragma once

// A scripted peer on an in-memory line: the script lists, in order, the frames the master must
// write and what the peer does in between (send a frame, let time pass, report the line free).
// Each flush of the master must match the next "master" step; Run() performs the peer's steps up
// to the next frame the master owes. Tests end with EXPECT_TRUE(line.Finished()).

#include "server/link/core/packet.h"
#include "tests/support/bytes.h"
#include "tools/simctl/framecodec.h"

#include <cstdint>
#include <functional>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace linktest {

using testsupport::Bytes;
using testsupport::Hex;

// The wire form of a frame with the given header, data and (when >= 0) multidrop address, written by
// the simulated control's codec so that the server's writer is not checked against itself.
inline Bytes Frame(std::uint8_t header, const Bytes& data, int address = -1)
{
    return simctl::EncodeFrame(header & 0xC0, header & 0x0F, address, data);
}

inline Bytes Request(std::uint8_t seq, const Bytes& data, int address = -1) { return Frame(0x20 | seq, data, address); }
inline Bytes Reply(std::uint8_t seq, const Bytes& data, int address = -1) { return Frame(0x20 | seq, data, address); }
inline Bytes ConnectRequest(int address = -1) { return Frame(0x60, {0x07, 0xFF}, address); }
inline Bytes ConnectReply(std::uint8_t window, std::uint16_t size, int address = -1)
{
    return Frame(0x60, {window, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)}, address);
}
inline Bytes Nak(std::uint8_t seq, int address = -1) { return Frame(0xA0 | seq, {}, address); }
inline Bytes NakAll(std::uint8_t seq, int address = -1) { return Frame(0xE0 | seq, {}, address); }
// The same frame with its last check byte changed.
inline Bytes Garbled(Bytes frame)
{
    frame.back() ^= 0x40;
    return frame;
}

struct Step {
    enum Kind { Master, Peer, Tick, Free } kind;
    Bytes bytes;
    std::uint16_t ms = 0;
    std::string note;
};
inline Step Master(Bytes b, std::string note = {}) { return {Step::Master, std::move(b), 0, std::move(note)}; }
inline Step Peer(Bytes b, std::string note = {}) { return {Step::Peer, std::move(b), 0, std::move(note)}; }
inline Step Tick(std::uint16_t ms) { return {Step::Tick, {}, ms, "tick " + std::to_string(ms)}; }
// The transmitter went empty: the manager pumps again.
inline Step Free() { return {Step::Free, {}, 0, "line free"}; }

// The controls' end of an in-memory line: what the master writes is read with the simulated
// control's decoder (a frame may span flushes) and every frame it completes, its check value good or
// not, is handed to Receive().
class RequestReader : public std::streambuf {
protected:
    virtual void Receive(const simctl::Frame& request) = 0;

    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof()))
            m_pending.push_back(static_cast<std::uint8_t>(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        Bytes bytes = std::move(m_pending);
        m_pending.clear();
        for (const simctl::Frame& frame : m_decoder.Feed(bytes))
            Receive(frame);
        return 0;
    }

private:
    Bytes m_pending;
    simctl::FrameDecoder m_decoder;
};

class ScriptedLine : public std::streambuf {
public:
    std::function<void(InPacket&)> onFrame;
    std::function<void(std::uint16_t)> onTick;
    std::function<void()> onFree;

    void Script(std::vector<Step> steps)
    {
        m_steps.insert(m_steps.end(), std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
    }

    // Performs the peer's steps until the master owes the next frame or the script ends.
    void Run()
    {
        while (m_pos < m_steps.size() && m_steps[m_pos].kind != Step::Master) {
            const Step step = m_steps[m_pos++];
            switch (step.kind) {
            case Step::Peer: {
                MasterInPacket packet;
                m_in.assign(step.bytes.begin(), step.bytes.end());
                InBuf buf(m_in);
                while (buf.in_avail() > 0) {
                    packet.Parse(buf);
                    if (!packet.IsComplete())
                        break;
                    onFrame(packet);
                    packet.Reset();
                }
                break;
            }
            case Step::Tick: onTick(step.ms); break;
            case Step::Free: onFree(); break;
            default: break;
            }
        }
    }

    bool Finished() const { return m_pos == m_steps.size() && m_errors.empty() && m_pending.empty(); }
    const std::vector<std::string>& Errors() const { return m_errors; }
    std::string Report() const
    {
        std::string r;
        for (auto& e : m_errors)
            r += e + "\n";
        if (m_pos < m_steps.size())
            r += "script stopped at step " + std::to_string(m_pos) + " (" + m_steps[m_pos].note + " " +
                 Hex(m_steps[m_pos].bytes) + ")\n";
        if (!m_pending.empty())
            r += "unflushed: " + Hex(m_pending) + "\n";
        return r;
    }
    int Flushes() const { return m_flushes; }
    void FailNextFlush() { m_failNext = true; }
    void ThrowOnNextFlush(std::function<void()> thrower) { m_thrower = std::move(thrower); }

protected:
    int_type overflow(int_type c) override
    {
        m_pending.push_back(static_cast<std::uint8_t>(c));
        return traits_type::not_eof(c);
    }
    int sync() override
    {
        ++m_flushes;
        Bytes frame = std::move(m_pending);
        m_pending.clear();
        if (m_thrower) {
            auto t = std::move(m_thrower);
            m_thrower = nullptr;
            t();
        }
        if (m_failNext) {
            m_failNext = false;
            return -1; // the frame never reached the line
        }
        if (m_pos >= m_steps.size() || m_steps[m_pos].kind != Step::Master) {
            m_errors.push_back("unexpected frame from master: " + Hex(frame));
        } else if (m_steps[m_pos].bytes != frame) {
            m_errors.push_back("step " + std::to_string(m_pos) + " " + m_steps[m_pos].note + ": expected " +
                               Hex(m_steps[m_pos].bytes) + ", master wrote " + Hex(frame));
            ++m_pos;
        } else {
            ++m_pos;
        }
        return 0;
    }

private:
    struct InBuf : std::streambuf {
        explicit InBuf(std::vector<char>& v) { setg(v.data(), v.data(), v.data() + v.size()); }
    };
    std::vector<Step> m_steps;
    std::size_t m_pos = 0;
    Bytes m_pending;
    std::vector<char> m_in;
    std::vector<std::string> m_errors;
    int m_flushes = 0;
    bool m_failNext = false;
    std::function<void()> m_thrower;
};

} // namespace linktest
