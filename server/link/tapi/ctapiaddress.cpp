/*
 * Turns a country code, an area code and a local number into the string to dial and the string to
 * show. Each setter stores its part and runs Translate at once, so the derived strings follow
 * every change; once all parts are there, the telephony service is asked, using the device and the
 * version negotiated in the constructor.
 */
#include "server/link/tapi/ctapiaddress.h"

#include "server/link/tapi/ctapi.h"
#include "server/link/tapi/ctapidevice.h"
#include "server/link/tapi/tapibuffer.h"

AFX_IMPLEMENT_DYNAMIC(CTAPIAddress, afx::CObject)

CTAPIAddress::CTAPIAddress(CTAPIDevice* device) : m_device(device)
{
    ThrowIfTapiError(tapi::lineNegotiateAPIVersion(device->GetTapi()->GetLineApp(), device->GetDeviceId(),
                                                   tapi::kApiVersion, tapi::kApiVersion, &m_apiVersion,
                                                   &m_extensionId));
}

void CTAPIAddress::SetCountryCode(tapi::DWORD code)
{
    m_countryCode = code;
    Translate();
}

void CTAPIAddress::SetAreaCode(const afx::CString& area)
{
    m_areaCode = area;
    Translate();
}

void CTAPIAddress::SetNumber(const afx::CString& number)
{
    m_number = number;
    Translate();
}

void CTAPIAddress::Translate()
{
    // Nothing that will not be dialled may stay on show.
    m_dialable.Empty();
    m_displayable.Empty();
    if (m_countryCode == 0 || m_areaCode.IsEmpty() || m_number.IsEmpty()) {
        m_canonical = "+";
        return;
    }
    // Country 1, area code 425 and number 5550100 give "+1 (425)5550100".
    m_canonical.Format("+%ld (%s)%s", static_cast<long>(m_countryCode), m_areaCode.c_str(), m_number.c_str());
    auto out = tapibuf::Read<tapi::LINETRANSLATEOUTPUT>(168, [this](tapi::LINETRANSLATEOUTPUT* p) {
        return tapi::lineTranslateAddress(m_device->GetTapi()->GetLineApp(), m_device->GetDeviceId(), m_apiVersion,
                                          m_canonical.c_str(), 0, tapi::LINETRANSLATEOPTION_CANCELCALLWAITING, p);
    });
    const auto* o = tapibuf::As<tapi::LINETRANSLATEOUTPUT>(out);
    m_dialable = tapibuf::String(out, o->dwDialableStringSize, o->dwDialableStringOffset);
    m_displayable = tapibuf::String(out, o->dwDisplayableStringSize, o->dwDisplayableStringOffset);
    m_currentCountry = o->dwCurrentCountry;
    // The destination country of the answer replaces the code that was set, so GetCountryCode and
    // the next Translate use this value.
    m_countryCode = o->dwDestCountry;
}
