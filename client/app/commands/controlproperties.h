#pragma once

// The modal dialog with a control's identity, its operational state and whether it communicates,
// each read from the server when Fill runs. A failing read passes out of Fill (the dialog is then
// not to be shown). User-interface thread only.

#include "client/app/commands/commandcontrol.h"
#include "platform/vcl/ui/form.h"

#include <array>
#include <string>

namespace vcl {
class TButton;
class TGroupBox;
class TLabel;
} // namespace vcl

namespace client {

class TControlProperties : public vcl::TForm {
public:
    static constexpr int kRows = 7;

    explicit TControlProperties(vcl::TComponent* owner);

    void Fill(TCommandControl& control);

    vcl::TLabel* CaptionLabel(int row) const { return m_captions[static_cast<std::size_t>(row)]; }
    vcl::TLabel* ValueLabel(int row) const { return m_values[static_cast<std::size_t>(row)]; }
    vcl::TButton* CloseButton() const { return m_close; }
    vcl::TGroupBox* Box() const { return m_box; }

private:
    vcl::TGroupBox* m_box;
    std::array<vcl::TLabel*, kRows> m_captions{};
    std::array<vcl::TLabel*, kRows> m_values{};
    vcl::TButton* m_close;
};

} // namespace client
