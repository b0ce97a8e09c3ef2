/*
 * Drives a QBControl over a scripted link and checks the request bytes it sends, the status and
 * result its callers get, and the state the connection is left in. A typical test makes a request,
 * takes the frame from the link, answers it or lets time run out, and then looks at the recorders.
 * The three mode steps share one suite because they follow one path: request, acceptance,
 * reconnect with raised settings, settings restored. Later tests destroy the control with work
 * outstanding, and the last ones store it in an archive and load it back.
 */
#include "platform/afx/archive.h"
#include "platform/afx/file.h"
#include "server/link/core/netexception.h"
#include "server/model/control/qbcontrol.h"
#include "server/model/values/valuetablemgr.h"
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

// Keeps the controls it was called with, so a test can check both that the notification came once
// and that it named the right control.
class InitDone : public QBControl::InitValueTableDoneDispatch {
public:
    void Invoke(QBControl* control) override { controls.push_back(control); }
    std::vector<QBControl*> controls;
};

// Both lists grow on every call, whatever the status, so calls and texts match index for index.
class NameRecorder : public ReadFnReturnBase<QBString> {
public:
    void Invoke(std::uint32_t status, std::uint8_t result, QBString& value) override
    {
        calls.emplace_back(status, result);
        texts.push_back(value.m_value);
    }
    std::vector<Result> calls;
    std::vector<std::string> texts;
};

// The three steps that change the control's mode, each followed by a reconnect when accepted.
struct ModeStep {
    const char* name;
    std::function<void(QBControl&, FunctionReturnBase*)> request;
    // The whole request as it must appear in the frame: request code first, then the arguments, if
    // it has them.
    Bytes bytes;
};

// Cases print as their names in test listings.
void PrintTo(const ModeStep& c, std::ostream* os) { *os << c.name; }

// BeginProgramming carries its two addresses as four bytes each, high byte first: 0x1000 becomes
// 00 00 10 00 and 0x1FFF becomes 00 00 1F FF.
const ModeStep kSteps[] = {
    {"Reset", [](QBControl& c, FunctionReturnBase* f) { c.RequestReset(f, false); }, {0x10}},
    {"BeginProgramming",
     [](QBControl& c, FunctionReturnBase* f) { c.RequestBeginProgrammingMode(0x1000, 0x1FFF, f, false); },
     {0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x1F, 0xFF}},
    {"EndProgramming", [](QBControl& c, FunctionReturnBase* f) { c.RequestEndProgrammingMode(f, true); }, {0x45}},
};

class ModeStepTest : public ::testing::TestWithParam<ModeStep> {
protected:
    void SetUp() override
    {
        // 700 ms and 3 retries differ from the 1000 ms and 255 retries of a reconnect, so restored
        // settings can be told from raised ones.
        link.Conn().SetTimeOut(700);
        link.Conn().SetRetries(3);
        // Takes the first connect off the line, so the next frame a test takes is the step's own
        // request.
        link.ConnectNow();
    }

    ScriptedLink link;
    // Declared after link, so the control is destroyed while its connection still exists.
    QBControl control{&link.Conn()};
    FunctionRecorder caller;
};

// The caller has its answer {1, 0} as soon as the step is accepted, before the connect is
// answered. The settings are raised for the connect alone: 700 ms and 3 retries become 1000 ms and
// 255, and come back once the connect reply arrives.
TEST_P(ModeStepTest, AcceptedStepReconnectsWithRaisedSettingsThenRestoresThem)
{
    GetParam().request(control, &caller);
    auto request = link.TakeOne();
    EXPECT_EQ(request.data, GetParam().bytes);
    link.Reply(request, {0x00});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0}}));

    auto connect = link.TakeOne();
    EXPECT_EQ(connect.kind, Connect);
    EXPECT_EQ(connect.data, (Bytes{0x07, 0xFF}));
    EXPECT_EQ(link.Conn().GetTimeOut(), 1000u);
    EXPECT_EQ(link.Conn().GetRetries(), 255);
    EXPECT_TRUE(control.IsReconnecting());

    link.ReplyConnect(connect);
    EXPECT_EQ(link.Conn().GetLinkState(), Connection::Connected);
    EXPECT_EQ(link.Conn().GetTimeOut(), 700u);
    EXPECT_EQ(link.Conn().GetRetries(), 3);
    EXPECT_FALSE(control.IsReconnecting());
}

