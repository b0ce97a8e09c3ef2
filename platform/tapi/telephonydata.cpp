/*
 * Loads countries and dialling locations, settles which location is current, and turns canonical
 * addresses into dial strings. Loading works on a private copy and hands it over only once the
 * whole file is accepted, so a rejected file leaves the caller's data as it was. The current
 * location sits in a small file of its own, which storing replaces and the next load reads.
 * Translation compares the destination with the current location to pick one of the home country's
 * three rules, relying on the country codes that loading copied into the locations.
 */
#include "platform/tapi/telephonydata.h"

#include "platform/tapi/inifile.h"

#include <cstdio>
#include <fstream>

namespace tapi {

namespace {

const char* const kDataFile = "/telephony.ini";
const char* const kCurrentFile = "/current-location";

// Decides both what survives from an address and what a rule may contain, so a change here affects
// translation and file validation together.
bool IsDialChar(char c)
{
    return (c >= '0' && c <= '9') || c == '*' || c == '#' || c == ',' || c == 'W' || c == 'w' || c == '@' || c == '!' ||
           c == 'P' || c == 'p' || c == 'T' || c == 't';
}

// Drops other characters instead of rejecting them: "555-01 00" becomes "5550100", and text
// without dial characters becomes empty.
std::string DialChars(const std::string& s)
{
    std::string out;
    for (char c : s)
        if (IsDialChar(c))
            out += c;
    return out;
}

bool ValidRule(const std::string& rule)
{
    for (char c : rule)
        if (!IsDialChar(c) && c != 'E' && c != 'F' && c != 'G')
            return false;
    return true;
}

// Makes one pass over the rule, so inserted text is not expanded again. Rule 011EFG with country
// 44, area 20 and number 79460000 gives 011442079460000.
std::string ExpandRule(const std::string& rule, DWORD country, const std::string& area, const std::string& number)
{
    std::string out;
    for (char c : rule) {
        if (c == 'E')
            out += std::to_string(country);
        else if (c == 'F')
            out += area;
        else if (c == 'G')
            out += number;
        else
            out += c;
    }
    return out;
}

// Compares prefixes, not whole numbers: the list "55,62" matches 5550100 through 55. Empty entries
// are skipped, because an empty prefix would match every number.
bool InTollList(const std::string& list, const std::string& number)
{
    std::size_t pos = 0;
    while (pos <= list.size()) {
        std::size_t comma = list.find(',', pos);
        std::string prefix = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (!prefix.empty() && number.compare(0, prefix.size(), prefix) == 0)
            return true;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return false;
}

std::string Get(const IniSection& s, const char* key)
{
    const std::string* v = s.Find(key);
    return v ? *v : std::string();
}

} // namespace

// The result points into the vector, so adding a country can leave it dangling.
const Country* TelephonyData::FindCountry(DWORD id) const
{
    for (const auto& c : countries)
        if (c.id == id)
            return &c;
    return nullptr;
}

const Location* TelephonyData::FindLocation(DWORD id) const
{
    for (const auto& l : locations)
        if (l.id == id)
            return &l;
    return nullptr;
}

TelephonyData DefaultTelephonyData()
{
    TelephonyData d;
    // Each row ends with the same-area, long-distance and international rules. An F in the first
    // of them means the area code is dialled even within the own area.
    d.countries = {
        {1, 1, "United States of America", "G", "1FG", "011EFG"},
        {33, 33, "France", "0FG", "0FG", "00EFG"},
        {39, 39, "Italy", "FG", "FG", "00EFG"},
        {41, 41, "Switzerland", "G", "0FG", "00EFG"},
        {43, 43, "Austria", "G", "0FG", "00EFG"},
        {44, 44, "United Kingdom", "G", "0FG", "00EFG"},
        {49, 49, "Germany", "G", "0FG", "00EFG"},
        {61, 61, "Australia", "G", "0FG", "0011EFG"},
    };
    Location loc;
    loc.id = 1;
    loc.name = "Default Location";
    loc.countryId = 1;
    loc.countryCode = 1;
    d.locations.push_back(loc);
    d.currentLocation = 1;
    return d;
}

LONG LoadTelephonyData(const std::string& dir, TelephonyData& data, std::string* error)
{
    auto corrupt = [&](const std::string& why) {
        if (error)
            *error = dir + kDataFile + ": " + why;
        return LINEERR_INIFILECORRUPT;
    };
    std::optional<std::string> text = ReadTextFile(dir + kDataFile);
    TelephonyData d;
    if (!text) {
        // With no text to read, the built-in data still goes through the steps below, so a stored
        // current location applies to it too.
        d = DefaultTelephonyData();
    } else {
        std::string why;
        std::optional<IniFile> ini = ParseIni(*text, &why);
        if (!ini)
            return corrupt(why);
        // Zero means that no current section was seen. Locations with id 0 are refused, so the
        // fallback at the end then picks the first location.
        DWORD fileCurrent = 0;
        for (const IniSection& s : ini->sections) {
            std::string at = " (line " + std::to_string(s.line) + ")";
            if (s.name == "country") {
                Country c;
                auto id = ParseNumber(Get(s, "id"), 0xFFFFFFFEul);
                auto code = ParseNumber(Get(s, "code"), 999999ul);
                if (!id || *id == 0 || !code)
                    return corrupt("country needs a non-zero id and a code" + at);
                c.id = static_cast<DWORD>(*id);
                c.code = static_cast<DWORD>(*code);
                c.name = Get(s, "name");
                c.sameAreaRule = Get(s, "same-area");
                c.longDistanceRule = Get(s, "long-distance");
                c.internationalRule = Get(s, "international");
                if (!ValidRule(c.sameAreaRule) || !ValidRule(c.longDistanceRule) || !ValidRule(c.internationalRule))
                    return corrupt("bad dialling rule" + at);
                // Has to run before the push, or the new entry would find itself.
                if (d.FindCountry(c.id))
                    return corrupt("country id given twice" + at);
                d.countries.push_back(c);
            } else if (s.name == "location") {
                Location l;
                auto id = ParseNumber(Get(s, "id"), 0xFFFFFFFEul);
                auto country = ParseNumber(Get(s, "country"), 0xFFFFFFFEul);
                if (!id || *id == 0 || !country)
                    return corrupt("location needs a non-zero id and a country" + at);
                l.id = static_cast<DWORD>(*id);
                l.countryId = static_cast<DWORD>(*country);
                l.name = Get(s, "name");
                l.cityCode = Get(s, "city");
                l.localAccess = Get(s, "local-access");
                l.longDistanceAccess = Get(s, "long-distance-access");
                l.tollPrefixes = Get(s, "toll-prefixes");
                l.cancelCallWaiting = Get(s, "cancel-call-waiting");
                std::string options = Get(s, "options");
                if (!options.empty()) {
                    auto o = ParseNumber(options, 0xFFFFFFFFul);
                    if (!o)
                        return corrupt("bad options" + at);
                    l.options = static_cast<DWORD>(*o);
                }
                if (d.FindLocation(l.id))
                    return corrupt("location id given twice" + at);
                d.locations.push_back(l);
            } else if (s.name == "current") {
                auto id = ParseNumber(Get(s, "location"), 0xFFFFFFFEul);
                if (!id)
                    return corrupt("bad current location" + at);
                fileCurrent = static_cast<DWORD>(*id);
            } else {
                return corrupt("unknown section [" + s.name + "]" + at);
            }
        }
        // The built-in countries are all or nothing: one country section in the file replaces the
        // whole table.
        if (d.countries.empty())
            d.countries = DefaultTelephonyData().countries;
        if (d.locations.empty())
            d.locations = DefaultTelephonyData().locations;
        d.currentLocation = fileCurrent;
    }
    // Waits until the whole file is read, so a location may come before its country. Translation
    // compares this copied code, not the country id.
    for (Location& l : d.locations) {
        const Country* c = d.FindCountry(l.countryId);
        if (!c)
            return corrupt("location " + std::to_string(l.id) + " names an unknown country");
        l.countryCode = c->code;
    }
    // Overrides the choice made in the ini file. The trailing newline written by
    // StoreCurrentLocation is stripped first; text that does not parse leaves the earlier choice
    // standing.
    if (std::optional<std::string> cur = ReadTextFile(dir + kCurrentFile)) {
        std::string s = *cur;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
            s.pop_back();
        if (auto id = ParseNumber(s, 0xFFFFFFFEul))
            d.currentLocation = static_cast<DWORD>(*id);
    }
    // Covers zero and ids that no longer exist. front() is valid because an empty list was
    // replaced by the default one above.
    if (!d.FindLocation(d.currentLocation))
        d.currentLocation = d.locations.front().id;
    data = std::move(d);
    return 0;
}

// Leaves data unchanged; the new choice appears there only after another load.
LONG StoreCurrentLocation(const std::string& dir, const TelephonyData& data, DWORD locationId)
{
    if (!data.FindLocation(locationId))
        return LINEERR_INVALLOCATION;
    std::string path = dir + kCurrentFile;
    // The number is written beside the target and then renamed over it, so a failed write does not
    // damage the stored choice. The inner scope closes the stream before the rename.
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        out << locationId << '\n';
        if (!out.flush())
            return LINEERR_OPERATIONFAILED;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return LINEERR_OPERATIONFAILED;
    }
    return 0;
}

// With the built-in rules and a location in country 1, city 212, "+1 (212) 5550100" dials 5550100,
// "+1 (415) 5550100" dials 14155550100 and "+44 (20) 79460000" dials 011442079460000, each after
// any access digits. out is written only on success.
LONG TranslateCanonical(const TelephonyData& data, const std::string& canonical, DWORD options, Translation& out)
{
    // "+E (F) G" or "+E G"
    if (canonical.size() < 2 || canonical[0] != '+')
        return LINEERR_INVALADDRESS;
    std::size_t i = 1;
    DWORD country = 0;
    std::size_t digits = 0;
    // Stopping after six digits keeps the value well within a DWORD. A seventh digit then stands
    // where the space is required, and the address is refused.
    while (i < canonical.size() && canonical[i] >= '0' && canonical[i] <= '9' && digits < 6) {
        country = country * 10 + static_cast<DWORD>(canonical[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0 || i >= canonical.size() || canonical[i] != ' ')
        return LINEERR_INVALADDRESS;
    ++i;
    std::string area;
    if (i < canonical.size() && canonical[i] == '(') {
        std::size_t close = canonical.find(')', i);
        if (close == std::string::npos)
            return LINEERR_INVALADDRESS;
        area = DialChars(canonical.substr(i + 1, close - i - 1));
        i = close + 1;
    }
    // Filtering also removes the blank after the closing bracket, so it needs no step of its own.
    std::string number = DialChars(canonical.substr(i));
    if (number.empty())
        return LINEERR_INVALADDRESS;

    const Location* loc = data.FindLocation(data.currentLocation);
    if (!loc)
        return LINEERR_INVALLOCATION;
    const Country* home = data.FindCountry(loc->countryId);
    if (!home)
        return LINEERR_INVALLOCATION;

    std::string rule, access;
    if (country == loc->countryCode) {
        // An address without an area part counts as local. The city code is filtered like the
        // area, so punctuation in the settings does not prevent a match.
        bool sameArea = area.empty() || area == DialChars(loc->cityCode);
        if (sameArea && !InTollList(loc->tollPrefixes, number)) {
            rule = home->sameAreaRule;
            access = loc->localAccess;
        } else {
            rule = home->longDistanceRule;
            access = loc->longDistanceAccess;
        }
    } else {
        rule = home->internationalRule;
        access = loc->longDistanceAccess;
    }
    std::string dial;
    // This prefix goes ahead of the access digits, and only when the caller asks for it and the
    // location has one.
    if ((options & LINETRANSLATEOPTION_CANCELCALLWAITING) && !loc->cancelCallWaiting.empty())
        dial += DialChars(loc->cancelCallWaiting);
    dial += DialChars(access);
    dial += ExpandRule(rule, country, area, number);
    out.dialable = dial;
    out.displayable = dial;
    out.currentCountry = loc->countryCode;
    out.destCountry = country;
    return 0;
}

} // namespace tapi
