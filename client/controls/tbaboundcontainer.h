#pragma once

// What the bound-control containers share: the set of bound controls told about the container's
// visible and enabled state, RegisterBoundControl, and the registration a bound control keeps so
// that it leaves the set when it is freed (whichever of the two goes first). A container class
// lists TBABoundContainer as its first base, so the set outlives the children the container frees.
// User-interface thread only.

#include "client/controls/tnotifyeventset.h"
#include "platform/vcl/ui/controls.h"

#include <memory>

namespace client {

class TBABoundContainer {
public:
    virtual ~TBABoundContainer() = default;
    TNotifyEventSet& BoundControls() { return m_boundControls; }
    // The flag byte the container passes on now.
    virtual std::uint8_t BoundFlags() const = 0;

protected:
    void FireBound() { m_boundControls.Fire(BoundFlags()); }

private:
    TNotifyEventSet m_boundControls;
};

// Adds the pair to the container's set (once); when `container` is no bound container, shows the
// container's name + " is not an Ambrion Library form" (error box, OK) and returns false.
bool RegisterBoundControl(vcl::TComponent* container, const TBoundNotify& callback, vcl::TObject* control);

// A bound control's registration with its container, ended when the control is freed.
class TBoundRegistration {
public:
    TBoundRegistration() = default;
    ~TBoundRegistration() { Clear(); }
    TBoundRegistration(const TBoundRegistration&) = delete;
    TBoundRegistration& operator=(const TBoundRegistration&) = delete;

    // Registers with the control's parent.
    void Register(vcl::TControl* control, const TBoundNotify& callback);
    void Clear();

private:
    vcl::TObject* m_control = nullptr;
    TBABoundContainer* m_container = nullptr;
    std::weak_ptr<int> m_containerLife;
};

} // namespace client
