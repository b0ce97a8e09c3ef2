#pragma once

// A control whose item names can be listed, as the Explorer tree shows them. The control object
// implements it; tests plug in fakes. User-interface thread only.

#include "client/app/core/variablesource.h"

#include <string>
#include <vector>

namespace client {

class TItemListControl : public TVariableControl {
public:
    // The control's item names in the server's order; a failure of the server throws.
    virtual std::vector<std::string> TopicItemList() = 0;
};

} // namespace client