// A non-zero result, here 3, still reaches the caller with status 1, since the control did answer.
// No connect may follow, and the settings stay as they were.
TEST_P(ModeStepTest, RefusedStepDoesNotReconnect)
{
    GetParam().request(control, &caller);
    link.Reply(link.TakeOne(), {0x03});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 3}}));
    EXPECT_TRUE(link.TakeSent().empty());
    EXPECT_EQ(link.Conn().GetTimeOut(), 700u);
    EXPECT_EQ(link.Conn().GetRetries(), 3);
}

// A mode step needs an idle connection and throws instead of queueing behind other work. In pass 0
// the ping is in flight and the save queued; answering the ping sends the save, so pass 1 meets
// one exchange in flight and must be refused just the same.
TEST_P(ModeStepTest, RefusedWhileAnythingIsPending)
{
    FunctionRecorder pinged;
    control.GetPing().Execute(&link.Conn(), &pinged, false);       // in flight
    control.GetSaveValues().Execute(&link.Conn(), &pinged, false); // queued
    auto ping = link.TakeOne();
    for (int pass = 0; pass < 2; ++pass) {
        try {
            GetParam().request(control, &caller);
            FAIL() << "no exception";
        } catch (const NetException& e) {
            EXPECT_EQ(e.GetMessageId(), 37062u);
        }
        if (pass == 0)
            link.Reply(ping, {0x00}); // the save is still queued, then in flight
    }
    // A refused step leaves no trace: its caller hears nothing, and the next frame on the line is
    // the save.
    EXPECT_TRUE(caller.calls.empty());
    auto save = link.TakeOne();
    EXPECT_EQ(save.data, (Bytes{0x26}));
    link.Reply(save, {0x00});

    // Nothing pending any more: the step goes out.
    GetParam().request(control, &caller);
    EXPECT_EQ(link.TakeOne().data, GetParam().bytes);
}

// A stopped connection could still be resumed by a retry, so the raised time-out holds at that
// point. It is Abort that ends the connect and puts 700 ms and 3 retries back.
TEST_P(ModeStepTest, FailedReconnectRestoresTheSettingsToo)
{
    GetParam().request(control, &caller);
    link.Reply(link.TakeOne(), {0x00});
    link.TakeSent();
    // The connect request is never answered: 255 retries of 1000 ms, then the connection stops.
    for (int i = 0; i < 256 && link.Conn().GetMode() == Connection::Running; ++i)
        link.Tick(1000);
    // This takes 256 time-outs, one for the first send and one for each of the 255 retries.
    ASSERT_EQ(link.Conn().GetMode(), Connection::Stopped);
    EXPECT_EQ(link.Conn().GetTimeOut(), 1000u);
    link.Conn().Abort();
    EXPECT_EQ(link.Conn().GetTimeOut(), 700u);
    EXPECT_EQ(link.Conn().GetRetries(), 3);
}

// With 3 retries the request goes out four times, so four ticks of 700 ms stop the connection.
// After Abort the caller has status 2, for a step that got no answer, where a refused step gives
// status 1 and a non-zero result.
TEST_P(ModeStepTest, FailedStepReportsStatusTwoAndDoesNotReconnect)
{
    GetParam().request(control, &caller);
    link.TakeSent();
    for (int i = 0; i < 4; ++i)
        link.Tick(700);
    ASSERT_EQ(link.Conn().GetMode(), Connection::Stopped);
    link.TakeSent(); // the resends
    link.Conn().Abort();
    EXPECT_EQ(caller.calls, (std::vector<Result>{{2, 0}}));
    EXPECT_TRUE(link.TakeSent().empty());
    EXPECT_FALSE(control.IsReconnecting());
}

INSTANTIATE_TEST_SUITE_P(Steps, ModeStepTest, ::testing::ValuesIn(kSteps), testsupport::CaseName());

struct InitCase {
    const char* name;
    // When false, the request is left to time out and is then aborted, and reply is not used.
    bool replied;
    Bytes reply;
    // Whether the value set must have the control's table manager afterwards; if not, it must have
    // none.
    bool linked;
};

// Cases print as their names in test listings.
void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitValueTablesTest : public ::testing::TestWithParam<InitCase> {};

