/*
 * Tests the telephony layer against a fake provider, from start-up and device listing through
 * locations, address translation and error texts to closing down. Each fixture test first sets up
 * the fake's devices, failures or telephony.ini and then calls Start, which reads them. Results
 * and state changes are queued as messages and reach the code when Pump runs, so what is checked
 * before and after Pump differs on purpose. The fixture's tapiInstance owns the devices, and
 * lines, calls and addresses only point at them.
 */
#include "linktapi_fixture.h"

#include "server/link/tapi/ctapiaddress.h"
#include "server/link/tapi/tapiexception.h"

using namespace linktapitest;
using tapi::DWORD;

namespace {

// Location 8 is current, so numbers are dialled by the rules of country 44. In a rule E is
// replaced by the country code, F by the area code and G by the number; other digits are dialled
// as they stand.
const char* const kData = R"(
[country]
id=1
code=1
name=United States of America
same-area=G
long-distance=1FG
international=011EFG
[country]
id=44
code=44
name=United Kingdom
same-area=G
long-distance=0FG
international=00EFG
[location]
id=7
name=Boston
country=1
city=617
long-distance-access=9
[location]
id=8
name=London
country=44
city=20
[current]
location=8
)";

} // namespace

TEST_F(LinkTapi, DevicesListTheirCapabilitiesAndBrokenOnesAreLeftOut)
{
    fake->AddDevice(Modem("Office Modem"));
    tapi::DeviceInfo voiceless = Modem("Data Only");
    voiceless.bearerModes = tapi::LINEBEARERMODE_PASSTHROUGH;
    // No line features means no calls can be made, and pass-through as the only bearer mode rules
    // out voice but still allows data.
    voiceless.lineFeatures = 0;
    fake->AddDevice(voiceless);
    fake->AddDevice(Modem("Broken"));
    tapi::DeviceInfo unnamed = Modem("");
    fake->AddDevice(unnamed);
    tapi::DeviceInfo wide = Modem("W\0i\0d\0e\0");
    wide.stringFormat = tapi::STRINGFORMAT_UNICODE;
    fake->AddDevice(wide);
    // Hits device 2, "Broken". The remaining devices keep their own ids 0, 1, 3 and 4, so an id is
    // not an index into GetDevices().
    fake->Fail(tapi::Op::GetDevCaps, tapi::LINEERR_NODEVICE, 2);

    CTAPI& t = Start();
    EXPECT_FALSE(t.IsDisabled());
    ASSERT_EQ(t.GetDevices().size(), 4u);
    struct Row {
        const char* name;
        bool voice, data, makeCall;
        DWORD id;
    } rows[] = {
        {"Office Modem", true, true, true, 0},
        {"Data Only", false, true, false, 1},
        {"<unnamed device>", true, true, true, 3},
        {"kept", true, true, true, 4}, // a name not in ASCII leaves the caller's string alone
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const CTAPIDevice& d = *t.GetDevices()[i];
        // Preset so that a name GetName does not write can be told from an empty one.
        afx::CString name = "kept";
        d.GetName(name);
        EXPECT_EQ(name, rows[i].name);
        EXPECT_EQ(d.GetDeviceId(), rows[i].id);
        EXPECT_EQ(d.SupportsVoice() != 0, rows[i].voice) << rows[i].name;
        EXPECT_EQ(d.SupportsDataModem() != 0, rows[i].data) << rows[i].name;
        EXPECT_EQ(d.CanMakeCall() != 0, rows[i].makeCall) << rows[i].name;
        EXPECT_EQ(d.GetApiVersion(), tapi::kApiVersion);
    }
    EXPECT_EQ(t.FindDevice("Data Only"), t.GetDevices()[1].get());
    // The lookup is case-sensitive.
    EXPECT_EQ(t.FindDevice("data only"), nullptr);
    EXPECT_EQ(t.FindDevice("Broken"), nullptr);
}

