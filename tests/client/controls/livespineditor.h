/*
 * Supplies grid cells whose spin control follows a live item. The factory answers for the Spin
 * kind alone, the editor it makes passes the bound item to its control, and the control subscribes
 * to that item. A subscription needs both an item and an enabled control, so a change to either
 * goes through the same subscribe and unsubscribe pair.
 */
#pragma once

// A spin editor for the grid's picture and benchmark, standing in for the bound spin edit: bound
// to an item, it shows the item's values while enabled (subscribed) and stops when disabled.

#include "client/app/core/variablesource.h"
#include "client/controls/floattext.h"
#include "client/controls/gridvalueeditor.h"
#include "client/controls/tbspinedit.h"

#include <memory>
#include <string>

namespace controlstest {

class LiveSpin : public client::TBSpinEdit {
public:
    explicit LiveSpin(vcl::TComponent* owner) : client::TBSpinEdit(owner) {}
    ~LiveSpin() override { Unsubscribe(); }

    void SetItem(client::TVariableItem* item)
    {
        // Has to run while m_item is still the old item, since Unsubscribe works on m_item.
        Unsubscribe();
        m_item = item;
        if (Enabled())
            Subscribe();
    }
    void SetEnabled(bool enabled) override
    {
        client::TBSpinEdit::SetEnabled(enabled);
        if (enabled)
            Subscribe();
        else
            Unsubscribe();
    }

private:
    void Subscribe()
    {
        // The flag makes repeated enabling harmless: the item gets one subscription at a time.
        if (!m_item || m_subscribed)
            return;
        m_item->Subscribe(client::ItemCallback(this, &LiveSpin::Changed));
        m_subscribed = true;
        // Shows the current value at once instead of waiting for the item's next change.
        Changed(nullptr);
    }
    void Unsubscribe()
    {
        if (!m_item || !m_subscribed)
            return;
        m_subscribed = false;
        m_item->Unsubscribe(client::ItemCallback(this, &LiveSpin::Changed));
    }
    void Changed(vcl::TObject*)
    {
        double v = 0;
        // Text that is no number leaves the last shown value in place.
        if (m_item && client::TryTextToFloat(m_item->Value(), client::DecimalSeparator(), v))
            SetSpinValue(v);
    }

    client::TVariableItem* m_item = nullptr;
    bool m_subscribed = false;
};

class LiveSpinEditor : public client::TGridValueEditor {
public:
    explicit LiveSpinEditor(vcl::TComponent* owner) : m_spin(new LiveSpin(owner)) {}
    vcl::TWinControl* Control() override { return m_spin; }
    void Release() override { m_spin->SetItem(nullptr); }
    void Bind(client::TVariableControl* control, const std::string& itemName) override
    {
        m_spin->SetItem(control->AddItem(itemName));
    }
    void SetDecimalPlaces(int places) override { m_spin->SetDecimalPlaces(static_cast<std::uint8_t>(places)); }

private:
    // Not deleted here; the control belongs to the owner given at construction, and Release merely
    // detaches its item.
    LiveSpin* m_spin;
};

inline client::TGridEditorFactory LiveSpinOnly()
{
    return [](client::TGridEditorKind kind, vcl::TComponent* owner) -> std::unique_ptr<client::TGridValueEditor> {
        if (kind != client::TGridEditorKind::Spin)
            return nullptr;
        return std::make_unique<LiveSpinEditor>(owner);
    };
}

} // namespace controlstest
