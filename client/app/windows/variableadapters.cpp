/*
 * Passes the Inspector's calls on to the library's control and item objects and hands their values
 * out as text. A control is looked up with For, which makes its adapter once; AddItem on that
 * adapter then finds or makes the item adapter. Both keep what they made in a map of unique_ptr,
 * so the plain pointers they return stay valid as the maps grow and must not be deleted by the
 * caller.
 */
#include "client/app/windows/variableadapters.h"

#include "client/lib/baquorbuscontrol.h"
#include "client/lib/baquorbusitem.h"

namespace client {

// The cast is unchecked: the control must hand out TBAQuorbusItem objects. If AcquireItem throws,
// no adapter exists and its destructor releases nothing.
TQuorbusVariableItem::TQuorbusVariableItem(TBAQuorbusControl* control, const std::string& upperName)
    : m_control(control), m_item(static_cast<TBAQuorbusItem*>(control->AcquireItem(upperName))), m_name(upperName)
{
}

TQuorbusVariableItem::~TQuorbusVariableItem()
{
    try {
        // Given back under the name it was acquired with, which is why m_name is kept.
        m_control->ReleaseItem(m_name);
    } catch (...) {
        // The server may be gone; the control frees its items with itself.
    }
}

std::string TQuorbusVariableItem::Name() const { return m_item->Name(); }

bool TQuorbusVariableItem::IsBound() const { return m_item->IsBound(); }

int TQuorbusVariableItem::ItemClassType() { return m_item->ItemClassType(); }

int TQuorbusVariableItem::DataType() { return m_item->DataType(); }

std::string TQuorbusVariableItem::MaxValue() { return m_item->MaxValue().AsString(); }

std::string TQuorbusVariableItem::MinValue() { return m_item->MinValue().AsString(); }

std::string TQuorbusVariableItem::Value() const { return m_item->CurrentValue().AsString(); }

bool TQuorbusVariableItem::HasReceivedValue() const { return m_item->HasReceivedValue(); }

bool TQuorbusVariableItem::IsAdvising() const { return m_item->IsAdvising(); }

void TQuorbusVariableItem::NotifyOnBind(const ItemCallback& callback) { m_item->NotifyOnBind(callback); }

void TQuorbusVariableItem::RemoveNotifyOnBind(const ItemCallback& callback) { m_item->RemoveNotifyOnBind(callback); }

void TQuorbusVariableItem::Subscribe(const ItemCallback& onChange) { m_item->Subscribe(onChange); }

void TQuorbusVariableItem::Unsubscribe(const ItemCallback& onChange) { m_item->Unsubscribe(onChange); }

std::string TQuorbusVariableControl::TopicName() const { return m_control->Identifier(); }

TVariableItem* TQuorbusVariableControl::AddItem(const std::string& upperName)
{
    auto& slot = m_items[upperName];
    // An empty slot means a new name or one whose acquisition threw before, so a failed name is
    // tried again on the next call.
    if (!slot) {
        slot = std::make_unique<TQuorbusVariableItem>(m_control, upperName);
    }
    return slot.get();
}

std::vector<std::string> TQuorbusVariableControl::TopicItemList()
{
    const vcl::TStringList& list = m_control->GetTopicItemList();
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        names.push_back(list.Strings(i));
    }
    return names;
}

TQuorbusVariableControl* TQuorbusVariables::For(TBAQuorbusControl* control)
{
    if (!control) {
        return nullptr;
    }
    auto& slot = m_controls[control];
    if (!slot) {
        slot = std::make_unique<TQuorbusVariableControl>(control);
    }
    return slot.get();
}

TBAQuorbusControl* TQuorbusVariables::ControlOf(TVariableControl* control)
{
    // The cast also gives null for a null argument or for another class of control.
    auto* adapter = dynamic_cast<TQuorbusVariableControl*>(control);
    return adapter ? adapter->Control() : nullptr;
}

} // namespace client
