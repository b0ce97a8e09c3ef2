#pragma once

// A form that tells its bound controls whether they can be seen and used: bit bfVisible is the
// form's visibility, bfEnabled its enabled state, fired whenever either is set or the form is
// shown or hidden, never while it is being freed. User-interface thread only.

#include "client/controls/tbaboundcontainer.h"
#include "platform/vcl/ui/form.h"

namespace client {

class TBAForm : public TBABoundContainer, public vcl::TForm {
public:
    explicit TBAForm(vcl::TComponent* owner) : vcl::TForm(owner) {}

    void SetVisible(bool visible) override;
    void SetEnabled(bool enabled) override;
    std::uint8_t BoundFlags() const override;
};

} // namespace client
