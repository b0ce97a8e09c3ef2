/*
 * Keeps callback and object pairs in a list and calls them with a flag byte. Fire works on a copy
 * of the pairs and asks Contains again before each call, so the list may change while callbacks
 * run.
 */
#include "client/controls/tnotifyeventset.h"

#include <vector>

namespace client {

namespace {

using TNotifyObj = TNotifyEventSet::TNotifyObj;

// Walks the list until f returns false.
template <class F>
void ForEachEntry(const TBListOfObject& list, F f)
{
    for (auto it = list.First()->CloneList(); it->IsValid(); it->Next())
        if (!f(static_cast<TNotifyObj*>(it->Current())))
            return;
}

} // namespace

TNotifyEventSet::~TNotifyEventSet()
{
    ForEachEntry(m_list, [](TNotifyObj* e) {
        delete e;
        return true;
    });
    m_list.Clear();
}

bool TNotifyEventSet::Contains(const TBoundNotify& callback, vcl::TObject* object) const
{
    bool found = false;
    ForEachEntry(m_list, [&](TNotifyObj* e) {
        found = e->Callback == callback && e->Object == object;
        return !found;
    });
    return found;
}

bool TNotifyEventSet::Add(const TBoundNotify& callback, vcl::TObject* object)
{
    if (Contains(callback, object))
        return false;
    m_list.Append(new TNotifyObj(callback, object));
    return true;
}

void TNotifyEventSet::RemoveObject(vcl::TObject* object)
{
    auto it = m_list.First()->CloneList();
    while (it->IsValid()) {
        auto* e = static_cast<TNotifyObj*>(it->Current());
        // The following position is taken before the entry is removed, so the walk does not depend
        // on a removed node.
        auto next = it->CloneList();
        next->Next();
        if (e->Object == object) {
            m_list.Remove(*it);
            delete e;
        }
        it = std::move(next);
    }
}

void TNotifyEventSet::Fire(std::uint8_t flags)
{
    struct Entry {
        TBoundNotify callback;
        vcl::TObject* object;
    };
    // Pairs are copied by value because a callback may delete the entry itself. Pairs added during
    // the run wait for the next Fire.
    std::vector<Entry> entries;
    ForEachEntry(m_list, [&](TNotifyObj* e) {
        entries.push_back({e->Callback, e->Object});
        return true;
    });
    for (const Entry& e : entries)
        if (Contains(e.callback, e.object))
            e.callback(e.object, flags);
}

} // namespace client
