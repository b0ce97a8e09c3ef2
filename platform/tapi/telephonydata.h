#pragma once

// Countries and dialling locations, and address translation with the country rules.
//
// They come from telephony.ini in the settings folder (a built-in default when the file is absent);
// the current location is kept in the file current-location beside it. A rule is a string of
// digits and dial characters in which E stands for the destination's country code, F for its area
// code and G for its local number.

#include "platform/tapi/tapi.h"

#include <optional>
#include <string>
#include <vector>

namespace tapi {

struct Country {
    DWORD id = 0;
    DWORD code = 0;
    std::string name;
    std::string sameAreaRule, longDistanceRule, internationalRule;
};

struct Location {
    DWORD id = 0;
    std::string name;
    DWORD countryId = 0;
    DWORD countryCode = 0; // of the country with countryId
    std::string cityCode;
    std::string localAccess, longDistanceAccess;
    std::string tollPrefixes; // comma-separated prefixes of the own area dialled as long distance
    DWORD options = 0;
    std::string cancelCallWaiting;
};

struct TelephonyData {
    std::vector<Country> countries;
    std::vector<Location> locations; // in file order
    DWORD currentLocation = 0;       // always the id of one of the locations

    const Country* FindCountry(DWORD id) const;
    const Location* FindLocation(DWORD id) const;
};

// The built-in default: a few countries and one location.
TelephonyData DefaultTelephonyData();

// Reads the data of the folder. LINEERR_INIFILECORRUPT (with *error) for a malformed file.
LONG LoadTelephonyData(const std::string& dir, TelephonyData& data, std::string* error = nullptr);

// Makes the location current by writing current-location; LINEERR_INVALLOCATION when unknown.
LONG StoreCurrentLocation(const std::string& dir, const TelephonyData& data, DWORD locationId);

struct Translation {
    std::string dialable, displayable;
    DWORD currentCountry = 0, destCountry = 0;
};

// Translates a canonical address "+E (F) G" (the area part may be left out) for the current
// location. LINEERR_INVALADDRESS for anything else.
LONG TranslateCanonical(const TelephonyData& data, const std::string& canonical, DWORD options, Translation& out);

} // namespace tapi
