/*
 * Plays the bus master against a Simulator. Request frames go in through Receive at a time the
 * test picks, the output due at that time is taken with TakeDue, and its bytes are split back into
 * frames for checking. Line joins these steps and holds the test's clock, so delays and batches
 * need no waiting. The Counter request is the probe: its reply shows whether a request was acted
 * on or answered from a kept reply. Faults are set on the config before the simulator is built
 * from it.
 */
#include "tools/simctl/simcodes.h"
#include "tools/simctl/simulator.h"
#include "tests/support/bytes.h"
#include "tests/tools/simctl/wire.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using simctl::Simulator;
using wire::Bytes;

// One simulator driven with explicit times: nothing here sleeps.
class Line {
public:
    // Takes the config by value, so a test can keep its own and build a second Line from it, as
    // the delay test does.
    explicit Line(simctl::SimConfig config) : sim(std::move(config)) {}

    // Returns everything due at the current time, not just the answer to this frame. A delayed or
    // held reply stays out until its time comes, and the frame that fills a batch brings out the
    // earlier ones too.
    std::vector<wire::Frame> Send(const Bytes& frame)
    {
        sim.Receive(frame, now);
        return wire::Frames(sim.TakeDue(now));
    }
    std::vector<wire::Frame> Advance(std::chrono::milliseconds by)
    {
        now += by;
        return wire::Frames(sim.TakeDue(now));
    }
    // The counter value in the reply to a Counter request with this sequence number.
    int Count(std::uint8_t sequence, int address = -1)
    {
        // The data is a result byte and a four-byte count, high byte first. Only the last byte is
        // read, so this serves for counts up to 255. No frame, several frames or another length,
        // such as a negative reply without data, gives -1.
        auto frames = Send(wire::Request(sequence, {simctl::code::Counter}, address));
        if (frames.size() != 1 || frames[0].data.size() != 5)
            return -1;
        return frames[0].data[4];
    }

    Simulator sim;
    // Only Advance moves this, so requests sent in a row arrive at the same instant.
    Simulator::TimePoint now{};
};

// An empty address list makes a point-to-point line, any other list a multidrop line. In the
// resend tests the sequence numbers run modulo twice the window: 0 and 1 for a window of 1, 0 to 5
// for a window of 3.
simctl::SimConfig Config(std::uint8_t window = 1, std::vector<int> addresses = {})
{
    simctl::SimConfig c;
    c.window = window;
    c.addresses = std::move(addresses);
    return c;
}

// Whole exchanges on the wire, both sides written out by hand.
TEST(SimulatorTest, PinnedExchanges)
{
    using testsupport::FromHex;
    using testsupport::Hex;
    struct Case {
        const char* name;
        std::vector<int> addresses;
        std::vector<std::pair<const char*, const char*>> exchanges; // request, reply ("" none)
    };
    // In the connect reply 01 starts the frame, 60 holds kind 1 and sequence 0, 10 21 is the
    // escaped data byte 01, 03 ends the data and 74 4E is the check value. The data is thus 01 01
    // 00: window 1, size 256. The garbled request differs from the echo request only in its last
    // check byte; A1 in the answer is kind 2, sequence 1.
    const Case cases[] = {
        {"connect, echo and counter",
         {},
         {{"01 60 07 FF 03 AE 33", "01 60 10 21 10 21 00 03 74 4E"},
          {"01 21 E0 00 10 21 03 2E CA", "01 21 00 00 10 21 03 D8 CB"},
          {"01 22 E1 03 58 D9", "01 22 00 00 00 00 10 21 03 59 C7"}}},
        {"garbled request, negative reply", {}, {{"01 21 E0 00 10 21 03 2E CB", "01 A1 03 F8 7E"}}},
        {"an address on a point-to-point line is not answered", {}, {{"01 70 24 07 FF 03 9F 18", ""}}},
        {"multidrop connect", {4}, {{"01 70 24 07 FF 03 9F 18", "01 70 24 10 21 10 21 00 03 6B 3F"}}},
        {"multidrop: no address, no answer", {4}, {{"01 60 07 FF 03 AE 33", ""}}},
    };
    for (const Case& c : cases) {
        // One simulator lasts for all exchanges of a case, so the echo and counter requests follow
        // the connect.
        Simulator sim(Config(1, c.addresses));
        Simulator::TimePoint now{};
        for (const auto& [request, reply] : c.exchanges) {
            sim.Receive(FromHex(request), now);
            EXPECT_EQ(Hex(sim.TakeDue(now)), Hex(FromHex(reply))) << c.name << ": " << request;
        }
    }
}

