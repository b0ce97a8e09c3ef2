// Randomized soak of the managers over a pseudo-terminal to the simulated control: random faults
// (drop, garble, negative reply, negative reply for all, delay, reorder) from a seed that changes
// per run and is printed (QB_SOAK_SEED repeats one), point-to-point and multidrop with 2 and 4
// controls, windows 1, 3 and 8. Every exchange must end exactly once, with its own control's reply
// or as failed, and the line must not stall. Bounded in rounds and wall time.
#include "tests/server/link/net/endtoend_fixture.h"
#include "tests/server/link/net/scripted_line.h"

#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

namespace linktest {
namespace {

// One line setup to soak. An empty address list still means one connection to find; otherwise
// there is one per address.
struct Shape {
    const char* name;
    std::vector<int> addresses; // empty: point-to-point
    unsigned window;
};

// Draws a whole percentage from 0 to maxPercent, both included, and writes it as a fraction: with
// maxPercent 10, a draw of 7 gives "rate:0.07". Each call takes one number from rng, so adding or
// dropping a call shifts the later draws of the same seed.
std::string Rate(std::mt19937& rng, int maxPercent)
{
    std::ostringstream s;
    s << "rate:" << (rng() % (maxPercent + 1)) / 100.0;
    return s.str();
}

class LinkSoak : public LineTest {
protected:
    // Returns the connections found; runs the case's requests and checks them.
    void RunCase(const Shape& shape, unsigned seed)
    {
        std::mt19937 rng(seed);
        sim::Args args = sim::Window(shape.window) + sim::Seed(seed) + sim::Drop(Rate(rng, 10)) +
                         sim::Garble(Rate(rng, 10)) + sim::Nak(Rate(rng, 8)) + sim::NakAll(Rate(rng, 4)) +
                         sim::Delay(static_cast<unsigned>(rng() % 20), Rate(rng, 30));
        // Reordering needs more than one request under way, so a window of 1 skips it and draws no
        // number here. Otherwise about half the seeds get it, with a value from 5 to 24.
        if (shape.window > 1 && rng() % 2)
            args = args + sim::Reorder(static_cast<unsigned>(5 + rng() % 20));
        std::vector<Connection*> conns;
        if (shape.addresses.empty()) {
            auto& n = Start<PointToPointNet>(args);
            ScanPointToPoint(n);
            if (n.GetConnection())
                conns.push_back(n.GetConnection());
        } else {
            std::vector<int> a = shape.addresses;
            args = args + sim::Args{"--address", [&] {
                                        std::string l;
                                        for (int x : a)
                                            l += (l.empty() ? "" : ",") + std::to_string(x);
                                        return l;
                                    }()};
            auto& n = Start<MultidropNet>(args);
            ScanMultidrop(n);
            for (std::size_t i = 0; i < n.GetConnectionCount(); ++i)
                conns.push_back(n.GetConnectionAt(i));
        }
        std::string faults;
        for (auto& a : args)
            faults += a + " ";
        SCOPED_TRACE("simctl " + faults);
        // Faults hit only data requests: every control is found.
        ASSERT_EQ(conns.size(), std::max<std::size_t>(1, shape.addresses.size()));
        const auto retries = static_cast<std::uint8_t>(1 + rng() % 2);
        for (Connection* c : conns)
            c->SetRetries(retries);

        // Requests name their control in their echo, so another control's reply cannot pass.
        const int perControl = 24;
        // Keeps the address of the record Submit returns, so records must stay where they are
        // while more are added. The request bytes are kept to work out the expected reply at the
        // end.
        std::vector<std::pair<ExchangeRecord*, Bytes>> asked;
        int submitted = 0;
        const auto started = std::chrono::steady_clock::now();
        int round = 0;
        for (; round < 400; ++round) {
            // Indexes of the connections not yet aborted, worked out afresh at each use because an
            // abort in an earlier round shrinks the set.
            auto live = [&] {
                std::vector<std::size_t> k;
                for (std::size_t i = 0; i < conns.size(); ++i)
                    if (conns[i]->GetMode() != Connection::Aborted)
                        k.push_back(i);
                return k;
            };
            // Adds 0 to 5 requests per round, up to 24 per control in total, so 96 with four
            // controls. New requests can thus join ones still under way.
            for (unsigned n = rng() % 6; n > 0 && submitted < perControl * static_cast<int>(conns.size()); --n) {
                const auto open = live();
                if (open.empty())
                    break;
                // Deals requests out in turn over the connections still open. With connection 1 of
                // four aborted, open is {0, 2, 3} and request 7 goes to open[7 % 3], which is
                // connection 2; its echo number is 2 * 1000 + 7 = 2007.
                const std::size_t k = open[static_cast<std::size_t>(submitted) % open.size()];
                Bytes req = Echo(static_cast<int>(k * 1000 + submitted));
                asked.emplace_back(&Submit(conns[k], req, rng() % 5 == 0), req);
                ++submitted;
            }
            PumpUntil([&] { return AllDone(); }, std::chrono::milliseconds(60));
            for (Connection* c : conns) {
                // Plays the operator: about four times in five a stopped connection is retried,
                // otherwise it is aborted and gets no further requests, because live() leaves it
                // out.
                if (c->GetMode() != Connection::Stopped)
                    continue;
                if (rng() % 5 == 0)
                    Guard([&] { c->Abort(); }); // the user cancelled: its requests fail
                else
                    Guard([&] { c->Retry(); });
            }
            // Once every connection is aborted nothing more can be submitted and the total is
            // never reached; live().empty() lets the case end then instead of running on to its
            // limits.
            const bool allAsked = submitted == perControl * static_cast<int>(conns.size()) || live().empty();
            if (allAsked && AllDone())
                break;
            // Giving up here is not a failure in itself; requests still open are counted as never
            // ended below.
            if (std::chrono::steady_clock::now() - started > std::chrono::seconds(15))
                break;
            Elapse(500);
        }
        int ended = 0, replied = 0;
        for (auto& [call, req] : asked) {
            replied += call->completions == 1 && call->state == Exchange::Replied;
            ASSERT_LE(call->completions, 1) << "request " << Hex(req) << " ended twice";
            if (call->completions == 0)
                continue;
            ++ended;
            if (call->state == Exchange::Replied) {
                EXPECT_EQ(call->reply, EchoReply(req)) << "request " << Hex(req) << " completed with another reply";
            } else {
                EXPECT_TRUE(call->reply.empty()) << "request " << Hex(req) << " failed with a reply";
            }
        }
        std::cout << "  " << shape.name << ": " << asked.size() << " asked, " << replied << " replied, "
                  << ended - replied << " failed, " << asked.size() - ended << " never ended, " << round + 1
                  << " rounds" << std::endl;
        EXPECT_EQ(ended, static_cast<int>(asked.size())) << "stalled: " << asked.size() - ended << " of "
                                                         << asked.size() << " never ended after " << round << " rounds";
        EXPECT_TRUE(Errors().empty());
    }
};

TEST_F(LinkSoak, EveryExchangeEndsOnceWithItsOwnControlsReplyOrFails)
{
    unsigned seed = std::random_device{}();
    // strtoul returns 0 for text that is not a number, so such a value fixes the seed at 0.
    if (const char* fixed = std::getenv("QB_SOAK_SEED"))
        seed = static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    std::cout << "soak seed " << seed << " (QB_SOAK_SEED=" << seed << " repeats it)" << std::endl;
    RecordProperty("seed", std::to_string(seed));
    const Shape shapes[] = {
        {"point-to-point W1", {}, 1},        {"point-to-point W3", {}, 3},        {"point-to-point W8", {}, 8},
        {"2 controls W1", {2, 5}, 1},        {"2 controls W3", {2, 5}, 3},        {"2 controls W8", {2, 5}, 8},
        {"4 controls W1", {0, 3, 7, 12}, 1}, {"4 controls W3", {0, 3, 7, 12}, 3}, {"4 controls W8", {0, 3, 7, 12}, 8},
    };
    for (std::size_t i = 0; i < std::size(shapes); ++i) {
        // Each case seeds its own generator, so what one case draws does not shift the next. The
        // case at index 2 runs with seed + 15838, and unsigned arithmetic wraps on overflow. The
        // environment variable takes the printed seed, not this one.
        const unsigned caseSeed = seed + static_cast<unsigned>(i) * 7919u;
        SCOPED_TRACE(std::string(shapes[i].name) + ", soak seed " + std::to_string(seed));
        TearDownLine();
        RunCase(shapes[i], caseSeed);
    }
}

} // namespace
} // namespace linktest
