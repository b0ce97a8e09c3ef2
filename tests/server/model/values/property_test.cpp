/*
 * Checks the control properties over the scripted link: the request code each one sends, how
 * replies become a status, a result and a value, and what stays behind after a failure. A property
 * does not hold a connection of its own here; Read and Write are given one, and the recorder is
 * told when the reply or the failure arrives. Read and write are tracked apart, so one of each can
 * be outstanding on the same property.
 */
#include "server/link/core/netexception.h"
#include "server/model/values/controlproperties.h"
#include "tests/server/model/values/fixture.h"

namespace {

using Properties = ValuesTest;

// Status 1 means the reply could be used, even if it only carries an error: {3} gives status 1,
// result 3 and no text. An empty reply or a text without its NUL gives status 0 and result 0, and
// the value is then the error text.
TEST_F(Properties, TextReadsGiveTheTextOrTheErrorValue)
{
    struct Case {
        Bytes reply;
        std::uint32_t status;
        std::uint8_t result;
        std::string text;
    } cases[] = {
        {B({0, 'A', 'B', 'C', 0}), 1, 0, "ABC"},
        {B({3}), 1, 3, "<Error>"},
        {B({0, 'A', 'B'}), 0, 0, "<Error>"}, // no NUL
        {B({}), 0, 0, "<Error>"},
    };
    for (const Case& c : cases) {
        SystemIDProperty property;
        ReadRecorder<QBString> done;
        property.Read(Conn(), &done, false);
        EXPECT_EQ(link.Next(), B({0x51}));
        link.Reply(c.reply);
        ASSERT_EQ(done.calls.size(), 1u);
        EXPECT_EQ(done.calls[0].status, c.status);
        EXPECT_EQ(done.calls[0].result, c.result);
        EXPECT_EQ(done.calls[0].value.m_value, c.text);
        EXPECT_FALSE(property.IsBusy());
    }
}

TEST_F(Properties, ReadCodesOfTheSevenProperties)
{
    ProtocolIDProperty protocol;
    SystemIDProperty system;
    ApplicationIDProperty application;
    ProductIDProperty product;
    RunStatusProperty run;
    ControlIDProperty control;
    ConfigurationIDProperty configuration;
    ReadRecorder<QBString> text;
    ReadRecorder<QBChar> byte;
    protocol.Read(Conn(), &text, false);
    system.Read(Conn(), &text, false);
    application.Read(Conn(), &text, false);
    product.Read(Conn(), &text, false);
    run.Read(Conn(), &byte, false);
    control.Read(Conn(), &text, false);
    configuration.Read(Conn(), &text, false);
    // The codes stand in the order of the reads above, because the requests come out of the link
    // in that order.
    for (int code : {0x50, 0x51, 0x54, 0x57, 0x12, 0x52, 0x55}) {
        EXPECT_EQ(link.Next(), B({code}));
        // The same reply suits both kinds: after the result 0, the second 0 is the NUL of an empty
        // text or the run status byte.
        link.Reply(B({0, 0}));
    }
    EXPECT_EQ(text.calls.size(), 6u);
    EXPECT_EQ(byte.calls.size(), 1u);
}

TEST_F(Properties, RunStatusFailureGivesMinusOne)
{
    RunStatusProperty run;
    ReadRecorder<QBChar> done;
    run.Read(Conn(), &done, false);
    link.FailAll();
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(done.calls[0].status, 2u);
    // The value is an unsigned byte, so -1 shows as 0xFF.
    EXPECT_EQ(done.calls[0].value.m_value, 0xFF);
}

// After "P1" is read, a reply with result 4 and a text without its NUL both leave the value as it
// was. The caller must look at status and result to tell a kept value from a new one.
TEST_F(Properties, CachedPropertyKeepsItsLastGoodValue)
{
    ProductIDProperty product;
    ReadRecorder<QBString> done;
    product.Read(Conn(), &done, false);
    link.Reply(B({0, 'P', '1', 0}));
    product.Read(Conn(), &done, false);
    link.Reply(B({4}));
    product.Read(Conn(), &done, false);
    link.Reply(B({0, 'P'}));
    ASSERT_EQ(done.calls.size(), 3u);
    for (const auto& call : done.calls)
        EXPECT_EQ(call.value.m_value, "P1");
    EXPECT_EQ(done.calls[1].result, 4);
    EXPECT_EQ(done.calls[2].status, 0u);
}

// Four calls send two requests, the first read and the first write; the second of each kind is
// dropped and its recorder is never called.
TEST_F(Properties, OutstandingReadOrWriteSwallowsTheNext)
{
    ConfigurationIDProperty property;
    ReadRecorder<QBString> read1, read2;
    FunctionRecorder write1, write2;
    property.Read(Conn(), &read1, false);
    property.Read(Conn(), &read2, false);
    property.Write(Text("CFG-1"), Conn(), &write1, false);
    property.Write(Text("CFG-2"), Conn(), &write2, false);
    EXPECT_EQ(link.Next(), B({0x55}));
    link.Reply(B({0, 'X', 0}));
    EXPECT_EQ(link.Next(), B({0x56, 'C', 'F', 'G', '-', '1', 0}));
    // A nonzero result such as 0xFE still has status 1, because the reply itself arrived.
    link.Reply(B({0xFE}));
    EXPECT_EQ(link.Pending(), 0u);
    EXPECT_EQ(read1.calls.size(), 1u);
    EXPECT_TRUE(read2.calls.empty());
    EXPECT_EQ(write1.calls, (std::vector<FunctionRecorder::Call>{{1, 0xFE}}));
    EXPECT_TRUE(write2.calls.empty());
}

// An empty reply gives status 0 and a broken line status 2. The second write can go out only
// because the first reply cleared the write state.
TEST_F(Properties, WriteStatuses)
{
    ControlIDProperty property;
    FunctionRecorder done;
    property.Write(Text("PUMP"), Conn(), &done, false);
    EXPECT_EQ(link.Next(), B({0x53, 'P', 'U', 'M', 'P', 0}));
    link.Reply(B({}));
    property.Write(Text("PUMP"), Conn(), &done, false);
    link.FailAll();
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{0, 0}, {2, 0}}));
    EXPECT_FALSE(property.IsWriteBusy());
}

