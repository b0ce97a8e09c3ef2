/*
 * Keeps a tree of menu items in step with Qt actions and submenus. Each item has one action; its
 * submenu is made when first needed, and Attach and Detach mirror changes of the tree into that
 * submenu and into the extra host widgets. User choices come back through Qt signals to Click,
 * which runs the handler under a guard. Qt objects may die before or after the items, so QPointers
 * watch the one case and life tokens the other.
 */
#include "platform/vcl/ui/menus.h"

#include "platform/vcl/application.h"
#include "platform/vcl/ui/controls.h"
#include "platform/vcl/ui/form.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <functional>

namespace vcl {

namespace {

// Handlers are called from Qt's event dispatch, which exceptions must not unwind through, so they
// all stop here.
void Guarded(const std::function<void()>& call)
{
    try {
        call();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

// Deferred deletion needs an event loop to carry it out; with no application object the delete
// happens at once.
void DropLater(QObject* object)
{
    if (!object) {
        return;
    }
    // A signal of the object may be running (a handler freeing its own item).
    if (QCoreApplication::instance()) {
        object->deleteLater();
    } else {
        delete object;
    }
}

// Keeps the menu bar as wide as its form's window.
class BarTracker : public QObject {
public:
    // The form's widget is the parent, so the tracker is destroyed with the widget it filters.
    BarTracker(QWidget* form, QMenuBar* bar) : QObject(form), m_bar(bar) { form->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && m_bar) {
            auto* form = static_cast<QWidget*>(watched);
            m_bar->setGeometry(0, 0, form->width(), m_bar->sizeHint().height());
        }
        // False lets the resize go on to the form itself.
        return false;
    }

private:
    QPointer<QMenuBar> m_bar;
};

// Opens a pop-up menu on the context-menu gesture of one widget.
class PopupTrigger : public QObject {
public:
    // The trigger belongs to the widget, not to the menu, and can outlive the menu; the callback
    // has to allow for that.
    PopupTrigger(QWidget* widget, std::function<void(QPoint)> open) : QObject(widget), m_open(std::move(open))
    {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::ContextMenu) {
            return false;
        }
        m_open(static_cast<QContextMenuEvent*>(event)->globalPos());
        // True consumes the gesture, so the widget does not handle it a second time.
        return true;
    }

private:
    std::function<void(QPoint)> m_open;
};

} // namespace

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), m_action(new QAction())
{
    // The action is dropped with deleteLater and can still emit after the item is gone. The lambda
    // holds only a weak token, which expires with the item, and tests it before touching this.
    std::weak_ptr<int> life = m_life;
    QObject::connect(m_action.data(), &QAction::triggered, [this, life] {
        if (!life.expired()) {
            Triggered();
        }
    });
}

TMenuItem::~TMenuItem()
{
    // Each child's destructor calls Detach on this item, which shortens m_items and ends the loop.
    // It has to run while m_menu and m_hosts are still usable.
    while (!m_items.empty()) {
        delete m_items.back(); // leaves through Detach
    }
    if (m_parent) {
        m_parent->Detach(this);
    }
    // From here on, signals of the action or submenu that still arrive find the token expired and
    // do nothing.
    m_life.reset();
    QMenu* menu = m_menu.data();
    DropLater(m_action.data());
    DropLater(menu);
}

void TMenuItem::SetCaption(const std::string& caption)
{
    m_caption = caption;
    ApplyCaption();
}

void TMenuItem::ApplyCaption()
{
    if (!m_action) {
        return;
    }
    m_action->setSeparator(IsLine());
    // A separator with a text is drawn as a labelled section.
    m_action->setText(IsLine() ? QString() : QString::fromStdString(m_caption));
    if (m_menu) {
        m_menu->setTitle(QString::fromStdString(m_caption));
    }
}

void TMenuItem::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_action) {
        m_action->setEnabled(enabled);
    }
}

void TMenuItem::SetChecked(bool checked)
{
    m_checked = checked;
    if (m_action) {
        // QAction ignores setChecked(true) unless it is checkable, so that comes first. Once
        // checkable it stays so, and unchecking does not turn that off.
        m_action->setCheckable(checked || m_action->isCheckable());
        m_action->setChecked(checked);
    }
}

void TMenuItem::SetVisible(bool visible)
{
    m_visible = visible;
    if (m_action) {
        m_action->setVisible(visible);
    }
}

