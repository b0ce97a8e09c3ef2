#pragma once

// A bound container inside another one (panel, group box, scroll box): it passes on its own
// visibility and enabled state each combined with the matching bit of the flags it last got from
// its parent container (none at creation). It fires when Visible or Enabled is set and when the
// parent's notification arrives; Loaded registers that notification with the parent container.
// User-interface thread only.

#include "client/controls/tbaboundcontainer.h"

#include <cstdint>

namespace client {

template <class Base>
class TBANestedContainer : public TBABoundContainer, public Base {
public:
    explicit TBANestedContainer(vcl::TComponent* owner) : Base(owner) {}

    void SetVisible(bool visible) override
    {
        Base::SetVisible(visible);
        if (!this->IsDestroying())
            FireBound();
    }
    void SetEnabled(bool enabled) override
    {
        Base::SetEnabled(enabled);
        if (!this->IsDestroying())
            FireBound();
    }

    std::uint8_t BoundFlags() const override
    {
        std::uint8_t flags = 0;
        if ((m_parentFlags & bfVisible) && this->Visible())
            flags |= bfVisible;
        if ((m_parentFlags & bfEnabled) && this->Enabled())
            flags |= bfEnabled;
        return flags;
    }
    std::uint8_t ParentFlags() const { return m_parentFlags; }

    // The parent container's notification.
    void ParentChanged(vcl::TObject*, std::uint8_t flags)
    {
        m_parentFlags = flags;
        FireBound();
    }

    // After the container and its parent are set up as a form resource would leave them.
    void Loaded() { m_registration.Register(this, TBoundNotify(this, &TBANestedContainer::ParentChanged)); }

private:
    std::uint8_t m_parentFlags = 0;
    TBoundRegistration m_registration;
};

} // namespace client
