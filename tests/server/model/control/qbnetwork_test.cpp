/*
 * Checks how a QBNetwork turns a connection failure into a message box, and the user's answer into
 * an action on that connection. A scripted link produces the failure, the stopped connection
 * reports it through the network's error callback, and the box appears on a scripted presenter
 * where the test presses Retry or Cancel. Boxes open one at a time, so a second failed connection
 * stays stopped until its turn. The last tests cover a network without a message box and the walk
 * over its controls.
 */
#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/link/net/connectionfailure.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/control/qbnetwork.h"
#include "server/model/control/qbnetworkiter.h"
#include "tests/support/recorders.h"
#include "tests/support/scriptedlink.h"
#include "tests/support/casename.h"

#include <gtest/gtest.h>

#include <ostream>

#include <memory>

namespace {

using testsupport::FunctionRecorder;
using testsupport::Result;
using testsupport::ScriptedLink;

using Bytes = std::vector<std::uint8_t>;

// The network's own logic (boxes, answers, names, iteration) over scripted connections; the line
// managers are exercised end to end against the simulated control.
class TestNetwork : public QBNetwork {
public:
    explicit TestNetwork(CServerMsgBox* box) : QBNetwork(nullptr, box) {}

    // Wires the error callback first, so failures on the connection reach this network, then adds
    // the control to the list. The network owns the control, so the returned reference is good for
    // as long as the network lives; the connection stays the caller's.
    QBControl& Add(Connection& connection)
    {
        connection.SetErrorCallback(&m_errorCallback);
        auto control = std::make_unique<QBControl>(&connection);
        QBControl& ref = *control;
        AppendControl(std::move(control));
        return ref;
    }