// A failure at any of three start-up steps has to end in the same state: disabled, no devices or
// locations, and a text for the user in place of an exception.
TEST_F(LinkTapi, StartUpFailureDisablesTelephonyInsteadOfStoppingTheServer)
{
    fake->AddDevice(Modem("Office Modem"));
    struct Case {
        tapi::Op op;
        const char* text;
    } cases[] = {
        {tapi::Op::Initialize,
         "TAPI error:\n: LINEERR_INIFILECORRUPT\nTAPI subsystem disabled. Use serial connection only."},
        {tapi::Op::GetCountry,
         "TAPI error:\n: LINEERR_INIFILECORRUPT\nTAPI subsystem disabled. Use serial connection only."},
        {tapi::Op::GetTranslateCaps,
         "TAPI error:\n: LINEERR_INIFILECORRUPT\nTAPI subsystem disabled. Use serial connection only."},
    };
    for (const auto& c : cases) {
        fake->Fail(c.op, tapi::LINEERR_INIFILECORRUPT);
        // A separate instance for each case, so nothing is carried over from the failure before.
        CTAPI t;
        ASSERT_NO_THROW(t.Initialize("Quorbus Server"));
        EXPECT_TRUE(t.IsDisabled());
        EXPECT_TRUE(t.GetDevices().empty());
        EXPECT_TRUE(t.GetLocations(true).empty());
        EXPECT_EQ(t.GetCurrentLocation(false), nullptr);
        EXPECT_EQ(t.GetStartupError(), c.text);
        // Clears the failure; otherwise it would still be active while the next step is tested.
        fake->Fail(c.op, 0);
    }
}

TEST_F(LinkTapi, LocationsPutTheCurrentOneFirstAndReloadAfterAChange)
{
    dir.Write("telephony.ini", kData);
    fake->AddDevice(Modem("Office Modem"));
    CTAPI& t = Start();
    ASSERT_EQ(t.GetCountries().size(), 2u);
    EXPECT_EQ(t.GetCountries()[1]->GetDisplayName(), "United Kingdom (44)");
    EXPECT_EQ(t.GetCountries()[0]->GetLongDistanceRule(), "1FG");

    const auto& locs = t.GetLocations(false);
    ASSERT_EQ(locs.size(), 2u);
    // London is second in the file but is the current location, so it moves to the front.
    EXPECT_EQ(locs[0]->GetName(), "London");
    EXPECT_EQ(locs[1]->GetName(), "Boston");
    ASSERT_NE(locs[1]->GetCountry(), nullptr);
    EXPECT_EQ(locs[1]->GetCountry()->GetName(), "United States of America");
    EXPECT_EQ(locs[1]->GetLongDistanceAccessCode(), "9");
    EXPECT_FALSE(t.LocationsChanged());

    // Last use of locs: the reload below may replace the location objects.
    t.SetCurrentLocation(*locs[1]);
    // Not reloaded until telephony announces the change through the loop.
    EXPECT_EQ(t.GetCurrentLocation(false)->GetName(), "London");
    Pump();
    // The flag has to be checked before the next read, because that read does the reload and
    // clears it.
    EXPECT_TRUE(t.LocationsChanged());
    EXPECT_EQ(t.GetCurrentLocation(false)->GetName(), "Boston");
    EXPECT_FALSE(t.LocationsChanged());
}

