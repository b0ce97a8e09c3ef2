#pragma once

// A tab sheet that tells its bound controls whether they can be seen and used. It registers with
// no parent, so its stored byte keeps both bits it starts with and only its own visibility and
// enabled state decide; it fires whenever either is set. User-interface thread only.

#include "client/controls/tbaboundcontainer.h"
#include "platform/vcl/ui/containers.h"

#include <cstdint>

namespace client {

class TBATabSheet : public TBABoundContainer, public vcl::TTabSheet {
public:
    explicit TBATabSheet(vcl::TComponent* owner) : vcl::TTabSheet(owner) {}

    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    std::uint8_t BoundFlags() const override;

private:
    std::uint8_t m_stored = bfVisible | bfEnabled;
};

} // namespace client
