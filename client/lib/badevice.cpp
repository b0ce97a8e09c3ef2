/*
 * Ties a topic name, a server and a table of counted items together. Once name and server are both
 * set, Connect asks the server for the topic and passes Connected as the callback; Connected
 * stores the conversation and binds the items. The bound flag tells whether the stored
 * conversation belongs to the current name and server. Item lists are read by sending a request
 * and waiting until OnListReply or the loss of the conversation completes the waiter. Outside
 * calls may free the device, so a weak reference to m_life is tested after them.
 */
#include "client/lib/badevice.h"

#include "client/lib/baitemrelay.h"
#include "client/lib/baserver.h"
#include "platform/vcl/sysutils.h"

#include <cctype>

namespace client {

namespace {

std::string Upper(const std::string& s)
{
    std::string r = s;
    // The cast to unsigned char matters: toupper is undefined for negative char values, which
    // bytes above 127 can be.
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

} // namespace

TBMapItem::~TBMapItem() { delete Item; }

TBADevice::TBADevice(vcl::TComponent* owner)
    : vcl::TComponent(owner), m_statusPanel(std::make_unique<TBAStatusPanel>(this)),
      m_waiter(std::make_unique<Synchronizer>())
{
}

TBADevice::~TBADevice()
{
    // Expires the weak references before any item is destroyed, so code checking them already sees
    // the device as gone.
    m_life.reset();
    for (auto it = m_items.First()->Clone(); it->IsValid(); it->Next())
        delete static_cast<TBMapItem*>(it->Current());
    m_items.Clear();
    m_itemCount = 0;
}

// Returns a snapshot, so callers can loop over it while binding adds or releases items; its
// pointers may then be stale.
std::vector<TBAItem*> TBADevice::Items() const
{
    std::vector<TBAItem*> out;
    auto* self = const_cast<TBADevice*>(this);
    for (auto it = self->m_items.First()->Clone(); it->IsValid(); it->Next())
        out.push_back(static_cast<TBMapItem*>(it->Current())->Item);
    return out;
}

TBMapItem* TBADevice::FindEntry(const std::string& key) const { return static_cast<TBMapItem*>(m_items.Find(key)); }

TBAItem* TBADevice::FindItem(const std::string& name) const
{
    TBMapItem* entry = FindEntry(Upper(name));
    return entry ? entry->Item : nullptr;
}

std::int32_t TBADevice::ItemRefCount(const std::string& name) const
{
    TBMapItem* entry = FindEntry(Upper(name));
    return entry ? entry->RefCount : 0;
}

void TBADevice::ReleaseTopic()
{
    if (m_server && !m_identifier.empty())
        m_server->ReleaseTopic(m_identifier);
}

void TBADevice::SetIdentifier(const std::string& identifier)
{
    if (identifier == m_identifier)
        return;
    // Must come before the new name is stored, because ReleaseTopic reads m_identifier.
    ReleaseTopic();
    m_bound = false;
    m_identifier = identifier;
    if (!m_identifier.empty() && m_server && !m_loading)
        Connect();
}

void TBADevice::SetServer(TBAServer* server)
{
    // Null is ignored, so this cannot detach a server; m_server becomes null only through
    // Notification.
    if (!server || server == m_server)
        return;
    if (m_server) {
        if (!m_identifier.empty())
            m_server->ReleaseTopic(m_identifier);
        RemoveFreeNotification(m_server);
    }
    // The old conversation pointer stays in m_conv, but clearing the flag keeps AcquireItem from
    // binding new items to it.
    m_bound = false;
    m_server = server;
    FreeNotification(server);
    if (!m_identifier.empty() && !m_loading)
        Connect();
}

void TBADevice::Loaded()
{
    m_loading = false;
    if (!m_identifier.empty() && m_server)
        Connect();
}

void TBADevice::Connect()
{
    try {
        if (!m_server)
            throw vcl::Exception("no server");
        m_server->ConnectTopic(m_identifier, TConnectedEvent(this, &TBADevice::Connected), this);
    } catch (...) {
        // Replaces whatever was thrown, including "no server" above, with one message naming the
        // topic. The cached topic list is then kept, as the line after the try is skipped.
        throw vcl::Exception("Failed to Connect to: " + m_identifier);
    }
    m_topicItemsCached = false;
}

void TBADevice::Connected(TBADdeClientConv* conv)
{
    if (!conv)
        return;
    // The same conversation may be delivered again; the watch moves only when it differs, but the
    // items are bound again either way.
    if (conv != m_conv) {
        if (m_conv)
            RemoveFreeNotification(m_conv);
        m_conv = conv;
        FreeNotification(conv);
    }
    m_bound = true;
    std::weak_ptr<int> alive = m_life;
    for (TBAItem* item : Items()) {
        // Compares pointers only and never dereferences the item, which may already be freed.
        if (!FindItemObject(item))
            continue; // released by an earlier item's bind
        item->Bind(conv);
        if (alive.expired())
            return;
    }
    // Copied because the callback may replace m_onConnect or free the device; the check after it
    // guards the status text.
    TDeviceEvent callback = m_onConnect;
    callback(this);
    if (alive.expired())
        return;
    SetStatusText("Active.");
}

bool TBADevice::FindItemObject(TBAItem* item) const
{
    for (TBAItem* i : Items())
        if (i == item)
            return true;
    return false;
}

void TBADevice::NotifyOnConnect(const TDeviceEvent& callback)
{
    if (m_conv)
        callback(this);
    m_onConnect = callback;
}

TBAItem* TBADevice::CreateItem(const std::string& upperName) { return new TBAItem(upperName); }

TBAItem* TBADevice::AcquireItem(const std::string& name)
{
    const std::string key = Upper(name);
    TBMapItem* entry = FindEntry(key);
    // A new entry starts with a count of 1, so only an existing one is raised. Acquiring "abc" and
    // then "ABC" gives one entry with count 2; the first release leaves 1, the second frees it.
    if (entry) {
        ++entry->RefCount;
    } else {
        entry = new TBMapItem(CreateItem(key));
        m_items.Add(key, entry);
        ++m_itemCount;
    }
    TBAItem* item = entry->Item;
    // Both are needed: after a change of name or server m_conv may still be set while m_bound is
    // false. An item acquired then is bound later by Connected.
    if (m_bound && m_conv)
        item->Bind(m_conv);
    return item;
}

void TBADevice::ReleaseItem(const std::string& name)
{
    // Items live under their upper-case names, whatever the caller passes.
    const std::string key = Upper(name);
    TBMapItem* entry = FindEntry(key);
    if (!entry)
        return;
    if (--entry->RefCount > 0)
        return;
    // Taken out of the table before the delete, so no lookup made while the item is destroyed can
    // find it.
    m_items.Remove(key);
    --m_itemCount;
    delete entry;
}

const vcl::TStringList& TBADevice::GetTopicItemList()
{
    if (!m_topicItemsCached) {
        ReadItemList("TopicItemList", m_topicItems);
        m_topicItemsCached = true;
    }
    return m_topicItems;
}

const vcl::TStringList& TBADevice::GetMutableItemList()
{
    if (!m_mutableItemsCached) {
        ReadItemList("MutableItemList", m_mutableItems);
        m_mutableItemsCached = true;
    }
    return m_mutableItems;
}

void TBADevice::ReadItemList(const char* item, vcl::TStringList& list)
{
    if (m_identifier.empty() || !m_conv)
        throw vcl::Exception("Control has not been connected.");
    // Opened before the request, because an unconnected conversation replies from within Request,
    // and OnListReply then completes this transaction.
    m_waiter->BeginTransaction();
    m_replyFailed = false;
    std::weak_ptr<int> alive = m_life;
    TBAReplyRelay* relay = TBAReplyRelay::Make(m_conv, TDdeReplyEvent(this, &TBADevice::OnListReply), m_life);
    try {
        m_conv->Request(item, relay->Event());
    } catch (...) {
        delete relay;
        // No reply will come for a request that failed to start, so a fresh waiter replaces the
        // one left with an open transaction.
        if (!alive.expired())
            m_waiter = std::make_unique<Synchronizer>();
        throw;
    }
    // The device was freed during the call, so no member may be touched; EAbort unwinds to the
    // caller instead of returning a list that is gone.
    if (alive.expired())
        throw vcl::EAbort();
    m_waiter->WaitForCompletion();
    if (alive.expired())
        throw vcl::EAbort();
    if (m_replyFailed)
        throw EDdeError(m_replyError);
    SplitTabList(m_reply, list);
    list.Sort();
}

void TBADevice::OnListReply(const char* text, EDdeError* error)
{
    if (error) {
        // Recorded instead of thrown, since this runs inside the DDE callback; ReadItemList throws
        // it to the real caller after the wait.
        m_replyFailed = true;
        m_replyError = error->Message();
    } else {
        // Copied because the text lives only for the duration of the call.
        m_reply = text;
    }
    m_waiter->Complete();
}

void TBADevice::UnadviseAll()
{
    for (TBAItem* item : Items())
        item->Unbind();
    vcl::Sleep(kUnadviseBlockMs);
}

void TBADevice::SetStatusText(const std::string& text) { m_statusPanel->SetText(text); }

void TBADevice::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    vcl::TComponent::Notification(component, operation);
    if (operation != vcl::opRemove)
        return;
    if (component == m_server) {
        m_server = nullptr;
        // Dropped together with the server, which owns the conversation.
        m_conv = nullptr;
        m_bound = false;
    }
    if (component == m_conv) {
        m_conv = nullptr;
        m_bound = false;
        // A destroyed conversation abandons its transactions without calling back, so a list read
        // in progress would get no reply. Completing it here with an error ends the wait.
        if (!m_waiter->IsIdle()) {
            m_replyFailed = true;
            m_replyError = "No conversation was established.";
            m_waiter->Complete();
        }
    }
    if (component == m_statusPanel->StatusBar())
        m_statusPanel->StatusBarDestroyed(component);
}

} // namespace client
