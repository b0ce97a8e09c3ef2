// --wander: table reads move monitor values a little inside their type's range, and nothing else.

#include "tools/simctl/controlstate.h"
#include "tools/simctl/options.h"
#include "tools/simctl/requesthandlers.h"
#include "tools/simctl/simconfig.h"
#include "tools/simctl/wander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the low bytes of x, high byte first, filling from the back: Big(240, 4) is 00 00 00 F0.
// Bits above the width are cut off.
Bytes Big(std::uint64_t x, int width)
{
    Bytes b(static_cast<std::size_t>(width));
    for (int i = width; i-- > 0; x >>= 8)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
    return b;
}

// The inverse of Big for a part of a buffer: 00 2A read with width 2 gives 42. The caller must
// keep from + width within the buffer and width at 8 or less, since nothing is checked here.
std::uint64_t FromBig(const Bytes& b, std::size_t from, std::size_t width)
{
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < width; ++i)
        x = (x << 8) | b[from + i];
    return x;
}

// Access 1 marks a monitor value, the kind that wanders; the tunable in the test below passes 2.
simctl::SimSymbol Symbol(std::uint8_t type, Bytes value, std::uint8_t access = 1)
{
    simctl::SimSymbol s;
    s.handle = 0x1000;
    s.type = type;
    s.access = access;
    s.value = std::move(value);
    return s;
}

TEST(WanderTest, ValuesMoveOneStepAndStayInsideTheirRange)
{
    struct Case {
        const char* what;
        std::uint8_t type;
        Bytes start;
        std::uint64_t maxDistance; // in raw units; 0: must not move
    };
    // Values are given as raw bytes, so the short 0xFFFD stands for -3. The cut value has two
    // bytes where its type, the same as the int cases, needs four, and must be left as it is.
    const Case cases[] = {
        {"int at its top", 0x04, Big(0x7FFFFFFF, 4), 1},
        {"int at its bottom", 0x04, Big(0x80000000, 4), 1},
        {"short", 0x03, Big(0xFFFD, 2), 1},
        {"char at 255", 0x02, {0xFF}, 1},
        {"ushort at 0", 0x83, Big(0, 2), 1},
        {"uint at its top", 0x84, Big(0xFFFFFFFF, 4), 1},
        {"timer", 0x42, Big(240, 4), 1},
        {"fixed", 0x30, Big(0x00008000, 4), 655},
        {"bool stays", 0x01, {1}, 0},
        {"string stays", 0x50, {'a', 0}, 0},
        {"cut value stays", 0x04, {1, 2}, 0},
    };
    for (const Case& c : cases) {
        simctl::SimSymbol s = Symbol(c.type, c.start);
        bool moved = false;
        for (std::uint32_t step = 1; step <= 50; ++step) {
            // Each step is measured against the value just before it, not the start, so the limit
            // holds per step while the walk itself may go further.
            const Bytes before = s.value;
            simctl::WanderValue(s, step);
            ASSERT_EQ(s.value.size(), before.size()) << c.what;
            const std::size_t width = before.size();
            const std::uint64_t a = FromBig(before, 0, width);
            const std::uint64_t b = FromBig(s.value, 0, width);
            // A shift by 64 is undefined, so a width of 8 gets the full mask directly. Width 2
            // gives 0xFFFF.
            const std::uint64_t mask = width >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
            // Distance modulo the width: a wrap over the range end would be the whole range.
            const std::uint64_t d = std::min((a - b) & mask, (b - a) & mask);
            EXPECT_LE(d, c.maxDistance) << c.what << " step " << step;
            moved = moved || d != 0;
        }
        // One move in 50 steps is enough; a single step may leave the value where it is.
        EXPECT_EQ(moved, c.maxDistance != 0) << c.what;
    }
}

