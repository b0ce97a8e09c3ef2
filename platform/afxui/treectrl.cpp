/*
 * Adapts a QTreeWidget to a handle-based tree control: item pointers serve as handles, the data
 * word and stored state bits sit in item roles, and selection and expansion are read live from the
 * widget. Qt's expansion signals become an ask-then-tell pair of virtual calls. Label editing runs
 * from EditLabel through the delegate, which leaves the typed text in the control, to
 * OnEditorClosed, where a virtual call decides whether the item takes it.
 */
#include "platform/afxui/treectrl.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace afx {

namespace {

constexpr int kDataRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;

// The bits kept by the control itself; selected and expanded are the widget's own.
constexpr unsigned kStoredBits = ~(TVIS_SELECTED | TVIS_EXPANDED);

// Climbs the parent chain, so an item counts as within itself and a null item is within nothing.
bool IsWithin(HTREEITEM item, HTREEITEM ancestor)
{
    for (; item; item = item->parent())
        if (item == ancestor)
            return true;
    return false;
}

} // namespace

// Keeps the edited text for the end-of-edit notification instead of writing it to the item.
class CTreeCtrl::LabelDelegate : public QStyledItemDelegate {
public:
    explicit LabelDelegate(CTreeCtrl& tree) : QStyledItemDelegate(&tree), m_tree(tree) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName("labelEdit");
        editor->setMaxLength(255);
        // Runs inside editItem, which is how EditLabel can return the editor as soon as that call
        // ends.
        m_tree.m_editor = editor;
        (void)option;
        (void)index;
        return editor;
    }
    // Only once: the view refreshes open editors after any layout, which would drop the typing.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        if (editor->property("labelSet").toBool())
            return;
        editor->setProperty("labelSet", true);
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::DisplayRole).toString());
        static_cast<QLineEdit*>(editor)->selectAll();
    }
    // Qt calls this on commit, ahead of the close, so m_editText is filled by the time
    // OnEditorClosed runs.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex&) const override
    {
        m_tree.m_editText = static_cast<QLineEdit*>(editor)->text().toStdString();
    }

private:
    CTreeCtrl& m_tree;
};

CTreeCtrl::CTreeCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    header()->hide();
    // Qt must not open editors by itself: editing has to pass through EditLabel, which asks
    // OnBeginLabelEdit first.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setExpandsOnDoubleClick(true);
    auto* delegate = new LabelDelegate(*this);
    setItemDelegate(delegate); // the view's own editor handling connects first, so runs first
    connect(delegate, &QAbstractItemDelegate::closeEditor, this,
            [this](QWidget*, QAbstractItemDelegate::EndEditHint hint) { OnEditorClosed(hint); });
    // setExpanded raises the same signals as a click or a key, so expansion by program and by user
    // share one path.
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnQtExpansion(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnQtExpansion(item, false); });
    // Changes no bits, but applies the root decoration that goes with the initial style.
    ModifyStyle(0, 0);
}

CTreeCtrl::~CTreeCtrl() = default;

void CTreeCtrl::ModifyStyle(unsigned remove, unsigned add)
{
    // A bit given in both arguments ends up set, because add is applied last.
    m_style = (m_style & ~remove) | add;
    setRootIsDecorated((m_style & TVS_LINESATROOT) != 0);
    setItemsExpandable(true);
}

CImageList* CTreeCtrl::SetImageList(CImageList* list, int which)
{
    // A reference to the member, so the assignment below replaces the control's own pointer. Any
    // kind other than TVSIL_STATE means the normal list.
    CImageList*& slot = which == TVSIL_STATE ? m_stateImages : m_normalImages;
    CImageList* previous = slot;
    slot = list;
    if (list)
        setIconSize(list->GetImageSize());
    for (QTreeWidgetItemIterator it(this); *it; ++it)
        ShowStateImage(*it);
    return previous;
}

CImageList* CTreeCtrl::GetImageList(int which) const { return which == TVSIL_STATE ? m_stateImages : m_normalImages; }

HTREEITEM CTreeCtrl::InsertItem(const std::string& text, HTREEITEM parent)
{
    auto* item = new QTreeWidgetItem(QStringList{QString::fromStdString(text)});
    // Tree items are not editable by default, and editItem would open no editor without this flag.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(0));
    item->setData(0, kStateRole, 0u);
    if (parent)
        parent->addChild(item);
    else
        addTopLevelItem(item);
    return item;
}