// Busy flags set before a refused submit are cleared again: nothing stays busy for good.
TEST_F(Properties, RefusedSubmitLeavesThePropertyIdle)
{
    // "LONGER" needs 1 + 6 + 1 = 8 bytes and is refused; "AB" needs 1 + 2 + 1 = 4 and just fits,
    // so the limit itself is allowed.
    Conn()->SetMaxMessage(4);
    ConfigurationIDProperty property;
    FunctionRecorder done;
    EXPECT_THROW(property.Write(Text("LONGER"), Conn(), &done, false), NetException);
    EXPECT_FALSE(property.IsWriteBusy());
    property.Write(Text("AB"), Conn(), &done, false);
    link.Reply(B({0}));
    EXPECT_EQ(done.calls, (std::vector<FunctionRecorder::Call>{{1, 0}}));
    // With a limit of 0 even the one-byte read request is refused, which tests the read state in
    // the same way.
    Conn()->SetMaxMessage(0);
    ReadRecorder<QBString> read;
    EXPECT_THROW(property.Read(Conn(), &read, false), NetException);
    EXPECT_FALSE(property.IsBusy());
}

// The name is the identifier alone on the fixture's link, but on a link built with 3 the number is
// added in brackets, giving "PUMP[3]". The recorder is still given the plain identifier in the
// first case.
TEST_F(Properties, ControlNameFollowsTheIdentifierAndTheLine)
{
    {
        ControlIDProperty id;
        ReadRecorder<QBString> done;
        id.ReadControlID(Conn(), &done);
        EXPECT_EQ(link.Next(), B({0x52}));
        link.Reply(B({0, 'P', 'U', 'M', 'P', 0}));
        EXPECT_EQ(id.GetControlName(), "PUMP");
        ASSERT_EQ(done.calls.size(), 1u);
        EXPECT_EQ(done.calls[0].value.m_value, "PUMP");
        id.ReadControlID(Conn(), &done);
        link.Reply(B({1}));
        EXPECT_EQ(id.GetControlName(), "PUMP"); // a failed read keeps the name
    }
    ScriptedLink drop(3);
    // A new property, so no name from the other link can be left in it.
    ControlIDProperty id;
    ReadRecorder<QBString> done;
    id.ReadControlID(&drop.Conn(), &done);
    EXPECT_EQ(drop.Next(), B({0x52}));
    drop.Reply(B({0, 'P', 'U', 'M', 'P', 0}));
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(id.GetControlName(), "PUMP[3]");
}

} // namespace
