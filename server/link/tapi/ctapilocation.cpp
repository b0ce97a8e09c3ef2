/*
 * Copies one entry of the translate caps into members, then asks the telephony service for the
 * entry's country and builds the country object from the answer.
 */
#include "server/link/tapi/ctapilocation.h"

#include "server/link/tapi/tapibuffer.h"

AFX_IMPLEMENT_DYNAMIC(CTAPILocation, afx::CObject)

CTAPILocation::CTAPILocation(const tapi::LINELOCATIONENTRY& e, const std::vector<std::uint8_t>& caps)
    : m_permanentId(e.dwPermanentLocationID), m_countryCode(e.dwCountryCode), m_options(e.dwOptions)
{
    // Offsets count from the start of caps, not from the entry; a missing or out-of-range string
    // becomes empty instead of failing.
    m_name = tapibuf::String(caps, e.dwLocationNameSize, e.dwLocationNameOffset);
    m_cityCode = tapibuf::String(caps, e.dwCityCodeSize, e.dwCityCodeOffset);
    m_localAccess = tapibuf::String(caps, e.dwLocalAccessCodeSize, e.dwLocalAccessCodeOffset);
    m_longDistanceAccess = tapibuf::String(caps, e.dwLongDistanceAccessCodeSize, e.dwLongDistanceAccessCodeOffset);
    m_tollPrefixes = tapibuf::String(caps, e.dwTollPrefixListSize, e.dwTollPrefixListOffset);
    m_cancelCallWaiting = tapibuf::String(caps, e.dwCancelCallWaitingSize, e.dwCancelCallWaitingOffset);

    auto list = tapibuf::Read<tapi::LINECOUNTRYLIST>(152, [&](tapi::LINECOUNTRYLIST* p) {
        return tapi::lineGetCountry(e.dwCountryID, tapi::kApiVersion, p);
    });
    const auto* head = tapibuf::As<tapi::LINECOUNTRYLIST>(list);
    // The offset is compared with the list size before the subtraction, which is unsigned: with
    // 152 bytes and offset 200 it would wrap to a huge number and pass.
    if (head->dwNumCountries == 0 || head->dwCountryListOffset < sizeof(tapi::LINECOUNTRYLIST) ||
        head->dwCountryListOffset > list.size() ||
        list.size() - head->dwCountryListOffset < sizeof(tapi::LINECOUNTRYENTRY))
        throw CTAPIException(tapi::LINEERR_INVALCOUNTRYCODE);
    tapi::LINECOUNTRYENTRY entry;
    // Copied out, since the offset need not be aligned for the structure.
    std::memcpy(&entry, list.data() + head->dwCountryListOffset, sizeof entry);
    m_country = std::make_unique<CTAPICountry>(entry, list);
}