bool CTreeCtrl::DeleteItem(HTREEITEM item)
{
    if (!item)
        return false;
    // An edit on the item or on one below it loses its target; OnEditorClosed then finds no item
    // and sends no notification.
    if (IsWithin(m_editItem, item))
        m_editItem = nullptr;
    // Lets OnEditorClosed notice that items went away while its notification ran.
    ++m_deletions;
    delete item;
    return true;
}

bool CTreeCtrl::DeleteAllItems()
{
    m_editItem = nullptr;
    ++m_deletions;
    clear();
    return true;
}

unsigned CTreeCtrl::GetCount() const
{
    unsigned n = 0;
    // Visits items at every depth, collapsed or not. The iterator wants a non-const widget, though
    // nothing is changed.
    for (QTreeWidgetItemIterator it(const_cast<CTreeCtrl*>(this)); *it; ++it)
        ++n;
    return n;
}

std::string CTreeCtrl::GetItemText(HTREEITEM item) const { return item ? item->text(0).toStdString() : std::string(); }

bool CTreeCtrl::SetItemText(HTREEITEM item, const std::string& text)
{
    if (!item)
        return false;
    item->setText(0, QString::fromStdString(text));
    return true;
}

std::uintptr_t CTreeCtrl::GetItemData(HTREEITEM item) const
{
    return item ? static_cast<std::uintptr_t>(item->data(0, kDataRole).toULongLong()) : 0;
}

bool CTreeCtrl::SetItemData(HTREEITEM item, std::uintptr_t data)
{
    if (!item)
        return false;
    item->setData(0, kDataRole, QVariant::fromValue<qulonglong>(data));
    return true;
}

unsigned CTreeCtrl::GetItemState(HTREEITEM item, unsigned mask) const
{
    if (!item)
        return 0;
    unsigned state = item->data(0, kStateRole).toUInt() & kStoredBits;
    if (item->isSelected())
        state |= TVIS_SELECTED;
    if (item->isExpanded())
        state |= TVIS_EXPANDED;
    return state & mask;
}

bool CTreeCtrl::SetItemState(HTREEITEM item, unsigned state, unsigned mask)
{
    if (!item)
        return false;
    const unsigned stored = item->data(0, kStateRole).toUInt();
    // Masked bits come from state and the others stay: stored 0x1040 with state 0x2000 and mask
    // 0xF000 gives 0x2040. Selected and expanded are stripped, so the widget remains their only
    // source.
    item->setData(0, kStateRole, ((stored & ~mask) | (state & mask)) & kStoredBits);
    if (mask & TVIS_SELECTED)
        item->setSelected((state & TVIS_SELECTED) != 0);
    // Goes through Expand so that the notifications are sent. Its result is dropped: a childless
    // item stays closed and this call still returns true.
    if (mask & TVIS_EXPANDED)
        Expand(item, (state & TVIS_EXPANDED) ? TVE_EXPAND : TVE_COLLAPSE);
    if (mask & TVIS_STATEIMAGEMASK)
        ShowStateImage(item);
    return true;
}

HTREEITEM CTreeCtrl::GetRootItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }

HTREEITEM CTreeCtrl::GetChildItem(HTREEITEM item) const
{
    if (!item)
        return GetRootItem();
    return item->childCount() ? item->child(0) : nullptr;
}

HTREEITEM CTreeCtrl::GetNextSiblingItem(HTREEITEM item) const
{
    if (!item)
        return nullptr;
    // Root items have no parent item, so their siblings are looked up in the tree itself. The last
    // sibling gives null on both paths.
    if (QTreeWidgetItem* parent = item->parent()) {
        const int i = parent->indexOfChild(item) + 1;
        return i < parent->childCount() ? parent->child(i) : nullptr;
    }
    const int i = indexOfTopLevelItem(item) + 1;
    return i < topLevelItemCount() ? topLevelItem(i) : nullptr;
}

HTREEITEM CTreeCtrl::GetParentItem(HTREEITEM item) const { return item ? item->parent() : nullptr; }

HTREEITEM CTreeCtrl::GetSelectedItem() const
{
    QTreeWidgetItem* item = currentItem();
    // The current item can be unselected, so being current is not enough.
    return item && item->isSelected() ? item : nullptr;
}

bool CTreeCtrl::SelectItem(HTREEITEM item)
{
    if (!item) {
        clearSelection();
        setCurrentItem(nullptr);
        return true;
    }
    setCurrentItem(item);
    item->setSelected(true);
    return true;
}

