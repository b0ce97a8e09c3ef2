#pragma once

// The view's tree: only a control (a root item) has its label edited by a click on the selected
// item; its notifications go to the view that owns it.

#include "server/app/view/ctree.h"

class CQuorbusView;

class CServTree : public CTree {
public:
    CServTree(CQuorbusView& view, QWidget* parent);

protected:
    void OnSelectedLabelClick(afx::HTREEITEM item) override;
    bool OnItemExpanding(afx::HTREEITEM item, unsigned action) override;
    void OnItemExpanded(afx::HTREEITEM item, unsigned action) override;
    bool OnEndLabelEdit(afx::HTREEITEM item, const std::string* newText) override;

private:
    CQuorbusView& m_view;
};
