#pragma once

// The modeless "Scanning..." window (dialog 130) the document shows while it scans its line: it
// centres itself and plays animation clip 168. The document destroys it when the scan ends.

#include "platform/afxui/dialog.h"

class ScanningDialog : public afx::CDialog {
public:
    static constexpr std::uint32_t IDD = 130;
    static constexpr std::uint32_t IDC_ANIMATE = 1000;
    static constexpr std::uint32_t kClip = 168;

    // Created and shown at once.
    explicit ScanningDialog(QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
};
