#pragma once

// The server's one document type: network definition files (*.net) with CQuorbusDoc in an MDI
// child of the application's main frame and the control tree view. For CQuorbusApp's
// m_makeTemplate; the frame must exist by the time a document is made.

#include "platform/afx/doctemplate.h"

#include <memory>

class CQuorbusApp;

std::unique_ptr<afx::CDocTemplate> MakeNetworkTemplate(CQuorbusApp& app);

// Resource 129's document string.
inline constexpr const char* kNetworkDocString =
    "\nNet\nNet\nNetwork Definition Files (*.net)\n.NET\nQuorbus.Network\nNetwork Definition File";
