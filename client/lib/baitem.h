#pragma once

// One DDE item of a control topic (a control variable): its current value as a Variant, a set of
// subscribers called when the value changes, an advise loop that runs while at least one
// subscriber is registered, a read on demand and writes by poke.
//
// The item is handed its conversation by its device (Bind) and loses it on Unbind; a subscriber
// added while unbound leaves the advise pending until the next Bind. The conversation is not
// owned and must outlive the binding. Value and the synchronous operations wait in a nested loop
// (Synchronizer), so advise data, timers and other callbacks may run meanwhile; subscribers run
// from the DDE callback and may unsubscribe, subscribe or free the item. Failures raise
// TBAItemException (texts below), EDdeError (a refused read) or SynchronizerException (time-out,
// a second read while one waits). User-interface thread only.

#include "client/lib/baddeclientconv.h"
#include "client/lib/notifyeventset.h"
#include "client/lib/synchronizer.h"
#include "platform/vcl/component.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/variant.h"

#include <cstdint>
#include <memory>
#include <string>

namespace client {

class TBAItemException : public vcl::Exception {
public:
    using vcl::Exception::Exception;
};

// Called with the item.
using TItemEvent = TNotifyEvent;

class TBAItem : public vcl::TComponent {
public:
    // The name is the DDE item name (a device passes it in upper case); it is also the component's
    // Name().
    explicit TBAItem(const std::string& name, vcl::TComponent* owner = nullptr);
    ~TBAItem() override;

    // While advising with a value: that value. Otherwise it waits for the first advise data
    // (advising) or requests the item as text (not advising; unbound: "Control has not been
    // connected."), and returns it as a string.
    vcl::Variant Value();
    // The value held now, without reading (unassigned when none).
    const vcl::Variant& CurrentValue() const { return m_value; }
    // Pokes the value's text, whole, without waiting; a refusal comes later through the DDE error
    // handler. EDdeError is raised as TBAItemException with its text.
    void SetValue(const vcl::Variant& value);

    // A handler registered twice is called once. The first one starts the advise loop (or leaves it
    // pending when unbound); one added while the item holds an advised value is called at once.
    void Subscribe(const TItemEvent& handler);
    // The last one stops the advise loop and makes the value unassigned.
    void Unsubscribe(const TItemEvent& handler);
    // Starts the advise loop when bound, else marks it pending. "Start Advise on Item <name>
    // failed.  Make sure Item is supported in control." when the loop cannot be started.
    void StartAdvise();

    virtual void Bind(TBADdeClientConv* conv);
    // Stops a running advise loop and leaves it pending for the next Bind.
    void Unbind();

    bool IsAdvising() const { return m_advising; }
    bool IsAdvisePending() const { return m_advisePending; }
    bool IsBound() const { return m_bound; }
    bool HasReceivedValue() const { return m_received; }
    int SubscriberCount() const { return m_subscribers.Count(); }
    TBADdeClientConv* Conversation() const { return m_conv; }
    std::int32_t AdviseKey() const { return m_adviseKey; }

protected:
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;
    // The DDE text of a value: the component library's variant-to-text conversion.
    static std::string ValueText(const vcl::Variant& value);
    // The bound conversation; "Control has not been connected." when there is none.
    TBADdeClientConv& RequireConversation() const;

private:
    void OnAdviseData(const char* text, EDdeError* error);
    void OnReadReply(const char* text, EDdeError* error);
    void StopAdviseLoop();

    vcl::Variant m_value;
    NotifyEventSet m_subscribers;
    bool m_advising = false;
    bool m_advisePending = false;
    bool m_bound = false;
    bool m_received = false;
    TBADdeClientConv* m_conv = nullptr;
    std::int32_t m_adviseKey = -1;
    std::unique_ptr<Synchronizer> m_waiter;
    std::string m_reply;
    std::string m_replyError;
    bool m_replyFailed = false;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace client
