/*
 * Reads item texts and moves a cursor through the tree by handle. The searches share FindFrom,
 * which walks one sibling chain and does not descend. The cursor moves only when an item was found
 * or inserted, and the FindOrAdd methods insert only after a search has missed.
 */
#include "server/app/view/ctreeitem.h"

namespace {
constexpr std::size_t kTextBuffer = 255;
}

std::string CTreeItem::GetText() const
{
    std::string text = m_tree->GetItemText(m_item);
    if (text.size() > kTextBuffer - 1)
        text.resize(kTextBuffer - 1);
    return text;
}

// The image index sits in state bits 12 to 15, so 3 becomes 0x3000; the mask leaves other state
// bits, such as expanded, as they are.
void CTreeItem::SetStateImage(unsigned image) { SetState(afx::INDEXTOSTATEIMAGEMASK(image), afx::TVIS_STATEIMAGEMASK); }

bool CTreeItemPtr::ToSelected()
{
    afx::HTREEITEM item = m_tree.GetSelectedItem();
    if (!item)
        return false;
    m_current = CTreeItem(m_tree, item);
    return true;
}

bool CTreeItemPtr::ToParent()
{
    afx::HTREEITEM parent = m_tree.GetParentItem(m_current.GetHandle());
    if (!parent)
        return false;
    m_current = CTreeItem(m_tree, parent);
    return true;
}

afx::HTREEITEM CTreeItemPtr::FindFrom(afx::HTREEITEM first, const std::string& text) const
{
    // A null first item, as for a childless parent or an empty tree, gives no match.
    for (afx::HTREEITEM item = first; item; item = m_tree.GetNextSiblingItem(item))
        if (CTreeItem(m_tree, item).GetText() == text)
            return item;
    return nullptr;
}

bool CTreeItemPtr::FindText(const std::string& text)
{
    afx::HTREEITEM found = FindFrom(m_current.GetHandle(), text);
    if (!found)
        return false;
    m_current = CTreeItem(m_tree, found);
    return true;
}

bool CTreeItemPtr::FindChild(const std::string& text)
{
    if (!m_current)
        return false;
    afx::HTREEITEM found = FindFrom(m_tree.GetChildItem(m_current.GetHandle()), text);
    if (!found)
        return false;
    m_current = CTreeItem(m_tree, found);
    return true;
}

void CTreeItemPtr::Insert(const std::string& text, bool atRoot)
{
    afx::HTREEITEM parent = atRoot ? afx::TVI_ROOT : m_current.GetHandle();
    m_current = CTreeItem(m_tree, m_tree.InsertItem(text, parent));
}

void CTreeItemPtr::FindOrAddSibling(const std::string& text)
{
    afx::HTREEITEM parent = m_tree.GetParentItem(m_current.GetHandle());
    // Root items have no parent, so their chain starts at the tree's first root.
    afx::HTREEITEM first = parent ? m_tree.GetChildItem(parent) : m_tree.GetRootItem();
    if (afx::HTREEITEM found = FindFrom(first, text)) {
        m_current = CTreeItem(m_tree, found);
        return;
    }
    m_current = CTreeItem(m_tree, m_tree.InsertItem(text, parent));
}

void CTreeItemPtr::FindOrAddChild(const std::string& text)
{
    // With no current item there is nothing to be a child of, so the text goes among the roots.
    if (!m_current) {
        FindOrAddSibling(text);
        return;
    }
    if (!FindChild(text))
        Insert(text);
}
