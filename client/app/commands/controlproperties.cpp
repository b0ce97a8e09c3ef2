/*
 * Builds a fixed dialog of caption and value label pairs, then fills the values from a control on
 * request. The constructor leaves the value labels without text; Fill has to run before the dialog
 * is shown. Row numbers tie the two together: the caption table and Fill's indexes must keep the
 * same order.
 */
#include "client/app/commands/controlproperties.h"

#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"

namespace client {

namespace {

// Indexed by row; a change of order here needs the same change in Fill, and kRows has to match the
// number of texts.
const char* const kRowCaptions[TControlProperties::kRows] = {
    "System:", "Application:", "Configuration:", "Product:", "Protocol:", "Operational State:", "Communications:",
};

constexpr int kRowHeight = 34;

} // namespace

TControlProperties::TControlProperties(vcl::TComponent* owner) : vcl::TForm(owner)
{
    SetCaption("Vistrel");
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetPosition(vcl::TPosition::poScreenCenter);
    SetBounds(0, 0, 380, 330);
    m_box = new vcl::TGroupBox(this);
    m_box->SetParent(this);
    // With 7 rows of 34 the height is 20 + 238 + 8 = 266. The last row starts at 24 + 6 * 34 = 228
    // and its value ends at 260, just inside the box.
    m_box->SetBounds(8, 8, 364, 20 + kRows * kRowHeight + 8);
    m_box->SetCaption("Control Properties");
    for (int row = 0; row < kRows; ++row) {
        const int top = 24 + row * kRowHeight;
        auto* caption = new vcl::TLabel(this);
        caption->SetParent(m_box);
        caption->SetBounds(8, top, 124, 17);
        caption->SetAlignment(vcl::TAlignment::taRightJustify);
        caption->SetCaption(kRowCaptions[row]);
        auto* value = new vcl::TLabel(this);
        value->SetParent(m_box);
        value->SetBounds(140, top, 216, kRowHeight - 2);
        value->SetWordWrap(true);
        // Works on a copy of the label's own font, so only the style changes while face and size
        // stay.
        vcl::TFont bold;
        bold.Assign(value->Font());
        bold.SetStyle(vcl::fsBold);
        value->SetFont(bold);
        m_captions[static_cast<std::size_t>(row)] = caption;
        m_values[static_cast<std::size_t>(row)] = value;
    }
    m_close = new vcl::TButton(this);
    m_close->SetParent(this);
    m_close->SetBounds(152, 294, 75, 25);
    m_close->SetCaption("Close");
    m_close->SetModalResult(vcl::mrOk);
    m_close->SetDefault(true);
}

// The reads run one after another, so if one raises, the rows before it already show new values
// and those after it keep their old text.
void TControlProperties::Fill(TCommandControl& control)
{
    SetCaption(control.Identifier() + " Properties");
    m_values[0]->SetCaption(control.GetSystemID());
    m_values[1]->SetCaption(control.GetApplicationID());
    m_values[2]->SetCaption(control.GetConfigurationID());
    m_values[3]->SetCaption(control.GetProductID());
    m_values[4]->SetCaption(control.GetProtocolID());
    m_values[5]->SetCaption(control.IsIOLocked() ? "I/O Locked" : "I/O Active");
    m_values[6]->SetCaption(control.IsOnline() ? "Ok" : "Not Communicating");
}

} // namespace client