TEST_F(LinkTapi, AddressesTranslateAndIncompleteOnesShowNothing)
{
    dir.Write("telephony.ini", kData);
    fake->AddDevice(Modem("Office Modem"));
    CTAPI& t = Start();
    CTAPIAddress a(t.GetDevices()[0].get());
    // From London, +44 20 uses rule G and dials the bare number. +44 161 uses 0FG, giving 0 161
    // 4960000, and +1 617 uses 00EFG, giving 00 1 617 5550100. One address object runs through all
    // the rows, so an incomplete row also shows that the previous result was cleared.
    struct Step {
        DWORD country;
        const char* area;
        const char* number;
        const char* canonical;
        const char* dialable;
    } steps[] = {
        {44, "20", "79460000", "+44 (20)79460000", "79460000"},
        {44, "161", "4960000", "+44 (161)4960000", "01614960000"},
        {1, "617", "5550100", "+1 (617)5550100", "0016175550100"},
        {1, "", "5550100", "+", ""},    // area gone: nothing to dial
        {0, "617", "5550100", "+", ""}, // country gone
        {44, "20", "", "+", ""},        // number gone
    };
    for (const auto& s : steps) {
        a.SetCountryCode(s.country);
        a.SetAreaCode(s.area);
        a.SetNumber(s.number);
        EXPECT_EQ(a.GetCanonical(), s.canonical);
        EXPECT_EQ(a.GetDialable(), s.dialable) << s.canonical;
        EXPECT_EQ(a.GetDisplayable(), s.dialable) << s.canonical;
    }
    a.SetNumber("5550100");
    a.SetAreaCode("617");
    a.SetCountryCode(1);
    EXPECT_EQ(a.GetCountryCode(), 1u);
    // The country dialled from, taken from the current location, and not the address's own country
    // 1.
    EXPECT_EQ(a.GetCurrentCountry(), 44u);
    // A number with nothing to dial in it is refused, and leaves nothing on show.
    EXPECT_THROW(a.SetNumber("call me"), CTAPIException);
    EXPECT_TRUE(a.GetDialable().IsEmpty());
    EXPECT_TRUE(a.GetDisplayable().IsEmpty());
}

// The text is built from up to three parts: the heading, ": NAME" if the code is in the table, and
// a new line with file(line) if a file is given. 0x80000000 with condlg and 7 has no name, so its
// heading is followed directly by the place. 0x80000004 is a gap inside the table.
TEST(TapiErrorText, NamesAtTheEdgesOfTheTable)
{
    struct Case {
        DWORD code;
        const char* file;
        int line;
        const char* text;
    } cases[] = {
        {0x80000001, nullptr, 0, "TAPI error:\n: LINEERR_ALLOCATED"},
        {0x80000004, nullptr, 0, "TAPI error:\n"},
        {0x80000005, "condlg", 235, "TAPI error:\n: LINEERR_CALLUNAVAIL\ncondlg(235)"},
        {0x80000056, nullptr, 0, "TAPI error:\n: LINEERR_NOMULTIPLEINSTANCE"},
        {0x80000057, nullptr, 0, "TAPI error:\n"},
        {0x80000000, "condlg", 7, "TAPI error:\n\ncondlg(7)"},
    };
    for (const auto& c : cases) {
        CTAPIException e(static_cast<tapi::LONG>(c.code), c.file, c.line);
        char buf[128];
        unsigned help = 0;
        EXPECT_TRUE(e.GetErrorMessage(buf, sizeof buf, &help));
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(help, 37100u);
    }
    // Eight bytes hold seven characters and the terminating zero, so the text is cut and not
    // overrun.
    char small[8];
    CTAPIException(tapi::LINEERR_ALLOCATED).GetErrorMessage(small, sizeof small);
    EXPECT_STREQ(small, "TAPI er");
}

// The call is made on the second line while the first is open too; if both shared a callback id,
// its reply and states could go to the wrong line.
TEST_F(LinkTapi, LineIdsAreUniqueAcrossDevicesSoMessagesReachTheirOwnLine)
{
    fake->AddDevice(Modem("A"));
    fake->AddDevice(Modem("B"));
    CTAPI& t = Start();
    CTAPILine a(t.GetDevices()[0].get()), b(t.GetDevices()[1].get());
    a.Open();
    b.Open();
    EXPECT_NE(a.GetCallbackId(), b.GetCallbackId());
    CTAPICall call(&b);
    DataCall(call);
    Recorder r;
    call.AddStateListener(&r.state);
    CTAPIAddress addr(t.GetDevices()[1].get());
    addr.SetCountryCode(1);
    addr.SetAreaCode("206");
    addr.SetNumber("5550100");
    call.MakeCall(&r.result, addr);
    Pump();
    // MakeCall only starts the dial; the result and the three states arrive during Pump.
    EXPECT_EQ(r.results, std::vector<tapi::LONG>{0});
    EXPECT_EQ(r.states, (std::vector<DWORD>{tapi::LINECALLSTATE_DIALING, tapi::LINECALLSTATE_PROCEEDING,
                                            tapi::LINECALLSTATE_CONNECTED}));
    EXPECT_EQ(fake->Dials().at(0).deviceId, 1u);
    EXPECT_EQ(b.GetNumActiveCalls(), 1u);
}

