#pragma once

// Controls over Qt widgets. Every control owns one QWidget (freed with it) and sees that
// widget's input first, so its virtual handlers (MouseDown, KeyDown, ...) and events run before
// Qt's own handling, and a handler can stop a key. A windowed control frees the controls it
// parents when it is freed (each leaves its owner). Focus: OnEnter runs when the widget takes the
// focus, OnExit only when the user moves the focus to another control of the same window (Tab,
// mouse, shortcut) - never for window deactivation, a box opening, or focus the program moves
// by hiding, disabling, re-parenting, clearing or freeing a control. An exception from a
// handler goes to the application's exception handler, never into Qt. Painting (TGraphicControl,
// TCustomControl) only paints: an exception from Paint is dropped. User-interface thread only.

#include "platform/vcl/component.h"
#include "platform/vcl/method.h"
#include "platform/vcl/ui/canvas.h"
#include "platform/vcl/ui/graphics.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QEvent;

namespace vcl {

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

enum TShiftStateFlag : std::uint32_t {
    ssShift = 0x01,
    ssAlt = 0x02,
    ssCtrl = 0x04,
    ssLeft = 0x08,
    ssRight = 0x10,
    ssMiddle = 0x20,
    ssDouble = 0x40,
};
using TShiftState = std::uint32_t;

using Word = std::uint16_t;

// Virtual key codes handed to OnKeyDown (letters and digits are their upper-case characters).
inline constexpr Word VK_BACK = 0x08;
inline constexpr Word VK_TAB = 0x09;
inline constexpr Word VK_RETURN = 0x0D;
inline constexpr Word VK_SHIFT = 0x10;
inline constexpr Word VK_CONTROL = 0x11;
inline constexpr Word VK_MENU = 0x12;
inline constexpr Word VK_ESCAPE = 0x1B;
inline constexpr Word VK_SPACE = 0x20;
inline constexpr Word VK_PRIOR = 0x21;
inline constexpr Word VK_NEXT = 0x22;
inline constexpr Word VK_END = 0x23;
inline constexpr Word VK_HOME = 0x24;
inline constexpr Word VK_LEFT = 0x25;
inline constexpr Word VK_UP = 0x26;
inline constexpr Word VK_RIGHT = 0x27;
inline constexpr Word VK_DOWN = 0x28;
inline constexpr Word VK_INSERT = 0x2D;
inline constexpr Word VK_DELETE = 0x2E;
inline constexpr Word VK_F1 = 0x70;

using TCursor = int;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crHandPoint = -21;

using TNotifyEvent = Method<void(TObject*)>;
using TMouseEvent = Method<void(TObject*, TMouseButton, TShiftState, int, int)>;
using TKeyEvent = Method<void(TObject*, Word&, TShiftState)>;
using TKeyPressEvent = Method<void(TObject*, char&)>;

// The Qt cursor shape of a cursor (crDefault: none set).
int QtCursorShape(TCursor cursor);

class TWinControl;

class TControl : public TComponent {
public:
    ~TControl() override;

    QWidget* Widget() const { return m_widget; }

    TWinControl* Parent() const { return m_parent; }
    virtual void SetParent(TWinControl* parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int left) { SetBounds(left, Top(), Width(), Height()); }
    void SetTop(int top) { SetBounds(Left(), top, Width(), Height()); }
    void SetWidth(int width) { SetBounds(Left(), Top(), width, Height()); }
    void SetHeight(int height) { SetBounds(Left(), Top(), Width(), height); }
    virtual void SetBounds(int left, int top, int width, int height);
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Shown on screen: visible, and so are all parents.
    bool Showing() const;
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled);

    void BringToFront();
    void SendToBack();
    void Invalidate();
    void Repaint();

    TFont& Font() { return m_font; }
    virtual void SetFont(const TFont& font) { m_font.Assign(font); }
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor cursor);
    const std::string& Hint() const { return m_hint; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption);

    bool MouseCapture() const { return m_capture; }
    void SetMouseCapture(bool capture);

    const TNotifyEvent& OnClick() const { return m_onClick; }
    void SetOnClick(const TNotifyEvent& e) { m_onClick = e; }
    const TNotifyEvent& OnDblClick() const { return m_onDblClick; }
    void SetOnDblClick(const TNotifyEvent& e) { m_onDblClick = e; }
    const TMouseEvent& OnMouseDown() const { return m_onMouseDown; }
    void SetOnMouseDown(const TMouseEvent& e) { m_onMouseDown = e; }
    const TMouseEvent& OnMouseUp() const { return m_onMouseUp; }
    void SetOnMouseUp(const TMouseEvent& e) { m_onMouseUp = e; }
    const TNotifyEvent& OnResize() const { return m_onResize; }
    void SetOnResize(const TNotifyEvent& e) { m_onResize = e; }

    // Runs the control's click handling as a click of the user would (OnClick).
    virtual void Click();

    // The handler of every event of the widget (installed by the constructor); true stops it.
    // Handlers may free the control.
    bool DispatchEvent(QEvent* event);
    // Gone once the control is freed.
    std::weak_ptr<int> LifeToken() const { return m_life; }

