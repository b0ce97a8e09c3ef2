/*
 * Keeps ownership and free-notification links consistent from both ends, so that destroying a
 * component leaves no pointer to it in another component's lists. Destruction first tells the
 * watchers, then frees the owned components from the back, and finally detaches from the owner.
 */
#include "platform/vcl/component.h"

#include <algorithm>

namespace vcl {

namespace {

bool eraseOne(std::vector<TComponent*>& v, TComponent* c)
{
    auto it = std::find(v.begin(), v.end(), c);
    if (it == v.end()) {
        return false;
    }
    v.erase(it);
    return true;
}

} // namespace

// The owner's Notification runs here while only the base part of the new component exists, so it
// must not use derived members.
TComponent::TComponent(TComponent* owner)
{
    if (owner) {
        owner->InsertComponent(this);
    }
}

TComponent::~TComponent()
{
    Destroying();
    // Watchers first: they may still look at this component's owner or owned ones.
    while (!m_freeNotifies.empty()) {
        // The link is cut on both sides before the call, and the list is read afresh each round,
        // so a handler may change links.
        TComponent* other = m_freeNotifies.back();
        m_freeNotifies.pop_back();
        eraseOne(other->m_freeNotifies, this);
        other->Notification(this, opRemove);
    }
    while (!m_components.empty()) {
        TComponent* c = m_components.back();
        c->Destroying();
        // Detaching first leaves the child without an owner, so its destructor does not call back
        // into this list.
        RemoveComponent(c);
        delete c;
    }
    if (m_owner) {
        m_owner->RemoveComponent(this);
    }
}

TComponent* TComponent::Components(int index) const
{
    if (index < 0 || index >= ComponentCount()) {
        return nullptr;
    }
    return m_components[static_cast<std::size_t>(index)];
}

void TComponent::InsertComponent(TComponent* component)
{
    if (!component || component == this) {
        return;
    }
    // Inserting a component again under the same owner therefore moves it to the end.
    if (component->m_owner) {
        component->m_owner->RemoveComponent(component);
    }
    m_components.push_back(component);
    component->m_owner = this;
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    if (!component || component->m_owner != this) {
        return;
    }
    // Notifies before erasing, so the handler still finds the component in the list with its owner
    // set.
    Notification(component, opRemove);
    eraseOne(m_components, component);
    component->m_owner = nullptr;
}

void TComponent::FreeNotification(TComponent* component)
{
    if (!component || component == this) {
        return;
    }
    if (std::find(m_freeNotifies.begin(), m_freeNotifies.end(), component) == m_freeNotifies.end()) {
        m_freeNotifies.push_back(component);
    }
    if (std::find(component->m_freeNotifies.begin(), component->m_freeNotifies.end(), this) ==
        component->m_freeNotifies.end()) {
        component->m_freeNotifies.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* component)
{
    if (!component) {
        return;
    }
    eraseOne(m_freeNotifies, component);
    eraseOne(component->m_freeNotifies, this);
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::Destroying() { m_state |= csDestroying; }

} // namespace vcl
