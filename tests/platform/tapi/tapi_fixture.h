#pragma once

// A temporary settings folder, a fake or modem provider and a recorder of the messages the
// telephony core delivers through the message loop.

#include "platform/tapi/fakeprovider.h"
#include "platform/tapi/provider.h"
#include "platform/tapi/tapi.h"
#include "platform/win/message.h"
#include "tests/support/tempdir.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace tapitest {

struct Delivered {
    tapi::DWORD hDevice, message, instance, p1, p2, p3;
};

inline std::vector<Delivered>& Log()
{
    static std::vector<Delivered> log;
    return log;
}

inline void Record(tapi::DWORD h, tapi::DWORD m, tapi::DWORD i, tapi::DWORD a, tapi::DWORD b, tapi::DWORD c)
{
    Log().push_back({h, m, i, a, b, c});
}

// Call parameters for a data call.
inline tapi::LINECALLPARAMS DataParams()
{
    tapi::LINECALLPARAMS p{};
    p.dwTotalSize = sizeof p;
    p.dwBearerMode = tapi::LINEBEARERMODE_VOICE;
    p.dwMediaMode = tapi::LINEMEDIAMODE_DATAMODEM;
    p.dwAddressMode = tapi::LINEADDRESSMODE_ADDRESSID;
    return p;
}

// Settings folder in a temp dir, a fake provider with one capable modem, telephony initialised.
class FakeTapi : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::shared_ptr<tapi::FakeProvider> fake = std::make_shared<tapi::FakeProvider>();
    tapi::HLINEAPP app = 0;
    tapi::DWORD numDevs = 0;

    void SetUp() override
    {
        ::setenv("QB_TAPI_DIR", dir.Path().c_str(), 1);
        Log().clear();
        tapi::DeviceInfo modem;
        modem.name = "Fake Modem";
        fake->AddDevice(modem, {1, 2, 3});
        tapi::SetProvider(fake);
    }
    void TearDown() override
    {
        if (app)
            tapi::lineShutdown(app);
        tapi::SetProvider(nullptr);
        win::PumpMessages();
        ::unsetenv("QB_TAPI_DIR");
    }
    void Init() { ASSERT_EQ(tapi::lineInitialize(&app, &Record, "test", &numDevs), 0); }
    std::vector<Delivered> Pump()
    {
        win::PumpMessages();
        std::vector<Delivered> out;
        out.swap(Log());
        return out;
    }
};

} // namespace tapitest
