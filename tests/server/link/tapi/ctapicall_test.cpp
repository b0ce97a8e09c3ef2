/*
 * Follows a telephony call through dialling, connecting, dropping and failing against a fake
 * provider. MakeCall hands the dial to the provider and returns; the reply and the call states
 * then come through Pump to the result and state listeners. A script can hold the reply back until
 * Complete is called, which lets a test act while a dial is pending. Calls point at the line, and
 * line and address point at the device, so they have to be destroyed in that order.
 */
#include "linktapi_fixture.h"

#include "server/app/msg/msgboxstyle.h"
#include "server/app/msg/scriptedmsgboxpresenter.h"
#include "server/link/tapi/ctapiaddress.h"
#include "server/link/tapi/tapiexception.h"

using namespace linktapitest;
using tapi::DWORD;
using tapi::LONG;

namespace {

class Calls : public LinkTapi {
protected:
    // Not owned: it belongs to tapiInstance and is valid only as long as that is.
    CTAPIDevice* device = nullptr;
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPIAddress> address;

    void SetUp() override
    {
        LinkTapi::SetUp();
        fake->AddDevice(Modem("Office Modem"), {'s', 'a', 'v', 'e', 'd'});
        Start();
        device = tapiInstance->GetDevices().at(0).get();
        line = std::make_unique<CTAPILine>(device);
        line->Open();
        address = std::make_unique<CTAPIAddress>(device);
        address->SetCountryCode(1);
        address->SetAreaCode("206");
        address->SetNumber("5550100");
    }
    void TearDown() override
    {
        // Address and line point at the device, so they go before the base class takes telephony
        // down.
        address.reset();
        line.reset();
        LinkTapi::TearDown();
    }
    // The call points at line, so it must be gone before TearDown; tests keep it in a local
    // variable for that reason.
    std::unique_ptr<CTAPICall> NewCall()
    {
        auto call = std::make_unique<CTAPICall>(line.get());
        DataCall(*call);
        return call;
    }
};

} // namespace

TEST_F(Calls, ConstructedParametersAreAVoiceCallOnAddressZero)
{
    // Built directly and not through NewCall, whose DataCall step would hide the constructor's own
    // values.
    CTAPICall call(line.get());
    const auto& p = call.GetCallParams();
    EXPECT_EQ(p.dwTotalSize, 112u);
    EXPECT_EQ(p.dwBearerMode, tapi::LINEBEARERMODE_VOICE);
    EXPECT_EQ(p.dwMediaMode, tapi::LINEMEDIAMODE_INTERACTIVEVOICE);
    EXPECT_EQ(p.dwAddressMode, tapi::LINEADDRESSMODE_ADDRESSID);
    EXPECT_EQ(p.dwAddressID, 0u);
    EXPECT_EQ(call.GetCallState(), tapi::LINECALLSTATE_IDLE);
}

TEST_F(Calls, DialConnectsAndDropForgetsTheCall)
{
    auto call = NewCall();
    Recorder r;
    EXPECT_EQ(call->AddStateListener(&r.state), 0);
    // Adding the same listener again succeeds without a second entry: the drop below reports a
    // single idle state, and the second removal finds nothing.
    EXPECT_EQ(call->AddStateListener(&r.state), 0);
    call->MakeCall(&r.result, *address);
    EXPECT_TRUE(r.results.empty()) << "completed inside MakeCall";
    Pump();
    EXPECT_EQ(r.results, std::vector<LONG>{0});
    EXPECT_EQ(call->GetCallState(), tapi::LINECALLSTATE_CONNECTED);
    EXPECT_EQ(fake->Dials().at(0).dialable, "12065550100");
    // Kept because the drop resets the call's own handle to 0.
    tapi::HCALL h = call->GetHandle();
    EXPECT_TRUE(line->HasCall(h));

    r.results.clear();
    r.states.clear();
    call->Drop(&r.result);
    Pump();
    EXPECT_EQ(r.states, std::vector<DWORD>{tapi::LINECALLSTATE_IDLE});
    EXPECT_EQ(r.results, std::vector<LONG>{0});
    EXPECT_EQ(call->GetHandle(), 0u);
    EXPECT_FALSE(line->HasCall(h)) << "the line still points at the call after the drop";
    EXPECT_EQ(fake->Releases(), std::vector<DWORD>{h});
    // A stray state for the old handle reaches nobody.
    fake->EmitState(h, tapi::LINECALLSTATE_CONNECTED);
    Pump();
    EXPECT_EQ(r.states.size(), 1u);
    EXPECT_TRUE(call->RemoveStateListener(&r.state));
    EXPECT_FALSE(call->RemoveStateListener(&r.state));
}

TEST_F(Calls, DroppingACallThatNeverGotAHandleCompletesAtOnce)
{
    auto call = NewCall();
    Recorder r;
    // There is no Pump here: with no handle there is nothing to ask of the provider, so the result
    // is reported inside Drop.
    call->Drop(&r.result);
    EXPECT_EQ(r.results, std::vector<LONG>{0});
    EXPECT_TRUE(fake->Drops().empty());
}

