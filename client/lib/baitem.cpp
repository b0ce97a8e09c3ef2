/*
 * Keeps the value of one DDE item current for its subscribers. The first Subscribe starts an
 * advise loop through StartAdvise, OnAdviseData stores the text that arrives and calls the
 * subscribers, and the last Unsubscribe stops the loop. Without a loop, Value sends a request
 * whose reply comes back through a TBAReplyRelay to OnReadReply. Both callbacks complete m_waiter,
 * which is what a blocked Value waits on. Because the item can be freed while a call pumps
 * messages, Value and StartAdvise check a weak copy of m_life before they touch members again.
 */
#include "client/lib/baitem.h"

#include "client/lib/baitemrelay.h"

namespace client {

namespace {

constexpr const char* kNotConnected = "Control has not been connected.";

} // namespace

TBAItem::TBAItem(const std::string& name, vcl::TComponent* owner)
    : vcl::TComponent(owner), m_waiter(std::make_unique<Synchronizer>())
{
    SetName(name);
}

TBAItem::~TBAItem()
{
    // Expires the life token first, so a Value or StartAdvise still on the stack sees that the
    // item is gone and a reply on its way through a relay is dropped.
    m_life.reset();
    if (m_conv && m_adviseKey != -1) {
        try {
            m_conv->StopAdvise(m_adviseKey);
        } catch (...) {
        }
    }
    m_subscribers.Clear();
}

std::string TBAItem::ValueText(const vcl::Variant& value) { return value.AsString(); }

TBADdeClientConv& TBAItem::RequireConversation() const
{
    if (!m_conv)
        throw TBAItemException(kNotConnected);
    return *m_conv;
}

vcl::Variant TBAItem::Value()
{
    if (m_advising && !m_value.IsEmpty())
        return m_value;
    TBADdeClientConv* conv = m_advising ? m_conv : &RequireConversation();
    m_waiter->BeginTransaction();
    // Cleared only after BeginTransaction has accepted this read; a second read is refused there
    // and leaves the first one's outcome alone.
    m_replyFailed = false;
    std::weak_ptr<int> alive = m_life;
    // While advising no request is sent: the first OnAdviseData completes the waiter instead.
    if (!m_advising) {
        TBAReplyRelay* relay = TBAReplyRelay::Make(conv, TDdeReplyEvent(this, &TBAItem::OnReadReply), m_life);
        try {
            conv->Request(Name(), relay->Event());
        } catch (...) {
            delete relay;
            if (!alive.expired())
                m_waiter = std::make_unique<Synchronizer>(); // nothing will complete this one
            throw;
        }
    }
    if (alive.expired())
        throw vcl::EAbort();
    m_waiter->WaitForCompletion();
    if (alive.expired())
        throw vcl::EAbort(); // a handler run by the wait freed the item
    if (m_replyFailed)
        throw EDdeError(m_replyError);
    return m_value;
}

void TBAItem::OnReadReply(const char* text, EDdeError* error)
{
    if (error) {
        m_replyFailed = true;
        m_replyError = error->Message();
    } else {
        m_value = std::string(text);
        m_received = true;
    }
    m_waiter->Complete();
}

void TBAItem::SetValue(const vcl::Variant& value)
{
    TBADdeClientConv& conv = RequireConversation();
    try {
        conv.Poke(Name(), ValueText(value));
    } catch (const EDdeError& e) {
        throw TBAItemException(e.Message());
    }
}

void TBAItem::Subscribe(const TItemEvent& handler)
{
    if (!m_subscribers.Add(handler))
        return;
    if (!m_advising) {
        StartAdvise();
    } else if (!m_advisePending && !m_value.IsEmpty()) {
        // Comes last because the handler may free the item.
        handler(this);
    }
}

void TBAItem::Unsubscribe(const TItemEvent& handler)
{
    if (m_subscribers.IsEmpty())
        return;
    m_subscribers.Remove(handler);
    if (!m_subscribers.IsEmpty())
        return;
    const bool wasAdvising = m_advising;
    // The state is settled before the loop is stopped, so a StopAdvise that throws still leaves
    // the item without a value and not advising.
    m_advising = false;
    m_advisePending = false;
    m_value.Clear();
    if (wasAdvising)
        StopAdviseLoop();
}

void TBAItem::StopAdviseLoop()
{
    std::int32_t key = m_adviseKey;
    // Forgotten before the call, so a nested or repeated stop cannot end the same loop twice.
    m_adviseKey = -1;
    if (m_conv && key != -1)
        m_conv->StopAdvise(key);
}

void TBAItem::StartAdvise()
{
    if (!m_bound || !m_conv) {
        m_advisePending = true;
        return;
    }
    std::weak_ptr<int> alive = m_life;
    const std::string failure = "Start Advise on Item " + Name() + " failed.  Make sure Item is " +
                                "supported in control.";
    m_advisePending = false;
    // Set before the call, so a subscriber run from inside it finds the item advising.
    m_advising = true;
    std::int32_t key = -1;
    try {
        key = m_conv->StartAdvise(Name(), TDdeReplyEvent(this, &TBAItem::OnAdviseData));
    } catch (...) {
        if (alive.expired())
            throw;
        m_advising = false;
        try {
            StopAdviseLoop();
        } catch (...) {
        }
        throw TBAItemException(failure);
    }
    if (alive.expired())
        return;
    if (key == -1) {
        // No conversation: the library has told the lost-connection handler already.
        m_advising = false;
        throw TBAItemException(failure);
    }
    m_adviseKey = key;
}

void TBAItem::Bind(TBADdeClientConv* conv)
{
    if (conv != m_conv) {
        if (m_advising && m_conv) {
            // A loop on the previous conversation would keep bringing that topic's values.
            m_advising = false;
            // Pending makes the end of this method start the loop again on the new conversation;
            // with a null one it waits for a later Bind.
            m_advisePending = true;
            try {
                StopAdviseLoop();
            } catch (...) {
            }
        }
        if (m_conv)
            RemoveFreeNotification(m_conv);
        m_conv = conv;
        if (conv)
            FreeNotification(conv);
    }
    m_bound = conv != nullptr;
    if (m_bound && m_advisePending) {
        m_advisePending = false;
        StartAdvise();
    }
}

void TBAItem::Unbind()
{
    m_bound = false;
    if (m_advising) {
        m_advisePending = true;
        m_advising = false;
        StopAdviseLoop();
    }
}

void TBAItem::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    vcl::TComponent::Notification(component, operation);
    if (operation != vcl::opRemove || component != m_conv)
        return;
    // The conversation has gone with its loops and transactions.
    m_conv = nullptr;
    m_bound = false;
    m_adviseKey = -1;
    if (m_advising) {
        m_advising = false;
        m_advisePending = true;
    }
    // A Value blocked in its wait would get no reply any more; completing the waiter with a
    // failure makes it raise EDdeError now rather than run into the time-out.
    if (!m_waiter->IsIdle()) {
        m_replyFailed = true;
        m_replyError = "No conversation was established.";
        m_waiter->Complete();
    }
}

void TBAItem::OnAdviseData(const char* text, EDdeError* error)
{
    if (error) {
        // The loop has ended (refused later, or its conversation ended); a later Bind starts it again.
        m_advising = false;
        m_advisePending = !m_subscribers.IsEmpty();
        if (!m_waiter->IsIdle()) {
            m_replyFailed = true;
            m_replyError = error->Message();
            m_waiter->Complete();
        }
        return;
    }
    if (!m_waiter->IsIdle())
        m_waiter->Complete();
    m_value = std::string(text);
    m_received = true;
    // Must stay the last step, since a subscriber may free the item.
    m_subscribers.Call(this);
}

} // namespace client