TEST(SimulatorTest, ConnectReplyCarriesWindowSizeAndTheAddressByte)
{
    struct Case {
        std::vector<int> addresses;
        int address; // addressed to; -1 point-to-point
        std::uint8_t window;
        std::uint16_t size;
    };
    // 0x1203 has two different bytes, so a swapped order would show, and its low byte equals the
    // byte that ends a frame. Address 5 is the second of its list, and address 0 must not be taken
    // for no address.
    const Case cases[] = {{{}, -1, 1, 256}, {{}, -1, 3, 0x1203}, {{2, 5}, 5, 8, 64}, {{0}, 0, 9, 1}};
    for (const Case& c : cases) {
        simctl::SimConfig config = Config(c.window, c.addresses);
        config.size = c.size;
        Line line(config);
        auto frames = line.Send(wire::ConnectRequest(c.address));
        ASSERT_EQ(frames.size(), 1u);
        const wire::Frame& f = frames[0];
        EXPECT_TRUE(f.crcOk);
        EXPECT_EQ(f.Kind(), 1);
        EXPECT_EQ(f.Sequence(), 0);
        EXPECT_EQ(f.data, (Bytes{c.window, static_cast<std::uint8_t>(c.size >> 8), static_cast<std::uint8_t>(c.size)}));
        // A reply carries an address only when the request did, and then the same byte: address 5
        // travels as 0x25.
        if (c.address < 0)
            EXPECT_FALSE(f.address);
        else
            EXPECT_EQ(f.address, 0x20 | c.address);
    }
}

TEST(SimulatorTest, AnswersOnlyItsOwnAddresses)
{
    Line multidrop(Config(1, {2, 5}));
    for (int a = 0; a < 16; ++a) {
        const bool ours = a == 2 || a == 5;
        EXPECT_EQ(multidrop.Send(wire::ConnectRequest(a)).size(), ours ? 1u : 0u) << a;
    }
    EXPECT_TRUE(multidrop.Send(wire::ConnectRequest()).empty()) << "no address on a multidrop line";
    auto reply = multidrop.Send(wire::Request(1, {simctl::code::Ping}, 5));
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0].address, 0x25);
    EXPECT_EQ(reply[0].data, Bytes{0x00});

    Line pointToPoint(Config());
    EXPECT_TRUE(pointToPoint.Send(wire::ConnectRequest(0)).empty()) << "an address on a point-to-point line";
    // 14 of the 16 addresses tried belong to no control here, and the connect without an address
    // makes 15. The frame sent to the other line does not count.
    EXPECT_EQ(multidrop.sim.GetStats().ignored, 15u);
}

TEST(SimulatorTest, ResentRequestIsAnsweredAgainWithoutActingTwice)
{
    struct Step {
        std::uint8_t sequence;
        int count; // the Counter reply: repeats on a resend
    };
    struct Case {
        std::uint8_t window;
        std::vector<Step> steps;
    };
    // With a window of 1, a new 0 retires the kept reply for 1, so the next 1 counts as new and
    // gets 3. With 3, each new number retires the one three before it: 4 retires 1, 5 retires 2, 0
    // retires 3 and 1 retires 4. Then 5 is still a resend, while 2 is new and gets 8.
    const Case cases[] = {
        {1, {{1, 1}, {1, 1}, {0, 2}, {0, 2}, {1, 3}, {0, 4}, {1, 5}}},
        // W = 3, modulus 6: up to three in flight; 2 is still a resend after 4 was sent.
        {3, {{1, 1}, {2, 2}, {3, 3}, {1, 1}, {4, 4}, {2, 2}, {5, 5}, {0, 6}, {1, 7}, {5, 5}, {2, 8}}},
    };
    for (const Case& c : cases) {
        Line line(Config(c.window));
        line.Send(wire::ConnectRequest());
        for (std::size_t i = 0; i < c.steps.size(); ++i)
            EXPECT_EQ(line.Count(c.steps[i].sequence), c.steps[i].count) << "W=" << int(c.window) << " step " << i;
        // Each case ends with a new request, so its count is the total acted on. A case ending in
        // a resend would not fit this check.
        EXPECT_EQ(line.sim.Control(-1)->Acted(), static_cast<std::uint32_t>(c.steps.back().count));
    }
}

