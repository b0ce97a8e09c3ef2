#pragma once

// One Inspector row: a control's item with the row's description and position. The row takes its
// item from the control (never frees it), loads the item's descriptor, or waits for the item to be
// bound and then loads it and reports a value change. Live values come only while the row is
// subscribed (its sheet is active); freeing the row ends its subscription and its wait for the
// binding. Unsubscribing swallows the item's failures (the server may be gone). User-interface
// thread only.

#include "client/app/core/variablesource.h"
#include "platform/vcl/method.h"
#include "platform/vcl/object.h"

#include <cstdint>
#include <string>

namespace client {

class TVTVariable;
using VariableCallback = vcl::Method<void(TVTVariable*)>;

class TVTVariable : public vcl::TObject {
public:
    TVTVariable(const std::string& itemName, const VariableCallback& onDescriptionChanged,
                const VariableCallback& onValueChanged, const std::string& description, std::int32_t index,
                TVariableControl* control);
    ~TVTVariable() override;

    void LoadDescriptor();
    void Subscribe();
    void Unsubscribe();
    bool IsSubscribed() const { return m_subscribed; }
    bool DescriptorLoaded() const { return m_descriptorLoaded; }

    std::string ItemName() const { return m_item->Name(); }
    std::string ControlId() const { return m_control->TopicName(); }
    std::string Category() const;
    std::string Block() const;
    std::string Field() const;
    int ClassType() const { return m_item->ItemClassType(); }
    int DataType() const { return m_item->DataType(); }
    std::string Maximum() const { return m_item->MaxValue(); }
    std::string Minimum() const { return m_item->MinValue(); }
    // The live value, or empty while none has come in or the item is not advising.
    std::string Value() const;

    const std::string& Description() const { return m_description; }
    void SetDescription(const std::string& text);

    std::int32_t Index() const { return m_index; }
    void SetIndex(std::int32_t index) { m_index = index; }
    TVariableItem* Item() const { return m_item; }
    TVariableControl* Control() const { return m_control; }

private:
    void OnItemBound(vcl::TObject* item);
    void OnItemChanged(vcl::TObject* item);

    std::string m_description;
    std::int32_t m_index;
    TVariableItem* m_item;
    TVariableControl* m_control;
    VariableCallback m_onDescriptionChanged;
    VariableCallback m_onValueChanged;
    bool m_descriptorLoaded = false;
    bool m_waitingForBind = false;
    bool m_subscribed = false;
};

} // namespace client
