#pragma once

// The description editor of the Inspector grid: a flat one-line edit whose Up and Down keys and
// Enter run callbacks instead of their usual handling (when set). User-interface thread only.

#include "platform/vcl/ui/edit.h"

namespace client {

class TVTGridEdit : public vcl::TEdit {
public:
    explicit TVTGridEdit(vcl::TComponent* owner);

    vcl::TNotifyEvent OnEnterKey;
    vcl::TNotifyEvent OnUpKey;
    vcl::TNotifyEvent OnDownKey;

protected:
    void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
};

} // namespace client
