/*
 * Checks country lists, dialling locations and the translation of canonical addresses into digits
 * to dial. The data comes from telephony.ini in the temporary settings folder, or from built-in
 * data when there is no such file. The Locations fixture writes the file before Init() and wraps
 * the reads that must first ask for a size and then repeat with a larger block. The current
 * location is stored state: setting it changes what later translations give.
 */
#include "tapi_fixture.h"

#include "platform/tapi/telephonydata.h"

#include <string>
#include <vector>

using namespace tapi;
using tapitest::FakeTapi;

namespace {

// In the rules E stands for the country code, F for the area code and G for the number, while
// digits stand for themselves: 00EFG turns +1 (206) 5550100 into 0012065550100. Location 10 has
// access codes, toll prefixes and a call-waiting code; 20 and 30 have none, so there the country
// rules show alone.
const char* const kData = R"(; two countries, three locations
[country]
id=1
code=1
name=United States of America
same-area=G
long-distance=1FG
international=011EFG

[country]
id=49
code=49
name=Germany
same-area=G
long-distance=0FG
international=00EFG

[location]
id=10
name=Seattle Office
country=1
city=206
local-access=9
long-distance-access=8
toll-prefixes=555,976
cancel-call-waiting=*70,

[location]
id=20
name=Hamburg Plant
country=49
city=40

[location]
id=30
name=Hotel
country=49
city=89

[current]
location=20
)";

// Reads a variable-size structure in two calls: the first offers only sizeof(T) bytes and learns
// dwNeededSize, the second offers exactly that. An empty result means that one of the calls
// failed. The reader is a plain function pointer, so a lambda passed here cannot capture.
template <class T>
std::vector<char> Grow(LONG (*read)(T*, std::vector<char>&))
{
    std::vector<char> buf(sizeof(T));
    reinterpret_cast<T*>(buf.data())->dwTotalSize = static_cast<DWORD>(buf.size());
    std::vector<char> dummy;
    if (read(reinterpret_cast<T*>(buf.data()), dummy) != 0)
        return {};
    DWORD need = reinterpret_cast<T*>(buf.data())->dwNeededSize;
    buf.assign(need, 0);
    // The buffer may have moved when it grew, so the pointer is taken from it again.
    reinterpret_cast<T*>(buf.data())->dwTotalSize = need;
    if (read(reinterpret_cast<T*>(buf.data()), dummy) != 0)
        return {};
    return buf;
}

// A size of 0 means the string is absent and its offset must not be used. Otherwise the text is
// read up to its null, which has to lie inside the block.
std::string At(const std::vector<char>& buf, DWORD size, DWORD offset)
{
    return size ? std::string(buf.data() + offset) : std::string();
}

class Locations : public FakeTapi {
protected:
    // The base SetUp sets the folder and the provider, so it must run before the file is written
    // and before Init().
    void SetUp() override
    {
        FakeTapi::SetUp();
        dir.Write("telephony.ini", kData);
        Init();
    }

    struct Loc {
        DWORD id;
        std::string name;
    };
    // On failure the list is empty and *current keeps its old value, so callers should check one
    // of them.
    std::vector<Loc> ReadLocations(DWORD* current)
    {
        // A static carries the handle into the lambda, which may not capture. It is set on each
        // call because every test gets its own handle.
        static HLINEAPP s_app;
        s_app = app;
        auto buf = Grow<LINETRANSLATECAPS>(
            [](LINETRANSLATECAPS* c, std::vector<char>&) { return lineGetTranslateCaps(s_app, kApiVersion, c); });
        std::vector<Loc> out;
        if (buf.empty())
            return out;
        auto* caps = reinterpret_cast<LINETRANSLATECAPS*>(buf.data());
        *current = caps->dwCurrentLocationID;
        // Offsets count from the start of the block, and the location entries follow one another
        // from there.
        auto* e = reinterpret_cast<LINELOCATIONENTRY*>(buf.data() + caps->dwLocationListOffset);
        for (DWORD i = 0; i < caps->dwNumLocations; ++i)
            out.push_back({e[i].dwPermanentLocationID, At(buf, e[i].dwLocationNameSize, e[i].dwLocationNameOffset)});
        return out;
    }

