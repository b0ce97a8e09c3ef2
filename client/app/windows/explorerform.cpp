/*
 * Shows one tab per control with the selected control's variable tree below, and runs the pop-up
 * menu's commands on that control. A command handler takes the selected control and does nothing
 * if there is none. Locking, saving to a file and reporting disable the host's interface and
 * restore it whether the work succeeds or throws. A reset outlives its handler, so its wait state
 * stays on until ResetDone takes it off. After a changed application, or a reset the control does
 * not come back from, the host is told to terminate.
 */
#include "client/app/windows/explorerform.h"

#include "client/app/commands/controlproperties.h"
#include "client/app/commands/ctrlapplication.h"
#include "client/app/commands/ctrlconfiguration.h"
#include "client/app/commands/quorbuscommandcontrol.h"
#include "client/app/core/inspectorinitialization.h"
#include "client/app/windows/variableadapters.h"
#include "client/controls/quorbustreeview.h"
#include "client/lib/server.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/exception.h"
#include "platform/vcl/ui/bitmap.h"
#include "platform/vcl/ui/imagelist.h"
#include "platform/vcl/ui/menus.h"
#include "platform/vcl/ui/screen.h"
#include "platform/vcl/ui/statusbar.h"
#include "platform/vcl/ui/tabcontrol.h"

