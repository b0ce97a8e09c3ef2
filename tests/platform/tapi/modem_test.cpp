// The AT-modem provider against tools/simmodem on a pseudo-terminal.

#include "tests/support/ptypair.h"
#include "tests/support/simmodem.h"
#include "tapi_fixture.h"

#include "platform/tapi/modemprovider.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <thread>

using namespace tapi;
using tapitest::DataParams;
using tapitest::Delivered;
using testsupport::SimModem;

namespace {

// The test's end of a terminal that stands in for the control behind the modem.
class ControlPty : public testsupport::PtyPair {
public:
    // In raw mode the terminal neither echoes nor translates, so control bytes such as 0x01 arrive
    // as they were sent.
    ControlPty() { MakeSlaveRaw(); }
    const std::string& Slave() const { return SlavePath(); }
};

// Reads exactly n bytes from fd within a generous bound.
std::string ReadSome(int fd, std::size_t n)
{
    std::string out;
    // At the deadline the bytes read so far are returned, so a shortfall shows up as a failed
    // comparison in the caller.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Short 50 ms polls let the loop look at the deadline again even when nothing arrives.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        char buf[64];
        // Never asks for more than is still missing, so bytes beyond n stay in the terminal for
        // the next call.
        ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0)
            out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

// Runs the line API against a simulated modem. A test calls Start, issues requests, then pumps
// messages until the awaited one is in `log`. Members are destroyed in reverse order, so the modem
// goes before the control terminal it was given, and both go after TearDown has shut the line API
// down.
class ModemTapi : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    ControlPty control;
    std::unique_ptr<SimModem> modem;
    // Stays 0 until lineInitialize succeeds, which tells TearDown whether there is anything to
    // shut down.
    HLINEAPP app = 0;
    HLINE line = 0;
    // Deliveries gathered by PumpUntil since the test last cleared it; States() reads from here.
    std::vector<Delivered> log;

    void Start(const std::string& init = "ATZ", int answerMs = 5000)
    {
        // Each --number entry ties a number to the result the modem gives for it. Numbers not
        // listed, such as 5551234, connect.
        modem = std::make_unique<SimModem>(
            std::vector<std::string>{"--guard", "50", "--control-device", control.Slave(), "--number", "5550001=BUSY",
                                     "--number", "5550002=NO CARRIER", "--number", "5550003=NO ANSWER", "--number",
                                     "5550004=NO DIALTONE", "--number", "5550005=ERROR", "--number",
                                     "5550006=SILENCE"});
        ASSERT_FALSE(modem->Path().empty());
        // The settings need the modem's path, so the modem has to be running before they are
        // written. The guard-time of 60 is kept above the modem's own --guard of 50.
        dir.Write("modems.ini", "[modem]\nname=Sim Modem\ndevice=" + modem->Path() + "\ninit=" + init +
                                    "\ninit-timeout=3000\nanswer-timeout=" + std::to_string(answerMs) +
                                    "\nguard-time=60\n");
        ::setenv("QB_TAPI_DIR", dir.Path().c_str(), 1);
        // The settings file and QB_TAPI_DIR are in place before the provider is reset and
        // lineInitialize runs, so that initialization finds this test's modem.
        tapi::SetProvider(nullptr);
        // The delivery log is shared by the tests, so leftovers from an earlier one must not count
        // here.
        tapitest::Log().clear();
        DWORD n = 0;
        ASSERT_EQ(lineInitialize(&app, &tapitest::Record, "modem test", &n), 0);
        // One [modem] section gives one line device, which lineOpen then addresses as device 0.
        ASSERT_EQ(n, 1u);
        // LINECALLPRIVILEGE_NONE opens the line for outgoing calls only.
        ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion, 0, 3, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
    }

    void TearDown() override
    {
        if (app)
            lineShutdown(app);
        // Delivers what is still queued after the shutdown, so that it does not turn up in the
        // next test.
        win::PumpMessages();
        ::unsetenv("QB_TAPI_DIR");
    }

