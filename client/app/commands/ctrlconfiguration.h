#pragma once

// The Explorer's configuration commands, each after its own file dialog: save a control's
// modifiable values to a configuration file, write them as a text report, or load a file into
// the control. False when the user cancels the dialog; failures pass on as exceptions.
// User-interface thread only.

#include "client/app/commands/commandcontrol.h"
#include "platform/vcl/statusbar.h"

namespace client {

class TCtrlConfiguration {
public:
    inline static const char* const kConfigFilter = "Configuration Files (*.cfg)|*.CFG|All File (*.*)|*.*";
    inline static const char* const kReportFilter = "Text Files (*.txt)|*.TXT|All File (*.*)|*.*";

    bool Save(TCommandControl* control, vcl::TCustomStatusBar* statusBar);
    bool Report(TCommandControl* control, vcl::TCustomStatusBar* statusBar, int decimalPlaces);
    bool Load(TCommandControl* control, vcl::TCustomStatusBar* statusBar);
};

} // namespace client
