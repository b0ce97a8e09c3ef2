// Names of the symbol file: a name in double quotes may hold blanks and colons and is stored
// without its quotes, as the control sends it.

#include "tools/simctl/values_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct NamedLine {
    const char* line;
    std::vector<std::string> names;
};

TEST(SimSymbolNames, QuotedNamesLoseTheirQuotes)
{
    const NamedLine cases[] = {
        {"\"Service: Drive.Speed\" float monitor - - 1.5", {"Service: Drive.Speed"}},
        {"\"Configure: Drive.Limit\"  int configure 0 10 5", {"Configure: Drive.Limit"}},
        {"repeat 2 \"Tank {n}.Level\" int tunable 0 9 1", {"Tank 0.Level", "Tank 1.Level"}},
        {"Plain.Name int monitor - - 1", {"Plain.Name"}},
    };
    for (const NamedLine& c : cases) {
        std::string error;
        const auto state = simctl::ParseValues(c.line, &error);
        ASSERT_TRUE(state) << c.line << ": " << error;
        std::vector<std::string> names;
        for (const simctl::SimSymbol& symbol : state->symbols)
            names.push_back(symbol.name);
        EXPECT_EQ(names, c.names) << c.line;
    }
}

TEST(SimSymbolNames, AnEmptyQuotedNameIsRefused)
{
    std::string error;
    EXPECT_FALSE(simctl::ParseValues("\"\" int monitor - - 1", &error));
    EXPECT_EQ(error, "line 1: too many values, or an empty name");
}

} // namespace
