#pragma once

// Item wrappers of CTree: CTreeItem is one item (handle and tree; a null handle is "no item"),
// CTreeItemPtr a cursor over the tree that starts at the first root item. Text lookups compare
// case-sensitively; items added go last among their siblings. The tree outlives both.

#include "server/app/view/ctree.h"

#include <cstdint>
#include <string>

class CTreeItem {
public:
    CTreeItem(CTree& tree, afx::HTREEITEM item) : m_item(item), m_tree(&tree) {}

    afx::HTREEITEM GetHandle() const { return m_item; }
    explicit operator bool() const { return m_item != nullptr; }

    // At most 254 characters, as read into a 255-character buffer.
    std::string GetText() const;
    void SetText(const std::string& text) { m_tree->SetItemText(m_item, text); }
    std::uintptr_t GetData() const { return m_tree->GetItemData(m_item); }
    void SetData(std::uintptr_t data) { m_tree->SetItemData(m_item, data); }
    unsigned GetState(unsigned mask) const { return m_tree->GetItemState(m_item, mask); }
    void SetState(unsigned state, unsigned mask) { m_tree->SetItemState(m_item, state, mask); }
    void SetStateImage(unsigned image);
    bool IsExpandedOnce() const { return GetState(afx::TVIS_EXPANDEDONCE) != 0; }
    void SetExpandedOnce() { SetState(afx::TVIS_EXPANDEDONCE, afx::TVIS_EXPANDEDONCE); }
    bool IsSelected() const { return GetState(afx::TVIS_SELECTED) != 0; }
    bool HasChildren() const { return m_tree->ItemHasChildren(m_item); }
    bool IsRoot() const { return m_item && !m_tree->GetParentItem(m_item); }

private:
    afx::HTREEITEM m_item;
    CTree* m_tree;
};

class CTreeItemPtr {
public:
    explicit CTreeItemPtr(CTree& tree) : m_tree(tree), m_current(tree, tree.GetRootItem()) {}
    CTreeItemPtr(CTree& tree, afx::HTREEITEM start) : m_tree(tree), m_current(tree, start) {}

    CTreeItem& operator*() { return m_current; }
    CTreeItem* operator->() { return &m_current; }
    const CTreeItem& Get() const { return m_current; }
    explicit operator bool() const { return static_cast<bool>(m_current); }

    // Each returns whether the cursor now stands on an item; on false it stays where it was.
    bool ToSelected();
    bool ToParent();
    // Among the current item and its following siblings.
    bool FindText(const std::string& text);
    bool FindChild(const std::string& text);
    // A new last child of the current item (atRoot: a new last root item); the cursor moves to it.
    void Insert(const std::string& text, bool atRoot = false);
    // Among all siblings of the current item (all roots when the tree is empty).
    void FindOrAddSibling(const std::string& text);
    void FindOrAddChild(const std::string& text);

private:
    afx::HTREEITEM FindFrom(afx::HTREEITEM first, const std::string& text) const;

    CTree& m_tree;
    CTreeItem m_current;
};
