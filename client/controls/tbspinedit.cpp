/*
 * Edits one number, either by typing or through four step buttons, two small and two large.
 * m_value is the real value and the edit only shows it formatted. A step computes a new value from
 * m_value, while typed text stays pending, with the accept button in place of the step buttons,
 * until Accept parses it. Both routes store through DoSetSpinValue and then raise the change
 * event. The m_released flags tell which button is held and so what the repeat timer steps.
 */
#include "client/controls/tbspinedit.h"

#include "client/controls/floattext.h"
#include "platform/vcl/ui/messagebeep.h"

#include <cmath>

namespace client {

using namespace vcl;

TBSpinEdit::TBSpinEdit(TComponent* owner)
    : TWinControl(owner), m_edit(new TEdit(this)), m_accept(nullptr), m_repeat(new TTimer(this))
{
    m_edit->SetParent(this);
    m_edit->SetAutoSize(false);
    m_edit->SetCursor(crArrow);
    m_normalTextColor = m_edit->Font().Color();
    // Focus given to the outer control goes straight to the inner edit, where the keys are
    // handled.
    Widget()->setFocusProxy(m_edit->Widget());
    // The row number becomes the index in m_steps, so the order must agree with the step
    // constants: a swapped row would show an up arrow on a button that steps down.
    const struct {
        int kind;
        TColor enabled;
        TColor disabled;
    } looks[4] = {{gkUp, clSilver, clSilver},
                  {gkUp, clBlack, clGray},
                  {gkDown, clBlack, clGray},
                  {gkDown, clSilver, clSilver}};
    for (int i = 0; i < 4; ++i) {
        auto* b = new TBArrowButton(this);
        b->SetParent(this);
        b->SetKind(looks[i].kind);
        b->SetEnabledColor(looks[i].enabled);
        b->SetDisabledColor(looks[i].disabled);
        b->SetCursor(crArrow);
        b->SetOnMouseDown(TMouseEvent(this, &TBSpinEdit::ButtonMouseDown));
        b->SetOnMouseUp(TMouseEvent(this, &TBSpinEdit::ButtonMouseUp));
        m_steps[i] = b;
    }
    m_accept = new TBArrowButton(this);
    m_accept->SetParent(this);
    m_accept->SetKind(gkEquals);
    m_accept->SetNumGlyphs(4);
    m_accept->SetCursor(crArrow);
    m_accept->SetVisible(false);
    m_accept->SetOnClick(TNotifyEvent(this, &TBSpinEdit::AcceptClick));

    m_repeat->SetEnabled(false);
    m_repeat->SetInterval(250);
    m_repeat->SetOnTimer(TNotifyEvent(this, &TBSpinEdit::RepeatTick));

    m_edit->SetOnKeyDown(TKeyEvent(this, &TBSpinEdit::EditKeyDown));
    m_edit->SetOnKeyPress(TKeyPressEvent(this, &TBSpinEdit::EditKeyPress));
    m_edit->SetOnChange(TNotifyEvent(this, &TBSpinEdit::EditChange));
    m_edit->SetOnDblClick(TNotifyEvent(this, &TBSpinEdit::EditDblClick));
    // Last, because the Resize it causes places every button and the edit.
    SetBounds(0, 0, 100, 24);
}

TBSpinEdit::~TBSpinEdit()
{
    m_repeat->SetEnabled(false);
    // The edit outlives this body, as the base class destroys it, so it must no longer report
    // changes to this object.
    m_edit->SetOnChange({});
}

void TBSpinEdit::SetDecimalPlaces(std::uint8_t places)
{
    if (places == m_decimalPlaces)
        return;
    m_decimalPlaces = places;
    // Formats from m_value and not from the shown text, so digits hidden by fewer places come back
    // when the places are raised again.
    ShowText(FormatValue(m_value));
    Repaint();
}

void TBSpinEdit::SetFont(const TFont& font)
{
    m_edit->Font().Assign(font);
    m_normalTextColor = font.Color();
    // A font smaller than the edit allows is enlarged to its height less 6, for example to 18 in
    // an edit 24 high; a larger one is kept.
    if (m_edit->Font().Height() < m_edit->Height() - 6)
        m_edit->Font().SetHeight(m_edit->Height() - 6);
}

void TBSpinEdit::SetFocus() { m_edit->SetFocus(); }

bool TBSpinEdit::Focused() const { return m_edit->Focused(); }

bool TBSpinEdit::IsRangeChecked() { return m_rangeCheck; }

bool TBSpinEdit::IsInteger() { return m_integer; }

double TBSpinEdit::GetSpinValue() { return m_value; }

std::string TBSpinEdit::FormatValue(double value) const
{
    return FormatFixed(value, 9, m_decimalPlaces, DecimalSeparator());
}

void TBSpinEdit::ShowText(const std::string& text)
{
    if (m_edit->Text() == text)
        return;
    // The edit reports the change at once; it is not the user's typing.
    m_setByProgram = true;
    m_edit->SetText(text);
    m_setByProgram = false;
}

void TBSpinEdit::StoreSpinValue(double value)
{
    // While the display is suppressed the value is still stored, so m_value and the shown text may
    // differ.
    if (!m_displaySuppressed) {
        ShowText(FormatValue(value));
        Repaint();
    }
    m_value = value;
}

void TBSpinEdit::DoSetSpinValue(double value)
{
    StoreSpinValue(value);
    Click();
}

void TBSpinEdit::SetReadOnlyLook()
{
    m_edit->SetReadOnly(true);
    m_edit->Font().SetColor(clGrayText);
}

void TBSpinEdit::SetWritableLook()
{
    m_edit->SetReadOnly(false);
    m_edit->Font().SetColor(m_normalTextColor);
}

void TBSpinEdit::EnableButtons(bool enabled)
{
    for (TBArrowButton* b : m_steps)
        b->SetEnabled(enabled);
    m_accept->SetEnabled(enabled);
}

void TBSpinEdit::StepTo(int step, double value)
{
    (void)step;
    DoSetSpinValue(value);
    m_onChangeValue(this);
}

// Steps by a fixed amount near zero and by 1% beyond it: as an integer 100 becomes 101 and 300
// becomes 303, otherwise 0.5 becomes 0.51. The magnitude is used so that negative values also move
// up, -200 to -198. Without a held button or a key step the call does nothing.
void TBSpinEdit::IncSmall()
{
    if (m_released[SmallUp] && !m_keyStep)
        return;
    const double v = m_value;
    const double mag = std::fabs(v);
    if (IsInteger())
        StepTo(SmallUp, v >= -100 && v <= 100 ? v + 1 : RoundHalfEven(v + 0.01 * mag));
    else
        StepTo(SmallUp, v >= -1 && v <= 1 ? v + 0.01 : v + 0.01 * mag);
}

void TBSpinEdit::DecSmall()
{
    if (m_released[SmallDown] && !m_keyStep)
        return;
    const double v = m_value;
    const double mag = std::fabs(v);
    if (IsInteger())
        StepTo(SmallDown, v >= -100 && v <= 100 ? v - 1 : RoundHalfEven(v - 0.01 * mag));
    else
        StepTo(SmallDown, v >= -1 && v <= 1 ? v - 0.01 : v - 0.01 * mag);
}

// The large step is 10% with a fixed step near zero: as an integer 10 becomes 11 and 50 becomes
// 55, otherwise 0.2 becomes 0.21 and 0.5 becomes 0.55. Arrow keys do not reach it, so only the
// held button counts.
void TBSpinEdit::IncLarge()
{
    if (m_released[LargeUp])
        return;
    const double v = m_value;
    const double mag = std::fabs(v);
    if (IsInteger())
        StepTo(LargeUp, v >= -10 && v <= 10 ? v + 1 : RoundHalfEven(v + 0.1 * mag));
    else
        StepTo(LargeUp, v >= -0.2 && v <= 0.2 ? v + 0.01 : v + 0.1 * mag);
}

// Mirrors IncLarge, again by magnitude: 50 becomes 45 and -50 becomes -55.
void TBSpinEdit::DecLarge()
{
    if (m_released[LargeDown])
        return;
    const double v = m_value;
    const double mag = std::fabs(v);
    if (IsInteger())
        StepTo(LargeDown, v >= -10 && v <= 10 ? v - 1 : RoundHalfEven(v - 0.1 * mag));
    else
        StepTo(LargeDown, v >= -0.2 && v <= 0.2 ? v - 0.01 : v - 0.1 * mag);
}

void TBSpinEdit::RunStep(int step)
{
    switch (step) {
    case SmallUp: IncSmall(); break;
    case LargeUp: IncLarge(); break;
    case LargeDown: DecLarge(); break;
    case SmallDown: DecSmall(); break;
    default: break;
    }
}

int TBSpinEdit::StepIndex(TObject* sender) const
{
    for (int i = 0; i < 4; ++i)
        if (sender == m_steps[i])
            return i;
    return -1;
}

// A negative step, from a sender that is none of the four buttons, stops the timer but marks
// nothing, which keeps the array index valid.
void TBSpinEdit::StopRepeat(int step)
{
    m_repeat->SetEnabled(false);
    if (step >= 0)
        m_released[step] = true;
}

void TBSpinEdit::ButtonMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)
{
    const int step = StepIndex(sender);
    if (step < 0)
        return;
    if (button != TMouseButton::mbLeft) {
        StopRepeat(step);
        m_steps[step]->Release();
        TWinControl::MouseUp(button, shift, x, y);
        return;
    }
    // The repeat is stopped and the button let go before StepRefused is called, so nothing goes on
    // stepping while the refusal is handled.
    if (!CanStep()) {
        StopRepeat(step);
        m_steps[step]->Release();
        StepRefused();
        return;
    }
    // Must be cleared before RunStep, which ignores a released button. The first step comes at
    // once and the timer adds one every 250 ms, so holding for 600 ms gives three steps.
    m_released[step] = false;
    RunStep(step);
    m_repeat->SetEnabled(true);
    TWinControl::MouseDown(button, shift, x, y);
}

