/*
 * Keeps an ordered list of owned entries and calls OnChange after it has been emptied or extended,
 * while iterators walk it from a cloned position of their own.
 */
#include "client/app/core/variableclipboard.h"

namespace client {

namespace {

TVariableClipboard* g_clipboard = nullptr;

} // namespace

TVariableClipboard::TVariableClipboard()
{
    if (!g_clipboard) {
        g_clipboard = this;
    }
}

TVariableClipboard::~TVariableClipboard()
{
    if (g_clipboard == this) {
        g_clipboard = nullptr;
    }
    // FreeEntries and not Clear, so no OnChange goes out from an object being destroyed.
    FreeEntries();
}

void TVariableClipboard::FreeEntries()
{
    for (auto it = m_entries.First()->CloneList(); it->IsValid(); it->Next()) {
        delete it->Current();
    }
    // The list still points at the deleted entries until this call.
    m_entries.Clear();
}

void TVariableClipboard::Clear()
{
    FreeEntries();
    OnChange(this);
}

void TVariableClipboard::Add(const std::string& itemName, const std::string& description, TVariableControl* control)
{
    auto entry = std::make_unique<TVariableClipboardEntry>(control, itemName, description);
    m_entries.Append(entry.get());
    entry.release();
    OnChange(this);
}

std::unique_ptr<TVCIterator> TVariableClipboard::GetIterator() const
{
    return std::make_unique<TVCIterator>(m_entries.First()->CloneList());
}

TVariableClipboard* VariableClipboard() { return g_clipboard; }

} // namespace client
