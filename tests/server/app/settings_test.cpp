// The server's settings on the registry store: defaults, range rules, broken entries, and what
// another application object (as a later process would) reads back.

#include "platform/afx/winapp.h"
#include "server/app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// Gives each test a registry file of its own. The process id and the test's name in the file name
// keep parallel runs apart.
class Settings : public testing::Test {
protected:
    void SetUp() override
    {
        m_file = std::filesystem::temp_directory_path() /
                 ("qb-settings-" + std::to_string(::getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + ".reg");
        // A file left by an earlier process with the same id would otherwise supply stored values
        // to the tests of defaults.
        std::filesystem::remove(m_file);
        ::setenv("QB_REGISTRY_USER", m_file.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove(m_file); }

    // The settings functions take no application argument, so the caller must keep the returned
    // object alive for as long as it reads or writes.
    std::unique_ptr<afx::CWinApp> App()
    {
        auto app = std::make_unique<afx::CWinApp>("Quorbus Server");
        app->SetRegistryKey("Brenmar");
        return app;
    }
    // The section path repeats the key and the application name set in App(); if they differ, the
    // entries are not found. The stream closes on return, so the text is on disk before the caller
    // goes on.
    void WriteFile(const std::string& body)
    {
        std::ofstream out(m_file);
        out << "[Software\\Brenmar\\Quorbus Server\\Default Settings]\n" << body;
    }

    std::filesystem::path m_file;
};

TEST_F(Settings, DefaultsWithoutAnyStoredSetting)
{
    auto app = App();
    const std::pair<settings::Setting, int> cases[] = {
        {settings::kMode, 0},
        {settings::kBaudRate, 3},
        {settings::kUpdatePeriod, 200},
        {settings::kClockPeriod, 50},
        {settings::kTimeOut, 1500},
        {settings::kRetries, 1},
        {settings::kSaveAsDefault, 0},
        {settings::kDisableControlIDChecking, 0},
        {settings::kMaxComPortNumber, 20},
        {settings::kMaxTimeSpanDays, 365},
    };
    for (const auto& [setting, expected] : cases)
        EXPECT_EQ(settings::Read(setting), expected) << setting.key;
    EXPECT_EQ(settings::ClockPeriod(), 50);
    EXPECT_EQ(settings::UpdatePeriod(), 200);
}

TEST_F(Settings, OutOfRangeValuesCountAsTheirDefault)
{
    auto app = App();
    struct Case {
        settings::Setting setting;
        int stored;
        int (*reader)();
        int expected;
    };
    // Zero is a valid port limit but not a valid clock period: 0 ports reads back as 0, while a
    // period of 0 or -1 reads back as 50.
    const Case cases[] = {
        {settings::kMaxComPortNumber, -5, settings::MaxComPortNumber, 20},
        {settings::kMaxComPortNumber, 0, settings::MaxComPortNumber, 0},
        {settings::kMaxComPortNumber, 8, settings::MaxComPortNumber, 8},
        {settings::kClockPeriod, 0, settings::ClockPeriod, 50},
        {settings::kClockPeriod, -1, settings::ClockPeriod, 50},
        {settings::kClockPeriod, 10, settings::ClockPeriod, 10},
    };
    for (const auto& c : cases) {
        // Write() has to succeed even for -5; the range rule is checked through the reader.
        ASSERT_TRUE(settings::Write(c.setting, c.stored));
        EXPECT_EQ(c.reader(), c.expected) << c.setting.key << " " << c.stored;
    }
}

TEST_F(Settings, BrokenLinesAndTextGiveTheDefault)
{
    // The valid entry comes last, which shows that the broken lines before it do not stop the
    // reading. Its dword is hexadecimal: 0x64 is 100.
    WriteFile("\"TimeOut\"=\"fast\"\n"
              "\"Retries\"=dword:zz\n"
              "garbage line\n"
              "\"UpdatePeriod\"=dword:00000064\n");
    auto app = App();
    EXPECT_EQ(settings::Read(settings::kTimeOut), 1500);
    EXPECT_EQ(settings::Read(settings::kRetries), 1);
    EXPECT_EQ(settings::UpdatePeriod(), 100);
}

TEST_F(Settings, ALaterApplicationReadsWhatWasWritten)
{
    {
        // The inner scope destroys the first application object, so the second one cannot get the
        // values from it.
        auto app = App();
        ASSERT_TRUE(settings::Write(settings::kMode, 1));
        ASSERT_TRUE(settings::Write(settings::kBaudRate, 6));
    }
    auto app = App();
    EXPECT_EQ(settings::Read(settings::kMode), 1);
    EXPECT_EQ(settings::Read(settings::kBaudRate), 6);
}

// A plain TEST without the fixture, so no CWinApp is made here: reading falls back to the default
// and writing reports failure.
TEST(SettingsWithoutApplication, GiveTheirDefaults)
{
    EXPECT_EQ(settings::Read(settings::kTimeOut), 1500);
    EXPECT_FALSE(settings::Write(settings::kTimeOut, 3));
}

} // namespace
