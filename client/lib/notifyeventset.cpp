/*
 * Keeps distinct event handlers in the order added and calls them in turn. Each is wrapped in a
 * heap-allocated Entry because the list holds plain object pointers and does not free them, so
 * Remove and Clear delete the entries themselves.
 */
#include "client/lib/notifyeventset.h"

namespace client {

class NotifyEventSet::Entry : public vcl::TObject {
public:
    explicit Entry(const TNotifyEvent& handler) : Handler(handler) {}
    TNotifyEvent Handler;
};

NotifyEventSet::~NotifyEventSet() { Clear(); }

NotifyEventSet::Entry* NotifyEventSet::Find(const TNotifyEvent& handler) const
{
    for (auto it = m_list.First()->CloneList(); it->IsValid(); it->Next()) {
        auto* entry = static_cast<Entry*>(it->Current());
        if (entry->Handler == handler)
            return entry;
    }
    return nullptr;
}

bool NotifyEventSet::Add(const TNotifyEvent& handler)
{
    if (Find(handler))
        return false;
    m_list.Append(new Entry(handler));
    return true;
}

bool NotifyEventSet::Remove(const TNotifyEvent& handler)
{
    for (auto it = m_list.First()->CloneList(); it->IsValid(); it->Next()) {
        auto* entry = static_cast<Entry*>(it->Current());
        if (entry->Handler == handler) {
            // The iterator now refers to a freed node, so the loop must return without stepping
            // it.
            m_list.Remove(*it);
            delete entry;
            return true;
        }
    }
    return false;
}

bool NotifyEventSet::Contains(const TNotifyEvent& handler) const { return Find(handler) != nullptr; }

void NotifyEventSet::Clear()
{
    for (auto it = m_list.First()->CloneList(); it->IsValid(); it->Next())
        delete it->Current();
    m_list.Clear();
}

std::vector<TNotifyEvent> NotifyEventSet::Handlers() const
{
    std::vector<TNotifyEvent> out;
    for (auto it = m_list.First()->CloneList(); it->IsValid(); it->Next())
        out.push_back(static_cast<Entry*>(it->Current())->Handler);
    return out;
}

bool NotifyEventSet::Call(vcl::TObject* sender)
{
    // Watches for a handler that destroys the set: once this expires, no member may be touched.
    std::weak_ptr<int> alive = m_life;
    // Runs over a copy, so handlers may change the list meanwhile. One added during the call waits
    // for the next call.
    for (const TNotifyEvent& handler : Handlers()) {
        if (!Contains(handler))
            continue; // removed by an earlier handler
        handler(sender);
        if (alive.expired())
            return false;
    }
    return true;
}

} // namespace client