protected:
    // Takes ownership of the widget.
    TControl(TComponent* owner, QWidget* widget);

    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void DblClick();
    virtual void Resize();
    // The widget's caption changed (SetCaption).
    virtual void TextChanged();
    // Font or colour changed; the base applies them to the widget.
    virtual void FontChanged();
    virtual void ColorChanged();
    // Focus and keys; only windowed controls get them.
    virtual bool HandleKeyEvent(QEvent* event);
    virtual void HandleFocusIn(QEvent* event);
    virtual void HandleFocusOut(QEvent* event);
    // Top-level controls (forms) show without a parent.
    virtual bool IsWindowLevel() const { return false; }
    // Moves or hides a widget without the focus it loses counting as the user's.
    friend class ProgramFocusScope;

private:
    void ApplyVisible();

    QPointer<QWidget> m_widget;
    QObject* m_router = nullptr; // the widget's child
    std::shared_ptr<int> m_life = std::make_shared<int>(0);
    TWinControl* m_parent = nullptr;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_capture = false;
    bool m_showHint = false;
    bool m_clickPending = false;
    TFont m_font;
    TColor m_color = clBtnFace;
    TCursor m_cursor = crDefault;
    std::string m_hint;
    std::string m_caption;
    TNotifyEvent m_onClick;
    TNotifyEvent m_onDblClick;
    TMouseEvent m_onMouseDown;
    TMouseEvent m_onMouseUp;
    TNotifyEvent m_onResize;
};

// While one lives, focus that widgets lose is the program's doing (no OnExit).
class ProgramFocusScope {
public:
    ProgramFocusScope();
    ~ProgramFocusScope();
    ProgramFocusScope(const ProgramFocusScope&) = delete;
    ProgramFocusScope& operator=(const ProgramFocusScope&) = delete;
    static bool Active();
};

// A control without input focus that paints itself.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    TCanvas& Canvas() { return m_canvas; }

protected:
    virtual void Paint() {}

private:
    friend class PaintHost;
    TCanvas m_canvas;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(m_controls.size()); }
    TControl* Controls(int index) const;
    // Where children's widgets go (a scroll box's scrolled area).
    virtual QWidget* ClientWidget() const { return Widget(); }

    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool tabStop);
    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order) { m_tabOrder = order; }
    virtual void SetFocus();
    virtual bool Focused() const;
    bool CanFocus() const;

    const TKeyEvent& OnKeyDown() const { return m_onKeyDown; }
    void SetOnKeyDown(const TKeyEvent& e) { m_onKeyDown = e; }
    const TKeyPressEvent& OnKeyPress() const { return m_onKeyPress; }
    void SetOnKeyPress(const TKeyPressEvent& e) { m_onKeyPress = e; }
    const TNotifyEvent& OnEnter() const { return m_onEnter; }
    void SetOnEnter(const TNotifyEvent& e) { m_onEnter = e; }
    const TNotifyEvent& OnExit() const { return m_onExit; }
    void SetOnExit(const TNotifyEvent& e) { m_onExit = e; }
    const TNotifyEvent& OnChange() const { return m_onChange; }
    void SetOnChange(const TNotifyEvent& e) { m_onChange = e; }

protected:
    TWinControl(TComponent* owner, QWidget* widget);

    // A key: the virtual key first (cleared: the key stops), then its character (0: swallowed).
    virtual void KeyDown(Word& key, TShiftState shift);
    virtual void KeyPress(char& key);
    virtual void DoEnter();
    virtual void DoExit();
    virtual void Change();

    bool HandleKeyEvent(QEvent* event) override;
    void HandleFocusIn(QEvent* event) override;
    void HandleFocusOut(QEvent* event) override;

private:
    friend class TControl;
    void Insert(TControl* control);
    void Remove(TControl* control);

    std::vector<TControl*> m_controls;
    bool m_tabStop = false;
    int m_tabOrder = 0;
    bool m_resending = false;
    TKeyEvent m_onKeyDown;
    TKeyPressEvent m_onKeyPress;
    TNotifyEvent m_onEnter;
    TNotifyEvent m_onExit;
    TNotifyEvent m_onChange;
};

// A windowed control that paints itself on its canvas.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* owner);
    TCanvas& Canvas() { return m_canvas; }

protected:
    virtual void Paint() {}

private:
    friend class PaintHost;
    TCanvas m_canvas;
};

} // namespace vcl
