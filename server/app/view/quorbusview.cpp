/*
 * Shows connected controls as root items, with their dotted value names split into category, block
 * and field levels below, and copies a value's DDE link to the clipboard. OnUpdate follows the
 * document's hints and gives a control its root with just the first value beneath; OnItemExpanding
 * adds the rest level by level when an item is first opened. Both go through AddValue, which looks
 * for existing items before adding new ones. m_roots pairs root items with control pointers and
 * has to be emptied together with the tree.
 */
#include "server/app/view/quorbusview.h"

#include "platform/afx/clipboard.h"
#include "platform/afx/commandids.h"
#include "platform/afx/document.h"
#include "platform/afx/msgboxstyle.h"
#include "platform/afx/winapp.h"
#include "platform/win/globalmem.h"
#include "server/app/msg/servermsgbox.h"
#include "server/app/view/cglobal.h"
#include "server/app/view/chint.h"
#include "server/app/view/ctreeitem.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVBoxLayout>

#include <cstring>

namespace {

constexpr std::uint32_t kBlankAlias = 36927; // "The Control Alias cannot be blank. ..."
constexpr int kImageSize = 16;

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

unsigned ValueImage(std::uint8_t access)
{
    switch (access) {
    case 2: return CQuorbusView::kTunable;
    case 3: return CQuorbusView::kConfigure;
    default: return CQuorbusView::kReadOnly;
    }
}

// The image of one position and its mask (white: transparent).
std::pair<QImage, QImage> DrawImage(unsigned position)
{
    QImage image(kImageSize, kImageSize, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    // Open pictures directly follow their closed ones, because GiveImage and OnItemExpanded get
    // the open image by adding 1.
    const bool open = position == 2 || position == 4 || position == 6;
    switch (position) {
    case 1:
    case 2: // a control: a cabinet, its door ajar when open
        p.setBrush(QColor(160, 160, 176));
        p.drawRect(2, 1, 11, 13);
        p.setBrush(open ? QColor(90, 200, 90) : QColor(60, 60, 80));
        p.drawRect(4, 3, 7, 4);
        p.drawLine(4, 10, 11, 10);
        break;
    case 3:
    case 4:
    case 5:
    case 6: { // a category is a folder, a block a smaller one
        const int inset = position >= 5 ? 2 : 0;
        p.setBrush(position >= 5 ? QColor(120, 170, 230) : QColor(230, 200, 90));
        p.drawRect(1 + inset, 4 + inset, 13 - 2 * inset, 10 - inset);
        p.drawRect(1 + inset, 2 + inset, 5, 2);
        if (open) {
            p.setBrush(QColor(250, 240, 200));
            p.drawPolygon(QPolygon({QPoint(3 + inset, 14), QPoint(6 + inset, 7 + inset), QPoint(15 - inset, 7 + inset),
                                    QPoint(13 - inset, 14)}));
        }
        break;
    }
    case 7:
    case 8:
    case 9: { // a value: a tag coloured by its access
        const QColor colours[] = {QColor(70, 110, 220), QColor(60, 170, 60), QColor(210, 60, 60)};
        p.setBrush(colours[position - 7]);
        p.drawEllipse(3, 3, 9, 9);
        break;
    }
    default: break;
    }
    p.end();
    QImage mask(kImageSize, kImageSize, QImage::Format_RGB32);
    // Only pure white becomes transparent, so the off-white page of an open folder stays visible;
    // position 0 draws nothing and is transparent throughout.
    for (int y = 0; y < kImageSize; ++y)
        for (int x = 0; x < kImageSize; ++x)
            mask.setPixel(x, y, image.pixel(x, y) == qRgb(255, 255, 255) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    return {image, mask};
}

// Tied to a scope, so the cursor comes back on every way out of OnItemExpanding.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace

// Splits at the last two dots, so extra dots stay in the category: "A.B.C.D" gives category "A.B",
// block "C" and field "D"; "A.D" has no block, and "D" is a field alone.
CQuorbusView::NameParts CQuorbusView::SplitName(const std::string& name)
{
    NameParts parts;
    const auto lastDot = name.rfind('.');
    if (lastDot == std::string::npos) {
        parts.field = Trim(name);
        return parts;
    }
    parts.field = Trim(name.substr(lastDot + 1));
    const std::string front = name.substr(0, lastDot);
    const auto frontDot = front.rfind('.');
    if (frontDot == std::string::npos) {
        parts.category = Trim(front);
    } else {
        parts.category = Trim(front.substr(0, frontDot));
        parts.block = Trim(front.substr(frontDot + 1));
    }
    return parts;
}

CQuorbusView::CQuorbusView(QWidget* parent)
    : QWidget(parent), m_linkFormat(afx::ClipboardService::RegisterFormat("Link")), m_tree(*this, this)
{
    m_tree.setObjectName("tree");
    m_tree.ModifyStyle(0, afx::TVS_HASLINES | afx::TVS_HASBUTTONS | afx::TVS_LINESATROOT | afx::TVS_EDITLABELS);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(&m_tree);
    m_images.Create(kImageSize, kImageSize, true, 0, 24);
    for (unsigned i = 0; i < kImageCount; ++i) {
        auto [image, mask] = DrawImage(i);
        m_images.Add(image, mask);
    }
    m_tree.SetImageList(&m_images, afx::TVSIL_STATE);

    OnCommand(afx::ID_EDIT_COPY, [this] { OnEditCopy(); });
    OnUpdateCommand(afx::ID_EDIT_COPY, [this](afx::CCmdUI& ui) { ui.Enable(CanCopy()); });
    // Offered for a selected value; the server has nothing to paste.
    OnCommand(afx::ID_EDIT_PASTE_LINK, [] {});
    OnUpdateCommand(afx::ID_EDIT_PASTE_LINK, [this](afx::CCmdUI& ui) { ui.Enable(CanCopy()); });
}

CQuorbusView::~CQuorbusView()
{
    Clear();
    // The tree was given only a pointer to m_images, so it lets go of it before the members are
    // destroyed.
    m_tree.SetImageList(nullptr, afx::TVSIL_STATE);
}

// Casts across from the framework's document to the interface implemented beside it; null without
// a document or with one of another kind.
CControlTreeDoc* CQuorbusView::GetTreeDoc() const { return dynamic_cast<CControlTreeDoc*>(GetDocument()); }

QBControl* CQuorbusView::GetControl(afx::HTREEITEM root) const
{
    for (const Root& r : m_roots)
        if (r.item == root)
            return r.control;
    return nullptr;
}

// Compares addresses, not names, so a renamed control still finds its root.
afx::HTREEITEM CQuorbusView::FindRoot(const QBControl& control) const
{
    for (const Root& r : m_roots)
        if (r.control == &control)
            return r.item;
    return nullptr;
}

void CQuorbusView::Clear()
{
    m_roots.clear();
    m_tree.DeleteAllItems();
}


void CQuorbusView::OnUpdate(afx::CView*, std::intptr_t, afx::CObject* hintObject)
{
    CControlTreeDoc* doc = GetTreeDoc();
    if (!hintObject) {
        Clear();
        if (doc)
            for (QBControl* control : doc->GetConnectedControls())
                if (control)
                    AddControl(*doc, *control);
        return;
    }
    const auto* hint = dynamic_cast<const CHint*>(hintObject);
    if (!hint)
        return;
    switch (hint->m_code) {
    case CHint::Busy:
        m_busy = true;
        setCursor(Qt::WaitCursor);
        break;
    case CHint::Idle:
        m_busy = false;
        unsetCursor();
        break;
    case CHint::ControlAdded:
        // The hint carries the control's own name, not its alias, and the control must be
        // connected by now to be found.
        if (doc)
            for (QBControl* control : doc->GetConnectedControls())
                if (control && doc->GetControlName(*control) == hint->m_text) {
                    AddControl(*doc, *control);
                    break;
                }
        break;
    case CHint::Clear: Clear(); break;
    default: break;
    }
}

// Adds only the first value, enough to give the root something to open; OnItemExpanding brings the
// others. ForEachValue cannot be stopped early, so the flag passes over the rest. A control
// without values gets a bare root.
void CQuorbusView::AddControl(CControlTreeDoc& doc, QBControl& control)
{
    bool added = false;
    doc.ForEachValue(control, [&](const std::string& name, std::uint8_t access) {
        if (!added)
            AddValue(doc, control, name, ValueImage(access));
        added = true;
    });
    if (!added)
        AddValue(doc, control, {}, kNoImage);
}

// Stores the closed image as item data for OnItemExpanded to switch from. The 1 for open is added
// only where there are children, as a value has no open picture and would show a wrong one.
void CQuorbusView::GiveImage(afx::HTREEITEM item, unsigned image)
{
    CTreeItem node(m_tree, item);
    node.SetData(image);
    // An item found again while open keeps showing its open image.
    node.SetStateImage(image + (node.GetState(afx::TVIS_EXPANDED) && node.HasChildren() ? 1 : 0));
}

// An empty value name adds the control's root alone.
void CQuorbusView::AddValue(CControlTreeDoc& doc, QBControl& control, const std::string& valueName, unsigned image)
{
    afx::HTREEITEM root = FindRoot(control);
    if (!root) {
        std::string alias = doc.FindAlias(control);
        if (alias.empty())
            alias = doc.GetControlName(control);
        root = m_tree.InsertItem(alias);
        m_roots.push_back({root, &control});
        GiveImage(root, kControl);
    }
    if (valueName.empty())
        return;
    CTreeItemPtr ptr(m_tree, root);
    const NameParts parts = SplitName(valueName);
    // Without a category the cursor is still on the root, so the field goes right under it.
    if (!parts.category.empty()) {
        ptr.FindOrAddChild(parts.category);
        GiveImage(ptr->GetHandle(), kCategory);
        if (!parts.block.empty()) {
            ptr.FindOrAddChild(parts.block);
            GiveImage(ptr->GetHandle(), kBlock);
        }
    }
    ptr.FindOrAddChild(parts.field);
    GiveImage(ptr->GetHandle(), image);
}

// Fills an item the first time it opens. With values A.B.x, A.B.y, A.z and C, AddControl has made
// only A, B and x. Opening the root then adds C, opening A adds z, and opening B adds y. A
// category or block added here comes with a field below it, so it can be opened in turn. Returning
// false lets the opening go ahead.
bool CQuorbusView::OnItemExpanding(afx::HTREEITEM item, unsigned action)
{
    CTreeItem node(m_tree, item);
    if (action != afx::TVE_EXPAND || node.IsExpandedOnce())
        return false;
    node.SetExpandedOnce();
    WaitCursor wait;
    CControlTreeDoc* doc = GetTreeDoc();
    std::vector<std::string> path; // texts from the opened item up to, not including, the root
    afx::HTREEITEM root = item;
    // For B in A.B.x the path is {B, A}: index 0 is the opened item, index 1 its category. The
    // root's label stays out, being an alias and no part of a value name.
    while (afx::HTREEITEM parent = m_tree.GetParentItem(root)) {
        path.push_back(m_tree.GetItemText(root));
        root = parent;
    }
    QBControl* control = GetControl(root);
    if (!doc || !control)
        return false;
    const std::size_t depth = path.size();
    std::string lastKey;
    doc->ForEachValue(*control, [&](const std::string& name, std::uint8_t access) {
        const NameParts parts = SplitName(name);
        // Only the values under the opened item fill it.
        if (depth == 1 && parts.category != path[0])
            return;
        if (depth >= 2 && (parts.category != path[1] || parts.block != path[0]))
            return;
        // A kind letter keeps a field apart from a category or block of the same text.
        const std::string key = depth == 0   ? (!parts.category.empty() ? "c" + parts.category : "f" + parts.field)
                                : depth == 1 ? (!parts.block.empty() ? "b" + parts.block : "f" + parts.field)
                                             : "f" + parts.field;
        // Skips neighbours that lead to the same child; for repeats further apart AddValue finds
        // the existing items.
        if (key != lastKey) {
            AddValue(*doc, *control, name, ValueImage(access));
            lastKey = key;
        }
    });
    return false;
}

void CQuorbusView::OnItemExpanded(afx::HTREEITEM item, unsigned action)
{
    CTreeItem node(m_tree, item);
    node.SetStateImage(static_cast<unsigned>(node.GetData()) + (action == afx::TVE_EXPAND ? 1 : 0));
}

// A null text means the edit was cancelled. True lets the new label stand, so it is returned only
// once the document has renamed the control; until then the item's text is still the old alias.
bool CQuorbusView::OnEndLabelEdit(afx::HTREEITEM item, const std::string* newText)
{
    if (!newText)
        return false;
    if (newText->empty()) {
        CServerMsgBox box;
        if (box.ShowModal(kBlankAlias, 0, MB_YESNO, 0) == IDYES)
            m_tree.EditLabel(item);
        return false;
    }
    CControlTreeDoc* doc = GetTreeDoc();
    return doc && doc->RenameControl(m_tree.GetItemText(item), *newText);
}

// AddValue puts a field below each category or block it makes, so a childless item under a root is
// a value.
bool CQuorbusView::CanCopy() const
{
    afx::HTREEITEM item = m_tree.GetSelectedItem();
    // A root without values has no children either, but its link would name no item.
    return item && !m_tree.ItemHasChildren(item) && m_tree.GetParentItem(item);
}

void CQuorbusView::OnEditCopy()
{
    CControlTreeDoc* doc = GetTreeDoc();
    if (!doc || !CanCopy())
        return;
    afx::HTREEITEM item = m_tree.GetSelectedItem();
    std::string itemName = m_tree.GetItemText(item);
    afx::HTREEITEM root = item;
    // Prefixes the labels up to but not including the root: x under B under A gives "A.B.x". The
    // root's label is the alias that names the topic.
    for (afx::HTREEITEM parent = m_tree.GetParentItem(root); parent; parent = m_tree.GetParentItem(root)) {
        root = parent;
        if (m_tree.GetParentItem(root))
            itemName = m_tree.GetItemText(root) + "." + itemName;
    }
    const std::string topic = doc->GetTopicName(CTreeItem(m_tree, root).GetText());
    const std::string service = doc->GetServiceName();

    std::string link = service;
    // Added as a char, because a string literal holding just a null would append nothing. The
    // block is service, topic and item, each ended by a null, then one more null.
    link += '\0';
    link += topic;
    link += '\0';
    link += itemName;
    link += '\0';
    link += '\0';
    const std::string text = service + "|" + topic + "!" + itemName + '\0';

    // Both blocks are filled before the clipboard is opened, so a CMemoryException neither changes
    // its contents nor leaves it open.
    CGlobal linkBlock(win::GHND, link.size());
    CGlobal textBlock(win::GHND, text.size());
    std::memcpy(linkBlock.Lock(), link.data(), link.size());
    linkBlock.Unlock();
    std::memcpy(textBlock.Lock(), text.data(), text.size());
    textBlock.Unlock();

    afx::ClipboardService& clipboard = afx::ClipboardService::Current();
    if (!clipboard.Open(this)) {
        if (afx::CWinApp* app = afx::CWinApp::Current())
            app->DoMessageBox("Cannot open the Clipboard", MB_OK);
        return;
    }
    clipboard.Empty();
    // Once accepted, the block belongs to the clipboard and must not be freed here; a refused one
    // is freed by its CGlobal.
    if (clipboard.SetData(m_linkFormat, linkBlock.GetHandle()))
        linkBlock.GiveUp();
    if (clipboard.SetData(afx::CF_TEXT, textBlock.GetHandle()))
        textBlock.GiveUp();
    clipboard.Close();
}
