#pragma once

// The modeless "Reading control information..." window shown while a control's symbol table is
// read: one animation. Made and destroyed by the map entry that reads; no parent.
// User-interface thread only.

#include "platform/afxui/dialog.h"

class ReadSymbDlg : public afx::CDialog {
public:
    ReadSymbDlg();

    // Shows the window centred on the screen with the animation playing; false when it failed.
    bool Show();

protected:
    bool OnInitDialog() override;
};
