/*
 * Copies one country entry into the object's own strings, resolving the entry's offsets against
 * the list buffer, so both arguments must belong to the same list.
 */
#include "server/link/tapi/ctapicountry.h"

#include "server/link/tapi/tapibuffer.h"

AFX_IMPLEMENT_DYNAMIC(CTAPICountry, afx::CObject)

CTAPICountry::CTAPICountry(const tapi::LINECOUNTRYENTRY& e, const std::vector<std::uint8_t>& list)
    : m_countryId(e.dwCountryID), m_countryCode(e.dwCountryCode)
{
    m_name = tapibuf::String(list, e.dwCountryNameSize, e.dwCountryNameOffset);
    m_sameAreaRule = tapibuf::String(list, e.dwSameAreaRuleSize, e.dwSameAreaRuleOffset);
    m_longDistanceRule = tapibuf::String(list, e.dwLongDistanceRuleSize, e.dwLongDistanceRuleOffset);
    m_internationalRule = tapibuf::String(list, e.dwInternationalRuleSize, e.dwInternationalRuleOffset);
    // The name "Germany" with code 49 shows as "Germany (49)".
    m_displayName.Format("%s (%ld)", m_name.c_str(), static_cast<long>(m_countryCode));
}
