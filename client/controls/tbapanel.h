#pragma once

// A panel that tells its bound controls whether they can be seen and used (TBANestedContainer).
// User-interface thread only.

#include "client/controls/tbanestedcontainer.h"
#include "platform/vcl/ui/containers.h"

namespace client {

class TBAPanel : public TBANestedContainer<vcl::TPanel> {
public:
    explicit TBAPanel(vcl::TComponent* owner) : TBANestedContainer(owner) {}
};

} // namespace client
