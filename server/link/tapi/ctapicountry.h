#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/object.h"
#include "platform/tapi/tapi.h"

#include <cstdint>
#include <vector>

// One country of the telephony country list: id, code, "name (code)" for display, and its three
// dialling rules. Made from one entry of a country list buffer; a string whose size or offset is
// 0 (or that does not lie inside the buffer) stays empty.
class CTAPICountry : public afx::CObject {
    AFX_DECLARE_DYNAMIC(CTAPICountry)
public:
    CTAPICountry(const tapi::LINECOUNTRYENTRY& entry, const std::vector<std::uint8_t>& list);

    tapi::DWORD GetCountryId() const { return m_countryId; }
    tapi::DWORD GetCountryCode() const { return m_countryCode; }
    const afx::CString& GetName() const { return m_name; }
    const afx::CString& GetDisplayName() const { return m_displayName; }
    const afx::CString& GetSameAreaRule() const { return m_sameAreaRule; }
    const afx::CString& GetLongDistanceRule() const { return m_longDistanceRule; }
    const afx::CString& GetInternationalRule() const { return m_internationalRule; }

private:
    tapi::DWORD m_countryId, m_countryCode;
    afx::CString m_name, m_displayName;
    afx::CString m_sameAreaRule, m_longDistanceRule, m_internationalRule;
};
