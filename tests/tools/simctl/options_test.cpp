/*
 * Feeds argument lists to the simulator's command-line parser and checks the resulting settings,
 * the refusals and the fault selectors. A small wrapper builds the argument array, and the
 * selector tests go to `Selector::Parse` directly. A parsed selector is asked about one running
 * number at a time and draws chance from a generator the caller owns, so the caller's seed decides
 * whether a run can be repeated.
 */
#include "tools/simctl/options.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::optional<simctl::Options> Parse(std::vector<std::string> args, std::string* error = nullptr)
{
    args.insert(args.begin(), "simctl");
    // These pointers lead into the strings of `args`, so they are taken after the program name is
    // inserted, which may move the strings.
    std::vector<const char*> argv;
    for (const auto& a : args)
        argv.push_back(a.c_str());
    std::string ignored;
    return simctl::ParseOptions(static_cast<int>(argv.size()), argv.data(), error ? error : &ignored);
}

TEST(OptionsTest, FullCommandLine)
{
    // Both spellings, `--window=3` and `--size 512`, are covered. "300@every:3" means 300 ms on
    // numbers 3, 6 and so on, which is why 6 is expected to match below.
    auto o = Parse({"--address", "5,2", "--window=3", "--size", "512", "--reorder", "--drop", "2,4", "--delay",
                    "300@every:3", "--silent=from:10", "--reply", "12=0003", "--baud", "9600", "--seed", "9",
                    "--exit-with-stdin"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sim.addresses, (std::vector<int>{5, 2}));
    EXPECT_EQ(o->sim.window, 3);
    EXPECT_EQ(o->sim.size, 512);
    EXPECT_TRUE(o->sim.reorder);
    EXPECT_FALSE(o->sim.mute);
    EXPECT_EQ(o->sim.faults.delayMs, 300u);
    EXPECT_EQ(o->sim.seed, 9u);
    EXPECT_EQ(o->line.baud, 9600u);
    EXPECT_TRUE(o->line.exitWithStdin);
    const std::uint8_t request[] = {0x12};
    ASSERT_TRUE(o->sim.script.Find(request));
    std::mt19937 rng;
    EXPECT_TRUE(o->sim.faults.drop.Matches(4, rng));
    EXPECT_FALSE(o->sim.faults.drop.Matches(3, rng));
    EXPECT_TRUE(o->sim.faults.delay.Matches(6, rng));
    EXPECT_TRUE(o->sim.faults.silence.Matches(11, rng));
    EXPECT_FALSE(o->sim.faults.silence.Matches(9, rng));
    // Without a selector `--silent` sets `mute`; with one, as above, it fills `faults.silence` and
    // leaves `mute` off.
    EXPECT_TRUE(Parse({"--silent"})->sim.mute);
}

TEST(OptionsTest, MalformedCommandLinesAreRefusedWithAReason)
{
    const std::vector<std::vector<std::string>> cases = {
        {"--address", "16"},
        {"--address", "1,x"},
        {"--window", "256"},
        {"--size", "70000"},
        {"--drop", "every:0"},
        {"--drop", "rate:1.5"},
        {"--drop"},
        {"--nak", "1,,2"},
        {"--delay", "x"},
        {"--delay", "5@bad"},
        {"--reply", "1=2"},
        {"--reply", "=00"},
        {"--script", "/no/such/script"},
        {"--baud", "0"},
        {"--memory-dump"},
        {"--frobnicate"},
    };
    for (const auto& args : cases) {
        std::string error;
        EXPECT_FALSE(Parse(args, &error)) << args[0];
        EXPECT_FALSE(error.empty()) << args[0];
    }
}

TEST(SelectorTest, Kinds)
{
    struct Case {
        const char* text;
        std::vector<std::uint64_t> hits; // among 1..10
    };
    const Case cases[] = {
        {"3,7", {3, 7}},     {"every:4", {4, 8}},
        {"from:9", {9, 10}}, {"all", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"rate:0", {}},      {"rate:1", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    // Rates 0 and 1 leave nothing to chance, so their hits can be listed exactly.
    for (const Case& c : cases) {
        auto s = simctl::Selector::Parse(c.text);
        ASSERT_TRUE(s) << c.text;
        std::mt19937 rng;
        std::vector<std::uint64_t> hits;
        for (std::uint64_t n = 1; n <= 10; ++n)
            if (s->Matches(n, rng))
                hits.push_back(n);
        EXPECT_EQ(hits, c.hits) << c.text;
    }
}

TEST(SelectorTest, RateIsRepeatableForOneSeed)
{
    auto s = simctl::Selector::Parse("rate:0.3");
    ASSERT_TRUE(s);
    auto run = [&] {
        std::mt19937 rng(42);
        std::vector<bool> hits;
        for (int n = 1; n <= 200; ++n)
            hits.push_back(s->Matches(n, rng));
        return hits;
    };
    const auto a = run();
    EXPECT_EQ(a, run());
    // About 0.3 * 200 = 60 hits are expected. The limits lie far from that, so the test does not
    // hang on the details of one seed's sequence.
    const auto count = std::count(a.begin(), a.end(), true);
    EXPECT_GT(count, 30);
    EXPECT_LT(count, 90);
}

} // namespace
