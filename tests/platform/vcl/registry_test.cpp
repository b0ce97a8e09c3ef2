// The component library's registry object on a scratch store.

#include "platform/vcl/registry.h"
#include "platform/vcl/stringlist.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Both halves of the store are pointed at files in a temporary folder that belongs to one test, so
// the user's real settings are neither read nor changed.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("QB_REGISTRY_USER", dir.File("user.reg").c_str(), 1);
        ::setenv("QB_REGISTRY_MACHINE", dir.File("machine.reg").c_str(), 1);
    }
    // Writes the file that QB_REGISTRY_USER names, so a test can supply store text directly; it is
    // called before the registry object is made.
    void Store(const std::string& text) { dir.Write("user.reg", text); }

    testsupport::TempDir dir{"qbvclreg"};
};

TEST_F(Registry, WritesAndReadsBackThroughTheStore)
{
    {
        // The block ends this object's life before the next one reads, so the values must come
        // back from the store and not from the object.
        vcl::TRegistry reg;
        EXPECT_FALSE(reg.OpenKey("Software\\Brenmar\\Vistrel", false)) << "missing and not to be made";
        ASSERT_TRUE(reg.OpenKey("Software\\Brenmar\\Vistrel", true));
        reg.WriteInteger("Left", -5);
        reg.WriteInteger("Top", 117);
        // An inner quote and a trailing backslash are the characters that would break the quoted
        // text form if they were not escaped.
        reg.WriteString("Title", "a \"quoted\" name\\");
    }
    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("software\\BRENMAR\\vistrel"));
    EXPECT_EQ(reg.ReadInteger("left"), -5);
    EXPECT_EQ(reg.ReadInteger("Top"), 117);
    EXPECT_EQ(reg.ReadString("Title"), "a \"quoted\" name\\");
    EXPECT_THROW(reg.WriteInteger("Top", 1), vcl::ERegistryException) << "read-only";
}

TEST_F(Registry, AMissingOrWronglyTypedValueRaises)
{
    // Both values stand for 12 (0000000c is hexadecimal), so the type alone decides which read
    // raises.
    Store("[Software\\App]\n\"Text\"=\"12\"\n\"Number\"=dword:0000000c\n");
    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Software\\App"));
    EXPECT_THROW(reg.ReadInteger("Text"), vcl::ERegistryException);
    EXPECT_THROW(reg.ReadString("Number"), vcl::ERegistryException);
    EXPECT_THROW(reg.ReadInteger("Missing"), vcl::ERegistryException);
    EXPECT_THROW(reg.ReadString("Missing"), vcl::ERegistryException);
    EXPECT_EQ(reg.ReadInteger("Number"), 12);
    EXPECT_EQ(reg.ReadString("Text"), "12");
    EXPECT_FALSE(reg.OpenKeyReadOnly("Software\\None"));
    EXPECT_EQ(reg.ReadInteger("Number"), 12) << "a failed open keeps the current key";
}

TEST_F(Registry, KeyNamesComeInStoreOrderAndSpellingsAreOneKey)
{
    // Zeta and ZETA are one key, which keeps its first spelling and its first place. That gives
    // Zeta, alpha, Mid, and the line that cannot be parsed is passed over without losing what
    // follows.
    Store("[Root\\Zeta]\n@=\"1\"\ngarbage line\n[Root\\alpha]\n[ROOT\\ZETA]\n@=\"2\"\n[Root\\Mid]\n");
    vcl::TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly("Root"));
    vcl::TStringList names;
    // GetKeyNames must replace what the list held, so this entry may not show up in the result.
    names.Add("stale");
    reg.GetKeyNames(names);
    EXPECT_EQ(names.Items(), (std::vector<std::string>{"Zeta", "alpha", "Mid"}));
    ASSERT_TRUE(reg.OpenKeyReadOnly("zeta")) << "relative to the current key";
    EXPECT_EQ(reg.ReadString(""), "2") << "the later value wins";
}

TEST(StringList, SortsWithoutCaseAndChecksIndexes)
{
    vcl::TStringList list;
    for (const char* s : {"beta", "Alpha", "gamma", "alpha", "Beta"}) {
        list.Add(s);
    }
    list.Sort();
    ASSERT_EQ(list.Count(), 5);
    for (int i = 1; i < list.Count(); ++i) {
        // Neighbours are compared in lower case, so the check leaves open whether "Alpha" or
        // "alpha" comes first.
        std::string a = list[i - 1], b = list[i];
        for (auto* s : {&a, &b}) {
            for (char& ch : *s) {
                // The cast matters because tolower is undefined for a negative char.
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
        }
        EXPECT_LE(a, b) << "at " << i;
    }
    // "gamma" sorts last of five, at index 4, and is found without regard to case until the list
    // is made case sensitive.
    EXPECT_EQ(list.IndexOf("GAMMA"), 4);
    list.SetCaseSensitive(true);
    EXPECT_EQ(list.IndexOf("GAMMA"), -1);
    EXPECT_THROW(list.Delete(5), vcl::EStringListError);
    EXPECT_THROW(list.Strings(-1), vcl::EStringListError);
    // Index 5 equals the count, so Delete refuses it while Insert takes it as the place after the
    // last item.
    list.Insert(5, "end");
    EXPECT_EQ(list[5], "end");
}

} // namespace
