/*
 * Runs a loaded script against the control as a chain of posted window messages. Setup hands in
 * the script and the control, becoming visible posts the first message, and WndProc routes each
 * one to Step or PollOnline. A handler posts the next message only as its last act, so a control
 * call that pumps the message loop does not start the following statement. The cancel and finished
 * flags are looked at between messages, and an exception from a command breaks the chain because
 * the closing Post is skipped.
 */
#include "client/app/commands/bprogressdialog.h"

#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/button.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/progressbar.h"
#include "platform/vcl/ui/statusbar.h"
#include "platform/win/message.h"

namespace client {

namespace {

// The form is the label's owner and frees it, so callers may drop the pointer or keep it without
// deleting it.
vcl::TLabel* AddLabel(vcl::TForm* form, int left, int top, int width, const std::string& caption)
{
    auto* label = new vcl::TLabel(form);
    label->SetParent(form);
    label->SetBounds(left, top, width, 17);
    label->SetCaption(caption);
    return label;
}

} // namespace

TBProgressDialog::TBProgressDialog(vcl::TComponent* owner) : vcl::TForm(owner)
{
    SetCaption("Download");
    SetBorderStyle(vcl::TFormBorderStyle::bsDialog);
    SetPosition(vcl::TPosition::poScreenCenter);
    SetBounds(0, 0, 380, 190);
    AddLabel(this, 12, 12, 130, "Download File:");
    m_fileName = AddLabel(this, 146, 12, 222, "");
    AddLabel(this, 12, 34, 130, "Product ID:");
    m_product = AddLabel(this, 146, 34, 222, "");
    AddLabel(this, 12, 56, 130, "Bytes Downloaded:");
    m_bytes = AddLabel(this, 146, 56, 222, "0");
    m_progress = new vcl::TProgressBar(this);
    m_progress->SetParent(this);
    m_progress->SetBounds(12, 84, 356, 18);
    m_progress->SetMin(0);
    m_progress->SetStep(1);
    m_cancelButton = new vcl::TButton(this);
    m_cancelButton->SetParent(this);
    m_cancelButton->SetBounds(152, 112, 75, 25);
    m_cancelButton->SetCaption("Cancel");
    m_cancelButton->SetModalResult(vcl::mrCancel);
    m_cancelButton->SetOnClick(vcl::TNotifyEvent(this, &TBProgressDialog::CancelClick));
    m_status = new vcl::TStatusBar(this);
    // SetStatus writes to panel 0, so this panel has to exist before the first status text.
    m_status->AddPanel(0);
    m_status->SetParent(this);
}

// Puts counters and flags back for a new run but leaves the script's read position alone, so Step
// goes on from wherever NextStatement stands. A null script or control is accepted here; WndProc
// then ignores the run's messages.
void TBProgressDialog::Setup(TBDownloadScript* script, TCommandControl* control, const std::string& fileName)
{
    m_script = script;
    m_control = control;
    m_fileName->SetCaption(fileName);
    m_bytes->SetCaption("0");
    m_byteCount = 0;
    m_progress->SetMax(script ? script->StatementCount() : 0);
    m_progress->SetPosition(0);
    m_cancel = false;
    m_finished = false;
    m_programmingBegan = false;
    m_pollCounter = 0;
}

void TBProgressDialog::SetVisible(bool visible)
{
    // Taken before the base call changes the visibility, so only a change from hidden to shown
    // starts a chain; showing a visible window again must not start a second one.
    const bool showing = visible && !Visible();
    vcl::TForm::SetVisible(visible);
    if (showing)
        Post(win::WM_USER);
}

// Only records the wish. The button's modal result ends the dialog, and WndProc sees the flag at
// the next message.
void TBProgressDialog::CancelClick(vcl::TObject*) { m_cancel = true; }

void TBProgressDialog::Post(win::UINT message) { win::PostMessage(Handle(), message, 0, 0); }

void TBProgressDialog::SetStatus(const std::string& text) { m_status->SetPanelText(0, text); }

void TBProgressDialog::Finish()
{
    // Set before Close so that a run message handled during or after closing finds the run ended.
    m_finished = true;
    Close();
}

void TBProgressDialog::WndProc(vcl::TMessage& message)
{
    if (message.Msg == win::WM_USER || message.Msg == win::WM_USER + 1) {
        // Nothing runs once the window has closed.
        if (m_finished || !Modal() || !m_script || !m_control)
            return;
        // Checked before the next statement is fetched: a command already under way completes, and
        // nothing further is sent.
        if (m_cancel) {
            Finish();
            return;
        }
        if (message.Msg == win::WM_USER)
            Step();
        else
            PollOnline();
        return;
    }
    vcl::TForm::WndProc(message);
}

void TBProgressDialog::Step()
{
    const TBStatement* statement = m_script->NextStatement();
    if (statement) {
        switch (statement->GetKind()) {
        case TBStatement::Kind::Write: {
            const auto* write = static_cast<const TBWriteStatement*>(statement);
            // Count and bar move only after this call returns, so a write that raises is not
            // counted.
            m_control->WriteProgramMemory(write->Address(), write->Bytes());
            SetStatus("Downloading File...");
            m_byteCount += write->Count();
            m_bytes->SetCaption(std::to_string(m_byteCount));
            m_progress->StepIt();
            break;
        }
        case TBStatement::Kind::Product: {
            const std::string& wanted = static_cast<const TBProductStatement*>(statement)->ProductID();
            const std::string actual = m_control->GetProductID();
            m_product->SetCaption(wanted);
            // Only an explicit Ignore goes on; any other answer ends the run.
            if (actual != wanted &&
                vcl::MessageDlg("The Product ID in the control does not match the Product ID in the download "
                                "script. The controlID is : " +
                                    actual + "  The script file Product ID is : " + wanted +
                                    "  Continuing could result in a failure to program the control." +
                                    " Ignore the problem and continue?",
                                vcl::TMsgDlgType::mtWarning, vcl::mbCancelIgnore) != vcl::mrIgnore) {
                Finish();
                return;
            }
            break;
        }
        case TBStatement::Kind::Begin: {
            const auto* begin = static_cast<const TBBeginStatement*>(statement);
            // Set before the call, so ProgrammingBegan also holds when BeginProgrammingMode raises
            // part of the way through.
            m_programmingBegan = true;
            m_control->BeginProgrammingMode(begin->StartAddress(), begin->EndAddress());
            SetStatus("Initializing Control...");
            // A control that is offline now gets polled, and the next statement stays unread until
            // it answers again. One still online carries on through the shared Post below.
            if (!m_control->IsOnline()) {
                Post(win::WM_USER + 1);
                return;
            }
            break;
        }
        case TBStatement::Kind::End:
            m_control->EndProgrammingMode();
            Finish();
            // Returns past the shared Post, since the window has just been closed.
            return;
        }
    }
    Post(win::WM_USER);
}

// Blinks the status text while waiting, timed in polls rather than seconds. Polls 1 to 100 leave
// the text, 101 clears it, it stays empty through 110, and poll 111 restores it and restarts the
// count at 0.
void TBProgressDialog::PollOnline()
{
    ++m_pollCounter;
    if (m_pollCounter > 100 && m_pollCounter < 110)
        SetStatus("");
    if (m_pollCounter > 110) {
        m_pollCounter = 0;
        SetStatus("Initializing Control...");
    }
    Post(m_control->IsOnline() ? win::WM_USER : win::WM_USER + 1);
}

} // namespace client
