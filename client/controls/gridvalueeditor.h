#pragma once

// What the Inspector grid needs of the bound editor it lays over a Value cell: its window, a
// binding to one control's item and a release of it. Enabling the window subscribes the editor
// to its item and disabling it ends that (the bound-editor scheme); the grid owns the adapters
// and the windows' owner is the grid. User-interface thread only.

#include "client/app/core/variablesource.h"
#include "platform/vcl/ui/controls.h"

#include <functional>
#include <memory>
#include <string>

namespace client {

enum class TGridEditorKind { Spin, Timer, String, Toggle };

class TGridValueEditor {
public:
    virtual ~TGridValueEditor() = default;

    virtual vcl::TWinControl* Control() = 0;
    // Item name empty: the previous item is let go.
    virtual void Release() = 0;
    // Device and item name; throws when the item cannot be bound.
    virtual void Bind(TVariableControl* control, const std::string& itemName) = 0;
    // Spin editors only: the decimals shown.
    virtual void SetDecimalPlaces(int places) { (void)places; }
};

// Makes the editor of a kind, its window owned by owner (null: that kind has no editor).
using TGridEditorFactory = std::function<std::unique_ptr<TGridValueEditor>(TGridEditorKind, vcl::TComponent* owner)>;

} // namespace client