    // Pumps until a call state `state` (or a reply to `request`) arrived; false after the bound.
    bool PumpUntilState(DWORD state)
    {
        return PumpUntil([&](const Delivered& d) { return d.message == LINE_CALLSTATE && d.p1 == state; });
    }
    bool PumpUntilReply(LONG request)
    {
        // A LINE_REPLY carries the request id in p1 and the result in p2, 0 for success or a
        // negative LINEERR code stored as a DWORD.
        return PumpUntil(
            [&](const Delivered& d) { return d.message == LINE_REPLY && d.p1 == static_cast<DWORD>(request); });
    }
    // Moves deliveries into `log` one by one and stops at the first that satisfies pred, so after
    // success log.back() is the match. Whatever was queued behind it in the same batch is dropped.
    // A test that checks for a state after waiting for something else therefore also checks that
    // the state came first.
    template <class Pred>
    bool PumpUntil(Pred pred)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            win::PumpMessages();
            for (auto& d : tapitest::Log()) {
                log.push_back(d);
                if (pred(d)) {
                    tapitest::Log().clear();
                    return true;
                }
            }
            tapitest::Log().clear();
            // Yields for a moment so that waiting for the modem does not become a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Reduces `log` to pairs of call state and its detail, such as BUSY with LINEBUSYMODE_STATION,
    // in order of arrival. Clear `log` first to see only the states of the next step.
    std::vector<std::pair<DWORD, DWORD>> States() const
    {
        std::vector<std::pair<DWORD, DWORD>> out;
        for (const auto& d : log)
            if (d.message == LINE_CALLSTATE)
                out.emplace_back(d.p1, d.p2);
        return out;
    }
};

} // namespace

TEST_F(ModemTapi, CallConnectsBridgesToTheControlAndHangsUp)
{
    Start();
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    // A positive result is only the id of a request under way; success or failure comes later as a
    // LINE_REPLY.
    LONG request = lineMakeCall(line, &call, "5551234", 1, &p);
    ASSERT_GT(request, 0);
    ASSERT_TRUE(PumpUntilState(LINECALLSTATE_CONNECTED));
    ASSERT_FALSE(log.empty());
    // The reply must come ahead of the first call state, so the application knows its call was
    // accepted before it hears about progress.
    EXPECT_EQ(log.front().message, LINE_REPLY);
    EXPECT_EQ(log.front().p2, 0u);
    EXPECT_EQ(States(), (std::vector<std::pair<DWORD, DWORD>>{{LINECALLSTATE_DIALING, 0},
                                                              {LINECALLSTATE_PROCEEDING, 0},
                                                              {LINECALLSTATE_CONNECTED, 0}}));
    ASSERT_TRUE(modem->WaitFor("DIAL 5551234 CONNECT"));
    ASSERT_TRUE(modem->WaitFor("ONLINE"));

    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(lineGetLineDevStatus(line, &status), 0);
    EXPECT_EQ(status.dwNumActiveCalls, 1u);

    std::vector<char> buf(128);
    auto* id = reinterpret_cast<VARSTRING*>(buf.data());
    // The caller states the buffer's full size before the call; the API then fills in where the
    // data starts and how long it is.
    id->dwTotalSize = static_cast<DWORD>(buf.size());
    ASSERT_EQ(lineGetID(0, 0, call, LINECALLSELECT_CALL, id, "comm/datamodem"), 0);
    DWORD handle;
    // The data is a 4-byte handle followed by the zero-terminated device name, hence the + 4
    // below. memcpy avoids relying on the alignment of the offset.
    std::memcpy(&handle, buf.data() + id->dwStringOffset, 4);
    int fd = static_cast<int>(handle);
    EXPECT_EQ(std::string(buf.data() + id->dwStringOffset + 4), modem->Path());

    // Bytes both ways through the modem.
    ASSERT_EQ(::write(fd, "\x01\x60\x07", 3), 3);
    // Control bytes must cross unchanged. None of them is zero, because the expected value is a C
    // string and would end there.
    EXPECT_EQ(ReadSome(control.Master(), 3), "\x01\x60\x07");
    ASSERT_EQ(::write(control.Master(), "\x02\x61", 2), 2);
    EXPECT_EQ(ReadSome(fd, 2), "\x02\x61");
    ::close(fd);

    log.clear();
    LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_GT(drop, 0);
    ASSERT_TRUE(PumpUntilReply(drop));
    // PumpUntilReply stops at the reply, so IDLE is seen here only if it was delivered before the
    // reply to the drop.
    EXPECT_EQ(States(), (std::vector<std::pair<DWORD, DWORD>>{{LINECALLSTATE_IDLE, 0}}));
    EXPECT_TRUE(modem->WaitFor("HANGUP ATH")) << "the modem did not notice the hang-up";
    ASSERT_EQ(lineGetLineDevStatus(line, &status), 0);
    EXPECT_EQ(status.dwNumActiveCalls, 0u);
    EXPECT_EQ(lineDeallocateCall(call), 0);

    // The port is free again: a second call goes through.
    log.clear();
    ASSERT_GT(lineMakeCall(line, &call, "5551234", 1, &p), 0);
    ASSERT_TRUE(PumpUntilState(LINECALLSTATE_CONNECTED));
    // Deallocating works on a call that is still connected, without a lineDrop before it.
    EXPECT_EQ(lineDeallocateCall(call), 0);
}

