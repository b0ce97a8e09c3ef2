// The simulated control's symbol file and value requests, handler by handler.
#include <gtest/gtest.h>

#include "tools/simctl/controlstate.h"
#include "tools/simctl/values_handlers.h"
#include "tools/simctl/values_state.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes B(std::initializer_list<int> bytes)
{
    Bytes b;
    for (int v : bytes)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

TEST(SimSymbolFile, BadLinesAreRefusedWithTheirLineNumber)
{
    struct Case {
        const char* text;
        const char* why;
    } cases[] = {
        {"a int tunable 0 10 5\nb float monitor - - x\n", "line 2: initial value"},
        {"a integer tunable 0 10 5\n", "line 1: unknown type"},
        {"a int writable 0 10 5\n", "line 1: access"},
        {"a int monitor 0 10 5\n", "line 1: monitor and boolean"},
        {"a bool tunable 0 1 1\n", "line 1: monitor and boolean"},
        {"a int tunable 10 0 5\n", "line 1: minimum above maximum"},
        {"a short tunable 0 40000 5\n", "line 1: limits"},
        {"a int tunable 0 10\n", "line 1: expected"},
        {"repeat x a int tunable 0 10 5\n", "line 1: expected: repeat"},
        {"identity colour red\n", "line 1: expected: identity"},
        {"a time monitor - - 12.1234567\n", "line 1: initial value"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(simctl::ParseValues(c.text, &error)) << c.text;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: the message may say more after the expected part.
        EXPECT_EQ(error.rfind(c.why, 0), 0u) << error;
    }
}

TEST(SimSymbolFile, LinesBecomeSymbolsInFileOrder)
{
    std::string error;
    auto state = simctl::ParseValues("# comment\n"
                                     "identity control \"PUMP 2\"\n"
                                     "ABC int tunable -5 100 7\n"
                                     "repeat 3 T{n}.x string configure \"a\" \"zz\" \"b c\"\n"
                                     "F fixed tunable -1.5 1.5 0.5\n"
                                     "L longfixed monitor - - -0.25\n",
                                     &error);
    ASSERT_TRUE(state) << error;
    // The comment and the identity line make no symbol and repeat 3 makes three, so the count is 1
    // + 3 + 1 + 1 = 6. Handles rise from 0x1000 in the same order, which gives the last symbol
    // 0x1005. The repeat counter starts at 0, so the third copy is T2.x.
    ASSERT_EQ(state->symbols.size(), 6u);
    EXPECT_EQ(state->identity[0x52], "PUMP 2");
    const simctl::SimSymbol& abc = state->symbols[0];
    EXPECT_EQ(abc.handle, 0x1000u);
    EXPECT_EQ(abc.minimum, B({0xFF, 0xFF, 0xFF, 0xFB}));
    EXPECT_EQ(abc.maximum, B({0, 0, 0, 100}));
    EXPECT_EQ(state->symbols[3].name, "T2.x");
    EXPECT_EQ(state->symbols[3].value, B({'b', ' ', 'c', 0}));
    // 0.5 * 65536 = 0x8000. The long fixed below is -0.25 = -1 + 0.75, hence a whole part of all
    // ones and a fraction of 0xC0000000.
    EXPECT_EQ(state->symbols[4].value, B({0, 0, 0x80, 0}));
    EXPECT_EQ(state->symbols[5].value, B({0xFF, 0xFF, 0xFF, 0xFF, 0xC0, 0, 0, 0}));
    EXPECT_EQ(state->Find(0x1005), &state->symbols[5]);
}

// Calls the handlers directly with request bytes, without a line in between. The four symbols get
// the handles 0x1000 to 0x1003 in the order of the text, and the requests in the tests rely on
// that order.
class SimValues : public ::testing::Test {
protected:
    simctl::HandlerTable table;
    simctl::ControlState control;

    void SetUp() override
    {
        simctl::AddValueHandlers(table);
        std::string error;
        auto state = simctl::ParseValues("ABC int tunable -5 100 7\n"
                                         "B bool tunable - - 1\n"
                                         "S string monitor - - \"hi\"\n"
                                         "C short configure -10 10 0\n",
                                         &error);
        ASSERT_TRUE(state) << error;
        control.values = *state;
    }
    // The first byte selects the handler and the result of the lookup is used at once, so the
    // request must not be empty and its code must be registered.
    Bytes Ask(const Bytes& request) { return (*table.Find(request[0]))(control, request); }
};

TEST_F(SimValues, SymbolTablePagesFitTheReplyLimit)
{
    EXPECT_EQ(Ask(B({0x21})), B({0, 0, 4}));
    // The reply repeats the first index after its result byte. A record is the name with its zero,
    // handle, access and type code; limits follow for ABC and C, but not for the boolean or the
    // read-only string.
    EXPECT_EQ(Ask(B({0x22, 0, 0, 0, 4})),
              B({0, 0, 0,    'A',  'B', 'C', 0, 0,    0,    0x10, 0,    2,    0x04, 0xFF, 0xFF, 0xFF, 0xFB,
                 0, 0, 0,    0x64, 'B', 0,   0, 0,    0x10, 1,    2,    0x01, 'S',  0,    0,    0,    0x10,
                 2, 1, 0x50, 'C',  0,   0,   0, 0x10, 3,    3,    0x03, 0xFF, 0xF6, 0,    10}));
    // Result and index take 3 bytes and the record of ABC takes 4 + 4 + 1 + 1 + 8 = 18, so even
    // one record makes 21. Holding strictly to 20 would give an empty page, and a reader would get
    // no further.
    control.values.replyLimit = 20;
    Bytes first = Ask(B({0x22, 0, 0, 0, 4}));
    EXPECT_EQ(first.size(), 21u); // one record, even when it alone is longer than the limit
    Bytes rest = Ask(B({0x22, 0, 1, 0, 4}));
    EXPECT_EQ(Bytes(rest.begin(), rest.begin() + 3), B({0, 0, 1}));
    // Starting right behind the last symbol is no error: the page merely comes back without
    // records.
    EXPECT_EQ(Ask(B({0x22, 0, 4, 0, 4})), B({0, 0, 4}));
}

TEST_F(SimValues, WritesAnswerWithTheirResultCodes)
{
    // The cases share one control and run in order. The refused writes must leave the earlier
    // values alone, so the reads after the loop still find 100 and 0xFF. 100 is itself the maximum
    // of ABC, and 0xFFFFFFFA is -6, one below its minimum.
    struct Case {
        Bytes request;
        std::uint8_t result;
    } cases[] = {
        {B({0x25, 0, 0, 0x10, 0, 0x04, 0, 0, 0, 100}), 0},
        {B({0x25, 0, 0, 0x10, 0, 0x04, 0xFF, 0xFF, 0xFF, 0xFA}), 2}, // below the minimum
        {B({0x25, 0, 0, 0x10, 0, 0x04, 0, 0, 0, 101}), 3},           // above the maximum
        {B({0x25, 0, 0, 0x10, 3, 0x03, 0, 1}), 4},                   // configure while running
        {B({0x25, 0, 0, 0x10, 1, 0x01, 0xFF}), 0},                   // booleans are never checked
        {B({0x25, 0, 0, 0x10, 2, 0x50, 'x', 0}), 1},                 // read-only
        {B({0x25, 0, 0, 0x10, 0, 0x03, 0, 1}), 1},                   // wrong type code
        {B({0x25, 0, 0, 0x20, 0, 0x04, 0, 0, 0, 1}), 1},             // unknown handle
        {B({0x25, 0, 0, 0x10, 0, 0x04, 0, 0, 1}), 0xFE},             // cut short
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(c.request), B({c.result}));
    EXPECT_EQ(Ask(B({0x23, 0, 0, 0x10, 0})), B({0, 0, 0, 0, 100}));
    EXPECT_EQ(Ask(B({0x23, 0, 0, 0x10, 1})), B({0, 0xFF}));
    control.actions.runStatus = simctl::ControlActionState::kIoLock;
    // In I/O lock the configure value takes the write. 0xFFF6 is -10, exactly the minimum of C, so
    // the limits themselves are allowed.
    EXPECT_EQ(Ask(B({0x25, 0, 0, 0x10, 3, 0x03, 0xFF, 0xF6})), B({0}));
    EXPECT_EQ(Ask(B({0x12})), B({0, 1}));
}

TEST_F(SimValues, TablesHoldTheirValuesInOrder)
{
    // Makes a table with room for two values and answers with its handle, 1. The adds return the
    // indexes 0 and 1, and a third add is refused.
    EXPECT_EQ(Ask(B({0x30, 0, 2})), B({0, 0, 0, 0, 1}));
    EXPECT_EQ(Ask(B({0x32, 0, 0, 0, 1, 0, 0, 0x10, 0})), B({0, 0, 0}));
    EXPECT_EQ(Ask(B({0x32, 0, 0, 0, 1, 0, 0, 0x10, 2})), B({0, 0, 1}));
    EXPECT_EQ(Ask(B({0x32, 0, 0, 0, 1, 0, 0, 0x10, 1})), B({1})); // full
    EXPECT_EQ(Ask(B({0x32, 0, 0, 0, 9, 0, 0, 0x10, 1})), B({1})); // no such table
    // The values follow one another without separators, so a reader must know their types in
    // order: four bytes for ABC, then text up to its zero.
    EXPECT_EQ(Ask(B({0x33, 0, 0, 0, 1})), B({0, 0, 0, 0, 7, 'h', 'i', 0}));
    // Removing ABC moves S down from index 1 to 0. The next add therefore gets index 1 again, and
    // the table reads as "hi" followed by the 1 of B. Whoever remembers indexes has to shift them
    // in the same way.
    EXPECT_EQ(Ask(B({0x36, 0, 0, 0, 1, 0, 0, 0x10, 0})), B({0}));
    EXPECT_EQ(Ask(B({0x36, 0, 0, 0, 1, 0, 0, 0x10, 0})), B({1}));
    EXPECT_EQ(Ask(B({0x32, 0, 0, 0, 1, 0, 0, 0x10, 1})), B({0, 0, 1}));
    EXPECT_EQ(Ask(B({0x33, 0, 0, 0, 1})), B({0, 'h', 'i', 0, 1}));
    EXPECT_EQ(Ask(B({0x30, 0, 0})), B({1}));
    EXPECT_EQ(Ask(B({0x31, 0, 0, 0, 1})), B({0}));
    EXPECT_EQ(Ask(B({0x33, 0, 0, 0, 1})), B({1}));
    // The earlier table is gone by now, so a new one is made to give the request that clears the
    // tables something to remove.
    Ask(B({0x30, 0, 10}));
    EXPECT_EQ(Ask(B({0x35})), B({0}));
    EXPECT_TRUE(control.values.tables.empty());
}

TEST_F(SimValues, IdentityIsReadAndSet)
{
    EXPECT_EQ(Ask(B({0x52})), B({0, 'S', 'I', 'M', 0}));
    EXPECT_EQ(Ask(B({0x56, 'C', 'F', 'G', '-', '1', 0})), B({0}));
    EXPECT_EQ(Ask(B({0x55})), B({0, 'C', 'F', 'G', '-', '1', 0}));
    // An empty name is refused with 1, while a name without its closing zero counts as cut short
    // and gives 0xFE, as it does for a short write.
    EXPECT_EQ(Ask(B({0x53, 0})), B({1}));
    EXPECT_EQ(Ask(B({0x53, 'A'})), B({0xFE}));
    EXPECT_EQ(Ask(B({0x50})), B({0, 'Q', 'B', '-', '2', 0}));
}

} // namespace
