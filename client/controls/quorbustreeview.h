#pragma once

// The Explorer's tree of one control's variables: category roots ("<<Service>>",
// "<<Configure>>" and "<<no category>>" first, the other categories in the order they first
// come), blocks under them, fields under the blocks, built from the control's item list.
// CopySelection, Ctrl+C and a drop of a drag from the tree put the selected category, block or
// field into the program's variable clipboard (the drag carries the clipboard, filled only when
// dropped). The control is not owned; Rebuild throws what the control's item list throws and
// leaves the tree empty then. User-interface thread only.

#include "client/controls/itemlistcontrol.h"
#include "platform/vcl/ui/treeview.h"

#include <unordered_map>

namespace client {

class TQuorbusTreeView : public vcl::TTreeView {
public:
    explicit TQuorbusTreeView(vcl::TComponent* owner);
    ~TQuorbusTreeView() override;

    TItemListControl* Control() const { return m_control; }
    void SetControl(TItemListControl* control) { m_control = control; }

    void Rebuild();
    void CopySelection();

    // The special roots; null while absent.
    vcl::TTreeNode* ServiceRoot() const { return m_serviceRoot; }
    vcl::TTreeNode* ConfigureRoot() const { return m_configureRoot; }

protected:
    void KeyDown(vcl::Word& key, vcl::TShiftState shift) override;
    void MouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) override;
    void DoStartDrag(vcl::TDragObject*& dragObject) override;
    void DoEndDrag(vcl::TObject* target, int x, int y) override;

private:
    void Forget();
    void AddItem(const std::string& name);
    // A block (current of its root when the text matches, else a new last child) and its field.
    void AddBlockAndField(vcl::TTreeNode* root, const std::string& block, const std::string& field);
    vcl::TTreeNode* AddBlock(vcl::TTreeNode* root, const std::string& block);
    void AddField(vcl::TTreeNode* block, const std::string& field);
    void CopyField(vcl::TTreeNode* field);
    void CopyBlock(vcl::TTreeNode* block);

    TItemListControl* m_control = nullptr;
    vcl::TTreeNode* m_serviceRoot = nullptr;
    vcl::TTreeNode* m_configureRoot = nullptr;
    vcl::TTreeNode* m_noCategoryRoot = nullptr;
    vcl::TTreeNode* m_noCategoryBlock = nullptr;
    vcl::TTreeNode* m_noBlock = nullptr;
    vcl::TTreeNode* m_category = nullptr;
    // Each root's current block, so one root's block never takes another root's fields.
    std::unordered_map<vcl::TTreeNode*, vcl::TTreeNode*> m_currentBlock;
};

} // namespace client