// Dials one number per result code and compares the whole sequence of states. Failed dials go on
// to IDLE by themselves, while BUSY and SPECIALINFO are held until the application drops the call.
TEST_F(ModemTapi, ResultCodesBecomeCallStates)
{
    struct Case {
        const char* number;
        std::vector<std::pair<DWORD, DWORD>> states; // after DIALING and PROCEEDING
    } cases[] = {
        {"5550001", {{LINECALLSTATE_BUSY, LINEBUSYMODE_STATION}}},
        {"5550002", {{LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNREACHABLE}, {LINECALLSTATE_IDLE, 0}}},
        {"5550003", {{LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER}, {LINECALLSTATE_IDLE, 0}}},
        {"5550004", {{LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE}, {LINECALLSTATE_IDLE, 0}}},
        {"5550005", {{LINECALLSTATE_SPECIALINFO, LINESPECIALINFO_UNAVAIL}}},
        {"5550006", {{LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER}, {LINECALLSTATE_IDLE, 0}}},
    };
    // The answer timeout is cut to 400 ms for 5550006, where the modem stays silent and the
    // provider itself has to give up. That is reported as NOANSWER, just like the modem's own NO
    // ANSWER.
    Start("ATZ", 400);
    LINECALLPARAMS p = DataParams();
    for (const auto& c : cases) {
        log.clear();
        HCALL call = 0;
        ASSERT_GT(lineMakeCall(line, &call, c.number, 1, &p), 0) << c.number;
        // Waiting for the last expected state gets the earlier ones into `log` too: for 5550003
        // the wait ends at IDLE, with DISCONNECTED already recorded.
        DWORD last = c.states.back().first;
        ASSERT_TRUE(PumpUntilState(last)) << c.number;
        auto expected = c.states;
        // Every dial starts with the same two states, so busy, for example, is expected as
        // DIALING, PROCEEDING, BUSY.
        expected.insert(expected.begin(), {{LINECALLSTATE_DIALING, 0}, {LINECALLSTATE_PROCEEDING, 0}});
        EXPECT_EQ(States(), expected) << c.number;
        // Busy and special information stay until the call is dropped.
        log.clear();
        LONG drop = lineDrop(call, nullptr, 0);
        ASSERT_TRUE(PumpUntilReply(drop));
        // A call that is already idle must not report IDLE a second time; the drop is still
        // answered with a reply.
        if (last == LINECALLSTATE_IDLE)
            EXPECT_TRUE(States().empty()) << c.number;
        else
            EXPECT_EQ(States(), (std::vector<std::pair<DWORD, DWORD>>{{LINECALLSTATE_IDLE, 0}})) << c.number;
        EXPECT_EQ(lineDeallocateCall(call), 0);
    }
    EXPECT_TRUE(modem->WaitFor("DIAL ABORTED")) << "the silent dial was not stopped";
}

