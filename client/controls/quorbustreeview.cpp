/*
 * Fills the tree by splitting each listed name into category, block and field, and turns selected
 * nodes back into full names for the clipboard. AddItem does not search the tree: it compares text
 * only with the latest ordinary category and the latest block under a root, so names that belong
 * together must arrive together to share a node. For a drag the tree lends the shared clipboard a
 * callback to CopySelection and takes it back when the drag ends or the tree is destroyed.
 */
#include "client/controls/quorbustreeview.h"

#include "client/app/core/variableclipboard.h"
#include "client/app/core/variablename.h"
#include "platform/vcl/ui/screen.h"

namespace client {

namespace {

constexpr int kBlockImage = 0;
constexpr int kBlockSelectedImage = 1;
constexpr int kFieldImage = 2;

// Painting held for the length of a scope.
class UpdateScope {
public:
    explicit UpdateScope(vcl::TTreeView& tree) : m_tree(tree) { m_tree.BeginUpdate(); }
    ~UpdateScope() { m_tree.EndUpdate(); }
    UpdateScope(const UpdateScope&) = delete;
    UpdateScope& operator=(const UpdateScope&) = delete;

private:
    vcl::TTreeView& m_tree;
};

} // namespace

// The selection stays visible while another control has the focus.
TQuorbusTreeView::TQuorbusTreeView(vcl::TComponent* owner) : vcl::TTreeView(owner) { SetHideSelection(false); }

TQuorbusTreeView::~TQuorbusTreeView()
{
    // A drop still to come must not call back into a freed tree.
    if (Dragging() && VariableClipboard())
        VariableClipboard()->SetFillCallback({});
}

void TQuorbusTreeView::Forget()
{
    m_serviceRoot = nullptr;
    m_configureRoot = nullptr;
    m_noCategoryRoot = nullptr;
    m_noCategoryBlock = nullptr;
    m_noBlock = nullptr;
    m_category = nullptr;
    m_currentBlock.clear();
}

void TQuorbusTreeView::Rebuild()
{
    if (!m_control)
        return;
    // Forgotten before Clear frees the nodes; a stale key in m_currentBlock could otherwise match
    // a new node at the same address.
    Forget();
    Clear();
    // Ends the update on the way out even when TopicItemList throws.
    UpdateScope update(*this);
    const std::vector<std::string> names = m_control->TopicItemList();
    for (const std::string& name : names)
        AddItem(name);
}

void TQuorbusTreeView::AddItem(const std::string& name)
{
    TVariableName& parts = VariableName();
    parts.SetName(name);
    const std::string category = parts.GetCategory();
    const std::string block = parts.GetBlock();
    const std::string field = parts.GetField();
    const bool hasBlock = parts.HasBlock();

    if (parts.GetKind() == TVariableName::kService || parts.GetKind() == TVariableName::kConfigure) {
        // A reference to the member itself, so a root made below is remembered for the next name.
        vcl::TTreeNode*& root = parts.GetKind() == TVariableName::kService ? m_serviceRoot : m_configureRoot;
        if (!root)
            root = AddFirst(nullptr, category);
        AddBlockAndField(root, block, field);
        return;
    }
    if (!category.empty()) {
        if (!m_category || m_category->Text() != category)
            m_category = Add(nullptr, category);
        AddBlockAndField(m_category, block, field);
        return;
    }
    if (!m_noCategoryRoot) {
        m_noCategoryRoot = AddFirst(nullptr, kNoCategoryCaption);
        m_noCategoryBlock = nullptr;
        m_noBlock = nullptr;
    }
    // The current named block and the block for fields without one are kept apart, so a field
    // without a block does not break up a run of one block's fields.
    if (hasBlock) {
        if (!m_noCategoryBlock || m_noCategoryBlock->Text() != block)
            m_noCategoryBlock = AddBlock(m_noCategoryRoot, block);
        AddField(m_noCategoryBlock, field);
        return;
    }
    if (!m_noBlock)
        m_noBlock = AddBlock(m_noCategoryRoot, kNoBlockCaption);
    AddField(m_noBlock, field);
}

void TQuorbusTreeView::AddBlockAndField(vcl::TTreeNode* root, const std::string& block, const std::string& field)
{
    // A root seen for the first time gets a null entry here and then its first block.
    vcl::TTreeNode*& current = m_currentBlock[root];
    if (!current || current->Text() != block)
        current = AddBlock(root, block);
    AddField(current, field);
}

vcl::TTreeNode* TQuorbusTreeView::AddBlock(vcl::TTreeNode* root, const std::string& block)
{
    vcl::TTreeNode* node = AddChild(root, block);
    node->SetImageIndex(kBlockImage);
    node->SetSelectedIndex(kBlockSelectedImage);
    return node;
}

void TQuorbusTreeView::AddField(vcl::TTreeNode* block, const std::string& field)
{
    vcl::TTreeNode* node = AddChild(block, field);
    node->SetImageIndex(kFieldImage);
    node->SetSelectedIndex(kFieldImage);
}

void TQuorbusTreeView::CopyField(vcl::TTreeNode* field)
{
    vcl::TTreeNode* block = field->Parent();
    vcl::TTreeNode* root = block ? block->Parent() : nullptr;
    // Only a node two levels deep has both a block and a root to build a name from.
    if (!root)
        return;
    const std::string name = VariableName().Build(root->Text(), block->Text(), field->Text());
    VariableClipboard()->Add(name, "", m_control);
}

void TQuorbusTreeView::CopyBlock(vcl::TTreeNode* block)
{
    for (vcl::TTreeNode* field = block->GetFirstChild(); field; field = field->GetNextSibling())
        CopyField(field);
}

void TQuorbusTreeView::CopySelection()
{
    TVariableClipboard* clipboard = VariableClipboard();
    if (!clipboard)
        return;
    vcl::THourGlass hourGlass;
    // Emptied before the selection is looked at, so copying with nothing selected leaves the
    // clipboard empty.
    clipboard->Clear();
    vcl::TTreeNode* node = Selected();
    if (!node)
        return;
    switch (node->Level()) {
    case 0:
        for (vcl::TTreeNode* block = node->GetFirstChild(); block; block = block->GetNextSibling())
            CopyBlock(block);
        break;
    case 1: CopyBlock(node); break;
    case 2: CopyField(node); break;
    default: break;
    }
}

void TQuorbusTreeView::KeyDown(vcl::Word& key, vcl::TShiftState shift)
{
    // The inherited call may run a handler that frees this tree; the token shows that before any
    // member is touched. A key of 0 means the press was already used up.
    const std::weak_ptr<int> alive = LifeToken();
    vcl::TTreeView::KeyDown(key, shift);
    if (alive.expired() || key == 0)
        return;
    if (key == 'C' && (shift & vcl::ssCtrl) && !(shift & (vcl::ssAlt | vcl::ssShift)))
        CopySelection();
}

void TQuorbusTreeView::MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y)
{
    const std::weak_ptr<int> alive = LifeToken();
    vcl::TTreeView::MouseDown(button, shift, x, y);
    if (alive.expired())
        return;
    // False holds the drag back until the mouse has moved, so a plain click still only selects. A
    // double click starts no drag.
    if (button == vcl::TMouseButton::mbLeft && !(shift & vcl::ssDouble) && Selected())
        BeginDrag(false);
}

void TQuorbusTreeView::DoStartDrag(vcl::TDragObject*& dragObject)
{
    vcl::TTreeView::DoStartDrag(dragObject);
    TVariableClipboard* clipboard = VariableClipboard();
    // A drag object supplied by the inherited call is kept, and then no callback is set.
    if (!dragObject && clipboard) {
        clipboard->SetFillCallback(vcl::Method<void()>(this, &TQuorbusTreeView::CopySelection));
        dragObject = clipboard;
    }
}

void TQuorbusTreeView::DoEndDrag(vcl::TObject* target, int x, int y)
{
    if (VariableClipboard())
        VariableClipboard()->SetFillCallback({});
    vcl::TTreeView::DoEndDrag(target, x, y);
}

} // namespace client
