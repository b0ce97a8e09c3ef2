#pragma once

// The port list of the link settings: the free modems and, unless only modems are wanted, the COM
// ports the document can open now. Item data: 0 for a modem, n for COMn. Holds neither the combo
// box nor the document. User-interface thread only.

#include "platform/afx/object.h"
#include "server/link/serial/comport.h"

namespace afx {
class CComboBox;
}
class CLinkDocument;
class CTAPIDevice;

class CPortList : public afx::CObject {
public:
    CPortList(afx::CComboBox& combo, CLinkDocument& document) : m_combo(combo), m_document(document) {}

    // Refills the list and selects its first item (none when it is empty).
    void Fill(bool modemsOnly);
    ComPort GetSelectedPort() const;
    // The modem of the selected item, or null for a serial port or no selection.
    CTAPIDevice* GetSelectedDevice() const;
    // The device of the last modem item (walking from the end), or null.
    CTAPIDevice* FindModem() const;

private:
    CTAPIDevice* DeviceNamed(int index) const;

    afx::CComboBox& m_combo;
    CLinkDocument& m_document;
};
