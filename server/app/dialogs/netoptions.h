#pragma once

// The link settings dialog of a new network definition: a free serial port or a modem, the mode,
// the baud rate of a serial port, and for a modem the dialling location and the number. Reads the
// document's link fields on opening and writes them on OK (the caller writes the defaults back);
// the chosen modem goes to the caller's device pointer (null for a serial port). With the dial
// option only modems are listed. Telephony failures of the two telephony buttons are shown in the
// framework's error box. User-interface thread only.

#include "platform/afxui/dialog.h"

#include <memory>

class CLinkDocument;
class CTAPIAddress;
class CTAPIDevice;
class CPortList;

class CNetOptions : public afx::CDialog {
public:
    CNetOptions(CLinkDocument& document, CTAPIDevice*& device, bool dialOption = false, QWidget* parent = nullptr);
    ~CNetOptions() override;

    const CTAPIAddress* GetAddress() const { return m_address.get(); }

protected:
    void DoDataExchange(afx::CDataExchange& dx) override;

private:
    void OnPortChanged();
    void OnModeChanged();
    void OnLocationChanged();
    void OnConfigurePort();
    void OnDialingProperties();
    void RecomputeNumber();
    void EnableLocationControls(bool enable);
    void Enable(std::uint32_t id, bool enable);
    CPortList Ports();

    CLinkDocument& m_document;
    CTAPIDevice*& m_device;
    bool m_dialOption;
    std::unique_ptr<CTAPIAddress> m_address;
};
