/*
 * Passes the tree's expand and label notifications straight to the view, and decides by itself
 * only where a click may begin an edit.
 */
#include "server/app/view/cservtree.h"

#include "server/app/view/quorbusview.h"

CServTree::CServTree(CQuorbusView& view, QWidget* parent) : CTree(parent), m_view(view) {}

void CServTree::OnSelectedLabelClick(afx::HTREEITEM item)
{
    // Items below a root are parts of value names, which are not renamed here.
    if (!GetParentItem(item))
        EditLabel(item);
}

bool CServTree::OnItemExpanding(afx::HTREEITEM item, unsigned action) { return m_view.OnItemExpanding(item, action); }

void CServTree::OnItemExpanded(afx::HTREEITEM item, unsigned action) { m_view.OnItemExpanded(item, action); }

bool CServTree::OnEndLabelEdit(afx::HTREEITEM item, const std::string* newText)
{
    return m_view.OnEndLabelEdit(item, newText);
}
