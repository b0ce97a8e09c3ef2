// The whole road of a dial-up link below the document: the call's port goes to the serial
// device as the modem pseudo-port, the frame codec talks through it to the simulated control
// behind the simulated modem, and the call hangs up afterwards.

#include "linktapi_fixture.h"

#include "server/link/core/packet.h"
#include "server/link/serial/commbuf.h"
#include "server/link/serial/comport.h"
#include "server/link/serial/wincommdev.h"
#include "server/link/tapi/ctapiaddress.h"
#include "tests/support/simmodem.h"

#include <chrono>
#include <thread>

using namespace linktapitest;
using tapi::DWORD;
using tapi::LONG;

TEST(ModemSerialDevice, CallPortServesTheSerialDeviceAndTheControlAnswersAConnect)
{
    // The modem is declared outside the block below, so it outlives the CTAPI, the line and the
    // call that use its pseudo-terminal.
    testsupport::SimModem modem({"--guard", "50", "--", SIMCTL_PATH});
    ASSERT_FALSE(modem.Path().empty());
    testsupport::TempDir dir;
    dir.Write("modems.ini", "[modem]\nname=Sim Modem\ndevice=" + modem.Path() +
                                "\ninit=ATZ\ninit-timeout=3000\nanswer-timeout=5000\nguard-time=60\n");
    ::setenv("QB_TAPI_DIR", dir.Path().c_str(), 1);
    tapi::SetProvider(nullptr);
    {
        CTAPI t;
        t.Initialize("Quorbus Server");
        CTAPIDevice* device = t.FindDevice("Sim Modem");
        ASSERT_NE(device, nullptr);
        CTAPILine line(device);
        line.Open();
        // Declared after its line, so it is destroyed before it.
        CTAPICall call(&line);
        call.GetCallParams().dwMediaMode = tapi::LINEMEDIAMODE_DATAMODEM;
        CTAPIAddress address(device);
        address.SetCountryCode(1);
        address.SetAreaCode("206");
        address.SetNumber("5550100");
        Recorder r;
        call.AddStateListener(&r.state);
        call.MakeCall(&r.result, address);
        // Waits on the state held by the call itself; the port handle is taken only once this is
        // CONNECTED.
        ASSERT_TRUE(PumpUntil([&] { return call.GetCallState() == tapi::LINECALLSTATE_CONNECTED; }));

        WinCommDev dev;
        // The call's handle comes in under the pseudo-port ComPort::Modem instead of a COM number,
        // and IsModem below depends on that.
        dev.Attach(call.GetCommHandle(), ComPort::Modem);
        ASSERT_TRUE(dev.IsOpen());
        EXPECT_TRUE(dev.GetPort().IsModem());
        {
            // The two buffers refer to the device, so this block ends them before dev.Close.
            CommBuf out(dev), in(dev);
            const std::uint8_t data[] = {0x07, 0xFF};
            MasterOutPacket request(data, Connect, 0);
            // Write gives 0 on success.
            ASSERT_EQ(request.Write(out), 0);
            MasterInPacket reply;
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!reply.IsComplete() && std::chrono::steady_clock::now() < deadline) {
                // A reply may arrive in pieces. Parse is called on the same packet until it is
                // complete, so what earlier passes took in has to stay in it.
                reply.Parse(in);
                if (!reply.IsComplete())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            // Completeness is asserted first, because the checksum and the type mean nothing for a
            // partial frame.
            ASSERT_TRUE(reply.IsComplete()) << "the control did not answer over the modem";
            EXPECT_TRUE(reply.CrcMatches());
            EXPECT_EQ(reply.Classify(), Connect);
        }
        // The device lets go of the port before the call hangs up, since the modem needs it for
        // the hang-up commands.
        dev.Close();

        // Removes the result of MakeCall so that the wait sees the one from Drop.
        r.results.clear();
        call.Drop(&r.result);
        ASSERT_TRUE(PumpUntil([&] { return !r.results.empty(); }));
        EXPECT_EQ(r.results, std::vector<LONG>{0});
        EXPECT_EQ(call.GetCallState(), tapi::LINECALLSTATE_IDLE);
        EXPECT_TRUE(modem.WaitFor("HANGUP ATH"));
    }
    ::unsetenv("QB_TAPI_DIR");
}
