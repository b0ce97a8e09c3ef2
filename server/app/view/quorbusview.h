#pragma once

// The server's document view: a tree of the network's connected controls (by alias) and, under
// each, its value names split at the dots into category, block and field, filled a level at a
// time as the user opens it. Each root keeps its control, so a rename of the alias changes only
// the label. Editing a root's label renames the control's alias; Copy puts the selected value's
// DDE link on the clipboard as "Link" and as text; Paste Link is offered and does nothing.
//
// The document must implement CControlTreeDoc; without one the view shows nothing. The view is
// owned by its frame; its tree and image list are its own. User-interface thread only.

#include "platform/afx/view.h"
#include "server/app/view/cservtree.h"
#include "server/app/view/controltreedoc.h"

#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QBControl;

class CQuorbusView : public QWidget, public afx::CView {
public:
    // Image positions in the state-image list; each item keeps its closed one as its data and an
    // open item shows the next.
    enum Image : unsigned {
        kNoImage = 0,
        kControl = 1,
        kCategory = 3,
        kBlock = 5,
        kReadOnly = 7,
        kTunable = 8,
        kConfigure = 9,
        kImageCount = 10
    };

    struct NameParts {
        std::string category, block, field;
    };
    static NameParts SplitName(const std::string& name);

    explicit CQuorbusView(QWidget* parent = nullptr);
    ~CQuorbusView() override;

    void OnUpdate(afx::CView* sender, std::intptr_t hint, afx::CObject* hintObject) override;

    CServTree& GetTree() { return m_tree; }
    const afx::CImageList& GetImageList() const { return m_images; }
    bool IsBusy() const { return m_busy; }
    std::uint32_t GetLinkFormat() const { return m_linkFormat; }
    // The control a root item stands for; null for other items.
    QBControl* GetControl(afx::HTREEITEM root) const;

    void OnEditCopy();


private:
    friend class CServTree;
    struct Root {
        afx::HTREEITEM item;
        QBControl* control;
    };

    CControlTreeDoc* GetTreeDoc() const;
    void Clear();
    void AddControl(CControlTreeDoc& doc, QBControl& control);
    void AddValue(CControlTreeDoc& doc, QBControl& control, const std::string& valueName, unsigned image);
    afx::HTREEITEM FindRoot(const QBControl& control) const;
    void GiveImage(afx::HTREEITEM item, unsigned image);
    bool CanCopy() const;

    bool OnItemExpanding(afx::HTREEITEM item, unsigned action);
    void OnItemExpanded(afx::HTREEITEM item, unsigned action);
    bool OnEndLabelEdit(afx::HTREEITEM item, const std::string* newText);

    std::uint32_t m_linkFormat;
    bool m_busy = false;
    CServTree m_tree;
    afx::CImageList m_images;
    std::vector<Root> m_roots;
};
