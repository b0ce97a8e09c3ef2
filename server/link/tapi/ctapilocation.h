#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/object.h"
#include "platform/tapi/tapi.h"
#include "server/link/tapi/ctapicountry.h"

#include <memory>
#include <vector>

// One dialling location, made from one entry of the translate caps. It reads its own country
// (lineGetCountry with the entry's country id) when it is made; that failing throws CTAPIException.
class CTAPILocation : public afx::CObject {
    AFX_DECLARE_DYNAMIC(CTAPILocation)
public:
    CTAPILocation(const tapi::LINELOCATIONENTRY& entry, const std::vector<std::uint8_t>& caps);

    tapi::DWORD GetPermanentId() const { return m_permanentId; }
    const afx::CString& GetName() const { return m_name; }
    tapi::DWORD GetCountryCode() const { return m_countryCode; }
    const afx::CString& GetCityCode() const { return m_cityCode; }
    const afx::CString& GetLocalAccessCode() const { return m_localAccess; }
    const afx::CString& GetLongDistanceAccessCode() const { return m_longDistanceAccess; }
    const afx::CString& GetTollPrefixList() const { return m_tollPrefixes; }
    const CTAPICountry* GetCountry() const { return m_country.get(); }
    tapi::DWORD GetOptions() const { return m_options; }
    const afx::CString& GetCancelCallWaiting() const { return m_cancelCallWaiting; }

private:
    tapi::DWORD m_permanentId;
    afx::CString m_name;
    tapi::DWORD m_countryCode;
    afx::CString m_cityCode, m_localAccess, m_longDistanceAccess, m_tollPrefixes;
    std::unique_ptr<CTAPICountry> m_country;
    tapi::DWORD m_options;
    afx::CString m_cancelCallWaiting;
};
