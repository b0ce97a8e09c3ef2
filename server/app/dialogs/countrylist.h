#pragma once

// The country list of the number to dial: every country of the telephony instance by its display
// name, item data the country id. User-interface thread only.

#include "platform/afx/object.h"

namespace afx {
class CComboBox;
}
class CTAPI;
class CTAPICountry;

class CCountryList : public afx::CObject {
public:
    CCountryList(afx::CComboBox& combo, CTAPI* tapi) : m_combo(combo), m_tapi(tapi) {}

    void Fill();
    // The country whose id the selected item carries, or null.
    const CTAPICountry* GetSelected() const;

private:
    afx::CComboBox& m_combo;
    CTAPI* m_tapi;
};