namespace client {

namespace {

constexpr int kTabHeight = 25;

vcl::TMenuItem* AddItem(vcl::TComponent* owner, vcl::TMenuItem* parent, const std::string& caption,
                        const vcl::TNotifyEvent& onClick)
{
    auto* item = new vcl::TMenuItem(owner);
    item->SetCaption(caption);
    item->SetOnClick(onClick);
    parent->Add(item);
    return item;
}

// The tree's three glyphs: a closed and an open book for blocks, a leaf for fields.
void FillImages(vcl::TImageList& images)
{
    images.SetSize(16, 16);
    // The order fixes the image indexes 0, 1 and 2. A colour holds blue, green and red from high
    // to low byte, so 0x0000C0C0 has equal green and red and comes out yellow.
    const vcl::TColor colours[] = {0x00007F7F, 0x0000C0C0, 0x00808080};
    for (vcl::TColor colour : colours) {
        vcl::TBitmap glyph;
        glyph.SetSize(16, 16);
        glyph.Canvas().Brush().Color = vcl::clWhite;
        glyph.Canvas().FillRect({0, 0, 16, 16});
        glyph.Canvas().Brush().Color = colour;
        glyph.Canvas().Pen().Color = vcl::clBlack;
        glyph.Canvas().Rectangle(3, 3, 13, 13);
        // White is the mask colour, so the margin around the square turns transparent; a glyph
        // colour must therefore not be white.
        images.AddMasked(glyph, vcl::clWhite);
    }
}

// Hourglass and disabled tabs while a command runs, back on every way out.
class CommandScope {
public:
    explicit CommandScope(vcl::TTabControl* tabs) : m_tabs(tabs)
    {
        vcl::Screen().SetCursor(vcl::crHourGlass);
        m_tabs->SetEnabled(false);
    }
    ~CommandScope()
    {
        m_tabs->SetEnabled(true);
        if (m_restoreCursor) {
            vcl::Screen().SetCursor(vcl::crDefault);
        }
    }
    // For a reset that goes on after the handler returns: the hourglass then stays until ResetDone
    // sets the default cursor. The destructor enables the tabs all the same.
    void KeepCursor() { m_restoreCursor = false; }

private:
    vcl::TTabControl* m_tabs;
    bool m_restoreCursor = true;
};

} // namespace

TExplorerForm::TExplorerForm(vcl::TComponent* owner, const TActivationEvent& onActivated, TExplorerHost* host,
                             TServer* server, TQuorbusVariables* variables)
    : TVistrelMDIForm(owner, onActivated), m_host(host), m_server(server), m_variables(variables),
      m_statusBar(new vcl::TStatusBar(this)), m_tabs(new vcl::TTabControl(this)), m_popup(new vcl::TPopupMenu(this)),
      m_images(new vcl::TImageList(this)), m_tree(nullptr)
{
    SetCaption("Explorer");
    SetBounds(Left(), Top(), 216, 379);
    SetOnClose({this, &TExplorerForm::FormClose});
    m_statusBar->AddPanel(200);
    m_statusBar->SetParent(this);
    m_tabs->SetParent(this);
    m_tabs->SetOnChange({this, &TExplorerForm::TabControlChange});
    m_tabs->SetOnEnter({this, &TExplorerForm::FocusChange});
    m_tabs->SetOnExit({this, &TExplorerForm::FocusChange});

    vcl::TMenuItem* root = m_popup->Items();
    m_loadApplication = AddItem(this, root, "Load Application...", {this, &TExplorerForm::LoadApplicationClick});
    m_appSettings = AddItem(this, root, "App Settings", {});
    m_loadFromFile = AddItem(this, m_appSettings, "Load From File...", {this, &TExplorerForm::LoadFromFileClick});
    m_saveToFile = AddItem(this, m_appSettings, "Save To File...", {this, &TExplorerForm::SaveToFileClick});
    m_createReport = AddItem(this, m_appSettings, "Create Report...", {this, &TExplorerForm::CreateReportClick});
    m_reset = AddItem(this, root, "Reset", {this, &TExplorerForm::ResetClick});
    m_lockIO = AddItem(this, root, "Lock I/O", {this, &TExplorerForm::LockIOClick});
    m_saveValues = AddItem(this, root, "Save Values", {this, &TExplorerForm::SaveValuesClick});
    AddItem(this, root, "-", {});
    m_properties = AddItem(this, root, "Properties...", {this, &TExplorerForm::PropertiesClick});
    m_popup->AttachTo(m_tabs);

    FillImages(*m_images);
    // Made without an owner, unlike the other components, so the destructor has to delete it.
    m_tree = new TQuorbusTreeView(nullptr);
    m_tree->SetParent(this);
    m_tree->SetImages(m_images);
    m_tree->SetOnEnter({this, &TExplorerForm::FocusChange});
    m_tree->SetOnExit({this, &TExplorerForm::FocusChange});
    // Tabs are added in the server's order, so a tab index is also the control's index;
    // SelectedControl relies on this.
    for (int i = 0; i < m_server->ControlCount(); ++i) {
        m_tabs->AddTab(m_server->Control(i)->Identifier());
    }
    if (m_tabs->TabCount() > 0) {
        m_tabs->SetTabIndex(0);
    }
    Resize();
    // Called directly, so the tree is filled for the first tab without depending on the tab
    // control to report a change.
    TabControlChange(this);
}

// The tree goes first, while the image list it uses still exists; the base destructor frees the
// owned components afterwards.
TExplorerForm::~TExplorerForm() { delete m_tree; }

void TExplorerForm::Resize()
{
    TVistrelMDIForm::Resize();
    if (!m_tabs) {
        return;
    }
    m_tabs->SetBounds(0, 0, Width(), kTabHeight);
    // The tree is null until late in the constructor, so an earlier resize places the tabs alone.
    // The max keeps the height from going negative: a form 20 high would give 20 - 25 even before
    // the status bar is taken off.
    if (m_tree) {
        m_tree->SetBounds(0, kTabHeight, Width(), std::max(0, Height() - kTabHeight - vcl::TStatusBar::kHeight));
    }
}

// Callers that run a command test the result for null, as a server without controls leaves no tab
// to select.
TBAQuorbusControl* TExplorerForm::SelectedControl() const { return m_server->Control(m_tabs->TabIndex()); }

void TExplorerForm::TabControlChange(vcl::TObject*)
{
    m_tree->SetControl(m_variables->For(SelectedControl()));
    m_tree->Rebuild();
}

bool TExplorerForm::TreeFocused() const { return m_tree && m_tree->Focused(); }

// Serves both gaining and losing the focus, for the tabs and the tree, because the flags are
// worked out afresh from whether the tree has the focus now.
void TExplorerForm::FocusChange(vcl::TObject*) { m_host->UpdateEditButtons(EditFlags()); }

int TExplorerForm::EditFlags() { return TreeFocused() ? kEditCopy : 0; }

void TExplorerForm::Copy()
{
    if (TreeFocused()) {
        m_tree->CopySelection();
    }
}

void TExplorerForm::FormClose(vcl::TObject*, vcl::TCloseAction& action)
{
    // Hiding keeps the form and its menu items alive, and the main window goes on clicking those
    // items.
    action = vcl::TCloseAction::caHide;
    m_host->ExplorerClosed();
}

void TExplorerForm::SetStatus(const std::string& text) { m_statusBar->SetPanelText(0, text); }

void TExplorerForm::ResetClick(vcl::TObject*)
{
    TBAQuorbusControl* control = SelectedControl();
    if (!control) {
        return;
    }
    const std::string id = control->Identifier();
    if (!control->IsIOLocked()) {
        vcl::MessageDlg("Control " + id + " must be in I\\O lock before resetting.", vcl::TMsgDlgType::mtError,
                        vcl::mbOK);
        return;
    }
    const int answer = vcl::MessageDlg("Do you want to save values before resetting " + id + "?",
                                       vcl::TMsgDlgType::mtConfirmation, vcl::mbYesNoCancel);
    // Cancel and No differ: Cancel gives up the reset, while No resets without saving.
    if (answer == vcl::mrCancel) {
        return;
    }
    SetStatus("Resetting...");
    vcl::Screen().SetCursor(vcl::crHourGlass);
    m_host->EnableInterface(false);
    try {
        // Saving comes before the reset, so a save that throws also stops the reset.
        if (answer == vcl::mrYes) {
            control->SaveValues();
        }
        // Nothing is restored on success: the interface stays disabled and the hourglass on until
        // ResetDone.
        StartReset(control);
    } catch (...) {
        // After a failure the wait state is undone here and not left to ResetDone; otherwise the
        // window could stay disabled.
        SetStatus("");
        vcl::Screen().SetCursor(vcl::crDefault);
        m_host->EnableInterface(true);
        throw;
    }
}

void TExplorerForm::StartReset(TBAQuorbusControl* control)
{
    control->ResetAndNotify({this, &TExplorerForm::ResetDone});
}

void TExplorerForm::ResetDone(TBAQuorbusControl* control, TResetOutcome outcome)
{
    // Ends the wait state set by ResetClick or LoadFromFileClick. This comes before any message
    // box, so it holds on each way out, the terminating one included.
    m_host->EnableInterface(true);
    vcl::Screen().SetCursor(vcl::crDefault);
    SetStatus("");
    const std::string id = control ? control->Identifier() : std::string();
    // A control still in the resetting state counts as lost whatever the outcome says. A null
    // control has no state to read, so the outcome alone decides.
    const bool stillResetting = control && control->State() == TBAQuorbusControl::csResetting;
    if (outcome == TResetOutcome::NotBack || stillResetting) {
        vcl::MessageDlg(id + " is not responding after reset.  The application will be terminated.",
                        vcl::TMsgDlgType::mtError, vcl::mbOK);
        m_host->Terminate();
        return;
    }
    if (outcome == TResetOutcome::Reset) {
        vcl::MessageDlg(id + " is Reset", vcl::TMsgDlgType::mtInformation, vcl::mbOK);
    }
}

void TExplorerForm::LockIOClick(vcl::TObject*)
{
    TBAQuorbusControl* control = SelectedControl();
    if (!control) {
        return;
    }
    const std::string id = control->Identifier();
    if (vcl::MessageDlg("This will cause an I\\O lock in control " + id + ". Are you sure you want to continue?",
                        vcl::TMsgDlgType::mtConfirmation, vcl::mbYesNo) != vcl::mrYes) {
        return;
    }
    vcl::Screen().SetCursor(vcl::crHourGlass);
    m_host->EnableInterface(false);
    try {
        control->Shutdown();
    } catch (...) {
        // Needed as well as the lines below the block, which a rethrow skips; without it a failed
        // shutdown would leave the interface disabled.
        m_host->EnableInterface(true);
        vcl::Screen().SetCursor(vcl::crDefault);
        throw;
    }
    m_host->EnableInterface(true);
    vcl::Screen().SetCursor(vcl::crDefault);
    vcl::MessageDlg(id + " has it's I\\O locked.", vcl::TMsgDlgType::mtInformation, vcl::mbOK);
}

void TExplorerForm::SaveValuesClick(vcl::TObject*)
{
    TBAQuorbusControl* control = SelectedControl();
    if (!control) {
        return;
    }
    if (vcl::MessageDlg("Are you sure you want to save values in control " + control->Identifier() + "?",
                        vcl::TMsgDlgType::mtConfirmation, vcl::mbYesNo) != vcl::mrYes) {
        return;
    }
    control->SaveValues();
    vcl::MessageDlg("Save values is finished", vcl::TMsgDlgType::mtInformation, vcl::mbOK);
}

void TExplorerForm::LoadApplicationClick(vcl::TObject*)
{
    TBAQuorbusControl* control = SelectedControl();
    // The order of the tests matters: without a control the question is not asked, so no Inspector
    // is closed for nothing.
    if (!control || !m_host->CloseAllInspectors("All Inspectors must be closed prior to application loading; Do "
                                                "you want to close all inspectors?")) {
        return;
    }
    // Declared outside the block so that the scope can end first: the tabs and the cursor are back
    // before the message box below opens.
    bool changed = false;
    {
        CommandScope scope(m_tabs);
        TCtrlApplication command;
        // Hands the command the host's switch, so disabling the interface is left to the command;
        // this handler does not do it itself.
        command.EnableInterface = [this](bool on) { m_host->EnableInterface(on); };
        if (!command.AskFile()) {
            return;
        }
        TQuorbusCommandControl device(*control);
        changed = command.Load(&device, m_statusBar);
    }
    if (changed) {
        vcl::MessageDlg("The application has changed in the control and the connection may not be valid. The "
                        "Vistrel will be closed and you may need to create a new Network Definition file in the "
                        "Server.",
                        vcl::TMsgDlgType::mtInformation, vcl::mbOK);
        m_host->Terminate();
    }
}

void TExplorerForm::LoadFromFileClick(vcl::TObject*)
{
    TBAQuorbusControl* control = SelectedControl();
    if (!control) {
        return;
    }
    const std::string id = control->Identifier();
    if (vcl::MessageDlg("Loading the application settings from a file will cause control " + id +
                            " to lock I\\O.  Are you sure you want to proceed?",
                        vcl::TMsgDlgType::mtConfirmation, vcl::mbYesNo) != vcl::mrYes) {
        return;
    }
    // Covers the rest of the handler, the reset question included, so the tabs stay disabled until
    // it returns.
    CommandScope scope(m_tabs);
    m_host->EnableInterface(false);
    bool resetStarted = false;
    try {
        TCtrlConfiguration command;
        TQuorbusCommandControl device(*control);
        // When Load returns false the reset question is skipped and resetStarted stays false, so
        // the interface is enabled at the end.
        if (command.Load(&device, m_statusBar)) {
            if (vcl::MessageDlg("Load of the application settings to the control is finished. Would you like to "
                                "reset control " +
                                    id + "?",
                                vcl::TMsgDlgType::mtConfirmation, vcl::mbYesNo) == vcl::mrYes) {
                SetStatus("Resetting...");
                resetStarted = true;
                StartReset(control);
            } else {
                SetStatus("");
            }
        }
    } catch (...) {
        // A failed load has shown its own boxes; the reset, if it began, ends through ResetDone.
        SetStatus("");
    }
    // With a reset under way, the hourglass and the disabled interface are left to ResetDone;
    // enabling it here would let the user start another command on a control that is resetting.
    if (resetStarted) {
        scope.KeepCursor();
    } else {
        m_host->EnableInterface(true);
    }
}

void TExplorerForm::SettingsCommand(bool report)
{
    TBAQuorbusControl* control = SelectedControl();
    if (!control) {
        return;
    }
    CommandScope scope(m_tabs);
    m_host->EnableInterface(false);
    try {
        TCtrlConfiguration command;
        TQuorbusCommandControl device(*control);
        if (report) {
            command.Report(&device, m_statusBar, InspectorInitialization()->DecimalPlaces());
        } else {
            command.Save(&device, m_statusBar);
        }
    } catch (...) {
        // Unlike LoadFromFileClick, this passes the exception on, so the interface has to be
        // enabled before the throw; the scope restores the tabs and the cursor by itself.
        m_host->EnableInterface(true);
        throw;
    }
    m_host->EnableInterface(true);
}

void TExplorerForm::SaveToFileClick(vcl::TObject*) { SettingsCommand(false); }

void TExplorerForm::CreateReportClick(vcl::TObject*) { SettingsCommand(true); }

void TExplorerForm::PropertiesClick(vcl::TObject*)
{
    TBAQuorbusControl* control = SelectedControl();
    if (!control) {
        return;
    }
    // Has no owner and lives on the stack, so it is freed when the handler returns; ShowModal
    // blocks until the dialog is closed, so that cannot happen while it is open.
    TControlProperties dialog(nullptr);
    TQuorbusCommandControl device(*control);
    dialog.Fill(device);
    dialog.ShowModal();
}

} // namespace client
