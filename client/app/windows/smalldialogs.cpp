/*
 * Builds both dialogs wholly in their constructors, with each control owned by the form and placed
 * through its parent. The version goes from build-time text through ProgramVersion to VersionText
 * and then to a label. The decimal places are read from the Inspector's settings when the dialog
 * is made and written back only when OK is clicked.
 */
#include "client/app/windows/smalldialogs.h"

#include "client/app/core/inspectorinitialization.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/image.h"
#include "platform/vcl/ui/spinedit.h"

#include <charconv>

namespace client {

// Needs four numbers with a dot after each of the first three, so 1.2.3 gives none. Each must fit
// 16 bits: from_chars reports 65536 as out of range, and the whole version is then dropped rather
// than cut.
std::optional<TVersion> ProgramVersion()
{
#ifdef QB_VISTREL_VERSION
    TVersion version{};
    const std::string text = QB_VISTREL_VERSION;
    const char* p = text.data();
    const char* end = p + text.size();
    for (std::size_t i = 0; i < version.size(); ++i) {
        auto [next, ec] = std::from_chars(p, end, version[i]);
        if (ec != std::errc() || (i + 1 < version.size() && (next == end || *next != '.'))) {
            return std::nullopt;
        }
        p = next + 1;
    }
    return version;
#else
    return std::nullopt;
#endif
}

std::string VersionText(const TVersion& v)
{
    // {3, 2, 0, 417} becomes Version: 3.2.0 Build: 417.
    return "Version: " + std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + " " +
           "Build: " + std::to_string(v[3]);
}

TAboutBox::TAboutBox(vcl::TComponent* owner, std::optional<TVersion> version)
    : vcl::TForm(owner), m_panel(new vcl::TPanel(this)), m_productName(new vcl::TLabel(this)),
      m_version(new vcl::TLabel(this)), m_frame(new vcl::TShape(this)), m_ok(new vcl::TButton(this))
{
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetPosition(vcl::TPosition::poScreenCenter);
    SetBounds(Left(), Top(), 354, 261);
    m_panel->SetParent(this);
    m_panel->SetBounds(8, 8, 338, 201);
    m_frame->SetParent(m_panel);
    m_frame->SetBounds(8, 8, 322, 185);
    // A clear brush leaves the inside of the frame unpainted, so only its outline shows on the
    // panel.
    m_frame->Brush().Style = vcl::TBrushStyle::bsClear;
    m_productName->SetParent(m_panel);
    m_productName->SetBounds(24, 40, 290, 24);
    m_productName->Font().SetHeight(20);
    m_productName->Font().SetStyle(vcl::fsBold);
    m_version->SetParent(m_panel);
    m_version->SetBounds(24, 96, 290, 16);
    m_version->SetCaption("Version");
    m_ok->SetParent(this);
    m_ok->SetCaption("&Close");
    m_ok->SetBounds(140, 220, 75, 25);
    m_ok->SetDefault(true);
    // A button with a modal result closes the dialog itself, so no click handler is needed.
    m_ok->SetModalResult(vcl::mrOk);

    SetCaption("About Vistrel");
    m_productName->SetCaption("Vistrel");
    if (version) {
        m_version->SetCaption(VersionText(*version));
    }
}

TDecimalPlacesForm::TDecimalPlacesForm(vcl::TComponent* owner)
    : vcl::TForm(owner), m_box(new vcl::TGroupBox(this)), m_label(new vcl::TLabel(this)),
      m_spin(new vcl::TSpinEdit(this)), m_ok(new vcl::TButton(this))
{
    SetCaption("Vistrel");
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetPosition(vcl::TPosition::poScreenCenter);
    SetBounds(Left(), Top(), 191, 145);
    m_box->SetParent(this);
    m_box->SetBounds(8, 8, 175, 89);
    m_label->SetParent(m_box);
    m_label->SetCaption("Decimal Places:");
    m_label->SetBounds(12, 24, 90, 13);
    m_spin->SetParent(m_box);
    m_spin->SetBounds(12, 44, 60, 22);
    m_spin->SetMinValue(0);
    m_spin->SetMaxValue(15);
    m_spin->SetValue(2);
    // With typing off, the user changes the number only by the arrows, within 0 to 15.
    m_spin->SetEditorEnabled(false);
    m_ok->SetParent(this);
    m_ok->SetCaption("OK");
    m_ok->SetBounds(58, 108, 75, 25);
    m_ok->SetDefault(true);
    m_ok->SetOnClick({this, &TDecimalPlacesForm::OkBtnClick});

    m_spin->SetValue(InspectorInitialization()->DecimalPlaces());
}

void TDecimalPlacesForm::OkBtnClick(vcl::TObject*)
{
    // Stored before the modal result is set; if storing throws, the dialog is not closed as
    // accepted.
    InspectorInitialization()->StoreDecimalPlaces(m_spin->Value());
    SetModalResult(vcl::mrOk);
}

} // namespace client
