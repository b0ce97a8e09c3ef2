#pragma once

// A numeric edit with four step buttons (up and down by a small and a large step) and an accept
// button shown while the user types. Holding a step button steps at once and then on every tick
// of a 250 ms timer until the left button comes up or another button goes down; Up and Down keys
// step once per key-down. Typed text is taken on Enter, '=' or the accept button; text that does
// not convert keeps the old value, and with range checking a value more than ten per cent away
// from the old one is refused. The bound editor derives from this one and overrides the virtual
// steps (IsInteger, IsRangeChecked, Click, BeginEdit, CanStep/StepRefused). Owns its children;
// user-interface thread only.

#include "client/controls/tbarrowbutton.h"
#include "platform/vcl/timer.h"
#include "platform/vcl/ui/controls.h"
#include "platform/vcl/ui/edit.h"

#include <cstdint>
#include <string>

namespace client {

class TBSpinEdit : public vcl::TWinControl {
public:
    explicit TBSpinEdit(vcl::TComponent* owner);
    ~TBSpinEdit() override;

    // The step buttons, in the order the repeat timer looks at them.
    enum Step { SmallUp = 0, LargeUp = 1, LargeDown = 2, SmallDown = 3 };

    double SpinValue() { return GetSpinValue(); }
    void SetSpinValue(double value) { DoSetSpinValue(value); }
    std::uint8_t DecimalPlaces() const { return m_decimalPlaces; }
    void SetDecimalPlaces(std::uint8_t places);

    // The inner edit's font.
    vcl::TFont& Font() { return m_edit->Font(); }
    void SetFont(const vcl::TFont& font) override;

    void SetFocus() override;
    bool Focused() const override;

    const vcl::TNotifyEvent& OnChangeValue() const { return m_onChangeValue; }
    void SetOnChangeValue(const vcl::TNotifyEvent& e) { m_onChangeValue = e; }
    const vcl::TNotifyEvent& OnCheckClick() const { return m_onCheckClick; }
    void SetOnCheckClick(const vcl::TNotifyEvent& e) { m_onCheckClick = e; }

    vcl::TEdit* Edit() const { return m_edit; }
    TBArrowButton* StepButton(Step step) const { return m_steps[step]; }
    TBArrowButton* AcceptButton() const { return m_accept; }
    bool Typing() const { return m_accept->Visible(); }

    virtual bool IsRangeChecked();
    virtual bool IsInteger();
    virtual double GetSpinValue();
    virtual void DoSetSpinValue(double value);
    virtual void BeginEdit();
    virtual bool IsValidKey(char key);
    virtual void IncSmall();
    virtual void DecSmall();
    virtual void IncLarge();
    virtual void DecLarge();
    virtual void Accept();

protected:
    // Stores and shows the value without the Click.
    void StoreSpinValue(double value);
    void ShowText(const std::string& text);
    std::string FormatValue(double value) const;
    void SetReadOnlyLook();
    void SetWritableLook();
    void EnableButtons(bool enabled);
    // Asked before a held button starts stepping; when false the button is already released
    // and the repeat stopped, and StepRefused may tell the user why.
    virtual bool CanStep() { return true; }
    virtual void StepRefused() {}

    void Resize() override;

    bool m_displaySuppressed = false;
    bool m_rangeCheck = true;
    bool m_integer = false;

private:
    void RunStep(int step);
    void StepTo(int step, double value);
    int StepIndex(vcl::TObject* sender) const;
    void ButtonMouseDown(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
    void ButtonMouseUp(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
    void AcceptClick(vcl::TObject* sender);
    void RepeatTick(vcl::TObject* sender);
    void EditKeyDown(vcl::TObject* sender, vcl::Word& key, vcl::TShiftState shift);
    void EditKeyPress(vcl::TObject* sender, char& key);
    void EditChange(vcl::TObject* sender);
    void EditDblClick(vcl::TObject* sender);
    void StopRepeat(int step);

    vcl::TEdit* m_edit;
    TBArrowButton* m_steps[4];
    TBArrowButton* m_accept;
    vcl::TTimer* m_repeat;
    bool m_released[4] = {true, true, true, true};
    bool m_keyStep = false;
    bool m_setByProgram = false;
    double m_value = 0;
    std::string m_lastText;
    std::uint8_t m_decimalPlaces = 2;
    vcl::TColor m_normalTextColor = vcl::clWindowText;
    vcl::TNotifyEvent m_onChangeValue;
    vcl::TNotifyEvent m_onCheckClick;
};

} // namespace client
