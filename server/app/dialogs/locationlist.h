#pragma once

// The dialling location list: the telephony instance's locations (reloaded), each item carrying
// its CTAPILocation (owned by the instance). User-interface thread only.

#include "platform/afx/object.h"

namespace afx {
class CComboBox;
}
class CTAPI;
class CTAPILocation;

class CLocationList : public afx::CObject {
public:
    CLocationList(afx::CComboBox& combo, CTAPI* tapi) : m_combo(combo), m_tapi(tapi) {}

    void Fill();
    // Selects the current location's name.
    void Load();
    CTAPILocation* GetSelected() const;

private:
    afx::CComboBox& m_combo;
    CTAPI* m_tapi;
};
