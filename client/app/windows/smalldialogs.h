#pragma once

// The two modal dialogs of the main window: the About box (product name and the program's
// version) and the decimal places of the Inspector grids. User-interface thread only.

#include "platform/vcl/ui/form.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vcl {
class TButton;
class TGroupBox;
class TLabel;
class TPanel;
class TShape;
class TSpinEdit;
} // namespace vcl

namespace client {

// a.b.c.d: the product version's most and least significant words, each split in halves.
using TVersion = std::array<std::uint16_t, 4>;

// The version this program was built with; none when it carries no version.
std::optional<TVersion> ProgramVersion();
// "Version: a.b.c Build: d".
std::string VersionText(const TVersion& version);

class TAboutBox : public vcl::TForm {
public:
    // Shows the version given (the program's by default); without one the label keeps its text.
    explicit TAboutBox(vcl::TComponent* owner, std::optional<TVersion> version = ProgramVersion());

    vcl::TLabel* ProductName() const { return m_productName; }
    vcl::TLabel* Version() const { return m_version; }
    vcl::TButton* OKButton() const { return m_ok; }

private:
    vcl::TPanel* m_panel;
    vcl::TLabel* m_productName;
    vcl::TLabel* m_version;
    vcl::TShape* m_frame;
    vcl::TButton* m_ok;
};

class TDecimalPlacesForm : public vcl::TForm {
public:
    explicit TDecimalPlacesForm(vcl::TComponent* owner);

    vcl::TSpinEdit* DecimalSpinEdit() const { return m_spin; }
    vcl::TButton* OkBtn() const { return m_ok; }

private:
    void OkBtnClick(vcl::TObject* sender);

    vcl::TGroupBox* m_box;
    vcl::TLabel* m_label;
    vcl::TSpinEdit* m_spin;
    vcl::TButton* m_ok;
};

} // namespace client