    // The tests move time and replies through the links, so the network's own line handling is
    // left empty.
    void Start() override {}
    void Tick(std::uint32_t) override {}
    void OnDeviceEvent(std::uint16_t) override {}
    void Scan(Event*) override {}
    NetMgr* GetNetMgr() const override { return nullptr; }
};

using FailureSink = testsupport::ConnectionFailures;

// Reads the control's identifier so boxes carry its name.
void Name(ScriptedLink& link, QBControl& control, const char* id)
{
    // May live on the stack because Reply below delivers the answer before Name returns.
    class Ignore : public ReadFnReturnBase<QBString> {
    public:
        void Invoke(std::uint32_t, std::uint8_t, QBString&) override {}
    } ignore;
    control.ReadControlID(&ignore);
    Bytes reply{0x00};
    for (const char* p = id; *p; ++p)
        reply.push_back(static_cast<std::uint8_t>(*p));
    reply.push_back(0x00);
    link.Reply(link.TakeOne(), reply);
}

// Sends a ping and lets it run out of its one retry by time-out.
void TimeOut(ScriptedLink& link, QBControl& control, FunctionRecorder& caller)
{
    control.GetPing().Execute(&link.Conn(), &caller, false);
    link.TakeSent();
    link.Tick(1500);
    link.Tick(1500);
    // Clears the resend, so a later TakeOne sees just what the answer to the box sends.
    link.TakeSent();
}

class QBNetworkBoxTest : public ::testing::Test {
protected:
    ScriptedMsgBoxPresenter screen;
    CServerMsgBox box;
    FailureSink sink;
    ScriptedLink lineA{1};
    ScriptedLink lineB{4};
    // Held by pointer so a test can destroy the network early; a and b must not be used after
    // that. Declared after box and the lines, which it needs both while it is built and while it
    // is torn down.
    std::unique_ptr<TestNetwork> network = std::make_unique<TestNetwork>(&box);
    QBControl& a = network->Add(lineA.Conn());
    QBControl& b = network->Add(lineB.Conn());
    FunctionRecorder callerA, callerB;
};

struct FailureCase {
    const char* name;
    // Must use up the retry and leave the connection stopped, since that is what opens the box.
    std::function<void(ScriptedLink&, QBControl&, FunctionRecorder&)> fail;
    std::string text;
};

// Cases print as their names in test listings.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// Each cause has to occur twice, as the first failure is spent on the connection's one retry. The
// second TakeOne fetches the resend that the second bad answer belongs to.
const FailureCase kFailures[] = {
    {"NoReply", TimeOut, "The control did not reply to the last request."},
    {"Garbled",
     [](ScriptedLink& link, QBControl& control, FunctionRecorder& caller) {
         control.GetPing().Execute(&link.Conn(), &caller, false);
         link.ReplyGarbled(link.TakeOne(), {0x00});
         link.ReplyGarbled(link.TakeOne(), {0x00});
     },
     "The last reply from the control was garbled."},
    {"Refused",
     [](ScriptedLink& link, QBControl& control, FunctionRecorder& caller) {
         control.GetPing().Execute(&link.Conn(), &caller, false);
         link.Refuse(link.TakeOne());
         link.Refuse(link.TakeOne());
     },
     "The control did not receive the last request."},
};

class QBNetworkFailureTest : public QBNetworkBoxTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(QBNetworkFailureTest, OneRetryCancelBoxNamedAfterTheControl)
{
    Name(lineB, b, "PUMP");
    GetParam().fail(lineB, b, callerB);
    ASSERT_EQ(lineB.Conn().GetMode(), Connection::Stopped);
    ASSERT_EQ(screen.OpenCount(), 1u);
    const auto& shown = screen.Open();
    EXPECT_EQ(shown.caption, "Network Transport Error: PUMP[4]");
    EXPECT_EQ(shown.text, GetParam().text);
    EXPECT_TRUE(shown.HasButton(IDRETRY));
    EXPECT_TRUE(shown.HasButton(IDCANCEL));
    // A box with a help id has one more button besides Retry and Cancel.
    EXPECT_EQ(shown.buttons.size(), 2u + (shown.helpId ? 1u : 0u));
    // The ping is undecided while the box is open, so its caller must not have heard anything yet.
    EXPECT_TRUE(callerB.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, QBNetworkFailureTest, ::testing::ValuesIn(kFailures), testsupport::CaseName());

// With no identifier read, the caption falls back to the bracketed address alone.
TEST_F(QBNetworkBoxTest, ControlWithoutIdentifierIsNamedByItsAddress)
{
    TimeOut(lineA, a, callerA);
    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().caption, "Network Transport Error: [1]");
}

// Both connections stop, but box [4] opens first. Retry resends the ping on line B and leaves line
// A alone; box [1] follows, and Cancel aborts line A, whose caller gets {2, 0}, while line B runs
// on. An answer matched by list order instead of by box would have acted on line A first.
TEST_F(QBNetworkBoxTest, EachAnswerActsOnTheConnectionItsBoxNamed)
{
    // The connection later in the list fails first: its box is the one on screen.
    TimeOut(lineB, b, callerB);
    TimeOut(lineA, a, callerA);
    ASSERT_EQ(lineA.Conn().GetMode(), Connection::Stopped);
    ASSERT_EQ(lineB.Conn().GetMode(), Connection::Stopped);
    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().caption, "Network Transport Error: [4]");

    ASSERT_TRUE(screen.Press(IDRETRY));
    EXPECT_EQ(lineB.Conn().GetMode(), Connection::Running);
    EXPECT_EQ(lineA.Conn().GetMode(), Connection::Stopped);
    auto resent = lineB.TakeOne();
    EXPECT_EQ(resent.data, Bytes{0x00});
    EXPECT_TRUE(lineA.TakeSent().empty());
    lineB.Reply(resent, {0x00});
    EXPECT_EQ(callerB.calls, (std::vector<Result>{{1, 0}}));

