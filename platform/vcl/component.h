#pragma once

// Components: an owner frees the components it owns when it is freed (last created first) and
// lists them in creation order. A component that asked for free notification of another
// (FreeNotification) is told through Notification(c, opRemove) when that one is being freed, and
// the link goes both ways, so whichever goes first unlinks the other. The only state ever set is
// csDestroying: on an owned component before its owner frees it (its own destructor sees it), and
// on every component once the base destructor runs. User-interface thread only.

#include "platform/vcl/object.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vcl {

enum TOperation { opInsert, opRemove };

enum TComponentStateFlag : std::uint32_t { csDestroying = 0x1 };

class TComponent : public TPersistent {
public:
    explicit TComponent(TComponent* owner = nullptr);
    ~TComponent() override;

    TComponent* Owner() const { return m_owner; }
    int ComponentCount() const { return static_cast<int>(m_components.size()); }
    // The owned component at index (creation order); null when out of range.
    TComponent* Components(int index) const;
    std::uint32_t ComponentState() const { return m_state; }
    bool IsDestroying() const { return (m_state & csDestroying) != 0; }

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }

    // Takes over (or gives up, owner null) a component; it leaves its previous owner first.
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    // Asks to be told when `component` is freed. Repeated calls add nothing.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

protected:
    // Called on this component when one it owns or watches is inserted or being freed.
    virtual void Notification(TComponent* component, TOperation operation);

private:
    void Destroying();

    TComponent* m_owner = nullptr;
    std::vector<TComponent*> m_components;
    std::vector<TComponent*> m_freeNotifies; // both directions of every link
    std::uint32_t m_state = 0;
    std::string m_name;
};

} // namespace vcl
