/*
 * Wraps four kinds of DDE-bound controls in the one interface through which the grid makes, binds
 * and releases its value editors.
 */
#include "client/app/windows/grideditors.h"

#include "client/app/windows/variableadapters.h"
#include "client/controls/tbaspinedit.h"
#include "client/controls/tbastringedit.h"
#include "client/controls/tbatimeredit.h"
#include "client/controls/tbatogglebutton.h"
#include "client/lib/baitem.h"

#include <algorithm>
#include <type_traits>

namespace client {

namespace {

template <class Editor>
class BoundEditor : public TGridValueEditor {
public:
    explicit BoundEditor(vcl::TComponent* owner) : m_editor(new Editor(owner)) {}

    vcl::TWinControl* Control() override { return m_editor; }
    // Empties the item name only; the device set by the last Bind stays in the control.
    void Release() override { m_editor->SetItemName(""); }
    void Bind(TVariableControl* control, const std::string& itemName) override
    {
        // The check comes before either setter, so a control that is refused leaves the earlier
        // binding as it was.
        TBAQuorbusControl* device = TQuorbusVariables::ControlOf(control);
        if (!device) {
            throw TBAItemException("Control has not been connected.");
        }
        m_editor->SetDevice(device);
        m_editor->SetItemName(itemName);
    }
    void SetDecimalPlaces(int places) override
    {
        if constexpr (std::is_same_v<Editor, TBASpinEdit>) {
            // Only the spin editor takes decimal places; the others ignore the call. The clamp
            // turns 300 into 255 and -1 into 0, where the bare cast would give 44 and 255.
            m_editor->SetDecimalPlaces(static_cast<std::uint8_t>(std::clamp(places, 0, 255)));
        }
    }

private:
    Editor* m_editor; // owned by the grid
};

} // namespace

TGridEditorFactory BoundGridEditors()
{
    return [](TGridEditorKind kind, vcl::TComponent* owner) -> std::unique_ptr<TGridValueEditor> {
        switch (kind) {
        case TGridEditorKind::Spin: return std::make_unique<BoundEditor<TBASpinEdit>>(owner);
        case TGridEditorKind::Timer: return std::make_unique<BoundEditor<TBATimerEdit>>(owner);
        case TGridEditorKind::String: return std::make_unique<BoundEditor<TBAStringEdit>>(owner);
        case TGridEditorKind::Toggle: return std::make_unique<BoundEditor<TBAToggleButton>>(owner);
        }
        return nullptr;
    };
}

} // namespace client
