#pragma once

// A tree of captioned nodes (QTreeWidget). Nodes belong to the tree: Clear and Delete free them,
// and a node pointer is valid until then. Labels are read-only; the selection stays visible
// while the tree has no focus. Each node shows the image ImageIndex of the tree's image list,
// SelectedIndex while selected. OnChange(node) runs when the selected node changes (also to
// none). Mouse handlers run after the tree's own handling, so the press has selected already.
// User-interface thread only.

#include "platform/vcl/ui/controls.h"
#include "platform/vcl/ui/dragmanager.h"

#include <memory>
#include <string>
#include <unordered_map>

class QTreeWidget;
class QTreeWidgetItem;

namespace vcl {

class TImageList;
class TTreeView;

class TTreeNode {
public:
    TTreeNode(TTreeView* tree, QTreeWidgetItem* item) : m_tree(tree), m_item(item) {}

    const std::string& Text() const { return m_text; }
    void SetText(const std::string& text);
    int Level() const;
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int index);
    int SelectedIndex() const { return m_selectedIndex; }
    void SetSelectedIndex(int index);

    TTreeNode* Parent() const;
    TTreeNode* GetFirstChild() const;
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    int Count() const;
    TTreeNode* Item(int index) const;
    bool HasChildren() const { return Count() > 0; }
    bool Selected() const;
    void Expand(bool recurse);

    QTreeWidgetItem* WidgetItem() const { return m_item; }
    void UpdateIcon();

private:
    TTreeView* m_tree;
    QTreeWidgetItem* m_item;
    std::string m_text;
    int m_imageIndex = -1;
    int m_selectedIndex = -1;
};

using TTVChangedEvent = Method<void(TObject*, TTreeNode*)>;

class TTreeView : public TWinControl, public TDragClient {
public:
    explicit TTreeView(TComponent* owner);
    ~TTreeView() override;

    // A root after the last (sibling null) or a node after sibling's last sibling.
    TTreeNode* Add(TTreeNode* sibling, const std::string& text);
    // Before the first root (sibling null) or before sibling's first sibling.
    TTreeNode* AddFirst(TTreeNode* sibling, const std::string& text);
    // Just before sibling (null: after the last root).
    TTreeNode* Insert(TTreeNode* sibling, const std::string& text);
    // The last child of parent (null: a root).
    TTreeNode* AddChild(TTreeNode* parent, const std::string& text);
    void Delete(TTreeNode* node);
    void Clear();
    // Painting is held from the first BeginUpdate to the last EndUpdate.
    void BeginUpdate();
    void EndUpdate();

    int Count() const { return static_cast<int>(m_nodes.size()); }
    int RootCount() const;
    TTreeNode* Root(int index) const;
    TTreeNode* GetFirstNode() const { return Root(0); }

    TTreeNode* Selected() const;
    void SetSelected(TTreeNode* node);
    // The node at a client point of the tree's item area; null when none.
    TTreeNode* GetNodeAt(int x, int y) const;

    TImageList* Images() const { return m_images; }
    void SetImages(TImageList* images);
    bool HideSelection() const { return m_hideSelection; }
    void SetHideSelection(bool hide);
    bool ReadOnly() const { return true; }

    const TTVChangedEvent& OnChange() const { return m_onChange; }
    void SetOnChange(const TTVChangedEvent& e) { m_onChange = e; }

    TTreeNode* NodeOf(QTreeWidgetItem* item) const;
    QTreeWidget* TreeWidget() const;
    // The widget that shows the items (tests click on it).
    QWidget* ItemArea() const;
    QPoint ClientFromGlobal(const QPoint& global) const override;

    void Notification(TComponent* component, TOperation operation) override;

protected:
    virtual void Change(TTreeNode* node);

private:
    friend class TreeArea;
    TTreeNode* Make(QTreeWidgetItem* item, const std::string& text);
    void Forget(QTreeWidgetItem* item);
    void CurrentChanged(QTreeWidgetItem* item);

    std::unordered_map<QTreeWidgetItem*, std::unique_ptr<TTreeNode>> m_nodes;
    TImageList* m_images = nullptr;
    bool m_hideSelection = true;
    int m_updates = 0;
    bool m_clearing = false;
    TTVChangedEvent m_onChange;
};

} // namespace vcl
