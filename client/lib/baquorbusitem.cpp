/*
 * Fetches an item's class, data type and limits from the server on first demand and keeps them for
 * later calls. The getters all go through LoadDescriptor, which sends one binary request, waits on
 * m_descWaiter until OnDescriptorReply has stored the bytes or the error, and then decodes the
 * result. Other code can free the item during that wait or inside a bind callback, so
 * LoadDescriptor and Bind hold a weak pointer to m_life and stop once it has expired.
 */
#include "client/lib/baquorbusitem.h"

#include "client/lib/baitemrelay.h"

#include <cstring>

namespace client {

namespace {

TBAItemClassType ClassOf(unsigned char code)
{
    switch (code) {
    case 2: return vctTunable;
    case 3: return vctConfigure;
    default: return vctMonitor;
    }
}

TBAItemDataType TypeOf(unsigned char code)
{
    switch (code) {
    case 0x01: return vdtBoolean;
    case 0x03:
    case 0x04:
    case 0x83:
    case 0x84: return vdtInteger;
    case 0x20:
    case 0x21:
    case 0x30:
    case 0x31: return vdtReal;
    case 0x40: return vdtTime;
    case 0x42: return vdtTimer;
    default: return vdtString;
    }
}

// The text from `at` to the next NUL or the end; `at` moves past the NUL.
std::string TextAt(const char* bytes, std::size_t size, std::size_t& at)
{
    // A text that ran to the end without a NUL leaves `at` at size + 1. This test then yields an
    // empty text and keeps size - at from wrapping around.
    if (at >= size)
        return {};
    const void* nul = std::memchr(bytes + at, 0, size - at);
    const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - bytes) : size;
    std::string text(bytes + at, end - at);
    at = end + 1;
    return text;
}

} // namespace

TBAItemDescriptor DecodeItemDescriptor(const char* bytes, std::size_t size)
{
    TBAItemDescriptor d;
    if (!bytes || size < 2)
        return d;
    d.classType = ClassOf(static_cast<unsigned char>(bytes[0]));
    d.dataType = TypeOf(static_cast<unsigned char>(bytes[1]));
    // For the six bytes 03 20 '1' '0' 00 '9' the class is configure and the type real. The minimum
    // is "10" and moves `at` to 5; the maximum is "9", cut off by the end of the reply.
    std::size_t at = 2;
    d.minValue = TextAt(bytes, size, at);
    d.maxValue = TextAt(bytes, size, at);
    return d;
}

TBAQuorbusItem::TBAQuorbusItem(const std::string& name, vcl::TComponent* owner)
    : TBAItem(name, owner), m_descWaiter(std::make_unique<Synchronizer>())
{
}

TBAQuorbusItem::~TBAQuorbusItem()
{
    // Goes first, so a LoadDescriptor or Bind still on the stack sees the item as gone.
    m_life.reset();
    m_bindWaiters.Clear();
}

TBAItemClassType TBAQuorbusItem::ItemClassType()
{
    LoadDescriptor();
    return m_classType;
}

TBAItemDataType TBAQuorbusItem::DataType()
{
    LoadDescriptor();
    return m_dataType;
}

vcl::Variant TBAQuorbusItem::MaxValue()
{
    LoadDescriptor();
    return m_maxValue;
}

vcl::Variant TBAQuorbusItem::MinValue()
{
    LoadDescriptor();
    return m_minValue;
}

void TBAQuorbusItem::LoadDescriptor()
{
    // The flag is set before the wait, so a getter called during the wait returns here and reports
    // the members as they stand, still unassigned.
    if (m_descriptorLoaded)
        return;
    TBADdeClientConv& conv = RequireConversation(); // unbound: not an attempt yet
    m_descriptorLoaded = true;                      // a failed attempt is not repeated
    m_descWaiter->BeginTransaction();
    m_descFailed = false;
    m_descIsDdeError = false;
    // Held on the stack, because m_life itself cannot be read once the item is freed.
    std::weak_ptr<int> alive = m_life;
    TBAReplyRelay* relay = TBAReplyRelay::Make(&conv, TDdeReplyEvent(this, &TBAQuorbusItem::OnDescriptorReply), m_life);
    try {
        conv.RequestBinary(Name(), relay->Event());
    } catch (const EDdeError&) {
        delete relay;
        // The transaction begun above gets no reply after a failed request, so a fresh waiter
        // replaces it.
        m_descWaiter = std::make_unique<Synchronizer>();
        m_descFailed = true;
        m_descIsDdeError = true;
    } catch (...) {
        delete relay;
        m_descWaiter = std::make_unique<Synchronizer>();
        throw;
    }
    if (!m_descFailed) {
        if (alive.expired())
            throw vcl::EAbort();
        m_descWaiter->WaitForCompletion();
        // The item may be gone after the wait. EAbort leaves without touching a member.
        if (alive.expired())
            throw vcl::EAbort();
    }
    if (m_descFailed) {
        if (!m_descIsDdeError)
            throw vcl::Exception(m_descError);
        // No descriptor for this item.
        TBAItemDescriptor none;
        m_classType = none.classType;
        m_dataType = none.dataType;
        m_minValue = none.minValue;
        m_maxValue = none.maxValue;
        return;
    }
    TBAItemDescriptor d = DecodeItemDescriptor(m_descReply.data(), m_descReply.size());
    m_classType = d.classType;
    m_dataType = d.dataType;
    m_minValue = d.minValue;
    m_maxValue = d.maxValue;
}

void TBAQuorbusItem::OnDescriptorReply(const char* bytes, EDdeError* error)
{
    if (error) {
        m_descFailed = true;
        m_descIsDdeError = true;
        m_descError = error->Message();
    } else {
        // The minimum ends in a NUL inside the reply, so strlen would stop there; the conversation
        // knows the full length.
        const std::size_t size = Conversation() ? Conversation()->ReplySize() : std::strlen(bytes);
        m_descReply.assign(bytes, size);
    }
    // Comes last on both paths, so the reply or error is stored before the waiting LoadDescriptor
    // continues.
    m_descWaiter->Complete();
}

void TBAQuorbusItem::SetValueSync(const vcl::Variant& value)
{
    TBADdeClientConv& conv = RequireConversation();
    try {
        conv.PokeSync(Name(), ValueText(value));
    } catch (const EDdeError& e) {
        throw TBAItemException(e.Message());
    }
}

void TBAQuorbusItem::NotifyOnBind(const TItemEvent& callback) { m_bindWaiters.Add(callback); }

void TBAQuorbusItem::RemoveNotifyOnBind(const TItemEvent& callback) { m_bindWaiters.Remove(callback); }

void TBAQuorbusItem::Bind(TBADdeClientConv* conv)
{
    std::weak_ptr<int> alive = m_life;
    TBAItem::Bind(conv);
    if (alive.expired() || !IsBound())
        return;
    // Copied and cleared before the calls, so a callback that registers again waits for the next
    // Bind. When the item ends up unbound, the return above keeps the callbacks registered.
    std::vector<TItemEvent> waiting = m_bindWaiters.Handlers();
    m_bindWaiters.Clear();
    for (const TItemEvent& callback : waiting) {
        callback(this);
        if (alive.expired())
            return;
    }
}

} // namespace client
