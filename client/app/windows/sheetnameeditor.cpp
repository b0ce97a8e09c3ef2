/*
 * Builds the sheet name dialog in code and ties the edit's change event to the OK button, leaving
 * the typed text to be read through NameEditor().
 */
#include "client/app/windows/sheetnameeditor.h"

#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/edit.h"

namespace client {

// The form owns all four controls and frees them, so the raw pointers are never deleted here.
TSheetNameEditor::TSheetNameEditor(vcl::TComponent* owner)
    : vcl::TForm(owner), m_label(new vcl::TLabel(this)), m_nameEditor(new vcl::TEdit(this)),
      m_ok(new vcl::TButton(this)), m_cancel(new vcl::TButton(this))
{
    SetCaption("Vistrel");
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetBounds(Left(), Top(), 219, 87);
    m_label->SetParent(this);
    m_label->SetCaption("Sheet Name:");
    m_label->SetBounds(8, 8, 80, 13);
    m_nameEditor->SetParent(this);
    m_nameEditor->SetBounds(8, 24, 203, 21);
    m_nameEditor->SetOnChange({this, &TSheetNameEditor::NameEditorChange});
    m_ok->SetParent(this);
    m_ok->SetCaption("&Ok");
    m_ok->SetBounds(56, 54, 75, 25);
    m_ok->SetDefault(true);
    m_ok->SetModalResult(vcl::mrOk);
    // The edit starts empty and no change has been reported yet, so the button must start
    // disabled.
    m_ok->SetEnabled(false);
    m_cancel->SetParent(this);
    m_cancel->SetCaption("&Cancel");
    m_cancel->SetBounds(136, 54, 75, 25);
    m_cancel->SetModalResult(vcl::mrCancel);
}

// Only emptiness is tested: a single space already enables OK.
void TSheetNameEditor::NameEditorChange(vcl::TObject*) { m_ok->SetEnabled(!m_nameEditor->Text().empty()); }

} // namespace client
