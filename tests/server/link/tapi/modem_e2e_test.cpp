// The modem wrapper end to end: CTAPI on the AT-modem provider, tools/simmodem on a
// pseudo-terminal, and tools/simctl behind it as the control that answers after CONNECT.

#include "linktapi_fixture.h"

#include "platform/comm/port.h"
#include "server/link/tapi/ctapiaddress.h"
#include "server/link/tapi/tapiexception.h"
#include "tests/support/simmodem.h"

#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>

using namespace linktapitest;
using tapi::DWORD;
using tapi::LONG;

namespace {

// Holds an open line and an address for the one simulated modem. The tests make their own calls
// from NewCall, and each call has to be gone before TearDown releases the line it was made on.
class ModemLink : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    std::unique_ptr<testsupport::SimModem> modem;
    std::unique_ptr<CTAPI> tapiInstance;
    std::unique_ptr<CTAPILine> line;
    std::unique_ptr<CTAPIAddress> address;

    void SetUp() override
    {
        // Two full numbers are scripted to fail: 12065550001 answers BUSY and 12065550002 answers
        // NO CARRIER. Another number, such as 12065550100, connects to the program at SIMCTL_PATH.
        modem = std::make_unique<testsupport::SimModem>(
            std::vector<std::string>{"--guard", "50", "--number", "12065550001=BUSY", "--number",
                                     "12065550002=NO CARRIER", "--", SIMCTL_PATH});
        ASSERT_FALSE(modem->Path().empty());
        // The device path is known only once the simulated modem runs, and the file has to exist
        // before Initialize, which reads it. The guard-time of 60 stays above the 50 given to the
        // simulated modem.
        dir.Write("modems.ini", "[modem]\nname=Sim Modem\ndevice=" + modem->Path() +
                                    "\ninit=ATZ\ninit-timeout=3000\nanswer-timeout=5000\nguard-time=60\n");
        ::setenv("QB_TAPI_DIR", dir.Path().c_str(), 1);
        // Without an installed provider CTAPI uses the AT-modem provider, which takes its devices
        // from modems.ini in QB_TAPI_DIR.
        tapi::SetProvider(nullptr);
        tapiInstance = std::make_unique<CTAPI>();
        tapiInstance->Initialize("Quorbus Server");
        ASSERT_FALSE(tapiInstance->IsDisabled()) << tapiInstance->GetStartupError();
        ASSERT_EQ(tapiInstance->GetDevices().size(), 1u);
        CTAPIDevice* device = tapiInstance->FindDevice("Sim Modem");
        ASSERT_NE(device, nullptr);
        line = std::make_unique<CTAPILine>(device);
        line->Open();
        address = std::make_unique<CTAPIAddress>(device);
        // Country 1 and area 206 precede the local number when dialling: 5550100 becomes
        // 12065550100, the form the simulated modem matches against its scripted numbers.
        address->SetCountryCode(1);
        address->SetAreaCode("206");
    }
    void TearDown() override
    {
        // The address and the line were built on a device that belongs to the CTAPI, so they are
        // released before it.
        address.reset();
        line.reset();
        tapiInstance.reset();
        win::PumpMessages();
        ::unsetenv("QB_TAPI_DIR");
    }
    std::unique_ptr<CTAPICall> NewCall()
    {
        auto call = std::make_unique<CTAPICall>(line.get());
        auto& p = call->GetCallParams();
        p.dwMediaMode = tapi::LINEMEDIAMODE_DATAMODEM;
        // The bearer mode follows the device: voice where it is supported, otherwise passthrough.
        p.dwBearerMode = line->GetDevice()->SupportsVoice() ? tapi::LINEBEARERMODE_VOICE
                                                            : tapi::LINEBEARERMODE_PASSTHROUGH;
        return call;
    }
};

bool Has(const std::vector<DWORD>& v, DWORD x) { return std::find(v.begin(), v.end(), x) != v.end(); }

} // namespace

