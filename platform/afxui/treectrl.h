#pragma once

// The framework's tree control on a QTreeWidget: items by handle, each with a text, a data word
// and state bits (selected, expanded, expanded once, a state image in bits 12-15 drawn from the
// state-image list), label editing and the notifications a derived control overrides.
//
// Item handles stay valid until the item or the whole tree is deleted. Expanding an item by the
// user (mouse, keyboard) or by Expand sends OnItemExpanding first, then OnItemExpanded; children
// that OnItemExpanding adds are shown opened. Label editing (TVS_EDITLABELS) starts with EditLabel
// or with a left click on the label of the selected item; its end is told with the new text, or
// with none when the user cancelled (Escape). Notifications may run modal loops and may start
// editing again. User-interface thread only; the control does not own the image list.

#include "platform/afxui/imagelist.h"

#include <QTreeWidget>

#include <cstdint>
#include <optional>
#include <string>

class QLineEdit;

namespace afx {

using HTREEITEM = QTreeWidgetItem*;
inline HTREEITEM const TVI_ROOT = nullptr;

inline constexpr unsigned TVS_HASBUTTONS = 0x0001;
inline constexpr unsigned TVS_HASLINES = 0x0002;
inline constexpr unsigned TVS_LINESATROOT = 0x0004;
inline constexpr unsigned TVS_EDITLABELS = 0x0008;

inline constexpr unsigned TVIS_SELECTED = 0x0002;
inline constexpr unsigned TVIS_EXPANDED = 0x0020;
inline constexpr unsigned TVIS_EXPANDEDONCE = 0x0040;
inline constexpr unsigned TVIS_STATEIMAGEMASK = 0xF000;
inline constexpr unsigned INDEXTOSTATEIMAGEMASK(unsigned i) { return i << 12; }

inline constexpr unsigned TVE_COLLAPSE = 0x0001;
inline constexpr unsigned TVE_EXPAND = 0x0002;
inline constexpr unsigned TVE_TOGGLE = 0x0003;

inline constexpr int TVSIL_NORMAL = 0;
inline constexpr int TVSIL_STATE = 2;

class CTreeCtrl : public QTreeWidget {
public:
    explicit CTreeCtrl(QWidget* parent = nullptr);
    ~CTreeCtrl() override;

    // Sets the TVS_ style bits.
    void ModifyStyle(unsigned remove, unsigned add);
    unsigned GetStyle() const { return m_style; }
    // The previous list of that kind.
    CImageList* SetImageList(CImageList* list, int which);
    CImageList* GetImageList(int which) const;

    // A new item, last among the children of `parent` (TVI_ROOT: at the root).
    HTREEITEM InsertItem(const std::string& text, HTREEITEM parent = TVI_ROOT);
    bool DeleteItem(HTREEITEM item);
    bool DeleteAllItems();
    unsigned GetCount() const;

    std::string GetItemText(HTREEITEM item) const;
    bool SetItemText(HTREEITEM item, const std::string& text);
    std::uintptr_t GetItemData(HTREEITEM item) const;
    bool SetItemData(HTREEITEM item, std::uintptr_t data);
    unsigned GetItemState(HTREEITEM item, unsigned mask) const;
    bool SetItemState(HTREEITEM item, unsigned state, unsigned mask);

    HTREEITEM GetRootItem() const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetSelectedItem() const;
    bool SelectItem(HTREEITEM item);
    bool ItemHasChildren(HTREEITEM item) const;

    // False, and nothing told, for opening an item without children.
    bool Expand(HTREEITEM item, unsigned code);
    // Starts editing the label (when OnBeginLabelEdit agrees); the editor, or null.
    QLineEdit* EditLabel(HTREEITEM item);
    QLineEdit* GetEditControl() const;
    // The item's label (text only) in viewport coordinates.
    QRect GetLabelRect(HTREEITEM item) const;

protected:
    // True keeps the item as it was (the expansion is undone).
    virtual bool OnItemExpanding(HTREEITEM /*item*/, unsigned /*action*/) { return false; }
    virtual void OnItemExpanded(HTREEITEM /*item*/, unsigned /*action*/) {}
    // True refuses editing.
    virtual bool OnBeginLabelEdit(HTREEITEM /*item*/) { return false; }
    // newText null: the user cancelled. True takes the new text as the label.
    virtual bool OnEndLabelEdit(HTREEITEM /*item*/, const std::string* newText) { return newText != nullptr; }
    // A left click (no key held) on the label of the item already selected: by default it starts
    // editing when labels are editable.
    virtual void OnSelectedLabelClick(HTREEITEM item);

    void mousePressEvent(QMouseEvent* event) override;

private:
    class LabelDelegate;
    void OnQtExpansion(QTreeWidgetItem* item, bool expanded);
    void OnEditorClosed(int hint);
    void ShowStateImage(HTREEITEM item);

    unsigned m_style = 0;
    CImageList* m_normalImages = nullptr;
    CImageList* m_stateImages = nullptr;
    bool m_inExpansion = false;
    unsigned m_deletions = 0;
    HTREEITEM m_editItem = nullptr;
    QLineEdit* m_editor = nullptr;
    std::optional<std::string> m_editText;
};

} // namespace afx
