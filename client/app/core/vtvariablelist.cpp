/*
 * Keeps the rows in a linked list whose nodes hold untyped pointers, so each removal here also
 * deletes the row. The rows' callbacks come back to the list, which passes value changes on with
 * the row's index. That index is stored in the row, so pasting and deleting renumber the rows
 * before they notify the owner.
 */
#include "client/app/core/vtvariablelist.h"

#include "client/app/core/variableclipboard.h"

#include <memory>

namespace client {

TVTVariableList::TVTVariableList(const std::string& name, const ModifiedHandler& onModified,
                                 const VariableChangedHandler& onVariableChanged)
    : OnVariableChanged(onVariableChanged), OnModified(onModified), m_name(name)
{
}

TVTVariableList::~TVTVariableList()
{
    // The handlers are emptied first, because Clear ends by calling them and the owner must not
    // hear from a list that is being destroyed.
    OnVariableChanged = {};
    OnModified = {};
    Clear();
}

TBListObjNode* TVTVariableList::NodeAt(int index) const
{
    if (index < 0) {
        return nullptr;
    }
    TBListObjNode* node = m_rows.First()->Node();
    // Stops at a null node when the index is past the end: with two rows, index 2 steps twice and
    // gives null.
    for (; node && index > 0; --index) {
        node = node->Next;
    }
    return node;
}

TVTVariable* TVTVariableList::GetVariable(int index) const
{
    TBListObjNode* node = NodeAt(index);
    return node ? static_cast<TVTVariable*>(node->Data) : nullptr;
}

TVTVariable* TVTVariableList::MakeRow(const std::string& itemName, const std::string& description,
                                      TVariableControl* control)
{
    // Count() is taken before the row is in the list, so it is already the right index for an
    // appended row.
    return new TVTVariable(itemName, VariableCallback(this, &TVTVariableList::OnRowDescriptionChanged),
                           VariableCallback(this, &TVTVariableList::OnRowValueChanged), description, Count(), control);
}

void TVTVariableList::AddVariable(const std::string& itemName, const std::string& description,
                                  TVariableControl* control)
{
    std::unique_ptr<TVTVariable> row(MakeRow(itemName, description, control));
    m_rows.Append(row.get());
    row.release();
}

void TVTVariableList::InsertFromClipboard(int position)
{
    TVariableClipboard* clipboard = VariableClipboard();
    if (!clipboard) {
        return;
    }
    // A negative position, or one at or past the end, gives an iterator without a node, and the
    // rows are then appended.
    TBListIteratorObj before(position < Count() ? NodeAt(position) : nullptr);
    for (auto entry = clipboard->GetIterator(); entry->IsValid(); entry->Next()) {
        std::unique_ptr<TVTVariable> row(MakeRow(entry->ItemName(), entry->Description(), entry->Control()));
        if (before.IsValid()) {
            m_rows.InsertBefore(before, row.get());
        } else {
            m_rows.Append(row.get());
        }
        TVTVariable* added = row.release();
        if (m_active) {
            added->Subscribe();
        }
    }
    // Pasted rows carry provisional indexes until here: two rows pasted at position 1 of three are
    // made with 3 and 4 and become 1 and 2.
    Renumber();
    Changed();
}

void TVTVariableList::Delete(int index)
{
    TBListObjNode* node = NodeAt(index);
    if (!node) {
        return;
    }
    // The row is read out while its node is still in the list; deleting it afterwards ends its
    // subscription and its wait for the binding.
    auto* row = static_cast<TVTVariable*>(node->Data);
    m_rows.Remove(TBListIteratorObj(node));
    delete row;
    Renumber();
    Changed();
}

void TVTVariableList::Activate()
{
    m_active = true;
    for (TBListObjNode* node = m_rows.First()->Node(); node; node = node->Next) {
        static_cast<TVTVariable*>(node->Data)->Subscribe();
    }
}

void TVTVariableList::Deactivate()
{
    m_active = false;
    // Unsubscribe swallows standard exceptions, so one lost item does not keep the rows after it
    // subscribed.
    for (TBListObjNode* node = m_rows.First()->Node(); node; node = node->Next) {
        static_cast<TVTVariable*>(node->Data)->Unsubscribe();
    }
}

void TVTVariableList::Clear()
{
    while (TBListObjNode* node = m_rows.First()->Node()) {
        auto* row = static_cast<TVTVariable*>(node->Data);
        m_rows.Remove(TBListIteratorObj(node));
        delete row;
    }
    OnVariableChanged(this, -1);
    OnModified(nullptr);
}

void TVTVariableList::Renumber()
{
    std::int32_t index = 0;
    for (TBListObjNode* node = m_rows.First()->Node(); node; node = node->Next) {
        static_cast<TVTVariable*>(node->Data)->SetIndex(index++);
    }
}

void TVTVariableList::Changed()
{
    m_modified = true;
    OnVariableChanged(this, -1);
    OnModified(nullptr);
}

void TVTVariableList::OnRowDescriptionChanged(TVTVariable*) { m_modified = true; }

void TVTVariableList::OnRowValueChanged(TVTVariable* row) { OnVariableChanged(this, row->Index()); }

} // namespace client