TEST(SimulatorTest, RequestRefusedInsideTheWindowIsActedOnWhenResentAndForgetsNothing)
{
    // W = 3: 1, 2 (refused), 3 go out; the master resends 2, then 3 and 1 (their replies lost).
    simctl::SimConfig config = Config(3);
    // The selector counts data requests in order of arrival, without the connect. The resend of 2
    // is the fourth request, so it is not refused again.
    config.faults.nak = *simctl::Selector::Parse("2");
    Line line(config);
    line.Send(wire::ConnectRequest());
    EXPECT_EQ(line.Count(1), 1);
    auto refused = line.Send(wire::Request(2, {simctl::code::Counter}));
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].Kind(), 2);
    // Counts follow the order of acting, not the sequence numbers: the refused 2 left the counter
    // alone, so 3 gets the second count and 2 later gets the third.
    EXPECT_EQ(line.Count(3), 2);
    EXPECT_EQ(line.Count(2), 3) << "the refused request is acted on when it comes again";
    EXPECT_EQ(line.Count(3), 2) << "and the reply kept for 3 is not forgotten";
    EXPECT_EQ(line.Count(1), 1);
    EXPECT_EQ(line.Count(4), 4);
    EXPECT_EQ(line.Count(2), 3) << "2 may still be in flight after 4";
    EXPECT_EQ(line.Count(5), 5);
    EXPECT_EQ(line.Count(0), 6);
    EXPECT_EQ(line.Count(1), 7) << "1 was retired by 4";
}

TEST(SimulatorTest, ReconnectForgetsKeptReplies)
{
    Line line(Config());
    line.Send(wire::ConnectRequest());
    EXPECT_EQ(line.Count(1), 1);
    line.Send(wire::ConnectRequest());
    // The count goes on from 1, so a connect leaves the counter itself alone. A reply of 1 would
    // have been the kept one.
    EXPECT_EQ(line.Count(1), 2) << "the first request after a connect is new";
}

TEST(SimulatorTest, MultidropControlsKeepTheirOwnState)
{
    Line line(Config(1, {2, 5}));
    line.Send(wire::ConnectRequest(2));
    line.Send(wire::ConnectRequest(5));
    EXPECT_EQ(line.Count(1, 2), 1);
    EXPECT_EQ(line.Count(1, 5), 1) << "same sequence at another address is no resend";
    EXPECT_EQ(line.Count(0, 5), 2);
    // If the controls shared their state, the 0 sent to address 5 would have retired this reply,
    // and the request would count as new.
    EXPECT_EQ(line.Count(1, 2), 1);
}

TEST(SimulatorTest, FaultsOnTheSelectedRequests)
{
    using Frames = std::vector<wire::Frame>;
    struct Case {
        const char* what;
        void (*set)(simctl::FaultPlan&);
        int kind; // of the one reply frame to request 1; -1: no frame
        bool crcOk;
        bool acted; // the Counter moved
    };
    // Drop and silence look the same on the wire, but drop acts on the request and loses the
    // reply, while silence does neither. Likewise garble spoils the reply of a request that was
    // acted on, and nak refuses one that was not.
    const Case cases[] = {
        {"drop", [](simctl::FaultPlan& f) { f.drop = *simctl::Selector::Parse("1"); }, -1, true, true},
        {"garble", [](simctl::FaultPlan& f) { f.garble = *simctl::Selector::Parse("1"); }, 0, false, true},
        {"nak", [](simctl::FaultPlan& f) { f.nak = *simctl::Selector::Parse("1"); }, 2, true, false},
        {"nak-all", [](simctl::FaultPlan& f) { f.nakAll = *simctl::Selector::Parse("1"); }, 3, true, false},
        {"silence", [](simctl::FaultPlan& f) { f.silence = *simctl::Selector::Parse("1"); }, -1, true, false},
        {"noise", [](simctl::FaultPlan& f) { f.noise = *simctl::Selector::Parse("1"); }, 0, true, true},
        {"silence beats nak",
         [](simctl::FaultPlan& f) {
             f.silence = simctl::Selector::All();
             f.nak = simctl::Selector::All();
         },
         -1, true, false},
    };
    for (const Case& c : cases) {
        simctl::SimConfig config = Config();
        c.set(config.faults);
        Line line(config);
        line.Send(wire::ConnectRequest());
        Frames first = line.Send(wire::Request(1, {simctl::code::Counter}));
        if (c.kind < 0) {
            EXPECT_TRUE(first.empty()) << c.what;
        } else {
            ASSERT_FALSE(first.empty()) << c.what; // noise may add a frame of its own before
            EXPECT_EQ(first.back().Kind(), c.kind) << c.what;
            EXPECT_EQ(first.back().Sequence(), 1) << c.what;
            EXPECT_EQ(first.back().crcOk, c.crcOk) << c.what;
        }
        // The master's resend (request 2 on the line, no fault) gets the reply the control kept,
        // or, when it was not acted on, the first count.
        Frames again = line.Send(wire::Request(1, {simctl::code::Counter}));
        // All() selects the resend as well, so no answer comes at all and the checks below do not
        // apply.
        if (std::string(c.what) == "silence beats nak") {
            EXPECT_TRUE(again.empty());
            continue;
        }
        ASSERT_EQ(again.size(), 1u) << c.what;
        EXPECT_TRUE(again[0].crcOk) << c.what;
        EXPECT_EQ(again[0].data, (Bytes{0, 0, 0, 0, 1})) << c.what;
        EXPECT_EQ(line.sim.Control(-1)->Acted(), 1u) << c.what;
        // The count is 1 either way, so the resend counter tells the cases apart: after an acted
        // request the second one is a resend, after a refused one it is the first to act.
        EXPECT_EQ(line.sim.Control(-1)->Resends(), c.acted ? 1u : 0u) << c.what;
    }
}

