/*
 * Ties one row to a control's item and passes the item's events on to the row's owner.
 * Construction fetches the item under its upper-case name and loads its descriptor, or registers
 * to do so once the item is bound. Two flags, for that wait and for the subscription, tell the
 * destructor which callbacks it still has to take back.
 */
#include "client/app/core/vtvariable.h"

#include "client/app/core/variablename.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace client {

namespace {

std::string UpperCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

TVTVariable::TVTVariable(const std::string& itemName, const VariableCallback& onDescriptionChanged,
                         const VariableCallback& onValueChanged, const std::string& description, std::int32_t index,
                         TVariableControl* control)
    : m_description(description), m_index(index), m_item(control->AddItem(UpperCase(itemName))), m_control(control),
      m_onDescriptionChanged(onDescriptionChanged), m_onValueChanged(onValueChanged)
{
    LoadDescriptor();
}

TVTVariable::~TVTVariable()
{
    if (m_waitingForBind) {
        m_item->RemoveNotifyOnBind(ItemCallback(this, &TVTVariable::OnItemBound));
    }
    Unsubscribe();
}

void TVTVariable::LoadDescriptor()
{
    if (m_item->IsBound()) {
        // The minimum is thrown away; asking for it makes the item load its descriptor.
        m_item->MinValue();
        m_descriptorLoaded = true;
        return;
    }
    if (!m_waitingForBind) {
        m_waitingForBind = true;
        m_item->NotifyOnBind(ItemCallback(this, &TVTVariable::OnItemBound));
    }
}

void TVTVariable::OnItemBound(vcl::TObject*)
{
    // A registration is good for one call, so the flag is cleared first; if the item is still
    // unbound, LoadDescriptor can register again.
    m_waitingForBind = false;
    LoadDescriptor();
    m_onValueChanged(this);
}

void TVTVariable::OnItemChanged(vcl::TObject*) { m_onValueChanged(this); }

void TVTVariable::Subscribe()
{
    if (m_subscribed) {
        return;
    }
    m_item->Subscribe(ItemCallback(this, &TVTVariable::OnItemChanged));
    // Set after the call, so a Subscribe that throws leaves the row unsubscribed.
    m_subscribed = true;
}

void TVTVariable::Unsubscribe()
{
    if (!m_subscribed) {
        return;
    }
    // Cleared before the call, so an item that fails here is not asked again by the destructor.
    m_subscribed = false;
    try {
        m_item->Unsubscribe(ItemCallback(this, &TVTVariable::OnItemChanged));
    } catch (const std::exception&) {
        // The server or the conversation is gone; the subscription went with it.
    }
}

std::string TVTVariable::Category() const
{
    // The parser is shared by the whole program, so the name is set anew before each read.
    VariableName().SetName(ItemName());
    return VariableName().GetCategory();
}

std::string TVTVariable::Block() const
{
    VariableName().SetName(ItemName());
    return VariableName().GetBlock();
}

std::string TVTVariable::Field() const
{
    VariableName().SetName(ItemName());
    return VariableName().GetField();
}

std::string TVTVariable::Value() const
{
    if (m_item->HasReceivedValue() && m_item->IsAdvising()) {
        return m_item->Value();
    }
    return {};
}

void TVTVariable::SetDescription(const std::string& text)
{
    // Equal text must not reach the callback, which would mark the sheet modified.
    if (text == m_description) {
        return;
    }
    m_description = text;
    m_onDescriptionChanged(this);
}

} // namespace client