TEST_F(ModemTapi, PortHeldByAnotherProgramIsAModemInUse)
{
    Start();
    int other = ::open(modem->Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    // flock belongs to the open file description, so this separate open conflicts with the
    // provider's even though both are in one process. Closing `other` gives the lock up.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(lineGetLineDevStatus(line, &status), 0);
    // No call was made through this line, yet the held port counts as an active one, so an
    // application can see that the modem is taken.
    EXPECT_EQ(status.dwNumActiveCalls, 1u);
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    // The refusal comes straight from lineMakeCall as a negative code, with no reply to wait for.
    EXPECT_EQ(lineMakeCall(line, &call, "5551234", 1, &p), LINEERR_CALLUNAVAIL);
    ::close(other);
    ASSERT_EQ(lineGetLineDevStatus(line, &status), 0);
    EXPECT_EQ(status.dwNumActiveCalls, 0u);

    // Our own connected call holds the port against a second one.
    ASSERT_GT(lineMakeCall(line, &call, "5551234", 1, &p), 0);
    ASSERT_TRUE(PumpUntilState(LINECALLSTATE_CONNECTED));
    HCALL second = 0;
    EXPECT_EQ(lineMakeCall(line, &second, "5551234", 1, &p), LINEERR_CALLUNAVAIL);
    EXPECT_EQ(lineDeallocateCall(call), 0);
}

// The init string is sent after lineMakeCall has returned its request id, so a modem that rejects
// it can only be reported through the reply. No call state may be seen before that, not even
// DIALING.
TEST_F(ModemTapi, ModemThatRefusesItsInitStringFailsTheReply)
{
    Start("ATY9");
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    LONG request = lineMakeCall(line, &call, "5551234", 1, &p);
    ASSERT_GT(request, 0);
    ASSERT_TRUE(PumpUntilReply(request));
    EXPECT_EQ(static_cast<LONG>(log.back().p2), LINEERR_OPERATIONFAILED);
    EXPECT_TRUE(States().empty());
    // The port was released.
    ASSERT_GT(lineMakeCall(line, &call, "5551234", 1, &p), 0);
}

// Talks to the modem directly, without the line API: closing the only descriptor the test opened
// must end the call, reported as HANGUP DTR rather than HANGUP ATH.
TEST_F(ModemTapi, ModemSeesDtrDropWhenTheTerminalCloses)
{
    Start();
    int fd = ::open(modem->Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "ATD42\r", 6), 6);
    ASSERT_TRUE(modem->WaitFor("ONLINE"));
    ::close(fd);
    EXPECT_TRUE(modem->WaitFor("HANGUP DTR"));
}

TEST_F(ModemTapi, VoiceOnlyParametersAndBadNumbersAreRefused)
{
    Start();
    LINECALLPARAMS p = DataParams();
    p.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
    HCALL call = 0;
    EXPECT_EQ(lineMakeCall(line, &call, "5551234", 1, &p), LINEERR_INVALMEDIAMODE);
    // Restores valid parameters, so that the next refusals can come only from the address.
    p = DataParams();
    // A number goes into a dial command, so text that could carry a further command, here ATZ
    // after a semicolon, is refused, as is an empty number.
    EXPECT_EQ(lineMakeCall(line, &call, "555;ATZ", 1, &p), LINEERR_INVALADDRESS);
    EXPECT_EQ(lineMakeCall(line, &call, "", 1, &p), LINEERR_INVALADDRESS);
}

TEST(ModemStartUp, CorruptSettingsFailInitialize)
{
    testsupport::TempDir dir;
    // The section has a name but no device, which lineInitialize must report as a corrupt file.
    dir.Write("modems.ini", "[modem]\nname=x\n");
    ::setenv("QB_TAPI_DIR", dir.Path().c_str(), 1);
    tapi::SetProvider(nullptr);
    HLINEAPP app = 0;
    DWORD n = 0;
    EXPECT_EQ(lineInitialize(&app, &tapitest::Record, "t", &n), LINEERR_INIFILECORRUPT);
    ::unsetenv("QB_TAPI_DIR");
}

