#pragma once

// One control topic of the server: gets its conversation from the server component (shared and
// owned there), keeps one item per item name (upper case) with a use count, and hands the
// conversation to its items once connected. Items are owned by the device and freed when their
// count reaches 0 or the device goes; the topic is not released at the server on destruction.
//
// The server and the status bar are watched (free notification): when the server goes the device
// forgets it and its conversation, and the items lose theirs too. Item lists are read
// synchronously (nested loop) and cached; "Control has not been connected." before there is a
// conversation, "Failed to Connect to: <identifier>" when the server refuses the request.
// UnadviseAll blocks the thread for one second without dispatching anything. User-interface
// thread only.

#include "client/lib/baddeclientconv.h"
#include "client/lib/baitem.h"
#include "client/lib/bastatuspanel.h"
#include "client/lib/bcontainer.h"
#include "client/lib/synchronizer.h"
#include "platform/vcl/component.h"
#include "platform/vcl/method.h"
#include "platform/vcl/stringlist.h"

#include <cstdint>
#include <memory>
#include <string>

namespace client {

class TBAServer;
class TBADevice;

using TDeviceEvent = vcl::Method<void(TBADevice*)>;

// An item-table entry: the item (owned) and its use count.
class TBMapItem : public vcl::TObject {
public:
    explicit TBMapItem(TBAItem* item) : Item(item) {}
    ~TBMapItem() override;
    TBAItem* Item;
    std::int32_t RefCount = 1;
};

class TBADevice : public vcl::TComponent {
public:
    explicit TBADevice(vcl::TComponent* owner = nullptr);
    ~TBADevice() override;

    // The topic name (the control's identifier). A change releases the old topic at the server
    // and connects the new one (unless loading).
    const std::string& Identifier() const { return m_identifier; }
    void SetIdentifier(const std::string& identifier);
    TBAServer* Server() const { return m_server; }
    void SetServer(TBAServer* server);
    TBAStatusPanel& StatusPanel() { return *m_statusPanel; }

    // Between BeginLoading and Loaded, setting identifier and server does not connect; Loaded
    // connects when both are set.
    void BeginLoading() { m_loading = true; }
    void Loaded();

    virtual void Connect();
    virtual void Connected(TBADdeClientConv* conv);
    // The item of the name (upper-cased), its count raised; made on first use (CreateItem).
    virtual TBAItem* AcquireItem(const std::string& name);
    // Lowers the count of the item of that name (in any case); at 0 the item is freed. Unknown
    // names do nothing.
    void ReleaseItem(const std::string& name);
    // The callback runs at once when connected already, and on every later Connected; one
    // callback, a new one replaces the old.
    void NotifyOnConnect(const TDeviceEvent& callback);

    // The topic's item lists, sorted ignoring case; read once and cached ("TopicItemList" again
    // after each Connect).
    const vcl::TStringList& GetTopicItemList();
    const vcl::TStringList& GetMutableItemList();

    // Every item stops its advise loop (pending until the next Connected); then a one-second block.
    void UnadviseAll();
    void SetStatusText(const std::string& text);

    TBADdeClientConv* Conversation() const { return m_conv; }
    bool IsBound() const { return m_bound; }
    int ItemCount() const { return m_itemCount; }
    // The item under the upper-case name, or null; its use count (0 when absent).
    TBAItem* FindItem(const std::string& name) const;
    std::int32_t ItemRefCount(const std::string& name) const;

    static constexpr unsigned kUnadviseBlockMs = 1000;

protected:
    // Makes the item of a new (upper-case) name; the control object makes its own kind.
    virtual TBAItem* CreateItem(const std::string& upperName);
    void Notification(vcl::TComponent* component, vcl::TOperation operation) override;

private:
    TBMapItem* FindEntry(const std::string& key) const;
    bool FindItemObject(TBAItem* item) const;
    // The items in table order.
    std::vector<TBAItem*> Items() const;
    void ReadItemList(const char* item, vcl::TStringList& list);
    void OnListReply(const char* text, EDdeError* error);
    void ReleaseTopic();

    std::string m_identifier;
    TBAServer* m_server = nullptr;
    std::unique_ptr<TBAStatusPanel> m_statusPanel;
    TBMapStringToObject m_items; // upper-case name -> TBMapItem, owned
    int m_itemCount = 0;
    TBADdeClientConv* m_conv = nullptr;
    bool m_bound = false;
    bool m_loading = false;
    vcl::TStringList m_topicItems;
    bool m_topicItemsCached = false;
    vcl::TStringList m_mutableItems;
    bool m_mutableItemsCached = false;
    std::unique_ptr<Synchronizer> m_waiter;
    std::string m_reply;
    std::string m_replyError;
    bool m_replyFailed = false;
    TDeviceEvent m_onConnect;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

} // namespace client
