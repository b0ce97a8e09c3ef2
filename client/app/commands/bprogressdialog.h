#pragma once

// The download's modal progress window. Showing it starts the run: one statement of the script per
// posted WM_USER, so the window stays responsive; WM_USER + 1 polls the control until it is back
// online after the begin statement. The run stops for good once the window has closed (Cancel,
// the product question's Cancel, or the end statement). A command that fails ends its step: its
// error goes to the application's handler and the window waits for Cancel. Neither the script
// nor the control is owned. User-interface thread only.

#include "client/app/commands/bdownloadscript.h"
#include "client/app/commands/commandcontrol.h"
#include "platform/vcl/ui/form.h"

namespace vcl {
class TButton;
class TLabel;
class TProgressBar;
class TStatusBar;
} // namespace vcl

namespace client {

class TBProgressDialog : public vcl::TForm {
public:
    explicit TBProgressDialog(vcl::TComponent* owner);

    // Before ShowModal: the script, the control and the labels.
    void Setup(TBDownloadScript* script, TCommandControl* control, const std::string& fileName);
    // Programming mode was asked for: the control's application may have changed.
    bool ProgrammingBegan() const { return m_programmingBegan; }
    bool Cancelled() const { return m_cancel; }

    vcl::TLabel* FileNameLabel() const { return m_fileName; }
    vcl::TLabel* ProductLabel() const { return m_product; }
    vcl::TLabel* BytesLabel() const { return m_bytes; }
    vcl::TProgressBar* ProgressBar() const { return m_progress; }
    vcl::TStatusBar* StatusBar() const { return m_status; }
    vcl::TButton* CancelButton() const { return m_cancelButton; }

    void SetVisible(bool visible) override;

protected:
    void WndProc(vcl::TMessage& message) override;

private:
    void CancelClick(vcl::TObject* sender);
    void Step();
    void PollOnline();
    void Finish();
    void Post(win::UINT message);
    void SetStatus(const std::string& text);

    vcl::TLabel* m_fileName;
    vcl::TLabel* m_product;
    vcl::TLabel* m_bytes;
    vcl::TProgressBar* m_progress;
    vcl::TStatusBar* m_status;
    vcl::TButton* m_cancelButton;
    TBDownloadScript* m_script = nullptr;
    TCommandControl* m_control = nullptr;
    bool m_cancel = false;
    bool m_finished = false;
    bool m_programmingBegan = false;
    int m_pollCounter = 0;
    long long m_byteCount = 0;
};

} // namespace client