// The done notification comes exactly once whatever the outcome, while the table manager is linked
// just for a result byte of zero. An empty reply has no result byte and counts as not cleared.
TEST_P(InitValueTablesTest, LinksTheTableManagerOnlyWhenTheTablesWereCleared)
{
    ScriptedLink link;
    QBControl control(&link.Conn());
    InitDone done;
    control.InitValueTables(&done);
    auto request = link.TakeOne();
    EXPECT_EQ(request.data, (Bytes{0x35}));
    if (GetParam().replied) {
        link.Reply(request, GetParam().reply);
    } else {
        // The first tick ends the original send and the second its one retry; Abort then finishes
        // the request, which must still notify.
        link.Tick(1500);
        link.Tick(1500);
        link.Conn().Abort();
    }
    EXPECT_EQ(done.controls, (std::vector<QBControl*>{&control}));
    EXPECT_EQ(control.GetValueSet().GetTableMgr(), GetParam().linked ? control.GetValueTableMgr() : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Replies, InitValueTablesTest,
                         ::testing::Values(InitCase{"Cleared", true, {0x00}, true},
                                           InitCase{"NonZeroResult", true, {0x01}, false},
                                           InitCase{"EmptyReply", true, {}, false},
                                           InitCase{"NoReply", false, {}, false}),
                         testsupport::CaseName());

struct NameCase {
    const char* name;
    // Negative for a point-to-point connection, otherwise the multidrop address expected in the
    // brackets.
    int address;
    // A result byte, followed on success by the identifier and its closing zero.
    Bytes reply;
    std::string expected;
};

// Cases print as their names in test listings.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ControlNameTest : public ::testing::TestWithParam<NameCase> {};

// The name joins the identifier and, on a multidrop line, the address, so PUMP at address 3 gives
// PUMP[3]. It is empty until a read succeeds, and the refused read with result 2 leaves it so,
// without even the address.
TEST_P(ControlNameTest, IdentifierAndConnectionSuffix)
{
    ScriptedLink link(GetParam().address);
    QBControl control(&link.Conn());
    EXPECT_EQ(control.GetName(), "");
    NameRecorder caller;
    control.ReadControlID(&caller);
    auto request = link.TakeOne();
    EXPECT_EQ(request.data, (Bytes{0x52}));
    link.Reply(request, GetParam().reply);
    EXPECT_EQ(caller.calls.size(), 1u);
    EXPECT_EQ(control.GetName(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ControlNameTest,
    ::testing::Values(NameCase{"PointToPoint", -1, {0x00, 'P', 'U', 'M', 'P', 0x00}, "PUMP"},
                      NameCase{"MultidropAddress3", 3, {0x00, 'P', 'U', 'M', 'P', 0x00}, "PUMP[3]"},
                      NameCase{"MultidropAddress15", 15, {0x00, 'F', 'A', 'N', 0x00}, "FAN[15]"},
                      // A refused read keeps the name as it was.
                      NameCase{"Refused", 3, {0x02}, ""}),
    testsupport::CaseName());

// Each text follows its request code and ends with a zero byte. The second write is answered with
// 1 to show that the control's result reaches the caller unchanged.
TEST(QBControl, IdentifierWritesGoOutOnTheControlsConnection)
{
    ScriptedLink link;
    QBControl control(&link.Conn());
    FunctionRecorder caller;
    control.SetConfigurationID("CFG-1", &caller, false);
    auto request = link.TakeOne();
    EXPECT_EQ(request.data, (Bytes{0x56, 'C', 'F', 'G', '-', '1', 0x00}));
    link.Reply(request, {0x00});
    control.SetControlID("PUMP", &caller, false);
    request = link.TakeOne();
    EXPECT_EQ(request.data, (Bytes{0x53, 'P', 'U', 'M', 'P', 0x00}));
    link.Reply(request, {0x01});
    EXPECT_EQ(caller.calls, (std::vector<Result>{{1, 0}, {1, 1}}));
}

// Three requests are made but one is in flight, which is why TakeOne finds a single frame.
// Destroying the control must withdraw the two queued ones and detach the callback of the first,
// so that its late reply frees the line without calling anybody.
TEST(QBControl, DestroyedWithRequestsOnTheLineLeavesNothingBehind)
{
    ScriptedLink link;
    FunctionRecorder caller;
    InitDone done;
    auto control = std::make_unique<QBControl>(&link.Conn());
    control->InitValueTables(&done);
    control->GetPing().Execute(&link.Conn(), &caller, false);
    control->GetProgramMemory().Write(0, Bytes{1, 2, 3}, &caller, false);
    auto first = link.TakeOne();
    control.reset();
    link.Reply(first, {0x00});
    EXPECT_TRUE(link.TakeSent().empty()); // the queued ones were withdrawn
    EXPECT_TRUE(done.controls.empty());
    EXPECT_TRUE(caller.calls.empty());
    EXPECT_FALSE(link.Conn().HasPendingExchanges());
}

// The connection outlives the control here, so destroying the control must undo the raised
// settings: the time-out returns from 1000 ms to 700 and the retries to 1, the count held before
// the step.
TEST(QBControl, DestroyedDuringReconnectGivesTheConnectionItsSettingsBack)
{
    ScriptedLink link;
    link.Conn().SetTimeOut(700);
    auto control = std::make_unique<QBControl>(&link.Conn());
    FunctionRecorder caller;
    control->RequestReset(&caller, false);
    link.Reply(link.TakeOne(), {0x00});
    EXPECT_EQ(link.Conn().GetTimeOut(), 1000u);
    control.reset();
    EXPECT_EQ(link.Conn().GetTimeOut(), 700u);
    EXPECT_EQ(link.Conn().GetRetries(), 1);
    // The connect still ends, without calling into the control that is gone.
    auto frames = link.TakeSent();
    // The connect was not taken before the control went, so it is still waiting among the sent
    // frames, as the last of them.
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().kind, Connect);
    link.ReplyConnect(frames.back());
    EXPECT_EQ(link.Conn().GetLinkState(), Connection::Connected);
}

TEST(QBControl, DestroyedDuringReconnectSendsNoFreshConnect)
{
    // On a multidrop line a fresh connect could take a reply meant for another control.
    for (bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "connect answered" : "connect left out");
        ScriptedLink link(3);
        link.ConnectNow();
        auto control = std::make_unique<QBControl>(&link.Conn());
        FunctionRecorder caller;
        control->RequestReset(&caller, false);
        link.Reply(link.TakeOne(), {0x00});
        // Taking the connect before the control is destroyed means that a frame found afterwards
        // could only be a second connect.
        auto connect = link.TakeOne();
        EXPECT_EQ(connect.kind, Connect);
        control.reset();
        EXPECT_TRUE(link.TakeSent().empty()) << "the connect in flight is not sent again";
        if (answered) {
            link.ReplyConnect(connect);
            EXPECT_EQ(link.Conn().GetLinkState(), Connection::Connected);
        }
    }
}

} // namespace