TEST(WanderTest, RealsMoveALittleAndTimesAdvance)
{
    double d = 4321.125;
    std::uint64_t bits;
    // The symbol holds the bit pattern of the double, so the bits are copied; a cast would convert
    // the number.
    std::memcpy(&bits, &d, 8);
    simctl::SimSymbol s = Symbol(0x21, Big(bits, 8));
    for (std::uint32_t step = 1; step <= 20; ++step) {
        simctl::WanderValue(s, step);
        bits = FromBig(s.value, 0, 8);
        double now;
        std::memcpy(&now, &bits, 8);
        // The limit is relative to the last value: from 4321.125 the first step may move by about
        // 9.07 at most.
        EXPECT_LE(std::fabs(now - d), std::fabs(d) * 0.0021) << step;
        EXPECT_NE(now, d);
        d = now;
    }
    // A time is two four-byte numbers, high byte first. One step adds 1 to the first and leaves
    // the second alone.
    Bytes time = Big(1105524000, 4);
    const Bytes micro = Big(5, 4);
    time.insert(time.end(), micro.begin(), micro.end());
    simctl::SimSymbol t = Symbol(0x40, time);
    simctl::WanderValue(t, 1);
    EXPECT_EQ(FromBig(t.value, 0, 4), 1105524001u);
    EXPECT_EQ(FromBig(t.value, 4, 4), 5u);
    // Only monitor values wander.
    simctl::SimSymbol tunable = Symbol(0x04, Big(1500, 4), 2);
    // The type is the int that moves in the test above, so it is the access alone that holds this
    // value still.
    simctl::WanderValue(tunable, 1);
    EXPECT_EQ(FromBig(tunable.value, 0, 4), 1500u);
}

// A table of one monitor and one tunable value read three times, with and without --wander.
std::vector<Bytes> ReadTable(bool wander)
{
    std::string error;
    const char* argv[] = {"simctl", "--wander"};
    // An argument count of 1 hides the flag from the parser, so both runs use the same array.
    auto options = simctl::ParseOptions(wander ? 2 : 1, argv, &error);
    EXPECT_TRUE(options) << error;
    EXPECT_EQ(options->sim.wander, wander);
    auto values = simctl::ParseValues("A.B.Actual int monitor - - 1498\nA.B.Set int tunable 0 5000 1500\n", &error);
    EXPECT_TRUE(values) << error;
    options->sim.values = *values;
    simctl::ControlState state;
    simctl::InitControlState(state, options->sim);
    const simctl::HandlerTable table = simctl::MakeHandlerTable();
    // Calls the handler directly, without frames or sequence numbers. The first byte of a request
    // is its code, which must be in the table because the result of Find is used unchecked.
    auto call = [&](Bytes request) { return (*table.Find(request[0]))(state, request); };
    const Bytes created = call({0x30, 0x00, 0x10});
    EXPECT_EQ(created[0], 0);
    // The reply is a result byte followed by the four-byte handle that the add and read requests
    // must carry.
    const Bytes tableHandle(created.begin() + 1, created.begin() + 5);
    // The symbols are addressed by handle in the order of the values text. The order of adding
    // sets the order in a read: the monitor value in bytes 1 to 4, the tunable in 5 to 8.
    for (std::uint32_t h : {0x1000u, 0x1001u}) {
        Bytes add = {0x32};
        add.insert(add.end(), tableHandle.begin(), tableHandle.end());
        const Bytes handle = Big(h, 4);
        add.insert(add.end(), handle.begin(), handle.end());
        EXPECT_EQ(call(add)[0], 0);
    }
    std::vector<Bytes> reads;
    for (int i = 0; i < 3; ++i) {
        Bytes get = {0x33};
        get.insert(get.end(), tableHandle.begin(), tableHandle.end());
        reads.push_back(call(get));
    }
    return reads;
}

TEST(WanderTest, EveryTableReadMovesTheMonitorValueOnly)
{
    const auto still = ReadTable(false);
    EXPECT_EQ(still[0], still[1]);
    EXPECT_EQ(still[1], still[2]);
    EXPECT_EQ(FromBig(still[0], 1, 4), 1498u);

    const auto live = ReadTable(true);
    // Starts from the value in the text, so the first read must already have moved, to 1497 or
    // 1499.
    std::int64_t previous = 1498;
    for (std::size_t i = 0; i < live.size(); ++i) {
        ASSERT_EQ(live[i].size(), 9u);
        const auto actual = static_cast<std::int64_t>(FromBig(live[i], 1, 4));
        EXPECT_EQ(std::llabs(actual - previous), 1) << i; // one step from where it was
        EXPECT_EQ(FromBig(live[i], 5, 4), 1500u);
        previous = actual;
    }
    // The walk is repeatable.
    EXPECT_EQ(ReadTable(true), live);
}

TEST(WanderTest, TheBenchmarkSymbolFileHoldsAThousandVariables)
{
    std::string error;
    auto values = simctl::LoadValues(QB_BENCH_VALUES, &error);
    ASSERT_TRUE(values) << error;
    EXPECT_EQ(values->symbols.size(), 1000u);
}

} // namespace
