#pragma once

// An insertion-ordered set of event handlers {object, member}: adding one that is there already
// adds nothing, and two handlers are the same when both object and member are. Call runs every
// handler in order with the sender; handlers may add or remove handlers (a removed one that has
// not run yet is skipped, an added one waits for the next call) and may free the set's owner:
// Call then stops at once. Handler objects are not owned. User-interface thread only.

#include "client/lib/bcontainer.h"
#include "platform/vcl/method.h"

#include <memory>
#include <vector>

namespace client {

using TNotifyEvent = vcl::Method<void(vcl::TObject*)>;

class NotifyEventSet : public vcl::TPersistent {
public:
    NotifyEventSet() = default;
    ~NotifyEventSet() override;
    NotifyEventSet(const NotifyEventSet&) = delete;
    NotifyEventSet& operator=(const NotifyEventSet&) = delete;

    // False when the handler was there already.
    bool Add(const TNotifyEvent& handler);
    // False when it was not there.
    bool Remove(const TNotifyEvent& handler);
    bool Contains(const TNotifyEvent& handler) const;
    int Count() const { return m_list.Count(); }
    bool IsEmpty() const { return m_list.IsEmpty(); }
    void Clear();
    // The handlers in order.
    std::vector<TNotifyEvent> Handlers() const;

    // Calls every handler with the sender; false when a handler freed the set.
    bool Call(vcl::TObject* sender);

private:
    class Entry;
    Entry* Find(const TNotifyEvent& handler) const;

    TBListOfObject m_list; // Entry, owned
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace client