TEST_F(LinkTapi, ClosePathsRecordTheirErrorsAndNeverThrow)
{
    fake->AddDevice(Modem("A"));
    CTAPI& t = Start();
    fake->Fail(tapi::Op::Close, tapi::LINEERR_OPERATIONFAILED);
    fake->Fail(tapi::Op::DeallocateCall, tapi::LINEERR_OPERATIONFAILED);
    {
        auto line = std::make_unique<CTAPILine>(t.GetDevices()[0].get());
        line->Open();
        auto call = std::make_unique<CTAPICall>(line.get());
        DataCall(*call);
        Recorder r;
        CTAPIAddress addr(t.GetDevices()[0].get());
        addr.SetCountryCode(1);
        addr.SetAreaCode("206");
        addr.SetNumber("5550100");
        call->MakeCall(&r.result, addr);
        Pump();
        // The call goes first because it points at the line. Both provider failures set above
        // strike in these two destructors.
        EXPECT_NO_THROW(call.reset());
        EXPECT_NO_THROW(line.reset());
    }
    fake->Fail(tapi::Op::Shutdown, tapi::LINEERR_OPERATIONFAILED);
    EXPECT_EQ(t.Shutdown(), tapi::LINEERR_OPERATIONFAILED);
    // Lifted so that the shutdown repeated by the destructor can succeed.
    fake->Fail(tapi::Op::Shutdown, 0);
    tapiInstance.reset(); // the destructor shuts down what is still open
}

TEST_F(LinkTapi, ConfigurationDialogStartsFromTheEditedBlockAndAppliesNothing)
{
    fake->AddDevice(Modem("A"), {'v', '1'});
    CTAPI& t = Start();
    CTAPIDevice& d = *t.GetDevices()[0];
    EXPECT_THROW(d.EditConfig(0), CTAPIException) << "no dialog available";
    std::vector<std::vector<std::uint8_t>> seen;
    // The hook stands in for the dialog and appends one '+' per edit, so the block shows how often
    // it was edited: v1, then v1+, then v1++.
    tapi::SetConfigDialogHook(
        [&](DWORD, tapi::HWND, const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
            seen.push_back(in);
            out = in;
            out.push_back('+');
            return tapi::LONG{0};
        });
    d.EditConfig(0);
    d.EditConfig(0);
    // Removed before the assertions, which may return early, because the hook refers to the local
    // vector seen.
    tapi::SetConfigDialogHook(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::vector<std::uint8_t>{'v', '1'}));
    EXPECT_EQ(seen[1], (std::vector<std::uint8_t>{'v', '1', '+'}));
    // Edits stay in the device object; the provider's block changes at ApplyConfig and goes back
    // to the saved one at RestoreConfig.
    EXPECT_EQ(fake->Config(0), (std::vector<std::uint8_t>{'v', '1'})) << "applied before a dial";
    d.ApplyConfig();
    EXPECT_EQ(fake->Config(0), (std::vector<std::uint8_t>{'v', '1', '+', '+'}));
    d.RestoreConfig();
    EXPECT_EQ(fake->Config(0), (std::vector<std::uint8_t>{'v', '1'}));
    EXPECT_EQ(d.GetIcon("COMM"), 1u);
}