bool CTreeCtrl::ItemHasChildren(HTREEITEM item) const { return item && item->childCount() > 0; }

bool CTreeCtrl::Expand(HTREEITEM item, unsigned code)
{
    if (!item)
        return false;
    bool open = item->isExpanded();
    if (code == TVE_EXPAND)
        open = true;
    else if (code == TVE_COLLAPSE)
        open = false;
    else if (code == TVE_TOGGLE)
        open = !open;
    else
        return false;
    // An item without children has nothing to open.
    if (open && item->childCount() == 0)
        return false;
    // Qt signals only a real change, so asking for the present state notifies nobody. True comes
    // back in that case, and also when OnItemExpanding refuses and the change is undone.
    item->setExpanded(open);
    return true;
}

QLineEdit* CTreeCtrl::EditLabel(HTREEITEM item)
{
    if (!item || OnBeginLabelEdit(item))
        return nullptr;
    // Set before editItem so that the closing handler knows its item; the editor pointer is
    // cleared so that null comes back if the delegate creates none.
    m_editItem = item;
    m_editText.reset();
    m_editor = nullptr;
    scrollToItem(item);
    editItem(item, 0);
    return m_editor;
}

QLineEdit* CTreeCtrl::GetEditControl() const { return m_editItem ? m_editor : nullptr; }

QRect CTreeCtrl::GetLabelRect(HTREEITEM item) const
{
    if (!item)
        return {};
    QRect rect = visualItemRect(item);
    // The icon and a gap of 4 are cut off the left: with icons 16 wide the label starts 20 further
    // right.
    if (!item->icon(0).isNull())
        rect.setLeft(rect.left() + iconSize().width() + 4);
    return rect;
}

void CTreeCtrl::OnSelectedLabelClick(HTREEITEM item)
{
    if (m_style & TVS_EDITLABELS)
        EditLabel(item);
}

void CTreeCtrl::mousePressEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // Selection is tested before the base class sees the press, so the first click on an item only
    // selects it and a later one on its label counts as a label click. That later press is not
    // passed on.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier && item &&
        item == GetSelectedItem() && GetLabelRect(item).contains(event->position().toPoint())) {
        event->accept();
        OnSelectedLabelClick(item);
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CTreeCtrl::OnQtExpansion(QTreeWidgetItem* item, bool expanded)
{
    // Swallows the opposite signal raised when a refusal is undone below. Expansions made inside
    // OnItemExpanding are silent too, while those made in OnItemExpanded are notified, as the flag
    // is cleared by then.
    if (m_inExpansion)
        return;
    const unsigned action = expanded ? TVE_EXPAND : TVE_COLLAPSE;
    m_inExpansion = true;
    const bool refused = OnItemExpanding(item, action);
    if (refused)
        item->setExpanded(!expanded);
    m_inExpansion = false;
    if (!refused)
        OnItemExpanded(item, action);
}

void CTreeCtrl::OnEditorClosed(int hint)
{
    // The edit's state is taken out and reset before the notification, since OnEndLabelEdit may
    // start another edit that fills the same members.
    HTREEITEM item = m_editItem;
    std::optional<std::string> text = std::move(m_editText);
    m_editItem = nullptr;
    // Needed after the move: a moved-from optional still holds a value.
    m_editText.reset();
    m_editor = nullptr;
    if (!item)
        return;
    // Escape closes with this hint; dropping the text makes the notification receive null.
    if (hint == QAbstractItemDelegate::RevertModelCache)
        text.reset();
    // The notification may delete items (a document told of the rename); the label is then left.
    const unsigned deletions = m_deletions;
    // Evaluated left to right, so the counts are compared after the notification. Any deletion
    // during it, even of another item, leaves the label alone, since a freed handle cannot be
    // examined.
    if (OnEndLabelEdit(item, text ? &*text : nullptr) && text && deletions == m_deletions)
        SetItemText(item, *text);
}

void CTreeCtrl::ShowStateImage(HTREEITEM item)
{
    // Bits 12 to 15 hold the index: state 0x2000 gives 2. Index 0 means no image and clears the
    // icon.
    const int index = static_cast<int>((item->data(0, kStateRole).toUInt() & TVIS_STATEIMAGEMASK) >> 12);
    item->setIcon(0, index > 0 && m_stateImages ? m_stateImages->GetIcon(index) : QIcon());
}

} // namespace afx