TEST_F(ModemTapi, DeviceConfigurationIsCheckedAndUsedForTheNextDial)
{
    Start();
    std::vector<char> buf(512);
    auto* cfg = reinterpret_cast<VARSTRING*>(buf.data());
    cfg->dwTotalSize = static_cast<DWORD>(buf.size());
    ASSERT_EQ(lineGetDevConfig(0, cfg, "tapi/line"), 0);
    // Copies just the configuration out of the buffer, using the offset and size the API filled
    // in; the rest of the 512 bytes is not part of it.
    std::vector<std::uint8_t> block(buf.begin() + cfg->dwStringOffset,
                                    buf.begin() + cfg->dwStringOffset + cfg->dwStringSize);
    ModemConfig c;
    ASSERT_EQ(ParseModemConfig(block, c), 0);
    // The 5000 comes from Start's default answerMs by way of modems.ini. That file sets no baud,
    // so 9600 is the default.
    EXPECT_EQ(c.answerTimeoutMs, 5000u);
    EXPECT_EQ(c.baud, 9600u);

    const std::string head = "qbmodem-config 1\n";
    // Apart from the first three, each entry has a valid head and one bad line, so it is that line
    // which is refused. The last one is built with an explicit length because a plain C string
    // would end at its zero byte.
    const std::string bad[] = {
        "",
        "garbage",
        "qbmodem-config 2\n",
        head + "baud=12345\n",
        head + "extra-init=ZZ\n",
        head + "colour=red\n",
        head + "answer-timeout=0\n",
        head + "answer-timeout\n",
        head + std::string("extra-init=AT\0Z\n", 15),
    };
    for (const auto& b : bad)
        EXPECT_EQ(lineSetDevConfig(0, b.data(), static_cast<DWORD>(b.size()), "tapi/line"), LINEERR_INVALPARAM) << b;
    // A refused block changed nothing.
    ASSERT_EQ(lineGetDevConfig(0, cfg, "tapi/line"), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(buf.begin() + cfg->dwStringOffset,
                                        buf.begin() + cfg->dwStringOffset + cfg->dwStringSize),
              block);

    c.extraInit = "ATY1"; // this modem refuses it
    // Starts from the configuration that was read back, so extraInit is the only difference from
    // the settings in force.
    auto next = FormatModemConfig(c);
    ASSERT_EQ(lineSetDevConfig(0, next.data(), static_cast<DWORD>(next.size()), "tapi/line"), 0);
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    LONG request = lineMakeCall(line, &call, "5551234", 1, &p);
    ASSERT_GT(request, 0);
    ASSERT_TRUE(PumpUntilReply(request));
    // The setting was accepted without asking the modem; its refusal appears only when the next
    // dial sends the string.
    EXPECT_EQ(static_cast<LONG>(log.back().p2), LINEERR_OPERATIONFAILED);
}

TEST_F(ModemTapi, ModemEscapesOnlyOnGuardedPlusesAndPassesOtherDataThrough)
{
    Start();
    int fd = ::open(modem->Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "ATD42\r", 6), 6);
    ASSERT_TRUE(modem->WaitFor("ONLINE"));
    // The guard times of the simulated modem are 50 ms (see Start).
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    // The 80 ms pause satisfies the 50 ms guard time, so this '+' could open an escape. With no
    // second one following, the modem has to pass it on as data.
    ASSERT_EQ(::write(fd, "+", 1), 1);
    EXPECT_EQ(ReadSome(control.Master(), 1), "+") << "a lone '+' after silence was swallowed";
    // Here the pluses have data directly on both sides and no silence, so all five bytes must come
    // through.
    ASSERT_EQ(::write(fd, "a+++b", 5), 5);
    EXPECT_EQ(ReadSome(control.Master(), 5), "a+++b");
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    // Silence before, three pluses, and silence after while WaitFor waits: this is the one real
    // escape. The modem then takes commands again, and ATH ends the call.
    ASSERT_EQ(::write(fd, "+++", 3), 3);
    ASSERT_TRUE(modem->WaitFor("ESCAPE"));
    ASSERT_EQ(::write(fd, "ATH\r", 4), 4);
    EXPECT_TRUE(modem->WaitFor("HANGUP ATH"));
    ::close(fd);
}

TEST_F(ModemTapi, FarEndGoingAwayDisconnectsTheCall)
{
    Start();
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    ASSERT_GT(lineMakeCall(line, &call, "5551234", 1, &p), 0);
    ASSERT_TRUE(PumpUntilState(LINECALLSTATE_CONNECTED));
    log.clear();
    modem.reset(); // the modem's side of the terminal closes
    ASSERT_TRUE(PumpUntilState(LINECALLSTATE_DISCONNECTED));
    // Unlike a failed dial, a lost connection stays at DISCONNECTED; IDLE follows only after the
    // application's lineDrop.
    EXPECT_EQ(States(),
              (std::vector<std::pair<DWORD, DWORD>>{{LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL}}));
    log.clear();
    LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_TRUE(PumpUntilReply(drop));
    EXPECT_EQ(States(), (std::vector<std::pair<DWORD, DWORD>>{{LINECALLSTATE_IDLE, 0}}));
    EXPECT_EQ(lineDeallocateCall(call), 0);
}