    // Returns the error code of a failed translation and leaves *dialable alone. The first block
    // has only 8 bytes for strings, so longer results also exercise the growing path.
    LONG Translate(const std::string& canonical, DWORD options, std::string* dialable, DWORD* dest = nullptr)
    {
        std::vector<char> buf(sizeof(LINETRANSLATEOUTPUT) + 8);
        auto* out = reinterpret_cast<LINETRANSLATEOUTPUT*>(buf.data());
        out->dwTotalSize = static_cast<DWORD>(buf.size());
        if (LONG r = lineTranslateAddress(app, 0, kApiVersion, canonical.c_str(), 0, options, out))
            return r;
        if (out->dwNeededSize > out->dwTotalSize) {
            DWORD need = out->dwNeededSize;
            buf.assign(need, 0);
            // The old pointer may be dangling after the buffer has been reassigned.
            out = reinterpret_cast<LINETRANSLATEOUTPUT*>(buf.data());
            out->dwTotalSize = need;
            if (LONG r = lineTranslateAddress(app, 0, kApiVersion, canonical.c_str(), 0, options, out))
                return r;
        }
        *dialable = At(buf, out->dwDialableStringSize, out->dwDialableStringOffset);
        // For these addresses the text to display is the same as the one to dial.
        EXPECT_EQ(*dialable, At(buf, out->dwDisplayableStringSize, out->dwDisplayableStringOffset));
        if (dest)
            *dest = out->dwDestCountry;
        return 0;
    }
};

} // namespace

// The temporary folder is empty here. Country id 0 asks for the whole list, another id for that
// one entry.
TEST_F(FakeTapi, BuiltInDataServesWithoutAFile)
{
    Init();
    std::vector<char> buf(22528);
    auto* list = reinterpret_cast<LINECOUNTRYLIST*>(buf.data());
    list->dwTotalSize = static_cast<DWORD>(buf.size());
    ASSERT_EQ(lineGetCountry(0, kApiVersion, list), 0);
    EXPECT_GE(list->dwNumCountries, 5u);
    auto* e = reinterpret_cast<LINECOUNTRYENTRY*>(buf.data() + list->dwCountryListOffset);
    EXPECT_EQ(e[0].dwCountryCode, 1u);
    EXPECT_EQ(At(buf, e[0].dwCountryNameSize, e[0].dwCountryNameOffset), "United States of America");
    // The entries also form a chain by country id, which ends with 0 at the last one.
    EXPECT_EQ(e[0].dwNextCountryID, e[1].dwCountryID);
    EXPECT_EQ(e[list->dwNumCountries - 1].dwNextCountryID, 0u);

    ASSERT_EQ(lineGetCountry(49, kApiVersion, list), 0);
    EXPECT_EQ(list->dwNumCountries, 1u);
    EXPECT_EQ(lineGetCountry(12345, kApiVersion, list), LINEERR_INVALCOUNTRYCODE);
}

// A file that is present but wrong must give an error; falling back to the built-in data would
// hide the mistake.
TEST_F(FakeTapi, MalformedDataFileIsReportedNotGuessed)
{
    const char* bad[] = {
        "[country]\nid=1\n",                                          // no code
        "[location]\nid=1\nname=x\ncountry=99\n",                     // unknown country
        "[country]\nid=1\ncode=1\nsame-area=G?\n",                    // bad rule character
        "[shop]\n",                                                   // unknown section
        "[location]\nid=1\ncountry=1\n[location]\nid=1\ncountry=1\n", // id twice
        "[country\n",                                                 // broken header
    };
    Init();
    for (const char* text : bad) {
        // Written after Init(), so the file must be read when the data is asked for, not just at
        // start-up.
        dir.Write("telephony.ini", text);
        std::vector<char> buf(4096);
        auto* caps = reinterpret_cast<LINETRANSLATECAPS*>(buf.data());
        caps->dwTotalSize = static_cast<DWORD>(buf.size());
        EXPECT_EQ(lineGetTranslateCaps(app, kApiVersion, caps), LINEERR_INIFILECORRUPT) << text;
    }
}

