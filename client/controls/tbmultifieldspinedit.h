#pragma once

// An edit made of small fields separated by a character, on a read-only container edit, with up
// and down buttons that step the focused field through the owner's step callback and an accept
// button shown while the user types. An arrow button held down steps on every 250 ms tick of a
// timer that lives only while it is held, and once more on release; Up and Down keys step too.
// Every key typed into a field goes to the key filter and then reaches the field whatever the
// filter says. Fields are laid out as wide as their text whenever text, font or size change.
// Owns its children; the callbacks' objects are the owner's. User-interface thread only.

#include "client/controls/tbspeedbutton.h"
#include "platform/vcl/timer.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/edit.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace client {

enum TBStepDirection { sdUp = 0, sdDown = 1 };

class TBMultiFieldSpinEdit : public vcl::TCustomControl {
public:
    TBMultiFieldSpinEdit(vcl::TComponent* owner, std::uint16_t fieldCount);
    ~TBMultiFieldSpinEdit() override;

    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // Raises vcl::Exception "Index out of bounds" for an index not below FieldCount.
    vcl::TEdit* Field(int index) const;
    // The field holding the input focus, or -1.
    int FocusedField() const;

    void SetEnabled(bool enabled) override;
    void SetActiveLook(bool active);
    char Separator() const { return m_separator; }
    void SetSeparator(char separator);
    void BeginTyping();

    void SetOnStep(const vcl::Method<void(vcl::TObject*, int)>& handler) { m_onStep = handler; }
    void SetOnAccept(const vcl::TNotifyEvent& handler) { m_onAccept = handler; }
    void SetOnKeyFilter(const vcl::Method<bool(char)>& handler) { m_onKeyFilter = handler; }

    TBSpeedButton* UpButton() const { return m_up; }
    TBSpeedButton* DownButton() const { return m_down; }
    TBSpeedButton* AcceptButton() const { return m_accept; }
    vcl::TEdit* Container() const { return m_container; }

protected:
    void Resize() override;

private:
    void LayoutFields();
    void Step(int direction);
    void ArrowMouseDown(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
    void ArrowMouseUp(vcl::TObject* sender, vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
    void ArrowClick(vcl::TObject* sender);
    void AcceptClick(vcl::TObject* sender);
    void RepeatTick(vcl::TObject* sender);
    void FieldKeyDown(vcl::TObject* sender, vcl::Word& key, vcl::TShiftState shift);
    void FieldKeyPress(vcl::TObject* sender, char& key);
    void FieldChange(vcl::TObject* sender);

    char m_separator = ':';
    vcl::TEdit* m_container;
    std::vector<vcl::TEdit*> m_fields;
    std::vector<vcl::TLabel*> m_separators;
    TBSpeedButton* m_up;
    TBSpeedButton* m_down;
    TBSpeedButton* m_accept;
    std::unique_ptr<vcl::TTimer> m_repeat;
    int m_repeatDirection = sdUp;
    bool m_enabled = true;
    vcl::Method<void(vcl::TObject*, int)> m_onStep;
    vcl::TNotifyEvent m_onAccept;
    vcl::Method<bool(char)> m_onKeyFilter;
};

} // namespace client
