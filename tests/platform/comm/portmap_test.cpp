/*
 * Checks how a COM number or device name becomes a device path: the process table is asked first,
 * then the environment variable, then the serial driver's numbering, where COM12 is /dev/ttyS11.
 */
#include "platform/comm/portmap.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class PortMapTest : public ::testing::Test {
protected:
    // The table and the environment belong to the whole process, so both are cleared before and
    // after each test.
    void SetUp() override
    {
        ::unsetenv(comm::kComPortsVariable);
        comm::ClearComPortPaths();
    }
    void TearDown() override
    {
        ::unsetenv(comm::kComPortsVariable);
        comm::ClearComPortPaths();
    }
};

TEST_F(PortMapTest, DefaultIsTheSerialDriverNumberedFromZero)
{
    EXPECT_EQ(comm::ComPortPath(1), "/dev/ttyS0");
    EXPECT_EQ(comm::ComPortPath(12), "/dev/ttyS11");
}

TEST_F(PortMapTest, ProcessTableBeatsEnvironmentWhichBeatsDefault)
{
    ::setenv(comm::kComPortsVariable, "3=/dev/pts/9;12=/dev/ttyUSB0;bad;4=", 1);
    EXPECT_EQ(comm::ComPortPath(3), "/dev/pts/9");
    EXPECT_EQ(comm::ComPortPath(12), "/dev/ttyUSB0");
    EXPECT_EQ(comm::ComPortPath(4), "/dev/ttyS3") << "an empty entry maps nothing";
    comm::SetComPortPath(3, "/tmp/line");
    EXPECT_EQ(comm::ComPortPath(3), "/tmp/line");
    // An empty path removes the entry, and the environment's answer shows again.
    comm::SetComPortPath(3, "");
    EXPECT_EQ(comm::ComPortPath(3), "/dev/pts/9");
}

TEST_F(PortMapTest, DeviceNames)
{
    comm::SetComPortPath(12, "/dev/pts/77");
    struct Case {
        const char* name;
        const char* path;
    };
    // Names that are not COM plus a number from 1 up come back unchanged.
    const Case cases[] = {
        {"COM12", "/dev/pts/77"}, {"\\\\.\\COM12", "/dev/pts/77"},
        {"com12", "/dev/pts/77"}, {"COM2", "/dev/ttyS1"},
        {"COM0", "COM0"},         {"COM", "COM"},
        {"COM1x", "COM1x"},       {"/dev/pts/3", "/dev/pts/3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(comm::ResolveDeviceName(c.name), c.path) << c.name;
}

} // namespace
