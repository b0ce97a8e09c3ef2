#pragma once

// The dial dialog shown before a stored modem link is reopened: device, mode, baud rate and the
// number as TAPI shows it for the chosen location. Choosing a location makes it TAPI's current
// one at once. With the change option, "Change ..." runs the link settings for modems and writes
// the mode and baud rate back as defaults. "Dial" ends with OK. User-interface thread only.

#include "platform/afxui/dialog.h"

#include <memory>

class CLinkDocument;
class CTAPIAddress;
class CTAPIDevice;

class CDialDialog : public afx::CDialog {
public:
    CDialDialog(CLinkDocument& document, CTAPIDevice* device, bool changeOption = false, QWidget* parent = nullptr);
    ~CDialDialog() override;

    CTAPIDevice* GetDevice() const { return m_device; }

protected:
    void DoDataExchange(afx::CDataExchange& dx) override;

private:
    void OnLocationChanged();
    void OnDialingProperties();
    void OnChange();
    void ShowNumber();

    CLinkDocument& m_document;
    CTAPIDevice* m_device;
    bool m_changeOption;
    std::unique_ptr<CTAPIAddress> m_address;
};
