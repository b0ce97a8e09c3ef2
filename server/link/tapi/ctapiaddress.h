#pragma once

#include "platform/afx/cstring.h"
#include "platform/afx/object.h"
#include "platform/tapi/tapi.h"

class CTAPIDevice;

// The number to call, as the user gives it (country code, area code, local number), translated
// for the current location into what is dialled and what is shown. While any of the three parts
// is missing there is nothing to dial: the canonical form is "+" and the dialable and displayable
// strings are empty. A failed translation leaves them empty too and throws CTAPIException.
class CTAPIAddress : public afx::CObject {
    AFX_DECLARE_DYNAMIC(CTAPIAddress)
public:
    explicit CTAPIAddress(CTAPIDevice* device);

    void SetCountryCode(tapi::DWORD code);
    void SetAreaCode(const afx::CString& area);
    void SetNumber(const afx::CString& number);
    void Translate();

    CTAPIDevice* GetDevice() const { return m_device; }
    tapi::DWORD GetCountryCode() const { return m_countryCode; }
    const afx::CString& GetAreaCode() const { return m_areaCode; }
    const afx::CString& GetNumber() const { return m_number; }
    const afx::CString& GetCanonical() const { return m_canonical; }
    const afx::CString& GetDialable() const { return m_dialable; }
    const afx::CString& GetDisplayable() const { return m_displayable; }
    tapi::DWORD GetCurrentCountry() const { return m_currentCountry; }

private:
    CTAPIDevice* m_device;
    tapi::DWORD m_apiVersion = 0, m_extensionId = 0;
    tapi::DWORD m_countryCode = 0;
    afx::CString m_areaCode, m_number, m_canonical, m_dialable, m_displayable;
    tapi::DWORD m_currentCountry = 0;
};
