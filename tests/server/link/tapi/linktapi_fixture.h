/*
 * Lets telephony tests run line and call code against a scripted FakeProvider and collect what it
 * reports. SetUp installs the settings folder and the provider, Start then builds and initializes
 * the CTAPI, and a Recorder gathers results and call states while the message loop is pumped.
 */
#pragma once

// A CTAPI on the scripted provider in a temporary settings folder, with a loop pump.

#include "platform/tapi/fakeprovider.h"
#include "platform/tapi/provider.h"
#include "platform/win/message.h"
#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapicall.h"
#include "server/link/tapi/ctapiline.h"
#include "tests/platform/tapi/tapi_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace linktapitest {

// Runs the message loop until `done` holds; false after ten seconds.
template <class Pred>
bool PumpUntil(Pred done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        win::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

inline tapi::DeviceInfo Modem(const char* name)
{
    tapi::DeviceInfo d;
    d.name = name;
    d.bearerModes = tapi::LINEBEARERMODE_VOICE | tapi::LINEBEARERMODE_PASSTHROUGH;
    d.mediaModes = tapi::LINEMEDIAMODE_DATAMODEM;
    d.lineFeatures = tapi::LINEFEATURE_MAKECALL;
    return d;
}

// Records what a completion or a call-state listener was told.
struct Recorder {
    std::vector<tapi::LONG> results;
    std::vector<tapi::DWORD> states;
    void OnResult(tapi::LONG r) { results.push_back(r); }
    void OnState(tapi::DWORD s, tapi::DWORD, tapi::DWORD) { states.push_back(s); }
    // Both callbacks are bound to this object's address, so the Recorder has to stay in place
    // while a call may still report to it.
    CTAPIResult<Recorder> result{this, &Recorder::OnResult};
    CTAPICallState<Recorder> state{this, &Recorder::OnState};
};

class LinkTapi : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::shared_ptr<tapi::FakeProvider> fake = std::make_shared<tapi::FakeProvider>();
    std::unique_ptr<CTAPI> tapiInstance;

    void SetUp() override
    {
        ::setenv("QB_TAPI_DIR", dir.Path().c_str(), 1);
        tapi::SetProvider(fake);
    }
    void TearDown() override
    {
        // The CTAPI goes while its provider is still installed; the last pump drains messages left
        // in the queue.
        tapiInstance.reset();
        tapi::SetProvider(nullptr);
        win::PumpMessages();
        ::unsetenv("QB_TAPI_DIR");
    }
    CTAPI& Start()
    {
        // The new CTAPI is built before the old pointer is released, so reset tapiInstance before
        // a second Start, or two would exist at once.
        tapiInstance = std::make_unique<CTAPI>();
        tapiInstance->Initialize("Quorbus Server");
        return *tapiInstance;
    }
    static void Pump() { win::PumpMessages(); }
};

inline tapi::LINECALLPARAMS& DataCall(CTAPICall& call)
{
    auto& p = call.GetCallParams();
    p.dwMediaMode = tapi::LINEMEDIAMODE_DATAMODEM;
    return p;
}

} // namespace linktapitest
