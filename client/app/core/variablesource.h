#pragma once

// What the Inspector model needs of a control and of its items. The control and item components
// of the DDE client implement these; tests plug in fakes. An item belongs to its control and lives
// as long as the control; rows never free one. Callbacks are called with the sender (may be null) and
// must be removed (Unsubscribe, RemoveNotifyOnBind) by whoever registered them before it goes.
// User-interface thread only.

#include "platform/vcl/method.h"
#include "platform/vcl/object.h"

#include <string>

namespace client {

using ItemCallback = vcl::Method<void(vcl::TObject*)>;

class TVariableItem {
public:
    virtual ~TVariableItem() = default;

    // The item name (upper case).
    virtual std::string Name() const = 0;
    // Bound: the control is connected and the item can load its descriptor.
    virtual bool IsBound() const = 0;

    // The descriptor's properties; each loads the descriptor when it was not loaded yet.
    virtual int ItemClassType() = 0;
    virtual int DataType() = 0;
    virtual std::string MaxValue() = 0;
    virtual std::string MinValue() = 0;

    // The latest value as text; meaningful once a value was received while advising.
    virtual std::string Value() const = 0;
    virtual bool HasReceivedValue() const = 0;
    virtual bool IsAdvising() const = 0;

    // Called once when the item is next bound.
    virtual void NotifyOnBind(const ItemCallback& callback) = 0;
    virtual void RemoveNotifyOnBind(const ItemCallback& callback) = 0;

    // Live values: the item advises while it has subscribers and calls each on every new value.
    // Unsubscribe may fail (an exception) when the server is gone.
    virtual void Subscribe(const ItemCallback& onChange) = 0;
    virtual void Unsubscribe(const ItemCallback& onChange) = 0;
};

class TVariableControl {
public:
    virtual ~TVariableControl() = default;

    // The control identifier: its topic name.
    virtual std::string TopicName() const = 0;
    // The item of that (upper-case) name, made on first use; owned by the control.
    virtual TVariableItem* AddItem(const std::string& upperName) = 0;
};

} // namespace client