// An unknown id is refused. A valid one is stored at once, but its announcement waits for the loop
// like other messages.
TEST_F(Locations, CurrentLocationChangeIsStoredAndAnnounced)
{
    DWORD current = 0;
    auto locs = ReadLocations(&current);
    ASSERT_EQ(locs.size(), 3u);
    EXPECT_EQ(locs[0].name, "Seattle Office");
    EXPECT_EQ(current, 20u);

    EXPECT_EQ(lineSetCurrentLocation(app, 99), LINEERR_INVALLOCATION);
    ASSERT_EQ(lineSetCurrentLocation(app, 30), 0);
    EXPECT_TRUE(tapitest::Log().empty());
    auto log = Pump();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].message, LINE_LINEDEVSTATE);
    // The change concerns no single line, so the device handle is 0.
    EXPECT_EQ(log[0].hDevice, 0u);
    EXPECT_EQ(log[0].p1, LINEDEVSTATE_TRANSLATECHANGE);
    ReadLocations(&current);
    EXPECT_EQ(current, 30u);
}

// The country of the location supplies the rule, and the location puts its access code in front.
// From location 10, 4441234 in area 206 is local: 9, then the number. 5551234 has the toll prefix
// 555, so it goes by 1FG behind the 8 in spite of the same area: 8, 1, 206, 5551234.
TEST_F(Locations, CanonicalAddressesTranslateByTheCountryRules)
{
    struct Case {
        DWORD location;
        const char* canonical;
        DWORD options;
        const char* dialable;
    } cases[] = {
        {20, "+49 (40) 123456", 0, "123456"},            // same area
        {20, "+49 (30) 123456", 0, "030123456"},         // long distance at home
        {20, "+1 (206) 5550100", 0, "0012065550100"},    // international
        {20, "+49 123456", 0, "123456"},                 // no area: local
        {10, "+1 (206) 4441234", 0, "94441234"},         // local access code first
        {10, "+1 (206) 5551234", 0, "812065551234"},     // own area, toll prefix: long distance
        {10, "+1 (425) 4441234", 2, "*70,814254441234"}, // cancel call waiting asked for
        {10, "+49 (40) 1-23 45", 0, "8011494012345"},    // formatting dropped
    };
    for (const auto& c : cases) {
        // Translation uses the stored current location, so it is set before each case.
        ASSERT_EQ(lineSetCurrentLocation(app, c.location), 0);
        std::string dialable;
        ASSERT_EQ(Translate(c.canonical, c.options, &dialable), 0) << c.canonical;
        EXPECT_EQ(dialable, c.dialable) << c.canonical << " from " << c.location;
    }
    DWORD dest = 0;
    std::string dialable;
    // kData has no country with code 44, yet the address translates and reports 44 as its
    // destination.
    ASSERT_EQ(Translate("+44 (20) 7946", 0, &dialable, &dest), 0);
    EXPECT_EQ(dest, 44u);
    // Each breaks one part of the form: the plus sign, the country code, the closing bracket, the
    // number after the area code, or the space after the country code.
    for (const char* bad : {"+", "", "49 (40) 1", "+49 (40 1", "+49 (40) ", "+ (40) 1", "+4940"}) {
        std::string out;
        EXPECT_EQ(Translate(bad, 0, &out), LINEERR_INVALADDRESS) << bad;
    }
}
