#pragma once

// The control objects and their items as the Inspector model, grid and tree see them. One adapter
// per control object, made on first use and kept while the registry lives; each item adapter
// holds one acquisition of its control object's item, given back when the registry goes. The
// registry must go before the server object that owns the controls. User-interface thread only.

#include "client/app/core/variablesource.h"
#include "client/controls/itemlistcontrol.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace client {

class TBAQuorbusControl;
class TBAQuorbusItem;

class TQuorbusVariableItem : public TVariableItem {
public:
    TQuorbusVariableItem(TBAQuorbusControl* control, const std::string& upperName);
    ~TQuorbusVariableItem() override;

    TBAQuorbusItem* Item() const { return m_item; }

    std::string Name() const override;
    bool IsBound() const override;
    int ItemClassType() override;
    int DataType() override;
    std::string MaxValue() override;
    std::string MinValue() override;
    std::string Value() const override;
    bool HasReceivedValue() const override;
    bool IsAdvising() const override;
    void NotifyOnBind(const ItemCallback& callback) override;
    void RemoveNotifyOnBind(const ItemCallback& callback) override;
    void Subscribe(const ItemCallback& onChange) override;
    void Unsubscribe(const ItemCallback& onChange) override;

private:
    TBAQuorbusControl* m_control;
    TBAQuorbusItem* m_item;
    std::string m_name;
};

class TQuorbusVariableControl : public TItemListControl {
public:
    explicit TQuorbusVariableControl(TBAQuorbusControl* control) : m_control(control) {}

    TBAQuorbusControl* Control() const { return m_control; }

    std::string TopicName() const override;
    TVariableItem* AddItem(const std::string& upperName) override;
    std::vector<std::string> TopicItemList() override;

private:
    TBAQuorbusControl* m_control;
    std::map<std::string, std::unique_ptr<TQuorbusVariableItem>> m_items;
};

class TQuorbusVariables {
public:
    TQuorbusVariableControl* For(TBAQuorbusControl* control);
    // The control object behind an adapter of this registry, or null.
    static TBAQuorbusControl* ControlOf(TVariableControl* control);

private:
    std::map<TBAQuorbusControl*, std::unique_ptr<TQuorbusVariableControl>> m_controls;
};

} // namespace client