    ASSERT_EQ(screen.OpenCount(), 1u);
    EXPECT_EQ(screen.Open().caption, "Network Transport Error: [1]");
    ASSERT_TRUE(screen.Press(IDCANCEL));
    EXPECT_EQ(lineA.Conn().GetMode(), Connection::Aborted);
    EXPECT_EQ(lineB.Conn().GetMode(), Connection::Running);
    EXPECT_EQ(callerA.calls, (std::vector<Result>{{2, 0}}));
    EXPECT_EQ(sink.failed, std::vector<Connection*>{&lineA.Conn()});
    EXPECT_EQ(screen.OpenCount(), 0u);
}

// Cancel aborts a stopped connection, but here it must not end one that is running again, nor
// report it as failed.
TEST_F(QBNetworkBoxTest, AnswerForAConnectionNoLongerStoppedIsIgnored)
{
    TimeOut(lineA, a, callerA);
    lineA.Conn().Retry(); // resumed by other means before the user answers
    lineA.TakeSent();
    ASSERT_TRUE(screen.Press(IDCANCEL));
    EXPECT_EQ(lineA.Conn().GetMode(), Connection::Running);
    EXPECT_TRUE(sink.failed.empty());
}

// The box stays open after the network is gone. Pressing Retry then must not reach the destroyed
// network, so the connection remains stopped.
TEST_F(QBNetworkBoxTest, BoxOutlivingItsNetworkAnswersNobody)
{
    TimeOut(lineA, a, callerA);
    ASSERT_EQ(screen.OpenCount(), 1u);
    network.reset();
    ASSERT_TRUE(screen.Press(IDRETRY));
    EXPECT_EQ(lineA.Conn().GetMode(), Connection::Stopped);
}

// Without a box there is no answer to wait for, so the outcome is that of Cancel: the connection
// is aborted, the caller gets {2, 0} and the sink lists the connection. The other line is not
// touched.
TEST_F(QBNetworkBoxTest, ConnectionWhoseBoxCannotBeShownIsGivenUp)
{
    screen.FailNextOpen();
    TimeOut(lineA, a, callerA);
    EXPECT_EQ(lineA.Conn().GetMode(), Connection::Aborted);
    EXPECT_EQ(callerA.calls, (std::vector<Result>{{2, 0}}));
    EXPECT_EQ(sink.failed, std::vector<Connection*>{&lineA.Conn()});
    EXPECT_EQ(lineB.Conn().GetMode(), Connection::Running);
}

// A null message box is allowed. The connection then stays stopped, whereas a box that fails to
// open gets it aborted.
TEST(QBNetwork, WithoutMessageBoxNothingIsShown)
{
    ScriptedMsgBoxPresenter screen;
    ScriptedLink link;
    TestNetwork network(nullptr);
    QBControl& control = network.Add(link.Conn());
    FunctionRecorder caller;
    TimeOut(link, control, caller);
    EXPECT_EQ(link.Conn().GetMode(), Connection::Stopped);
    EXPECT_TRUE(screen.History().empty());
}

// On an empty network the current control is null at once. With three controls the third Next
// steps past the last and returns null, and so does a further call.
TEST(QBNetworkIter, WalksTheControlsInTheOrderTheyJoined)
{
    TestNetwork network(nullptr);
    EXPECT_EQ(QBNetworkIter(network).GetCurrent(), nullptr);

    ScriptedLink links[3] = {ScriptedLink(2), ScriptedLink(5), ScriptedLink(9)};
    std::vector<QBControl*> joined;
    for (auto& link : links)
        joined.push_back(&network.Add(link.Conn()));
    std::vector<QBControl*> walked;
    for (QBNetworkIter it(network); it.GetCurrent(); it.Next())
        walked.push_back(it.GetCurrent());
    EXPECT_EQ(walked, joined);
    QBNetworkIter end(network);
    end.Next();
    end.Next();
    EXPECT_EQ(end.Next(), nullptr);
    EXPECT_EQ(end.Next(), nullptr);
}

} // namespace
