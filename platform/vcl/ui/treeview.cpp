/*
 * Keeps a QTreeWidget and a set of node objects in step: m_nodes maps each widget item to the node
 * that wraps it. Make creates the node once its item has been placed in the tree; questions about
 * structure go to the Qt items and come back as nodes through NodeOf. A selection change, by mouse
 * or by code, arrives from Qt's current-item signal at CurrentChanged and goes on to Change, which
 * calls the handler. Items and nodes have to be dropped together, and m_clearing silences the
 * signal while the whole tree is emptied.
 */
#include "platform/vcl/ui/treeview.h"

#include "platform/vcl/ui/imagelist.h"

#include <QHeaderView>
#include <QIcon>
#include <QMouseEvent>
#include <QTreeWidget>

#include <vector>

namespace vcl {

// The tree widget: mouse presses reach the control after the tree has selected.
class TreeArea final : public QTreeWidget {
public:
    TTreeView* m_view = nullptr;

protected:
    // The base call selects, which can run a change handler that destroys the view, so the life
    // token is taken beforehand and kept on the stack. Once it has expired, m_view must not be
    // touched. With m_view null the empty weak_ptr also counts as expired and the event stops
    // here.
    void mousePressEvent(QMouseEvent* e) override
    {
        const std::weak_ptr<int> alive = m_view ? m_view->LifeToken() : std::weak_ptr<int>();
        QTreeWidget::mousePressEvent(e);
        if (!alive.expired())
            m_view->DispatchEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        const std::weak_ptr<int> alive = m_view ? m_view->LifeToken() : std::weak_ptr<int>();
        QTreeWidget::mouseReleaseEvent(e);
        if (!alive.expired())
            m_view->DispatchEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override
    {
        const std::weak_ptr<int> alive = m_view ? m_view->LifeToken() : std::weak_ptr<int>();
        QTreeWidget::mouseDoubleClickEvent(e);
        if (!alive.expired())
            m_view->DispatchEvent(e);
    }
};

void TTreeNode::SetText(const std::string& text)
{
    m_text = text;
    m_item->setText(0, QString::fromStdString(text));
}

// Counts the ancestors, so a root is at 0 and a root's grandchild at 2.
int TTreeNode::Level() const
{
    int level = 0;
    for (QTreeWidgetItem* p = m_item->parent(); p; p = p->parent())
        ++level;
    return level;
}

void TTreeNode::SetImageIndex(int index)
{
    m_imageIndex = index;
    UpdateIcon();
}

void TTreeNode::SetSelectedIndex(int index)
{
    m_selectedIndex = index;
    UpdateIcon();
}

void TTreeNode::UpdateIcon()
{
    const TImageList* images = m_tree->Images();
    if (!images) {
        m_item->setIcon(0, QIcon());
        return;
    }
    QIcon icon;
    const QPixmap normal = images->Pixmap(m_imageIndex);
    const QPixmap selected = images->Pixmap(m_selectedIndex);
    // A null pixmap is left out; with no Selected pixmap, QIcon falls back on the Normal one.
    if (!normal.isNull())
        icon.addPixmap(normal, QIcon::Normal);
    if (!selected.isNull())
        icon.addPixmap(selected, QIcon::Selected);
    m_item->setIcon(0, icon);
}

// A root's item has no parent, and NodeOf turns that null into a null node.
TTreeNode* TTreeNode::Parent() const { return m_tree->NodeOf(m_item->parent()); }

TTreeNode* TTreeNode::GetFirstChild() const { return m_tree->NodeOf(m_item->child(0)); }

TTreeNode* TTreeNode::GetNextSibling() const
{
    QTreeWidgetItem* parent = m_item->parent();
    // Past the last sibling Qt returns a null item, so the end needs no check. Roots have no
    // parent item and are looked up in the widget itself.
    if (parent)
        return m_tree->NodeOf(parent->child(parent->indexOfChild(m_item) + 1));
    QTreeWidget* w = m_tree->TreeWidget();
    return m_tree->NodeOf(w->topLevelItem(w->indexOfTopLevelItem(m_item) + 1));
}

TTreeNode* TTreeNode::GetPrevSibling() const
{
    QTreeWidgetItem* parent = m_item->parent();
    const int index = parent ? parent->indexOfChild(m_item) : m_tree->TreeWidget()->indexOfTopLevelItem(m_item);
    if (index <= 0)
        return nullptr;
    return m_tree->NodeOf(parent ? parent->child(index - 1) : m_tree->TreeWidget()->topLevelItem(index - 1));
}

int TTreeNode::Count() const { return m_item->childCount(); }

TTreeNode* TTreeNode::Item(int index) const { return m_tree->NodeOf(m_item->child(index)); }

bool TTreeNode::Selected() const { return m_tree->Selected() == this; }

void TTreeNode::Expand(bool recurse)
{
    m_item->setExpanded(true);
    if (!recurse)
        return;
    for (int i = 0; i < Count(); ++i)
        Item(i)->Expand(true);
}

// ---------------------------------------------------------------------------------------------

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner, new TreeArea), TDragClient(this)
{
    auto* w = static_cast<TreeArea*>(Widget());
    w->m_view = this;
    w->setHeaderHidden(true);
    w->setColumnCount(1);
    w->setEditTriggers(QAbstractItemView::NoEditTriggers);
    w->setSelectionMode(QAbstractItemView::SingleSelection);
    w->setDragEnabled(false);
    w->setAcceptDrops(false);
    // With the widget as context, the destructor can cut this connection, whose lambda captures
    // this, by disconnecting w from itself.
    QObject::connect(w, &QTreeWidget::currentItemChanged, w,
                     [this](QTreeWidgetItem* current, QTreeWidgetItem*) { CurrentChanged(current); });
    SetColor(clWindow);
    // m_hideSelection already starts as true; the call is needed to write the palette.
    SetHideSelection(true);
    SetBounds(0, 0, 121, 97);
}

TTreeView::~TTreeView()
{
    if (m_images)
        m_images->RemoveFreeNotification(this);
    // The widget must not call back into a view that is being destroyed, so both its routes are
    // cut: m_view and the signal's lambda.
    if (auto* w = static_cast<TreeArea*>(Widget())) {
        w->m_view = nullptr;
        QObject::disconnect(w, nullptr, w, nullptr);
    }
    m_clearing = true;
}

QTreeWidget* TTreeView::TreeWidget() const { return static_cast<QTreeWidget*>(Widget()); }

QWidget* TTreeView::ItemArea() const { return TreeWidget() ? TreeWidget()->viewport() : nullptr; }

// Maps to the viewport, the coordinates GetNodeAt expects; without an item area the point comes
// back unchanged.
QPoint TTreeView::ClientFromGlobal(const QPoint& global) const
{
    return ItemArea() ? ItemArea()->mapFromGlobal(global) : global;
}

TTreeNode* TTreeView::NodeOf(QTreeWidgetItem* item) const
{
    if (!item)
        return nullptr;
    auto it = m_nodes.find(item);
    return it == m_nodes.end() ? nullptr : it->second.get();
}

// The map owns the node through a unique_ptr, so the pointer handed out stays valid when the map
// rehashes.
TTreeNode* TTreeView::Make(QTreeWidgetItem* item, const std::string& text)
{
    auto node = std::make_unique<TTreeNode>(this, item);
    TTreeNode* raw = node.get();
    m_nodes[item] = std::move(node);
    raw->SetText(text);
    raw->UpdateIcon();
    return raw;
}

TTreeNode* TTreeView::Add(TTreeNode* sibling, const std::string& text)
{
    // A root sibling has no parent item, so it takes the same branch as a null sibling.
    QTreeWidgetItem* parent = sibling ? sibling->WidgetItem()->parent() : nullptr;
    auto* item = new QTreeWidgetItem;
    if (parent)
        parent->addChild(item);
    else
        TreeWidget()->addTopLevelItem(item);
    return Make(item, text);
}

TTreeNode* TTreeView::AddFirst(TTreeNode* sibling, const std::string& text)
{
    QTreeWidgetItem* parent = sibling ? sibling->WidgetItem()->parent() : nullptr;
    auto* item = new QTreeWidgetItem;
    if (parent)
        parent->insertChild(0, item);
    else
        TreeWidget()->insertTopLevelItem(0, item);
    return Make(item, text);
}

TTreeNode* TTreeView::Insert(TTreeNode* sibling, const std::string& text)
{
    if (!sibling)
        return Add(nullptr, text);
    QTreeWidgetItem* parent = sibling->WidgetItem()->parent();
    auto* item = new QTreeWidgetItem;
    // Using the sibling's own index pushes it one place on: inserting before B in A, B, C uses
    // index 1 and gives A, new, B, C.
    if (parent)
        parent->insertChild(parent->indexOfChild(sibling->WidgetItem()), item);
    else
        TreeWidget()->insertTopLevelItem(TreeWidget()->indexOfTopLevelItem(sibling->WidgetItem()), item);
    return Make(item, text);
}

TTreeNode* TTreeView::AddChild(TTreeNode* parent, const std::string& text)
{
    if (!parent)
        return Add(nullptr, text);
    auto* item = new QTreeWidgetItem;
    parent->WidgetItem()->addChild(item);
    return Make(item, text);
}

// Erases the nodes of a whole subtree, children first. It walks the Qt items, so it must run
// before they are deleted.
void TTreeView::Forget(QTreeWidgetItem* item)
{
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
    m_nodes.erase(item);
}

void TTreeView::Delete(TTreeNode* node)
{
    if (!node)
        return;
    // The item is read out first because Forget destroys node. Deleting the item also deletes its
    // descendants and takes it out of the widget.
    QTreeWidgetItem* item = node->WidgetItem();
    Forget(item);
    delete item;
}

void TTreeView::Clear()
{
    // Sampled before clear() wipes the selection. Signals raised meanwhile are dropped, and a
    // single Change(nullptr) follows, when the tree is already empty.
    const bool hadSelection = Selected() != nullptr;
    m_clearing = true;
    TreeWidget()->clear();
    m_nodes.clear();
    m_clearing = false;
    if (hadSelection)
        Change(nullptr);
}

void TTreeView::BeginUpdate()
{
    if (m_updates++ == 0)
        TreeWidget()->setUpdatesEnabled(false);
}

void TTreeView::EndUpdate()
{
    // An unmatched EndUpdate is ignored, so the count cannot go negative and upset later pairs.
    if (m_updates == 0)
        return;
    if (--m_updates == 0)
        TreeWidget()->setUpdatesEnabled(true);
}

int TTreeView::RootCount() const { return TreeWidget()->topLevelItemCount(); }

TTreeNode* TTreeView::Root(int index) const { return NodeOf(TreeWidget()->topLevelItem(index)); }

TTreeNode* TTreeView::Selected() const
{
    const QList<QTreeWidgetItem*> items = TreeWidget()->selectedItems();
    return items.isEmpty() ? nullptr : NodeOf(items.front());
}

void TTreeView::SetSelected(TTreeNode* node)
{
    if (!node) {
        TreeWidget()->setCurrentItem(nullptr);
        TreeWidget()->clearSelection();
        return;
    }
    TreeWidget()->setCurrentItem(node->WidgetItem());
    // If the item was already current, setCurrentItem raises no change signal; this still restores
    // a highlight that had been cleared.
    node->WidgetItem()->setSelected(true);
    TreeWidget()->scrollToItem(node->WidgetItem());
}

TTreeNode* TTreeView::GetNodeAt(int x, int y) const { return NodeOf(TreeWidget()->itemAt(x, y)); }

void TTreeView::SetImages(TImageList* images)
{
    // The list is not owned; the registration brings the opRemove notice when it is freed, and
    // must move along with the pointer.
    if (m_images)
        m_images->RemoveFreeNotification(this);
    m_images = images;
    if (m_images) {
        m_images->FreeNotification(this);
        TreeWidget()->setIconSize(QSize(m_images->Width(), m_images->Height()));
    }
    for (auto& entry : m_nodes)
        entry.second->UpdateIcon();
}

void TTreeView::Notification(TComponent* component, TOperation operation)
{
    TWinControl::Notification(component, operation);
    if (operation == opRemove && component == m_images) {
        // Cleared before the refresh, since UpdateIcon reads Images() and would otherwise use the
        // list being removed.
        m_images = nullptr;
        for (auto& entry : m_nodes)
            entry.second->UpdateIcon();
    }
}

void TTreeView::SetHideSelection(bool hide)
{
    m_hideSelection = hide;
    QPalette pal = TreeWidget()->palette();
    const QPalette app = QPalette();
    // Only the Inactive group is rewritten: hiding uses the application's inactive highlight,
    // while showing copies the active one, so the selection looks the same without focus.
    const QPalette::ColorGroup from = hide ? QPalette::Inactive : QPalette::Active;
    pal.setColor(QPalette::Inactive, QPalette::Highlight, app.color(from, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, app.color(from, QPalette::HighlightedText));
    TreeWidget()->setPalette(pal);
}

void TTreeView::CurrentChanged(QTreeWidgetItem* item)
{
    if (m_clearing)
        return;
    Change(NodeOf(item));
}

void TTreeView::Change(TTreeNode* node) { m_onChange(this, node); }

} // namespace vcl
