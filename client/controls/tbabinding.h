#pragma once

// What every bound editor keeps of its variable: the control object (watched, so an editor
// outlives it safely), the item name, the item acquired from the control and whether the editor
// is subscribed to it. Changing the name or the control releases the old item (unsubscribing
// first, then `cleared`), acquires the new one, subscribes again when it was subscribed and shows
// the value once (`show`, the editor's value notification). Between BeginLoading and Loaded only
// the name is stored. The editor forwards its component notifications (Notification) and empties
// the name in its own destructor. User-interface thread only.

#include "client/lib/baquorbusitem.h"
#include "platform/vcl/component.h"
#include "platform/vcl/method.h"

#include <string>

namespace client {

class TBAQuorbusControl;

class TBABinding {
public:
    using TCleared = vcl::Method<void()>;

    // `editor` asks for the control's free notification; `show` is the subscriber.
    TBABinding(vcl::TComponent* editor, const TItemEvent& show, const TCleared& cleared);
    ~TBABinding();
    TBABinding(const TBABinding&) = delete;
    TBABinding& operator=(const TBABinding&) = delete;

    TBAQuorbusControl* Device() const { return m_device; }
    void SetDevice(TBAQuorbusControl* device);
    const std::string& ItemName() const { return m_itemName; }
    void SetItemName(const std::string& name);
    TBAQuorbusItem* Item() const { return m_item; }

    bool Loading() const { return m_loading; }
    void BeginLoading() { m_loading = true; }
    // Acquires the item of the name stored while loading.
    void Loaded();

    bool Subscribed() const { return m_subscribed; }
    // Both need an item; Unsubscribe runs `cleared` after leaving the item.
    void Subscribe();
    void Unsubscribe();
    // Subscribe or Unsubscribe.
    void SetSubscribed(bool subscribed);

    // The item is a configure one and the control is not in I/O lock (asks the control).
    bool NeedsIOLock();

    // From the editor's Notification.
    void Notification(vcl::TComponent* component, vcl::TOperation operation);

private:
    void Release();
    bool Acquire();

    vcl::TComponent* m_editor;
    TItemEvent m_show;
    TCleared m_cleared;
    TBAQuorbusControl* m_device = nullptr;
    std::string m_itemName;
    TBAQuorbusItem* m_item = nullptr;
    bool m_subscribed = false;
    bool m_loading = false;
};

// The box of a configure variable written outside I/O lock.
void ShowIOLockRequired();

} // namespace client
