/*
 * Builds a row of borderless edits and separator labels inside a read-only edit, with the buttons
 * at its right. Mouse, timer and key input all funnel into Step, and the accept button into
 * AcceptClick; both only call the owner's handler and then put the focus back, so the values and
 * their ranges are entirely the owner's affair. Each text change comes back through FieldChange,
 * which lays the row out again.
 */
#include "client/controls/tbmultifieldspinedit.h"

#include "client/controls/floattext.h"
#include "platform/vcl/exception.h"

#include <QFontMetrics>
#include <QLineEdit>

namespace client {

using namespace vcl;

namespace {

// A frameless line edit keeps a small margin each side of its text.
constexpr int kFieldSlack = 6;

} // namespace

TBMultiFieldSpinEdit::TBMultiFieldSpinEdit(TComponent* owner, std::uint16_t fieldCount)
    : TCustomControl(owner), m_container(new TEdit(this))
{
    m_container->SetParent(this);
    m_container->SetReadOnly(true);
    m_container->SetTabStop(false);
    m_container->SetCursor(crArrow);
    for (int i = 0; i < fieldCount; ++i) {
        // Separator i sits after field i, so three fields get two separators; LayoutFields relies
        // on this pairing.
        if (i > 0) {
            auto* sep = new TLabel(this);
            sep->SetParent(m_container);
            sep->SetCaption(std::string(1, m_separator));
            m_separators.push_back(sep);
        }
        auto* field = new TEdit(this);
        field->SetParent(m_container);
        field->SetBorderStyle(false);
        // The blanks give an empty field some width, because LayoutFields measures the text. They
        // are set before the change handler is attached, so no layout runs on a half-built row.
        field->SetText("    ");
        field->SetOnKeyDown(TKeyEvent(this, &TBMultiFieldSpinEdit::FieldKeyDown));
        field->SetOnKeyPress(TKeyPressEvent(this, &TBMultiFieldSpinEdit::FieldKeyPress));
        field->SetOnChange(TNotifyEvent(this, &TBMultiFieldSpinEdit::FieldChange));
        m_fields.push_back(field);
    }
    auto makeButton = [this](int kind) {
        auto* b = new TBSpeedButton(this);
        b->SetParent(this);
        b->SetKind(kind);
        b->SetCursor(crArrow);
        return b;
    };
    m_up = makeButton(gkUp);
    m_down = makeButton(gkDown);
    m_accept = makeButton(gkEquals);
    m_accept->SetNumGlyphs(4);
    m_accept->SetVisible(false);
    for (TBSpeedButton* b : {m_up, m_down}) {
        b->SetOnMouseDown(TMouseEvent(this, &TBMultiFieldSpinEdit::ArrowMouseDown));
        b->SetOnMouseUp(TMouseEvent(this, &TBMultiFieldSpinEdit::ArrowMouseUp));
        b->SetOnClick(TNotifyEvent(this, &TBMultiFieldSpinEdit::ArrowClick));
    }
    m_accept->SetOnClick(TNotifyEvent(this, &TBMultiFieldSpinEdit::AcceptClick));
    // Comes last because the resulting Resize positions the container, the fields and all three
    // buttons, which must exist by then.
    SetBounds(0, 0, 100, 24);
}

TBMultiFieldSpinEdit::~TBMultiFieldSpinEdit()
{
    // The timer goes first so that no tick arrives during destruction. The fields are destroyed
    // later, by the base class as their owner, so their change handler is detached: it would lay
    // out vectors that no longer exist.
    m_repeat.reset();
    for (TEdit* f : m_fields)
        f->SetOnChange({});
}

TEdit* TBMultiFieldSpinEdit::Field(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw Exception("Index out of bounds");
    return m_fields[static_cast<std::size_t>(index)];
}

// Step and AcceptClick read this before calling out, since a handler may move the focus.
int TBMultiFieldSpinEdit::FocusedField() const
{
    for (int i = 0; i < FieldCount(); ++i)
        if (m_fields[static_cast<std::size_t>(i)]->Focused())
            return i;
    return -1;
}

void TBMultiFieldSpinEdit::SetEnabled(bool enabled)
{
    m_enabled = enabled;
    TCustomControl::SetEnabled(enabled);
    m_container->SetEnabled(enabled);
    for (TEdit* f : m_fields)
        f->SetEnabled(enabled);
    // The arrows change only their look here, and this overrides an earlier SetActiveLook:
    // enabling the control always turns them black again.
    SetActiveLook(enabled);
}

void TBMultiFieldSpinEdit::SetActiveLook(bool active)
{
    m_up->SetActiveLook(active);
    m_down->SetActiveLook(active);
}

void TBMultiFieldSpinEdit::SetSeparator(char separator)
{
    m_separator = separator;
    for (TLabel* s : m_separators)
        s->SetCaption(std::string(1, separator));
    // The new character may be wider or narrower, which shifts each field after the first.
    LayoutFields();
    Repaint();
}

// Nothing in this class calls this; the owner decides when typing has begun. AcceptClick swaps the
// buttons back.
void TBMultiFieldSpinEdit::BeginTyping()
{
    m_up->SetVisible(false);
    m_down->SetVisible(false);
    m_accept->SetVisible(true);
}

void TBMultiFieldSpinEdit::Resize()
{
    int h = Height();
    const int w = Width();
    // Below the minimum, the layout is left to the Resize that the corrected height brings.
    if (h < 24) {
        SetHeight(24);
        return;
    }
    m_container->Font().SetHeight(h - 6);
    // Buttons are five sixths as wide as the control is high: 20 at height 24, 25 at height 30.
    // The accept button covers exactly the area of the two arrows, as only one of the two sets is
    // shown at a time.
    const int bw = static_cast<int>(RoundHalfEven(h * 5.0 / 6.0));
    m_accept->SetBounds(w - bw, 0, bw, h);
    m_up->SetBounds(w - bw, 0, bw, h / 2);
    m_down->SetBounds(w - bw, h / 2, bw, h / 2);
    m_container->SetBounds(0, 0, w - bw, h);
    LayoutFields();
    TCustomControl::Resize();
}

void TBMultiFieldSpinEdit::LayoutFields()
{
    const int h = Height();
    // One set of metrics serves the whole row because each field and label is given the
    // container's font below. With text widths 14 and 16 and a separator of 4, the first field
    // takes 0 to 20, the separator 20 to 24 and the second field 24 to 46.
    const QFontMetrics fm(m_container->Font().ToQFont());
    int x = 0;
    for (std::size_t i = 0; i < m_fields.size(); ++i) {
        TEdit* f = m_fields[i];
        f->Font().Assign(m_container->Font());
        const int fw = fm.horizontalAdvance(QString::fromStdString(f->Text())) + kFieldSlack;
        f->SetBounds(x, 2, fw, h - 4);
        x += fw;
        if (i < m_separators.size()) {
            TLabel* s = m_separators[i];
            s->Font().Assign(m_container->Font());
            const int sw = fm.horizontalAdvance(QString::fromStdString(s->Caption()));
            s->SetBounds(x, 2, sw, h - 4);
            x += sw;
        }
    }
}

void TBMultiFieldSpinEdit::Step(int direction)
{
    // Clicking an arrow may take the focus from the field, as may the handler, so the index is
    // kept and the focus restored. With no field focused (-1) the handler still runs and the focus
    // is left alone.
    const int focused = FocusedField();
    m_onStep(this, direction);
    if (focused >= 0 && focused < FieldCount())
        m_fields[static_cast<std::size_t>(focused)]->SetFocus();
}

void TBMultiFieldSpinEdit::ArrowMouseDown(TObject* sender, TMouseButton button, TShiftState, int, int)
{
    if (button != TMouseButton::mbLeft)
        return;
    // The press itself does not step; it only starts the timer. A click shorter than 250 ms
    // therefore gives one step, from ArrowClick, while holding for 600 ms gives three: at 250, at
    // 500 and on release.
    m_repeatDirection = sender == m_down ? sdDown : sdUp;
    m_repeat = std::make_unique<TTimer>();
    m_repeat->SetInterval(250);
    m_repeat->SetOnTimer(TNotifyEvent(this, &TBMultiFieldSpinEdit::RepeatTick));
}

void TBMultiFieldSpinEdit::ArrowMouseUp(TObject*, TMouseButton button, TShiftState, int, int)
{
    if (button == TMouseButton::mbLeft)
        m_repeat.reset();
}

void TBMultiFieldSpinEdit::ArrowClick(TObject* sender) { Step(sender == m_down ? sdDown : sdUp); }

void TBMultiFieldSpinEdit::RepeatTick(TObject*) { Step(m_repeatDirection); }

void TBMultiFieldSpinEdit::AcceptClick(TObject*)
{
    const int focused = FocusedField();
    // The arrows return before the handler runs, so they are back whatever it does with the typed
    // text, even when it refuses it.
    m_accept->SetVisible(false);
    m_up->SetVisible(true);
    m_down->SetVisible(true);
    m_onAccept(this);
    if (focused >= 0 && focused < FieldCount())
        m_fields[static_cast<std::size_t>(focused)]->SetFocus();
}

void TBMultiFieldSpinEdit::FieldKeyDown(TObject*, Word& key, TShiftState)
{
    if (key == VK_UP)
        Step(sdUp);
    else if (key == VK_DOWN)
        Step(sdDown);
}

void TBMultiFieldSpinEdit::FieldKeyPress(TObject*, char& key)
{
    // The filter only judges; the key reaches the field either way.
    m_onKeyFilter(key);
}

void TBMultiFieldSpinEdit::FieldChange(TObject*) { LayoutFields(); }

} // namespace client
