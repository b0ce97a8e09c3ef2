#pragma once

// The Inspector grid's header: seven centred sections, Control, the icon column, Category,
// Block, Field, Value and Description. User-interface thread only.

#include "platform/vcl/ui/headercontrol.h"

namespace client {

class TVTHeaderControl : public vcl::THeaderControl {
public:
    explicit TVTHeaderControl(vcl::TComponent* owner);
};

} // namespace client