TEST(SimulatorTest, NoiseComesBeforeAnIntactReply)
{
    simctl::SimConfig config = Config();
    config.faults.noise = simctl::Selector::All();
    config.seed = 7;
    Line line(config);
    // Receive and TakeDue are called directly because the raw bytes matter here, not just the
    // frames. The echoed 10 and 03 are the escape and end bytes of the wire, so they test the
    // framing of the reply too.
    line.sim.Receive(wire::Request(1, {simctl::code::Echo, 0x10, 0x03}), line.now);
    const Bytes out = line.sim.TakeDue(line.now);
    // Without noise the reply would be as long as a request with the same data, so a longer output
    // shows that bytes were added.
    ASSERT_GT(out.size(), wire::Request(1, {0x00, 0x10, 0x03}).size());
    EXPECT_NE(out[0], 0x01) << "seed 7 starts its noise with another byte";
    auto frames = wire::Frames(out);
    ASSERT_FALSE(frames.empty());
    EXPECT_TRUE(frames.back().crcOk);
    EXPECT_EQ(frames.back().data, (Bytes{0x00, 0x10, 0x03}));
}

TEST(SimulatorTest, DelayedReplyIsDueLaterAndAResendSupersedesIt)
{
    simctl::SimConfig config = Config();
    config.faults.delay = *simctl::Selector::Parse("1");
    config.faults.delayMs = 2000;
    Line line(config);
    EXPECT_TRUE(line.Send(wire::Request(1, {simctl::code::Counter})).empty());
    ASSERT_TRUE(line.sim.NextDue());
    EXPECT_EQ(*line.sim.NextDue(), line.now + 2000ms);
    EXPECT_TRUE(line.Advance(1999ms).empty());
    // A reply is due at its exact time, not after it: 1999 + 1 = 2000 ms is enough.
    EXPECT_EQ(line.Advance(1ms).size(), 1u);

    // A new simulator counts its requests from the start, so the selector delays the first one
    // again. The resend is the second request and is answered at once.
    Line resent(config);
    EXPECT_TRUE(resent.Send(wire::Request(1, {simctl::code::Counter})).empty());
    resent.Advance(1500ms); // the master times out and sends again
    auto frames = resent.Send(wire::Request(1, {simctl::code::Counter}));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, (Bytes{0, 0, 0, 0, 1}));
    // The clock now stands at 2500 ms, past the 2000 ms at which the first copy was due.
    EXPECT_TRUE(resent.Advance(1000ms).empty()) << "the late copy must not answer a later request";
    EXPECT_FALSE(resent.sim.NextDue());
}