TEST_F(ModemLink, DialConnectHandOverTheControlAnswersThenHangUp)
{
    address->SetNumber("5550100");
    EXPECT_EQ(address->GetDialable(), "12065550100");
    auto call = NewCall();
    Recorder r;
    // The listener is added before dialling so that the first states of the call are recorded too.
    call->AddStateListener(&r.state);
    call->MakeCall(&r.result, *address);
    ASSERT_TRUE(PumpUntil([&] { return Has(r.states, tapi::LINECALLSTATE_CONNECTED); }));
    EXPECT_EQ(r.results, std::vector<LONG>{0});
    ASSERT_TRUE(modem->WaitFor("DIAL 12065550100 CONNECT"));

    // The port goes to the serial layer, which adopts it as it would a COM port.
    int fd = call->GetCommHandle();
    // The handle is asked for only after CONNECTED, when the modem has stopped talking AT commands
    // and carries the data of the control.
    ASSERT_GE(fd, 0);
    int error = 0;
    auto port = comm::Port::Attach(fd, modem->Path(), &error);
    ASSERT_NE(port, nullptr) << "attach failed: " << error;

    // A point-to-point connect request; the control behind the modem answers with a frame.
    const std::uint8_t connect[] = {0x01, 0x60, 0x07, 0xFF, 0x03, 0xAE, 0x33};
    ASSERT_TRUE(port->Write(connect, sizeof connect).ok);
    std::vector<std::uint8_t> reply;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Reading ends once four bytes are there and a 0x03 follows the first byte. The length is
    // tested first, so begin() + 1 is never formed on an empty reply. Three bytes ending in 0x03
    // still read on.
    while (std::chrono::steady_clock::now() < deadline &&
           (reply.size() < 4 || std::find(reply.begin() + 1, reply.end(), 0x03) == reply.end())) {
        std::uint8_t buf[64];
        auto got = port->Read(buf, sizeof buf, std::chrono::milliseconds(100));
        // Only the count reported by Read is appended; the rest of buf is not part of the reply.
        reply.insert(reply.end(), buf, buf + got.count);
        if (got.count == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GE(reply.size(), 4u) << "the control did not answer";
    EXPECT_EQ(reply[0], 0x01);
    port.reset(); // the document closes its device before it hangs up

    // MakeCall has already left a 0 here. Without the clear the wait below would end at once,
    // before Drop has reported.
    r.results.clear();
    call->Drop(&r.result);
    ASSERT_TRUE(PumpUntil([&] { return !r.results.empty(); }));
    EXPECT_EQ(r.results, std::vector<LONG>{0});
    EXPECT_EQ(r.states.back(), tapi::LINECALLSTATE_IDLE);
    EXPECT_TRUE(modem->WaitFor("HANGUP ATH"));
    line->RefreshStatus();
    EXPECT_EQ(line->GetNumActiveCalls(), 0u);
}

TEST_F(ModemLink, BusyAndNoCarrierGiveTheirStates)
{
    // The wait ends at the state in until; tail lists the states that must then be the last ones
    // recorded, in order.
    struct Case {
        const char* number;
        DWORD until;
        std::vector<DWORD> tail;
    } cases[] = {
        {"5550001", tapi::LINECALLSTATE_BUSY, {tapi::LINECALLSTATE_BUSY}},
        {"5550002", tapi::LINECALLSTATE_IDLE, {tapi::LINECALLSTATE_DISCONNECTED, tapi::LINECALLSTATE_IDLE}},
    };
    for (const auto& c : cases) {
        address->SetNumber(c.number);
        auto call = NewCall();
        Recorder r;
        call->AddStateListener(&r.state);
        call->MakeCall(&r.result, *address);
        ASSERT_TRUE(PumpUntil([&] { return Has(r.states, c.until); })) << c.number;
        // For 5550002 the last two states are compared, so IDLE has to come directly after
        // DISCONNECTED. For 5550001 only the last one, BUSY, is compared.
        std::vector<DWORD> tail(r.states.end() - static_cast<long>(c.tail.size()), r.states.end());
        EXPECT_EQ(tail, c.tail) << c.number;
        EXPECT_EQ(r.states.front(), tapi::LINECALLSTATE_DIALING);
        r.results.clear();
        // A call that failed is still dropped, and Drop still reports. Waiting for that frees the
        // modem before the next case dials.
        call->Drop(&r.result);
        ASSERT_TRUE(PumpUntil([&] { return !r.results.empty(); }));
    }
}

TEST_F(ModemLink, ModemInUseIsRefusedWithCallUnavail)
{
    // Stands in for another program: the exclusive lock on the modem's device is what marks it as
    // in use. LOCK_NB makes a lock that can't be had fail the test instead of blocking it.
    int other = ::open(modem->Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    // The link settings dialog does not offer it: a temporary line sees the call of the other program.
    CTAPILine probe(line->GetDevice());
    probe.Open();
    EXPECT_EQ(probe.GetNumActiveCalls(), 1u);
    address->SetNumber("5550100");
    auto call = NewCall();
    Recorder r;
    try {
        // The refusal comes as an exception out of MakeCall itself, not as a result through the
        // Recorder, so no pumping is needed.
        call->MakeCall(&r.result, *address);
        FAIL() << "dialled a modem in use";
    } catch (const CTAPIException& e) {
        EXPECT_EQ(e.GetResult(), tapi::LINEERR_CALLUNAVAIL);
        EXPECT_EQ(e.GetErrorMessage(), "TAPI error:\n: LINEERR_CALLUNAVAIL");
    }
    // A refused call keeps the handle 0, so it owns nothing that would need a drop.
    EXPECT_EQ(call->GetHandle(), 0u);
    ::close(other);
}

// A section with only a name is a corrupt file. Initialize doesn't throw for it: the object stays
// disabled with an empty device list and keeps the reason as text, and GetInstance gives null even
// while the object exists.
TEST(ModemStartUp, BrokenModemSettingsLeaveTheServerOnSerialPorts)
{
    testsupport::TempDir dir;
    dir.Write("modems.ini", "[modem]\nname=Half a modem\n");
    ::setenv("QB_TAPI_DIR", dir.Path().c_str(), 1);
    tapi::SetProvider(nullptr);
    {
        CTAPI t;
        ASSERT_NO_THROW(t.Initialize("Quorbus Server"));
        EXPECT_TRUE(t.IsDisabled());
        EXPECT_TRUE(t.GetDevices().empty());
        EXPECT_EQ(t.GetStartupError(),
                  "TAPI error:\n: LINEERR_INIFILECORRUPT\nTAPI subsystem disabled. Use serial connection only.");
        EXPECT_EQ(CTAPI::GetInstance(), nullptr);
    }
    ::unsetenv("QB_TAPI_DIR");
}
