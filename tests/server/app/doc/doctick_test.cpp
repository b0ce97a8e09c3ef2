// The document's clock and device events over a network that raises what a test tells it to:
// device errors are only counted, others are shown and may be retried.

#include "platform/afx/msgboxstyle.h"
#include "server/app/doc/cquorbusdoc.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/app/msg/servermsgbox.h"
#include "server/link/core/messageids.h"
#include "server/link/core/netexception.h"
#include "server/model/control/qbnetwork.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The binary's widget application is registered by networkmap_test.cpp.

// Raises the queued message ids from Tick and OnDeviceEvent, one per call, and records the calls.
class RaisingNetwork : public QBNetwork {
public:
    RaisingNetwork() : QBNetwork(nullptr, nullptr) {}
    void Start() override {}
    void Tick(std::uint32_t ms) override
    {
        // Recorded before Raise, so a tick that ends in an exception still counts. The retry tests
        // depend on that.
        ticks.push_back(ms);
        Raise();
    }
    void OnDeviceEvent(std::uint16_t mask) override
    {
        events.push_back(mask);
        Raise();
    }
    void Scan(Event*) override {}
    NetMgr* GetNetMgr() const override { return nullptr; }

    // While this is empty, Tick and OnDeviceEvent return normally.
    std::deque<std::uint32_t> raise;
    std::vector<std::uint32_t> ticks;
    std::vector<std::uint16_t> events;

private:
    void Raise()
    {
        if (raise.empty())
            return;
        const std::uint32_t id = raise.front();
        // Removed before the throw, because nothing after the throw would run. A retried tick
        // therefore meets the next id, or none, and not the same one forever.
        raise.pop_front();
        ThrowNetException(id);
    }
};

// The screen is declared before the document so that it exists before the document's message box
// is made and is still there when the document is destroyed.
struct Fixture {
    Fixture()
    {
        // The document is a plain member here, so it must not delete itself when closed.
        doc.m_bAutoDelete = false;
        doc.SetMessageBox(std::make_unique<CServerMsgBox>());
        auto owned = std::make_unique<RaisingNetwork>();
        // Taken before the move, which leaves owned null. The document owns the network, and the
        // tests use this pointer to script and inspect it.
        network = owned.get();
        doc.SetNetwork(std::move(owned));
    }
    ScriptedMsgBoxPresenter screen;
    CQuorbusDoc doc;
    RaisingNetwork* network = nullptr;
};

TEST(DocumentClock, TheFirstTickCarriesOneMillisecond)
{
    Fixture f;
    EXPECT_TRUE(f.doc.IsFirstTick());
    // The first 300 reaches the network as 1, and the second arrives unchanged.
    f.doc.OnClockTick(300);
    f.doc.OnClockTick(300);
    EXPECT_EQ(f.network->ticks, (std::vector<std::uint32_t>{1, 300}));
}

struct RaiseCase {
    const char* name;
    std::uint32_t id;
    bool counted;
};

class DeviceErrors : public testing::TestWithParam<RaiseCase> {};

TEST_P(DeviceErrors, AreCountedNotShownInTicksAndEvents)
{
    const RaiseCase& c = GetParam();
    Fixture f;
    // Uses up the special first tick while nothing is queued, so the error below is raised by an
    // ordinary one.
    f.doc.OnClockTick(300);
    f.network->raise = {c.id};
    // Answers the modal box of the tick. In the counted cases no box appears and the answer stays
    // unused.
    f.screen.QueueModalAnswer(IDCANCEL);
    f.doc.OnClockTick(300);
    f.network->raise = {c.id};
    f.doc.OnDeviceEvent(1);
    if (c.counted) {
        EXPECT_EQ(f.doc.GetDeviceErrorCount(), 2u);
        EXPECT_TRUE(f.screen.History().empty());
    } else {
        EXPECT_EQ(f.doc.GetDeviceErrorCount(), 0u);
        ASSERT_EQ(f.screen.History().size(), 2u);
        EXPECT_TRUE(f.screen.History()[0].modal) << "a tick shows it modally";
        EXPECT_FALSE(f.screen.History()[1].modal) << "an event shows it modeless";
    }
    // The two are the opening tick and the one that raised. The device event is recorded in
    // events, not here.
    EXPECT_EQ(f.network->ticks.size(), 2u) << "no retry without the answer";
}

INSTANTIATE_TEST_SUITE_P(Document, DeviceErrors,
                         testing::Values(RaiseCase{"Framing", MsgId::Framing, true},
                                         RaiseCase{"Overrun", MsgId::Overrun, true},
                                         RaiseCase{"Mode", MsgId::Mode, true},
                                         RaiseCase{"DeviceError", MsgId::DeviceError, true},
                                         RaiseCase{"ShortReply", MsgId::InvalidReplySyntax, false},
                                         RaiseCase{"ProtocolError", MsgId::ProtocolError, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DocumentClock, RetryTicksAgainWithTheSameTime)
{
    Fixture f;
    f.doc.OnClockTick(300);
    // Two errors and two Retry answers make three attempts: 275 raises, 275 raises again, and the
    // third 275 finds the queue empty and succeeds. With the opening 1 that gives four ticks.
    f.network->raise = {MsgId::ProtocolError, MsgId::ProtocolError};
    f.screen.QueueModalAnswer(IDRETRY);
    f.screen.QueueModalAnswer(IDRETRY);
    f.doc.OnClockTick(275);
    EXPECT_EQ(f.network->ticks, (std::vector<std::uint32_t>{1, 275, 275, 275}));
    EXPECT_EQ(f.screen.History().size(), 2u);
}

} // namespace
