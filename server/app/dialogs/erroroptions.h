#pragma once

// The error options of a network map: the link time-out (shown in seconds, kept in whole
// milliseconds, cut from the single-precision seconds, not rounded), the retry count and whether
// they are the defaults of new maps. The framework validates on OK (1 to 20 s, 0 to 10 retries)
// and keeps the dialog open on a failure. User-interface thread only.

#include "platform/afxui/dialog.h"

#include <cstdint>

struct ErrorOptionValues {
    std::uint32_t timeOutMs = 1500;
    std::uint32_t retries = 1;
    bool saveAsDefault = false;
};

class CErrorOptions : public afx::CDialog {
public:
    explicit CErrorOptions(ErrorOptionValues& values, QWidget* parent = nullptr);

    // Runs the dialog, then writes "SaveAsDefault" to "Default Settings" whatever the answer, and
    // "TimeOut" and "Retries" too when it is set. The dialog's answer.
    static int Run(ErrorOptionValues& values, QWidget* parent = nullptr);

protected:
    bool OnInitDialog() override;
    void DoDataExchange(afx::CDataExchange& dx) override;

private:
    ErrorOptionValues& m_values;
};

// Whole milliseconds of a time-out given in seconds, as the dialog keeps it.
std::uint32_t TimeOutMilliseconds(double seconds);
