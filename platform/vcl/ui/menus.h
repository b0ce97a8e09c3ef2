#pragma once

// Menus over QAction and QMenu. A menu item is a component (its owner frees it) and a node of one
// menu tree: freeing an item frees the items under it, and an item leaves its parent when freed.
// The caption "-" makes a separator; '&' marks the mnemonic ("&&" a plain '&'). An item with
// children opens a submenu, and its OnClick runs as that submenu opens, so a handler may rebuild
// the items or change their state just before they show. A handler may free the item it runs for.
// An exception from a handler goes to the application's exception handler. User-interface thread
// only.

#include "platform/vcl/component.h"
#include "platform/vcl/method.h"

#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QObject;
class QWidget;

namespace vcl {

class TControl;
class TForm;

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;

    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);
    bool IsLine() const { return m_caption == "-"; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool Checked() const { return m_checked; }
    void SetChecked(bool checked);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);

    TMenuItem* Parent() const { return m_parent; }
    int Count() const { return static_cast<int>(m_items.size()); }
    // The child at index; null when out of range.
    TMenuItem* Items(int index) const;
    int IndexOf(const TMenuItem* item) const;
    // Takes `item` as the last child (it leaves its previous parent first).
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Takes the child out of this menu without freeing it.
    void Remove(TMenuItem* item);
    void Delete(int index);
    // Frees every child.
    void Clear();

    const Method<void(TObject*)>& OnClick() const { return m_onClick; }
    void SetOnClick(const Method<void(TObject*)>& e) { m_onClick = e; }
    // Runs OnClick as the user's choice of this item (or the opening of its submenu) would.
    virtual void Click();

    QAction* Action() const { return m_action; }
    // The submenu; null until the item has a child.
    QMenu* SubMenu() const { return m_menu; }
    // A root's submenu exists from the start (menu bars and pop-up menus hang on it).
    void MakeSubMenu();
    // Shows the children in another widget too (a menu bar), kept in step from now on.
    void AddHost(QWidget* host);

private:
    void Attach(int index, TMenuItem* item);
    void Detach(TMenuItem* item);
    void Triggered();
    void ApplyCaption();

    QPointer<QAction> m_action;
    QPointer<QMenu> m_menu;
    std::vector<QPointer<QWidget>> m_hosts;
    TMenuItem* m_parent = nullptr;
    std::vector<TMenuItem*> m_items;
    std::string m_caption;
    bool m_enabled = true;
    bool m_checked = false;
    bool m_visible = true;
    Method<void(TObject*)> m_onClick;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
};

// A menu: one root item whose children are the menu's top-level items.
class TMenu : public TComponent {
public:
    explicit TMenu(TComponent* owner);
    ~TMenu() override;
    TMenuItem* Items() const { return m_items; }

private:
    TMenuItem* m_items; // owned
};

// The menu bar of a form: a row along the top of the form's window, as wide as the window.
class TMainMenu : public TMenu {
public:
    explicit TMainMenu(TComponent* owner);
    ~TMainMenu() override;

    // Shows the bar in the form's window (a form has at most one).
    void Attach(TForm* form);
    QMenuBar* MenuBar() const { return m_bar; }
    // The bar's height in the form (0 when not attached).
    int Height() const;

private:
    QPointer<QMenuBar> m_bar;
    QPointer<QObject> m_tracker; // child of the form's widget, may go first
};

// A menu that opens at a point: by Popup, or by a right click (the context-menu gesture) on a
// control it is attached to; OnPopup runs first, so its handler can set the items' state.
class TPopupMenu : public TMenu {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;

    // Opens at the screen point.
    void Popup(int x, int y);
    // Opens on the control's context-menu gesture from now on.
    void AttachTo(TControl* control);
    // The control whose gesture opened the menu last.
    TControl* PopupComponent() const { return m_popupComponent; }

    const Method<void(TObject*)>& OnPopup() const { return m_onPopup; }
    void SetOnPopup(const Method<void(TObject*)>& e) { m_onPopup = e; }

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    TControl* m_popupComponent = nullptr;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    std::vector<TControl*> m_attached;
    Method<void(TObject*)> m_onPopup;
};

} // namespace vcl
