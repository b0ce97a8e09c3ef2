/*
 * Checks what control actions send and how they report back, without a device. Execute puts the
 * request on a ScriptedLink, the test takes it from there and answers it or lets it expire, and a
 * FunctionRecorder keeps each callback as a pair of status and result byte. Status 1 comes with a
 * result byte, 0 with an empty reply and 2 with a failed exchange. An action is busy from Execute
 * until its callback.
 */
#include "server/link/core/netexception.h"
#include "server/model/control/qbcontrol.h"
#include "tests/support/recorders.h"
#include "tests/support/scriptedlink.h"
#include "tests/support/casename.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>

namespace {

using testsupport::FunctionRecorder;
using testsupport::Result;
using testsupport::ScriptedLink;

using Bytes = std::vector<std::uint8_t>;

// Holds a factory rather than an action, because an action carries its busy state and each test
// needs a fresh one.
struct ActionCase {
    const char* name;
    std::function<std::unique_ptr<ControlAction>()> make;
    Bytes request;
};

// Cases print as their names in test listings.
void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }

// The addresses follow the command byte with the high byte first, so 0x1FFF goes out as 00 00 1F
// FF. One command byte and two addresses of four make nine bytes, which the length test below
// relies on.
std::unique_ptr<ControlAction> MakeBeginProgramming()
{
    auto action = std::make_unique<QBControl::BeginProgrammingMode>();
    action->SetAddresses(0x1000, 0x1FFF);
    return action;
}

const ActionCase kActions[] = {
    {"Ping", [] { return std::make_unique<QBControl::Ping>(); }, {0x00}},
    {"Reset", [] { return std::make_unique<QBControl::Reset>(); }, {0x10}},
    {"Shutdown", [] { return std::make_unique<QBControl::Shutdown>(); }, {0x11}},
    {"SaveValues", [] { return std::make_unique<QBControl::SaveValues>(); }, {0x26}},
    {"DestroyAllTables", [] { return std::make_unique<QBControl::DestroyAllTables>(); }, {0x35}},
    {"BeginProgrammingMode", MakeBeginProgramming, {0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x1F, 0xFF}},
    {"EndProgrammingMode", [] { return std::make_unique<QBControl::EndProgrammingMode>(); }, {0x45}},
};

class ControlActionTest : public ::testing::TestWithParam<ActionCase> {
protected:
    ScriptedLink link;
    FunctionRecorder caller;
};

// Nothing is reported before the reply is in. Of the reply 07 AA only the first byte is handed on,
// and the action is free again afterwards.
TEST_P(ControlActionTest, SendsItsRequestAndHandsBackTheResultByte)
{
    auto action = GetParam().make();
    action->Execute(&link.Conn(), &caller, false);
    EXPECT_TRUE(action->IsBusy());
    auto request = link.TakeOne();
    EXPECT_EQ(request.data, GetParam().request);
    EXPECT_TRUE(caller.calls.empty());

    link.Reply(request, {0x07, 0xAA});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0x07}}));
    EXPECT_FALSE(action->IsBusy());
}

// The second call is dropped, not queued: after the reply no further request appears, the first
// caller gets its answer and the second caller gets none, not even an error.
TEST_P(ControlActionTest, SecondExecuteWhileBusySendsNothingAndNeverAnswers)
{
    auto action = GetParam().make();
    FunctionRecorder second;
    action->Execute(&link.Conn(), &caller, false);
    action->Execute(&link.Conn(), &second, true);
    auto request = link.TakeOne();
    link.Reply(request, {0x00});
    EXPECT_TRUE(link.TakeSent().empty());
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0}}));
    EXPECT_TRUE(second.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Actions, ControlActionTest, ::testing::ValuesIn(kActions), testsupport::CaseName());

TEST(ControlAction, ReplyWithoutResultByteGivesStatusZero)
{
    ScriptedLink link;
    FunctionRecorder caller;
    QBControl::Ping ping;
    ping.Execute(&link.Conn(), &caller, false);
    // An empty reply differs from a reply of one zero byte, which would give status 1 with result
    // 0.
    link.Reply(link.TakeOne(), {});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{0, 0}}));
    EXPECT_FALSE(ping.IsBusy());
}

TEST(ControlAction, FailedExchangeGivesStatusTwo)
{
    ScriptedLink link;
    FunctionRecorder caller;
    QBControl::Shutdown shutdown;
    shutdown.Execute(&link.Conn(), &caller, false);
    // Takes the request off the link and leaves it unanswered, so the ticks below run into the
    // timeout.
    link.TakeSent();
    // One retry by default: the second expiry stops the connection; aborting fails the request.
    link.Tick(1500);
    link.Tick(1500);
    ASSERT_EQ(link.Conn().GetMode(), Connection::Stopped);
    // Stopping alone reports nothing and the action stays pending; the callback with status 2
    // comes only from Abort.
    EXPECT_TRUE(caller.calls.empty());
    link.Conn().Abort();
    EXPECT_EQ(caller.calls, (std::vector<Result>{{2, 0}}));
    EXPECT_FALSE(shutdown.IsBusy());
}

TEST(ControlAction, RequestTooLongThrowsAndLeavesTheActionFree)
{
    ScriptedLink link;
    FunctionRecorder caller;
    // The limit of 8 is one below the nine bytes of the request, so Execute throws before anything
    // is sent.
    link.Conn().SetMaxMessage(8);
    auto action = MakeBeginProgramming(); // nine bytes
    try {
        action->Execute(&link.Conn(), &caller, false);
        FAIL() << "no exception";
    } catch (const NetException& e) {
        EXPECT_EQ(e.GetMessageId(), 37015u);
    }
    // An action left busy here would ignore each later Execute. The same object is used again
    // below to show that it still works.
    EXPECT_FALSE(action->IsBusy());
    EXPECT_TRUE(link.TakeSent().empty());

    link.Conn().SetMaxMessage(256);
    action->Execute(&link.Conn(), &caller, false);
    link.Reply(link.TakeOne(), {0x00});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0}}));
}

TEST(ControlAction, DestroyedWhileBusyIsNeverCalledBack)
{
    ScriptedLink link;
    FunctionRecorder caller;
    auto ping = std::make_unique<QBControl::Ping>();
    ping->Execute(&link.Conn(), &caller, false);
    auto request = link.TakeOne();
    // Destroying the action has to detach it from the connection, because the reply that follows
    // would otherwise reach an object that is gone.
    ping.reset();
    link.Reply(request, {0x00});
    EXPECT_TRUE(caller.calls.empty());

    // The line is free for the next request.
    QBControl::Ping again;
    again.Execute(&link.Conn(), &caller, false);
    link.Reply(link.TakeOne(), {0x02});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 2}}));
}

} // namespace