void TBSpinEdit::ButtonMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y)
{
    if (button != TMouseButton::mbLeft)
        return;
    StopRepeat(StepIndex(sender));
    TWinControl::MouseUp(button, shift, x, y);
}

void TBSpinEdit::RepeatTick(TObject*)
{
    // Steps only the first button still held; when none is, the timer switches itself off.
    for (int i = 0; i < 4; ++i) {
        if (!m_released[i]) {
            RunStep(i);
            return;
        }
    }
    m_repeat->SetEnabled(false);
}

void TBSpinEdit::EditKeyDown(TObject*, Word& key, TShiftState shift)
{
    if (m_steps[SmallUp]->Enabled() && (key == VK_UP || key == VK_DOWN)) {
        // No button is held during a key press, so this flag lets the small steps past their
        // released check; it must be reset straight afterwards.
        m_keyStep = true;
        if (key == VK_UP)
            IncSmall();
        else
            DecSmall();
        m_keyStep = false;
    }
    KeyDown(key, shift);
}

bool TBSpinEdit::IsValidKey(char key)
{
    return key == '\b' || key == '\r' || key == '-' || key == '.' || (key >= '0' && key <= '9') || key == '=' ||
           key == DecimalSeparator();
}

void TBSpinEdit::EditKeyPress(TObject*, char& key)
{
    if (!IsValidKey(key)) {
        // Zeroing the key keeps the character out of the edit.
        key = 0;
        MessageBeep(0);
        return;
    }
    BeginEdit();
    if (key == '\r' || key == '=') {
        key = 0;
        Accept();
        return;
    }
    KeyPress(key);
}

