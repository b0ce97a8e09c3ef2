#pragma once

// The small modal dialog that names a sheet: OK is enabled exactly while the name is not empty.
// User-interface thread only.

#include "platform/vcl/ui/form.h"

namespace vcl {
class TButton;
class TEdit;
class TLabel;
} // namespace vcl

namespace client {

class TSheetNameEditor : public vcl::TForm {
public:
    explicit TSheetNameEditor(vcl::TComponent* owner);

    vcl::TEdit* NameEditor() const { return m_nameEditor; }
    vcl::TButton* OKBtn() const { return m_ok; }
    vcl::TButton* CancelBtn() const { return m_cancel; }

private:
    void NameEditorChange(vcl::TObject* sender);

    vcl::TLabel* m_label;
    vcl::TEdit* m_nameEditor;
    vcl::TButton* m_ok;
    vcl::TButton* m_cancel;
};

} // namespace client