TEST(SimulatorTest, ReorderSendsABatchBackwards)
{
    simctl::SimConfig config = Config(3);
    config.reorder = true;
    config.reorderHoldMs = 50;
    Line line(config);
    line.Send(wire::ConnectRequest());
    EXPECT_TRUE(line.Send(wire::Request(1, {simctl::code::Echo, 1})).empty());
    EXPECT_TRUE(line.Send(wire::Request(2, {simctl::code::Echo, 2})).empty());
    // The third request fills the window of 3, which releases the batch without any wait.
    auto batch = line.Send(wire::Request(3, {simctl::code::Echo, 3}));
    ASSERT_EQ(batch.size(), 3u);
    EXPECT_EQ(batch[0].Sequence(), 3);
    EXPECT_EQ(batch[1].Sequence(), 2);
    EXPECT_EQ(batch[2].Sequence(), 1);
    EXPECT_EQ(batch[2].data, (Bytes{0, 1}));
    // The master resends 1 when 3 arrives first: answered at once from the kept reply.
    auto resend = line.Send(wire::Request(1, {simctl::code::Echo, 1}));
    ASSERT_EQ(resend.size(), 1u);
    EXPECT_EQ(resend[0].Sequence(), 1);

    // A batch smaller than the window goes out after the hold time.
    EXPECT_TRUE(line.Send(wire::Request(4, {simctl::code::Echo, 4})).empty());
    EXPECT_TRUE(line.Advance(49ms).empty());
    EXPECT_EQ(line.Advance(1ms).size(), 1u);
}

TEST(SimulatorTest, GarbledRequestGetsANegativeReplyAndIsNotActedOn)
{
    Line line(Config());
    Bytes frame = wire::Request(1, {simctl::code::Counter});
    // Index 2 is the first data byte, after the start byte and the header. The new value must not
    // be a framing byte, or the frame would be cut differently instead of failing its check.
    frame[2] ^= 0x04; // E1 → E5 in the data, check value unchanged
    auto frames = line.Send(frame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].Kind(), 2);
    EXPECT_EQ(frames[0].Sequence(), 1);
    EXPECT_EQ(line.sim.Control(-1)->Acted(), 0u);
    // Nothing was kept for the garbled frame, so the same sequence number is still new.
    EXPECT_EQ(line.Count(1), 1);
}

TEST(SimulatorTest, ScriptBeatsHandlersLongestPrefixWinsUnknownCodesFail)
{
    simctl::SimConfig config = Config();
    ASSERT_TRUE(config.script.AddLine("12 = 00 03"));
    ASSERT_TRUE(config.script.AddLine("23 = 01"));
    ASSERT_TRUE(config.script.AddLine("23 00000007 = 00 2A # one value"));
    ASSERT_TRUE(config.script.AddLine("00 = 00 99"));
    struct Case {
        Bytes request;
        Bytes reply;
    };
    // 23 00000007 matches two script lines and the longer one answers 00 2A; with 8 at the end
    // only the plain 23 line fits. 77 has neither a line nor a handler. The last request has no
    // line, so its handler answers with a result byte and three bytes counting up from 0.
    const Case cases[] = {
        {{0x12}, {0x00, 0x03}},
        {{0x23, 0, 0, 0, 7}, {0x00, 0x2A}},
        {{0x23, 0, 0, 0, 8}, {0x01}},
        {{0x00}, {0x00, 0x99}},
        {{0x77}, {simctl::code::UnknownResult}},
        {{simctl::code::Sized, 0x00, 0x03}, {0x00, 0x00, 0x01, 0x02}},
    };
    Line line(config);
    std::uint8_t sequence = 1;
    for (const Case& c : cases) {
        auto frames = line.Send(wire::Request(sequence, c.request));
        // Alternates between 1 and 0, the two numbers of a window of 1. Without this the next
        // request would be a resend and get the previous reply.
        sequence ^= 1;
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].data, c.reply);
    }
}

TEST(SimulatorTest, LineNoiseFromTheMasterSideIsSurvived)
{
    Line line(Config());
    Bytes junk;
    // A fixed pattern, so each run feeds the same bytes.
    for (int i = 0; i < 4096; ++i)
        junk.push_back(static_cast<std::uint8_t>((i * 131) ^ (i >> 3)));
    line.Send(junk);
    line.Send({0x01}); // a frame start that never ends, then a real one
    // A count of 1 in a single frame shows that the junk never moved the counter and that the
    // input is back in step.
    EXPECT_EQ(line.Count(1), 1);
}

TEST(SimulatorTest, MuteAnswersNothing)
{
    simctl::SimConfig config = Config();
    config.mute = true;
    Line line(config);
    EXPECT_TRUE(line.Send(wire::ConnectRequest()).empty());
    EXPECT_TRUE(line.Send(wire::Request(1, {0x00})).empty());
}

} // namespace