namespace {

// Stores through a CObject pointer, so the archive writes the control as an object it can later
// recreate, and closes the archive before the file's bytes are read.
std::vector<std::uint8_t> Store(const QBControl& control)
{
    afx::CMemFile file;
    afx::CArchive ar(&file, afx::CArchive::store);
    ar << static_cast<const afx::CObject*>(&control);
    ar.Close();
    return file.Data();
}

// Reads one control and passes its ownership to the caller. A failed load throws, so there is no
// half-read control to return.
std::unique_ptr<QBControl> Load(std::vector<std::uint8_t> bytes)
{
    afx::CMemFile file(std::move(bytes));
    afx::CArchive ar(&file, afx::CArchive::load);
    QBControl* control = nullptr;
    try {
        ar >> control;
    } catch (...) {
        // Gives up the archive before the exception travels on. The file is declared first and so
        // outlives the archive.
        ar.Abort();
        throw;
    }
    return std::unique_ptr<QBControl>(control);
}

// The capacity of 7 shows that the manager's own state travels with the control. Storing the
// loaded control again must give the same bytes, which also covers stored state that the getters
// do not show.
TEST(QBControlStoredForm, RoundTripKeepsTheTableManagerAsTheControlsOwn)
{
    QBControl stored; // as the archive makes it: no connection
    stored.GetValueTableMgr()->SetCapacity(7);
    const auto bytes = Store(stored);

    auto loaded = Load(bytes);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetConnection(), nullptr);
    ASSERT_NE(loaded->GetValueTableMgr(), nullptr);
    EXPECT_EQ(loaded->GetValueTableMgr()->GetCapacity(), 7);
    EXPECT_EQ(loaded->GetValueSet().GetCount(), 0u);
    EXPECT_EQ(loaded->GetProgramMemory().GetConnection(), nullptr);
    EXPECT_EQ(Store(*loaded), bytes);
}

// Tries every proper prefix, from no bytes at all to all but the last, so a short file can at no
// point pass for a whole control.
TEST(QBControlStoredForm, TruncatedFormFailsTheLoadAndLeaksNothing)
{
    QBControl stored;
    const auto bytes = Store(stored);
    for (std::size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_THROW(Load({bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)}), afx::CArchiveException)
            << "cut at " << cut;
}

} // namespace