TMenuItem* TMenuItem::Items(int index) const
{
    if (index < 0 || index >= Count()) {
        return nullptr;
    }
    return m_items[static_cast<std::size_t>(index)];
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

void TMenuItem::Insert(int index, TMenuItem* item)
{
    if (!item || item == this) {
        return;
    }
    if (item->m_parent) {
        item->m_parent->Remove(item);
    }
    // The clamp follows the removal because a move within the same parent shortens the list. With
    // A, B, C, Insert(3, A) first leaves two items, so 3 becomes 2 and the order is B, C, A.
    Attach(std::clamp(index, 0, Count()), item);
}

void TMenuItem::Remove(TMenuItem* item)
{
    if (item && item->m_parent == this) {
        Detach(item);
    }
}

// The child is only taken out, not freed. An index out of range gives null, which Remove ignores.
void TMenuItem::Delete(int index) { Remove(Items(index)); }

void TMenuItem::Clear()
{
    // The item's destructor detaches it from this list, so no erase is needed here.
    while (!m_items.empty()) {
        delete m_items.back();
    }
}

// Does its work once; later calls return early, so the submenu pointer stays the same and
// aboutToShow is connected a single time. That signal is what runs OnClick for an item with
// children.
void TMenuItem::MakeSubMenu()
{
    if (m_menu) {
        return;
    }
    m_menu = new QMenu();
    m_menu->setTitle(QString::fromStdString(m_caption));
    m_action->setMenu(m_menu.data());
    std::weak_ptr<int> life = m_life;
    QObject::connect(m_menu.data(), &QMenu::aboutToShow, [this, life] {
        if (!life.expired()) {
            Click();
        }
    });
}

void TMenuItem::Attach(int index, TMenuItem* item)
{
    MakeSubMenu();
    // Looked up before the insertion, while index still names the item that will follow. Null
    // makes insertAction append.
    QAction* before = index < Count() ? m_items[static_cast<std::size_t>(index)]->m_action.data() : nullptr;
    m_items.insert(m_items.begin() + index, item);
    item->m_parent = this;
    m_menu->insertAction(before, item->m_action.data());
    for (const auto& host : m_hosts) {
        // A host is a widget owned elsewhere; its QPointer turns null when it is destroyed, and
        // the entry is then skipped.
        if (host) {
            host->insertAction(before, item->m_action.data());
        }
    }
}

void TMenuItem::Detach(TMenuItem* item)
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end()) {
        return;
    }
    m_items.erase(it);
    item->m_parent = nullptr;
    if (m_menu && item->m_action) {
        m_menu->removeAction(item->m_action.data());
    }
    for (const auto& host : m_hosts) {
        if (host && item->m_action) {
            host->removeAction(item->m_action.data());
        }
    }
}

// Copies the present children into the host; later changes reach it through m_hosts in Attach and
// Detach.
void TMenuItem::AddHost(QWidget* host)
{
    MakeSubMenu();
    m_hosts.emplace_back(host);
    for (TMenuItem* item : m_items) {
        host->addAction(item->m_action.data());
    }
}

void TMenuItem::Triggered()
{
    // The submenu remains after its last child leaves, so the child count is tested as well.
    if (m_menu && !m_items.empty()) {
        return; // a submenu's OnClick runs as it opens
    }
    Click();
}

void TMenuItem::Click()
{
    Guarded([this] { m_onClick(this); });
}

// The root has no owner, so the menu's destructor frees it. Its submenu is made now so that
// SubMenu works before any item is added.
TMenu::TMenu(TComponent* owner) : TComponent(owner), m_items(new TMenuItem(nullptr)) { m_items->MakeSubMenu(); }

TMenu::~TMenu() { delete m_items; }

TMainMenu::TMainMenu(TComponent* owner) : TMenu(owner) {}

TMainMenu::~TMainMenu()
{
    // If the form's window went first, both pointers are already null and the deletes do nothing.
    // The root item is freed afterwards by the base destructor.
    delete m_tracker.data();
    delete m_bar.data();
}

void TMainMenu::Attach(TForm* form)
{
    if (!form || m_bar) {
        return;
    }
    QWidget* window = form->Widget();
    m_bar = new QMenuBar(window);
    // Keeps the bar inside the window on platforms that would move it to a system-wide menu bar.
    m_bar->setNativeMenuBar(false);
    Items()->AddHost(m_bar.data());
    m_tracker = new BarTracker(window, m_bar.data());
    // The tracker reacts only to later resizes, so the first geometry is set here.
    m_bar->setGeometry(0, 0, window->width(), m_bar->sizeHint().height());
    m_bar->show();
}

int TMainMenu::Height() const { return m_bar ? m_bar->sizeHint().height() : 0; }

TPopupMenu::TPopupMenu(TComponent* owner) : TMenu(owner) {}

TPopupMenu::~TPopupMenu()
{
    // Notification has already dropped controls that were freed, so the list holds only controls
    // that still need to forget this menu.
    for (TControl* control : m_attached) {
        control->RemoveFreeNotification(this);
    }
}

void TPopupMenu::Popup(int x, int y)
{
    // Runs before the submenu is fetched and shown, so the handler's changes are in place when it
    // opens. QMenu's popup returns without waiting for a choice.
    Guarded([this] { m_onPopup(this); });
    if (QMenu* menu = Items()->SubMenu()) {
        menu->popup(QPoint(x, y));
    }
}

void TPopupMenu::AttachTo(TControl* control)
{
    // A second trigger on the same control would open the menu twice for one gesture.
    if (!control || std::find(m_attached.begin(), m_attached.end(), control) != m_attached.end()) {
        return;
    }
    m_attached.push_back(control);
    control->FreeNotification(this);
    std::weak_ptr<int> life = m_life;
    new PopupTrigger(control->Widget(), [this, control, life](QPoint at) {
        if (life.expired()) {
            return;
        }
        // Set before Popup so that an OnPopup handler can ask which control was clicked. A direct
        // call of Popup leaves the previous value.
        m_popupComponent = control;
        Popup(at.x(), at.y());
    });
}

void TPopupMenu::Notification(TComponent* component, TOperation operation)
{
    TMenu::Notification(component, operation);
    if (operation != opRemove) {
        return;
    }
    m_attached.erase(std::remove(m_attached.begin(), m_attached.end(), component), m_attached.end());
    if (m_popupComponent == component) {
        m_popupComponent = nullptr;
    }
}

} // namespace vcl
