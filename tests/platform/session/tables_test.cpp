// The broker's atom and block tables.

#include "platform/session/atomtable.h"
#include "platform/session/blocktable.h"

#include <gtest/gtest.h>

using session::AtomTable;
using session::BlockTable;

// Lookup ignores case, so three spellings give one atom, while Name returns the spelling of the
// first Add. Count counts names, not Adds: two spellings of one name plus "System" make 2.
TEST(AtomTable, NamesCompareWithoutCaseAndKeepTheFirstSpelling)
{
    AtomTable t;
    auto a = t.Add("OrmixQuorbus");
    ASSERT_GE(a, AtomTable::kFirst);
    EXPECT_EQ(t.Add("ORMIXQUORBUS"), a);
    EXPECT_EQ(t.Find("ormixquorbus"), a);
    std::string name;
    ASSERT_TRUE(t.Name(a, &name));
    EXPECT_EQ(name, "OrmixQuorbus");
    EXPECT_NE(t.Add("System"), a);
    EXPECT_EQ(t.Count(), 2u);
}

TEST(AtomTable, EveryAddNeedsItsDelete)
{
    AtomTable t;
    auto a = t.Add("Value");
    // Adding a known name takes another reference: the count goes 1, 2, then back to 1 and 0 with
    // the two Deletes, and the name goes only at 0.
    t.Add("VALUE");
    EXPECT_TRUE(t.Delete(a));
    EXPECT_EQ(t.Find("value"), a) << "one reference is left";
    EXPECT_TRUE(t.Delete(a));
    EXPECT_EQ(t.Find("value"), 0);
    EXPECT_FALSE(t.Delete(a)) << "a deleted atom is unknown";
    // Zero stands for no atom: Find returns it for an unknown name and Add when it refuses.
    EXPECT_FALSE(t.Delete(0));
    EXPECT_EQ(t.Count(), 0u);
}

struct NameCase {
    // Becomes the suffix of the test's name, so it must be unique and purely alphanumeric.
    const char* what;
    std::size_t length;
    bool accepted;
};

class AtomNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(AtomNames, LengthLimits)
{
    AtomTable t;
    std::string name(GetParam().length, 'x');
    EXPECT_EQ(t.Add(name) != 0, GetParam().accepted);
    EXPECT_EQ(t.Count(), GetParam().accepted ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Atoms, AtomNames,
                         ::testing::Values(NameCase{"Empty", 0, false}, NameCase{"One", 1, true},
                                           NameCase{"Longest", 255, true}, NameCase{"OneTooLong", 256, false},
                                           NameCase{"Huge", 100000, false}),
                         [](const auto& i) { return std::string(i.param.what); });

TEST(AtomTable, AFullTableRefusesAndRecoversAfterADelete)
{
    AtomTable t;
    std::uint16_t last = 0;
    for (int i = 0; i < 0x4000; ++i) {
        last = t.Add("a" + std::to_string(i));
        ASSERT_NE(last, 0) << i;
    }
    EXPECT_EQ(t.Add("one more"), 0);
    EXPECT_TRUE(t.Delete(last));
    // The full table of 0x4000 (16384) names has one free slot after the Delete, so the new name
    // must get that same atom. Block handles behave the other way and are not reused.
    EXPECT_EQ(t.Add("one more"), last);
}

TEST(BlockTable, BlocksAreZeroedSharedAndFreedOnce)
{
    BlockTable t;
    EXPECT_EQ(t.Alloc(0), 0u);
    EXPECT_EQ(t.Alloc(BlockTable::kMaxSize + 1), 0u);
    auto h = t.Alloc(11);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(t.Size(h), 11u);
    EXPECT_EQ(*t.Read(h), std::vector<std::uint8_t>(11, 0));
    // Twenty bytes go into a block of 11: the write succeeds, the size stays 11, and index 2 holds
    // the 3.
    std::uint8_t bytes[20] = {1, 2, 3};
    EXPECT_TRUE(t.Write(h, bytes, sizeof bytes)) << "a longer write is cut to the block";
    EXPECT_EQ(t.Read(h)->size(), 11u);
    EXPECT_EQ((*t.Read(h))[2], 3);
    EXPECT_TRUE(t.Free(h));
    EXPECT_FALSE(t.Free(h));
    EXPECT_EQ(t.Read(h), nullptr);
    EXPECT_EQ(t.Size(h), 0u);
    EXPECT_FALSE(t.Write(h, bytes, 1));
    EXPECT_NE(t.Alloc(11), h) << "a handle was given out twice";
}
