#pragma once

// The About box (dialog 100): the program's title and an OK button. Modal.

#include "platform/afxui/dialog.h"

class CAboutDlg : public afx::CDialog {
public:
    static constexpr std::uint32_t IDD = 100;
    static constexpr std::uint32_t IDC_TITLE = 1000;
    explicit CAboutDlg(QWidget* parent = nullptr);
};