TEST_F(Calls, LateReplyAfterTheCallWasDestroyedReachesTheLineSink)
{
    // The reply is held back, so the call already has a handle while its request is still
    // outstanding.
    fake->ScriptCall({0, 0, {}, true});
    auto call = NewCall();
    Recorder r;
    call->AddStateListener(&r.state);
    call->MakeCall(&r.result, *address);
    ASSERT_EQ(fake->Dials().size(), 1u);
    tapi::HCALL h = call->GetHandle();
    ASSERT_NE(h, 0u);
    EXPECT_EQ(line->OutstandingRequests(), 1u);
    call.reset();
    // The dial was abandoned with the call: the provider released (hung up) its handle.
    EXPECT_EQ(fake->Releases(), std::vector<DWORD>{h});
    fake->Complete(fake->Dials()[0].requestId, 0);
    fake->EmitState(h, tapi::LINECALLSTATE_CONNECTED);
    Pump();
    EXPECT_TRUE(r.results.empty());
    EXPECT_TRUE(r.states.empty());
    // The request outlives the call. Its reply is taken by the line, which settles the request
    // without touching the destroyed call or its listener.
    EXPECT_EQ(line->IgnoredResults(), std::vector<LONG>{0});
    EXPECT_EQ(line->OutstandingRequests(), 0u);
    EXPECT_FALSE(line->HasCall(h));
}

TEST_F(Calls, FailedDialsRestoreTheSavedConfiguration)
{
    tapi::SetConfigDialogHook([](DWORD, tapi::HWND, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>& out) {
        out = {'e', 'd', 'i', 't'};
        return LONG{0};
    });
    device->EditConfig(0);
    tapi::SetConfigDialogHook(nullptr);
    const std::vector<std::uint8_t> saved{'s', 'a', 'v', 'e', 'd'}, edited{'e', 'd', 'i', 't'};

    // Refused at once: the modem is in use by another program.
    fake->ScriptCall({tapi::LINEERR_CALLUNAVAIL, 0, {}, false});
    auto call = NewCall();
    Recorder r;
    try {
        call->MakeCall(&r.result, *address);
        FAIL() << "no exception";
    } catch (const CTAPIException& e) {
        EXPECT_EQ(e.GetResult(), tapi::LINEERR_CALLUNAVAIL);
    }
    EXPECT_EQ(fake->Config(0), saved);
    EXPECT_EQ(call->GetHandle(), 0u);

    // Refused by the reply.
    fake->ScriptCall({0, tapi::LINEERR_OPERATIONFAILED, {}, true});
    call = NewCall();
    call->MakeCall(&r.result, *address);
    // The edited block is in force only while the dial is under way; either kind of refusal puts
    // the saved one back.
    EXPECT_EQ(fake->Config(0), edited) << "the edited configuration is applied for the dial";
    fake->Complete(fake->Dials().back().requestId, tapi::LINEERR_OPERATIONFAILED);
    Pump();
    // Just one result: the dial refused at once was reported by the exception and not through the
    // listener as well.
    EXPECT_EQ(r.results, std::vector<LONG>{tapi::LINEERR_OPERATIONFAILED});
    EXPECT_EQ(fake->Config(0), saved);
    EXPECT_EQ(call->GetHandle(), 0u);
}

TEST_F(Calls, ReconfiguringADeviceInUseAsksFirst)
{
    fake->SetForeignCalls(0, 1);
    // The line learns of the other program's call from this refresh.
    line->RefreshStatus();
    ASSERT_EQ(line->GetNumActiveCalls(), 1u);
    ScriptedMsgBoxPresenter screen;
    // Queued beforehand because the question is asked inside MakeCall. Cancelling ends in a
    // CUserException before anything is dialled, and the same call can be tried again.
    screen.QueueModalAnswer(IDCANCEL);
    auto call = NewCall();
    Recorder r;
    EXPECT_THROW(call->MakeCall(&r.result, *address), afx::CUserException);
    ASSERT_EQ(screen.History().size(), 1u);
    EXPECT_NE(screen.History()[0].layout.text.find("already in use"), std::string::npos);
    EXPECT_TRUE(fake->Dials().empty());

    screen.QueueModalAnswer(IDOK);
    call->MakeCall(&r.result, *address);
    EXPECT_EQ(fake->Dials().size(), 1u);
}

TEST_F(Calls, ListenerThatDestroysTheCallStopsTheRound)
{
    struct Destroyer {
        std::unique_ptr<CTAPICall>* call;
        int told = 0;
        void OnState(DWORD, DWORD, DWORD)
        {
            ++told;
            // Destroys the call while it is still telling its listeners, so the round must stop
            // without touching the call or the listener registered after this one.
            call->reset();
        }
        // Holds a pointer to its own Destroyer, so the object must not be copied or moved.
        CTAPICallState<Destroyer> state{this, &Destroyer::OnState};
    };
    auto call = NewCall();
    Destroyer d{&call};
    Recorder after;
    call->AddStateListener(&d.state);
    call->AddStateListener(&after.state);
    Recorder r;
    call->MakeCall(&r.result, *address);
    Pump();
    // The first state destroys the call, so the later ones find nobody to tell.
    EXPECT_EQ(d.told, 1);
    EXPECT_TRUE(after.states.empty());
    EXPECT_EQ(call, nullptr);
}

TEST_F(Calls, ShutdownDropsEveryCall)
{
    auto call = NewCall();
    Recorder r;
    call->MakeCall(&r.result, *address);
    Pump();
    ASSERT_EQ(call->GetCallState(), tapi::LINECALLSTATE_CONNECTED);
    EXPECT_EQ(tapiInstance->Shutdown(), 0);
    // The call object survives the shutdown and still knows its handle, which has to be the one
    // that was dropped.
    EXPECT_EQ(fake->Drops(), std::vector<DWORD>{call->GetHandle()});
    EXPECT_EQ(CTAPI::GetInstance(), nullptr);
}