void TBSpinEdit::EditChange(TObject*)
{
    // Text set by ShowText must not open an edit, or each step would replace the step buttons with
    // the accept button.
    if (m_setByProgram)
        return;
    BeginEdit();
}

void TBSpinEdit::EditDblClick(TObject*) { DblClick(); }

void TBSpinEdit::BeginEdit()
{
    for (TBArrowButton* b : m_steps)
        b->SetVisible(false);
    m_accept->SetVisible(true);
    m_lastText = m_edit->Text();
}

void TBSpinEdit::AcceptClick(TObject*) { Accept(); }

void TBSpinEdit::Accept()
{
    const double a = m_value;
    // Text that is not a number falls back to the present value.
    double b = a;
    if (!TryTextToFloat(m_edit->Text(), DecimalSeparator(), b))
        b = a;
    if (IsRangeChecked()) {
        // A checked entry must lie within 10% of the present value: from 100, 90 to 110 is taken
        // and 120 leaves 100. For negative values the bounds swap, so -100 allows -110 to -90.
        const bool within = a >= 0 ? (b >= 0.9 * a && b <= 1.1 * a) : (b >= 1.1 * a && b <= 0.9 * a);
        if (!within)
            b = a;
    }
    // Runs even when the entry was refused, so that the stored value replaces the rejected text.
    DoSetSpinValue(b);
    for (TBArrowButton* s : m_steps)
        s->SetVisible(true);
    m_accept->SetVisible(false);
    m_onCheckClick(this);
    m_onChangeValue(this);
}

void TBSpinEdit::Resize()
{
    const int h = Height();
    const int w = Width();
    if (h < 20) {
        SetHeight(20);
        return;
    }
    m_edit->Font().SetHeight(h - 6);
    // At height 24 a button is 20 wide, so a control 100 wide leaves 60 for the edit. The accept
    // button spans both button columns, which are hidden while it shows.
    const int bw = static_cast<int>(RoundHalfEven(h * 5.0 / 6.0));
    m_steps[LargeUp]->SetBounds(w - bw, 0, bw, h / 2);
    m_steps[LargeDown]->SetBounds(w - bw, h / 2, bw, h / 2);
    m_steps[SmallUp]->SetBounds(w - 2 * bw, 0, bw, h / 2);
    m_steps[SmallDown]->SetBounds(w - 2 * bw, h / 2, bw, h / 2);
    m_accept->SetBounds(w - 2 * bw, 0, 2 * bw, h);
    m_edit->SetBounds(0, 0, w - 2 * bw, h);
    Repaint();
    TWinControl::Resize();
}

} // namespace client
