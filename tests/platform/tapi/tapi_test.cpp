/*
 * Drives the telephony line API against a scripted provider and checks both the returned codes and
 * the messages that follow. A fixture test runs Init(), opens a line, scripts the provider and
 * makes a call; Record then collects messages while Pump() runs the loop and hands them over.
 * Asynchronous functions return a positive request id at once and report the outcome later in
 * LINE_REPLY, so a check made before Pump() can prove that nothing arrived early. Scripts and
 * failures must be set before the call they are to affect. The tests of error names, call
 * parameters and modem settings need neither provider nor loop.
 */
#include "tapi_fixture.h"

#include "platform/tapi/modemprovider.h"

#include <cstring>
#include <vector>

using namespace tapi;
using tapitest::DataParams;
using tapitest::Delivered;
using tapitest::FakeTapi;

namespace {

// Keeps only the message codes, so one comparison covers order and count together; parameters are
// then checked by index.
std::vector<DWORD> Messages(const std::vector<Delivered>& log)
{
    std::vector<DWORD> out;
    for (const auto& d : log)
        out.push_back(d.message);
    return out;
}

} // namespace

// Covers both ends of the table and a hole inside it: 0x80000004 lies between two named codes, and
// 0x80000057 is one past the last. A code without a name must give a null pointer, so callers have
// to test for it before printing.
TEST(LineErrorNames, EdgesOfTheTable)
{
    struct Case {
        DWORD code;
        const char* name;
    } cases[] = {
        {0x80000001, "LINEERR_ALLOCATED"},
        {0x80000003, "LINEERR_BEARERMODEUNAVAIL"},
        {0x80000004, nullptr},
        {0x80000005, "LINEERR_CALLUNAVAIL"},
        {0x80000030, "LINEERR_INVALMESSAGEID"},
        {0x80000031, "LINEERR_INVALMODE"},
        {0x80000032, "LINEERR_INVALPARAM"},
        {0x80000048, "LINEERR_OPERATIONFAILED"},
        {0x80000055, "LINEERR_INVALFEATURE"},
        {0x80000056, "LINEERR_NOMULTIPLEINSTANCE"},
        {0x80000057, nullptr},
        {0x80000000, nullptr},
        {0, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (const auto& c : cases) {
        // The line functions return errors as LONG, where codes from 0x80000000 up are negative;
        // the table keeps them as DWORD so that they read as in the hex literals.
        const char* got = LineErrorName(static_cast<LONG>(c.code));
        if (c.name)
            EXPECT_STREQ(got, c.name) << std::hex << c.code;
        else
            EXPECT_EQ(got, nullptr) << std::hex << c.code;
    }
}

// Each case takes a valid block and breaks one thing. The size argument is the number of bytes
// really held, while dwTotalSize is the block's own claim, and the two are checked against each
// other and against the 112-byte fixed part.
TEST(CallParams, StoredBlocksAreChecked)
{
    LINECALLPARAMS good = DataParams();
    EXPECT_EQ(CheckCallParams(&good, sizeof good), 0);
    // The wrapping case needs a check that cannot overflow: 0xFFFFFFF0 + 112 is 96 in 32 bits,
    // which looks as if the string ended inside the 112-byte block.
    struct Case {
        const char* what;
        void (*mutate)(LINECALLPARAMS&);
        DWORD size;
    } cases[] = {
        {"total below the fixed part", [](LINECALLPARAMS& p) { p.dwTotalSize = 111; }, 112},
        {"total beyond the block", [](LINECALLPARAMS& p) { p.dwTotalSize = 113; }, 112},
        {"string inside the fixed part", [](LINECALLPARAMS& p) { p.dwCommentSize = 4, p.dwCommentOffset = 8; }, 112},
        {"string beyond the block", [](LINECALLPARAMS& p) { p.dwDevSpecificSize = 1, p.dwDevSpecificOffset = 112; },
         112},
        {"size wraps past the end",
         [](LINECALLPARAMS& p) { p.dwOrigAddressSize = 0xFFFFFFF0u, p.dwOrigAddressOffset = 112; }, 112},
        {"block shorter than the fixed part", [](LINECALLPARAMS&) {}, 100},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that one mutation cannot cause the refusal expected of
        // the next.
        LINECALLPARAMS p = good;
        c.mutate(p);
        EXPECT_EQ(CheckCallParams(&p, c.size), LINEERR_INVALCALLPARAMS) << c.what;
    }
}

// A section needs a name and a device; other keys may be left out. For a refused text only the
// code and a non-empty message are checked, not the wording.
TEST(ModemSettings, BadFilesAreRefusedWithTheLine)
{
    std::vector<ModemSettings> modems;
    // Null is accepted for the error text. The keys left out take the defaults checked below, and
    // answer-timeout=200 becomes 200 ms without scaling.
    ASSERT_EQ(ParseModemSettings("[modem]\nname=A\ndevice=/dev/x\nanswer-timeout=200\n", modems, nullptr), 0);
    ASSERT_EQ(modems.size(), 1u);
    EXPECT_EQ(modems[0].init, "AT");
    EXPECT_EQ(modems[0].dialPrefix, "ATDT");
    EXPECT_EQ(modems[0].answerTimeoutMs, 200u);
    // In the last text the hex escape stops at Z because Z is no hex digit; a letter from A to F
    // there would become part of the escape.
    const char* bad[] = {
        "[modem]\nname=A\n",                                                // no device
        "[modem]\ndevice=/dev/x\n",                                         // no name
        "[modem]\nname=A\ndevice=/dev/x\nbaud=12345\n",                     // no such speed
        "[modem]\nname=A\ndevice=/dev/x\ncolour=red\n",                     // unknown key
        "[modem]\nname=A\ndevice=/dev/x\n[modem]\nname=A\ndevice=/dev/y\n", // name twice
        "[phone]\nname=A\n",                                                // unknown section
        "name=A\n",                                                         // outside a section
        "[modem]\nname=A\ndevice=/dev/x\ninit=AT\x01Z\n",                   // control character
    };
    for (const char* text : bad) {
        std::string error;
        EXPECT_EQ(ParseModemSettings(text, modems, &error), LINEERR_INIFILECORRUPT) << text;
        EXPECT_FALSE(error.empty());
    }
}

// The provider is started from within lineInitialize, so its error must come back as the result of
// that function. The local handle h leaves the fixture's app at 0, and TearDown then has nothing
// to shut down.
TEST_F(FakeTapi, StartUpFailureOfTheProviderFailsInitialize)
{
    fake->Fail(Op::Initialize, LINEERR_INIFILECORRUPT);
    HLINEAPP h = 0;
    DWORD n = 0;
    EXPECT_EQ(lineInitialize(&h, &tapitest::Record, "test", &n), LINEERR_INIFILECORRUPT);
    EXPECT_FALSE(fake->Started());
}

// Shows the two-step read: a block holding just the fixed part succeeds and reports dwNeededSize,
// and a second call with that size gets the strings. Only a block too small for the fixed part is
// an error, as with the 8 bytes further down.
TEST_F(FakeTapi, CapabilitiesGrowFromTooSmallABuffer)
{
    Init();
    ASSERT_EQ(numDevs, 1u);
    LINEDEVCAPS small{};
    small.dwTotalSize = sizeof small;
    ASSERT_EQ(lineGetDevCaps(app, 0, kApiVersion, 0, &small), 0);
    EXPECT_GT(small.dwNeededSize, small.dwTotalSize);
    // A name that does not fit is left out whole, with size 0, instead of being cut short.
    EXPECT_EQ(small.dwLineNameSize, 0u);
    std::vector<char> buf(small.dwNeededSize);
    auto* caps = reinterpret_cast<LINEDEVCAPS*>(buf.data());
    caps->dwTotalSize = small.dwNeededSize;
    ASSERT_EQ(lineGetDevCaps(app, 0, kApiVersion, 0, caps), 0);
    // Equal sizes show that the size reported by the first call was enough and that nothing was
    // left out this time.
    EXPECT_EQ(caps->dwUsedSize, caps->dwNeededSize);
    ASSERT_GT(caps->dwLineNameSize, 0u);
    EXPECT_STREQ(buf.data() + caps->dwLineNameOffset, "Fake Modem");
    EXPECT_TRUE(caps->dwLineFeatures & LINEFEATURE_MAKECALL);

    // There is one device, so id 1 is the first one out of range.
    EXPECT_EQ(lineGetDevCaps(app, 1, kApiVersion, 0, caps), LINEERR_BADDEVICEID);
    LINEDEVCAPS tiny{};
    tiny.dwTotalSize = 8;
    EXPECT_EQ(lineGetDevCaps(app, 0, kApiVersion, 0, &tiny), LINEERR_STRUCTURETOOSMALL);
    DWORD version = 0, ext = 0;
    // The offered range does not contain kApiVersion, so no common version exists; the next call
    // offers exactly that one.
    EXPECT_EQ(lineNegotiateAPIVersion(app, 0, 0x00020000, 0x00030000, &version, &ext), LINEERR_INCOMPATIBLEAPIVERSION);
    EXPECT_EQ(lineNegotiateAPIVersion(app, 0, kApiVersion, kApiVersion, &version, &ext), 0);
    EXPECT_EQ(version, kApiVersion);
}

// Follows one call from dialling to release. Callers may rely on getting the request id and call
// handle before any message about them, because delivery waits for the loop.
TEST_F(FakeTapi, RepliesAndStatesArriveThroughTheLoopNeverInsideTheCall)
{
    Init();
    HLINE line = 0;
    // The 77 is the caller's instance value, which comes back in the messages of this line.
    ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion, 0, 77, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    LONG request = lineMakeCall(line, &call, "5551234", 1, &p);
    ASSERT_GT(request, 0);
    EXPECT_NE(call, 0u);
    // Reads Log() directly, since Pump() would run the loop and deliver the very messages that
    // must not be there yet.
    EXPECT_TRUE(tapitest::Log().empty()) << "delivered inside lineMakeCall";

    auto log = Pump();
    // The reply comes before the first call state, so a program can match the request before it
    // sees the call move. The fatal check also guards the fixed indexes used below.
    ASSERT_EQ(Messages(log),
              (std::vector<DWORD>{LINE_REPLY, LINE_CALLSTATE, LINE_LINEDEVSTATE, LINE_CALLSTATE, LINE_CALLSTATE}));
    EXPECT_EQ(log[0].instance, 77u);
    EXPECT_EQ(log[0].p1, static_cast<DWORD>(request));
    EXPECT_EQ(log[0].p2, 0u);
    EXPECT_EQ(log[1].hDevice, call);
    EXPECT_EQ(log[1].p1, LINECALLSTATE_DIALING);
    EXPECT_EQ(log[4].p1, LINECALLSTATE_CONNECTED);
    ASSERT_EQ(fake->Dials().size(), 1u);
    EXPECT_EQ(fake->Dials()[0].dialable, "5551234");
    EXPECT_EQ(fake->Dials()[0].params.dwMediaMode, LINEMEDIAMODE_DATAMODEM);

    LINEDEVSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(lineGetLineDevStatus(line, &status), 0);
    EXPECT_EQ(status.dwNumActiveCalls, 1u);

    LONG drop = lineDrop(call, nullptr, 0);
    ASSERT_GT(drop, 0);
    EXPECT_TRUE(tapitest::Log().empty());
    log = Pump();
    // Dropping has the opposite order: the call is already idle and the line status updated when
    // the reply to the drop arrives.
    ASSERT_EQ(Messages(log), (std::vector<DWORD>{LINE_CALLSTATE, LINE_LINEDEVSTATE, LINE_REPLY}));
    EXPECT_EQ(log[0].p1, LINECALLSTATE_IDLE);
    EXPECT_EQ(log[2].p1, static_cast<DWORD>(drop));
    ASSERT_EQ(lineGetLineDevStatus(line, &status), 0);
    EXPECT_EQ(status.dwNumActiveCalls, 0u);
    EXPECT_EQ(lineDeallocateCall(call), 0);
    // The first deallocation ended the handle, so a second one must be refused and not ignored.
    EXPECT_EQ(lineDeallocateCall(call), LINEERR_INVALCALLHANDLE);
    EXPECT_EQ(lineClose(line), 0);
}

// Separates two kinds of failure. An immediate one returns the error, leaves the handle at 0 and
// sends no message; a later one returns a request id first and puts the error in the reply.
TEST_F(FakeTapi, FailedDialLeavesNoCallAndSynchronousFailuresReportNothing)
{
    Init();
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion, 0, 5, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    // The first value of the script is what lineMakeCall itself returns.
    fake->ScriptCall({LINEERR_CALLUNAVAIL, 0, {}, false});
    EXPECT_EQ(lineMakeCall(line, &call, "1", 1, &p), LINEERR_CALLUNAVAIL);
    EXPECT_EQ(call, 0u);
    EXPECT_TRUE(Pump().empty());

    // The second value is the outcome carried in p2 of the reply, after lineMakeCall has already
    // succeeded.
    fake->ScriptCall({0, LINEERR_OPERATIONFAILED, {}, false});
    LONG request = lineMakeCall(line, &call, "1", 1, &p);
    ASSERT_GT(request, 0);
    auto log = Pump();
    ASSERT_EQ(Messages(log), std::vector<DWORD>{LINE_REPLY});
    EXPECT_EQ(static_cast<LONG>(log[0].p2), LINEERR_OPERATIONFAILED);
    // The handle given out with the request dies with the failed reply, so the caller has no call
    // left to drop.
    EXPECT_EQ(lineDrop(call, nullptr, 0), LINEERR_INVALCALLHANDLE);

    LINECALLPARAMS broken = DataParams();
    // The comment would take bytes 200 to 209, beyond the end of the 112-byte block.
    broken.dwCommentSize = 10;
    broken.dwCommentOffset = 200;
    EXPECT_EQ(lineMakeCall(line, &call, "1", 1, &broken), LINEERR_INVALCALLPARAMS);
}

// The reply belongs to the request and the line, so it survives the call; states belong to the
// call and end with its handle.
TEST_F(FakeTapi, ReplyOfADeallocatedCallStillReachesTheLineAndNoStateFollows)
{
    Init();
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion, 0, 9, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    // The true holds the reply back until Complete() is called below, which gives time to
    // deallocate the call first.
    fake->ScriptCall({0, 0, {}, true});
    LONG request = lineMakeCall(line, &call, "42", 1, &p);
    ASSERT_GT(request, 0);
    ASSERT_EQ(lineDeallocateCall(call), 0);
    // The provider is told at once, without waiting for the outstanding reply.
    EXPECT_EQ(fake->Releases(), std::vector<DWORD>{call});
    fake->Complete(static_cast<DWORD>(request), 0);
    fake->EmitState(call, LINECALLSTATE_CONNECTED);
    auto log = Pump();
    ASSERT_EQ(Messages(log), std::vector<DWORD>{LINE_REPLY});
    EXPECT_EQ(log[0].instance, 9u);
}

// Asking for the port works only in the connected state. The result is a 4-byte handle followed by
// the port name with its terminating null, both inside the VARSTRING block.
TEST_F(FakeTapi, PortHandleIsADuplicateOnlyForAConnectedCall)
{
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    fake->SetPort(pipefd[1], "/dev/fake0");
    Init();
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion, 0, 1, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    // The script stops at dialling, so the first lineGetID meets a live call that is not yet
    // connected.
    fake->ScriptCall({0, 0, {{LINECALLSTATE_DIALING, 0}}, false});
    ASSERT_GT(lineMakeCall(line, &call, "1", 1, &p), 0);
    Pump();
    std::vector<char> buf(64);
    auto* id = reinterpret_cast<VARSTRING*>(buf.data());
    id->dwTotalSize = static_cast<DWORD>(buf.size());
    EXPECT_EQ(lineGetID(0, 0, call, LINECALLSELECT_CALL, id, "comm/datamodem"), LINEERR_INVALCALLSTATE);
    fake->EmitState(call, LINECALLSTATE_CONNECTED);
    Pump();
    EXPECT_EQ(lineGetID(0, 0, call, LINECALLSELECT_CALL, id, "tapi/line"), LINEERR_INVALDEVICECLASS);
    ASSERT_EQ(lineGetID(0, 0, call, LINECALLSELECT_CALL, id, "comm/datamodem"), 0);
    EXPECT_EQ(id->dwStringFormat, STRINGFORMAT_BINARY);
    ASSERT_GE(id->dwStringSize, 4u);
    // The handle is a file descriptor of its own, so the test must close it besides both ends of
    // the pipe.
    DWORD handle;
    // Copied bytewise because the offset inside the block need not be aligned for a DWORD.
    std::memcpy(&handle, buf.data() + id->dwStringOffset, 4);
    EXPECT_STREQ(buf.data() + id->dwStringOffset + 4, "/dev/fake0");
    // The duplicate writes into the same pipe.
    ASSERT_EQ(::write(static_cast<int>(handle), "x", 1), 1);
    char c = 0;
    ASSERT_EQ(::read(pipefd[0], &c, 1), 1);
    EXPECT_EQ(c, 'x');
    ::close(static_cast<int>(handle));
    ::close(pipefd[0]);
    ::close(pipefd[1]);
}

// The loop is not run after lineMakeCall, so the reply and the states are still queued when
// shutdown comes. They must not reach the callback of a program that has already gone.
TEST_F(FakeTapi, ShutdownReleasesCallsAndDropsQueuedMessages)
{
    Init();
    HLINE line = 0;
    ASSERT_EQ(lineOpen(app, 0, &line, kApiVersion, 0, 1, LINECALLPRIVILEGE_NONE, 0, nullptr), 0);
    LINECALLPARAMS p = DataParams();
    HCALL call = 0;
    ASSERT_GT(lineMakeCall(line, &call, "1", 1, &p), 0);
    ASSERT_EQ(lineShutdown(app), 0);
    // Keeps TearDown from shutting down the same handle again.
    app = 0;
    EXPECT_EQ(fake->Releases(), std::vector<DWORD>{call});
    EXPECT_FALSE(fake->Started());
    EXPECT_TRUE(Pump().empty());
    // Shutdown has closed the line too, so its handle is no longer valid.
    EXPECT_EQ(lineClose(line), LINEERR_INVALLINEHANDLE);
}

// The fixture gave the device the bytes 1, 2, 3; they come back unchanged, and a new block of
// another length replaces them whole.
TEST_F(FakeTapi, DeviceConfigurationRoundTripsAsAnOpaqueBlock)
{
    Init();
    std::vector<char> buf(64);
    auto* cfg = reinterpret_cast<VARSTRING*>(buf.data());
    cfg->dwTotalSize = static_cast<DWORD>(buf.size());
    ASSERT_EQ(lineGetDevConfig(0, cfg, "tapi/line"), 0);
    EXPECT_EQ(cfg->dwStringFormat, STRINGFORMAT_BINARY);
    ASSERT_EQ(cfg->dwStringSize, 3u);
    EXPECT_EQ(buf[cfg->dwStringOffset + 2], 3);
    const unsigned char next[] = {9, 8};
    ASSERT_EQ(lineSetDevConfig(0, next, 2, "tapi/line"), 0);
    EXPECT_EQ(fake->Config(0), (std::vector<std::uint8_t>{9, 8}));
    EXPECT_EQ(lineSetDevConfig(0, next, 2, "video/x"), LINEERR_INVALDEVICECLASS);
    // Without a dialog hook there is nothing to show, and the function says so instead of
    // returning the input as if it had been edited.
    EXPECT_EQ(lineConfigDialogEdit(0, 0, "comm/datamodem", next, 2, cfg), LINEERR_OPERATIONUNAVAIL);
    // The hook stands in for a user's edit: it gets 9, 8 and returns 9, 8, 7, which must reach the
    // caller's block.
    SetConfigDialogHook([](DWORD, HWND, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
        out = in;
        out.push_back(7);
        return LONG{0};
    });
    ASSERT_EQ(lineConfigDialogEdit(0, 0, "comm/datamodem", next, 2, cfg), 0);
    ASSERT_EQ(cfg->dwStringSize, 3u);
    EXPECT_EQ(buf[cfg->dwStringOffset + 2], 7);
    // The hook outlives the fixture and TearDown does not clear it, so it is removed here for the
    // tests that follow.
    SetConfigDialogHook(nullptr);
}
