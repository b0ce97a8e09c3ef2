// TStringList.Sort: without regard to case, in the user's collation, equal keys in their order.

#include "platform/vcl/stringlist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace vcl;

namespace {

// Builds a fresh list per call, so a sort under one locale cannot affect the next.
std::vector<std::string> Sorted(std::vector<std::string> in)
{
    TStringList list;
    for (const std::string& s : in)
        list.Add(s);
    list.Sort();
    return list.Items();
}

class Collation : public ::testing::Test {
protected:
    // LC_ALL overrides the other locale variables. Tests switch it between sorts, so the collation
    // has to follow the environment as it is at sort time.
    void Use(const char* name) { ::setenv("LC_ALL", name, 1); }
    void TearDown() override
    {
        if (m_saved)
            ::setenv("LC_ALL", m_saved->c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    // Set when the fixture is built, before a test changes the variable. The text is copied
    // because setenv may overwrite what getenv points to, and an unset variable stays distinct
    // from an empty one.
    std::optional<std::string> m_saved = std::getenv("LC_ALL") ? std::optional<std::string>(std::getenv("LC_ALL"))
                                                               : std::nullopt;
};

TEST_F(Collation, CaseDoesNotOrderNames)
{
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        Use(locale);
        // Plain byte order would put "PUMP.FLOW.GAIN" first and "pump.drive.mode" last.
        EXPECT_EQ(Sorted({"Pump.Speed.Setpoint", "PUMP.FLOW.GAIN", "pump.drive.mode", "Run Mode"}),
                  (std::vector<std::string>{"pump.drive.mode", "PUMP.FLOW.GAIN", "Pump.Speed.Setpoint", "Run Mode"}))
            << locale;
        // Names equal but for case keep their order.
        EXPECT_EQ(Sorted({"b", "A", "a", "C"}), (std::vector<std::string>{"A", "a", "b", "C"})) << locale;
    }
}

TEST_F(Collation, TheUsersLocaleOrdersLetters)
{
    Use("de_DE.UTF-8");
    // The bytes C3 A4 are the UTF-8 form of a-umlaut. German sorts it with a, ahead of "beta"; the
    // C locale compares bytes, and C3 lies above the ASCII letters.
    EXPECT_EQ(Sorted({"Zulu", "\xC3\xA4pfel", "beta"}), (std::vector<std::string>{"\xC3\xA4pfel", "beta", "Zulu"}));
    Use("C");
    EXPECT_EQ(Sorted({"Zulu", "\xC3\xA4pfel", "beta"}), (std::vector<std::string>{"beta", "Zulu", "\xC3\xA4pfel"}));
}

} // namespace
