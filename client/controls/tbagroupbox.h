#pragma once

// A group box that tells its bound controls whether they can be seen and used (TBANestedContainer).
// User-interface thread only.

#include "client/controls/tbanestedcontainer.h"
#include "platform/vcl/ui/containers.h"

namespace client {

class TBAGroupBox : public TBANestedContainer<vcl::TGroupBox> {
public:
    explicit TBAGroupBox(vcl::TComponent* owner) : TBANestedContainer(owner) {}
};

} // namespace client
