#pragma once

// A scroll box that tells its bound controls whether they can be seen and used (TBANestedContainer).
// User-interface thread only.

#include "client/controls/tbanestedcontainer.h"
#include "platform/vcl/ui/containers.h"

namespace client {

class TBAScrollBox : public TBANestedContainer<vcl::TScrollBox> {
public:
    explicit TBAScrollBox(vcl::TComponent* owner) : TBANestedContainer(owner) {}
};

} // namespace client
