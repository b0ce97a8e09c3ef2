#pragma once

// The Inspector grid's value editors: the DDE-bound spin, timer, string and toggle editors, bound
// through the control adapters of TQuorbusVariables. A control that is not one of those adapters
// cannot be bound. User-interface thread only.

#include "client/controls/gridvalueeditor.h"

namespace client {

TGridEditorFactory BoundGridEditors();

} // namespace client
