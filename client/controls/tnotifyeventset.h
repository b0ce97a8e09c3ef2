#pragma once

// The bound controls of a container: {callback, object} entries in insertion order, each called
// with its object and the container's flag byte (bfVisible, bfEnabled). An entry is there at most
// once (same callback and same object). Fire calls the entries present when it starts that are
// still present when their turn comes, so a callback may remove entries. The set owns its entries,
// never their objects. User-interface thread only.

#include "client/lib/bcontainer.h"
#include "platform/vcl/method.h"
#include "platform/vcl/object.h"

#include <cstdint>

namespace client {

enum TBoundFlag : std::uint8_t { bfVisible = 0x01, bfEnabled = 0x02 };

using TBoundNotify = vcl::Method<void(vcl::TObject*, std::uint8_t)>;

class TNotifyEventSet {
public:
    // One entry (nested: the DDE library has an entry class of that name).
    class TNotifyObj : public vcl::TObject {
    public:
        TNotifyObj(const TBoundNotify& callback, vcl::TObject* object) : Callback(callback), Object(object) {}
        TBoundNotify Callback;
        vcl::TObject* Object;
    };

    TNotifyEventSet() = default;
    ~TNotifyEventSet();
    TNotifyEventSet(const TNotifyEventSet&) = delete;
    TNotifyEventSet& operator=(const TNotifyEventSet&) = delete;

    // False (nothing added) when the pair is there already.
    bool Add(const TBoundNotify& callback, vcl::TObject* object);
    bool Contains(const TBoundNotify& callback, vcl::TObject* object) const;
    // Every entry of the object.
    void RemoveObject(vcl::TObject* object);
    int Count() const { return m_list.Count(); }

    void Fire(std::uint8_t flags);

private:
    TBListOfObject m_list;
};

} // namespace client
