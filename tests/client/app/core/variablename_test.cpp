/*
 * Tests both directions of the variable name: splitting a dotted name into category, block and
 * field, and building a name from the captions a user picks. Two special prefixes replace the
 * category and are shown as captions in double angle brackets. The final test feeds the parts of a
 * parsed name back into Build and expects the original text.
 */
#include "client/app/core/variablename.h"

#include <gtest/gtest.h>

namespace {

using client::TVariableName;
using client::VariableName;

// A full name with the kind and the three parts it must split into; a part the name lacks is
// expected as an empty string.
struct ParseCase {
    std::string name;
    TVariableName::Kind kind;
    std::string category; // as GetCategory shows it
    std::string block;
    std::string field;
};

// The last dot cuts off the field, the one before it the block, and whatever remains is the
// category, dots included: A.B.C.D gives A.B, C and D. A prefix is recognised only in a name with
// a single dot, so Service: Ctrl.Gain is of the service kind while Service: A.B.C is plain. A name
// without a dot is all field.
TEST(VariableName, SplitsFromTheRightAtTheLastTwoDots)
{
    // Long enough to show that a block is not cut to some fixed size.
    const std::string longBlock(3000, 'b');
    const ParseCase cases[] = {
        {"Temp.Ctrl.Gain", TVariableName::kPlain, "Temp", "Ctrl", "Gain"},
        {"A.B.C.D", TVariableName::kPlain, "A.B", "C", "D"},
        {"Service: Ctrl.Gain", TVariableName::kService, "<<Service>>", "Ctrl", "Gain"},
        {"Configure: Ctrl.Gain", TVariableName::kConfigure, "<<Configure>>", "Ctrl", "Gain"},
        // Prefixes count only whole, case and blank included.
        {"Serv.Gain", TVariableName::kPlain, "", "Serv", "Gain"},
        {"service: Ctrl.Gain", TVariableName::kPlain, "", "service: Ctrl", "Gain"},
        {"Service:Ctrl.Gain", TVariableName::kPlain, "", "Service:Ctrl", "Gain"},
        {"Configure:.Gain", TVariableName::kPlain, "", "Configure:", "Gain"},
        // With two dots a prefix is just part of the category.
        {"Service: A.B.C", TVariableName::kPlain, "Service: A", "B", "C"},
        {"Gain", TVariableName::kPlain, "", "", "Gain"},
        {"", TVariableName::kPlain, "", "", ""},
        {".Gain", TVariableName::kPlain, "", "", "Gain"},
        {"Pump.", TVariableName::kPlain, "", "Pump", ""},
        {"Service: .X", TVariableName::kService, "<<Service>>", "", "X"},
        {"Cat." + longBlock + ".F", TVariableName::kPlain, "Cat", longBlock, "F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        // The same shared object parses every case, so each SetName must replace all that the
        // previous name left behind.
        VariableName().SetName(c.name);
        EXPECT_EQ(VariableName().GetKind(), c.kind);
        EXPECT_EQ(VariableName().GetCategory(), c.category);
        EXPECT_EQ(VariableName().GetBlock(), c.block);
        EXPECT_EQ(VariableName().GetField(), c.field);
    }
}

// Three captions as picked by the user, and the full name they must produce.
struct BuildCase {
    std::string category;
    std::string block;
    std::string field;
    std::string expected;
};

// The two placeholder captions drop their part together with its dot, and the two kind captions
// turn into prefixes. The comparison is exact, so a different case or a trailing blank makes a
// caption ordinary text. Temp without a block gives Temp.Gain, which would parse with Temp as the
// block, so not every built name splits back into the same captions.
TEST(VariableName, BuildsFromCaptionsComparedExactly)
{
    const BuildCase cases[] = {
        {"<<Service>>", "Ctrl", "Gain", "Service: Ctrl.Gain"},
        {"<<Configure>>", "Ctrl", "Gain", "Configure: Ctrl.Gain"},
        {"<<no category>>", "<<no block>>", "Gain", "Gain"},
        {"<<no category>>", "Ctrl", "Gain", "Ctrl.Gain"},
        {"Temp", "Ctrl", "Gain", "Temp.Ctrl.Gain"},
        {"A.B", "C", "D", "A.B.C.D"},
        {"Temp", "<<no block>>", "Gain", "Temp.Gain"},
        // Near misses are ordinary captions.
        {"<<service>>", "Ctrl", "Gain", "<<service>>.Ctrl.Gain"},
        {"<<Service>> ", "Ctrl", "Gain", "<<Service>> .Ctrl.Gain"},
        {"<<No category>>", "<<no Block>>", "Gain", "<<No category>>.<<no Block>>.Gain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TVariableName name;
        EXPECT_EQ(name.Build(c.category, c.block, c.field), c.expected);
        EXPECT_EQ(name.Name(), c.expected);
    }
}

TEST(VariableName, BuildGivesBackWhatParseShows)
{
    for (const std::string full : {"Temp.Ctrl.Gain", "A.B.C.D", "Service: Ctrl.Gain", "Configure: X.Y", "Ctrl.Gain"}) {
        TVariableName name;
        name.SetName(full);
        // A service or configure name has its caption as category, and Build needs that caption to
        // restore the prefix. A plain name without a category, such as Ctrl.Gain, must pass the
        // placeholder, because Build expects captions.
        const std::string category = name.HasCategory() || name.GetKind() != TVariableName::kPlain ? name.GetCategory()
                                                                                                   : "<<no category>>";
        const std::string block = name.HasBlock() ? name.GetBlock() : "<<no block>>";
        const std::string field = name.GetField();
        EXPECT_EQ(name.Build(category, block, field), full);
        // Build leaves the built name parsed.
        EXPECT_EQ(name.GetField(), field);
    }
}

} // namespace
