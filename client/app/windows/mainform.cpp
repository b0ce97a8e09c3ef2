/*
 * Runs the main window, a low bar of menus and buttons with the explorer and the inspectors as
 * separate windows below it. The constructor leaves it disabled, the first activation connects the
 * server, and AllControlsReady makes the child windows and enables the commands. After that two
 * pointers steer the commands: cut, copy and paste go to the active child, while file and sheet
 * commands go to the current inspector, which stays set when the explorer becomes active. Menu
 * items and buttons are switched by name through one list. FormClose ends the windows before the
 * variables, clipboard and server they use.
 */
#include "client/app/windows/mainform.h"

#include "client/app/core/inspectorinitialization.h"
#include "client/app/core/variableclipboard.h"
#include "client/app/windows/helpservice.h"
#include "client/app/windows/smalldialogs.h"
#include "client/app/windows/variableadapters.h"
#include "client/controls/headeriterator.h"
#include "client/lib/server.h"
#include "platform/vcl/application.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/ui/menus.h"
#include "platform/vcl/ui/screen.h"
#include "platform/vcl/ui/speedbutton.h"
#include "platform/vcl/ui/toolbar.h"
#include "platform/win/registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <filesystem>

namespace client {

namespace {

// Height of the main window in its normal state; Resize puts it back after any change. The child
// windows start kChildGap below it.
constexpr int kHeight = 80;
constexpr int kChildGap = 3;
constexpr int kChildHeight = 360;
constexpr const char* kPlacementKey = "Software\\Brenmar\\Vistrel";

// A flat tool button that draws a short text as its glyph.
class TToolGlyphButton : public vcl::TSpeedButton {
public:
    TToolGlyphButton(vcl::TComponent* owner, std::string glyph) : vcl::TSpeedButton(owner), m_glyph(std::move(glyph)) {}

protected:
    void Paint() override
    {
        // The base class draws first; called later, it could cover the text.
        vcl::TSpeedButton::Paint();
        vcl::TCanvas& c = Canvas();
        c.Brush().Style = vcl::TBrushStyle::bsClear;
        c.Font().SetColor(Enabled() ? vcl::clBtnText : vcl::clGrayText);
        // The text moves one pixel right and down while the button is held or latched. With a
        // width of 26 and a text 8 wide it starts at 9, or at 10 when pressed.
        const int shift = Down() || Pressed() ? 1 : 0;
        c.TextOut((Width() - c.TextWidth(m_glyph)) / 2 + shift, (Height() - c.TextHeight(m_glyph)) / 2 + shift,
                  m_glyph);
    }

private:
    std::string m_glyph;
};

// Cursor and interface back on every way out of a long command.
class InterfaceScope {
public:
    // The form must outlive the scope, because the destructor calls back into it.
    explicit InterfaceScope(TMainForm* form) : m_form(form)
    {
        vcl::Screen().SetCursor(vcl::crHourGlass);
        m_form->EnableInterface(false);
    }
    ~InterfaceScope()
    {
        m_form->EnableInterface(true);
        vcl::Screen().SetCursor(vcl::crDefault);
    }

private:
    TMainForm* m_form;
};

std::string ProgramFolder()
{
    // Empty without a Qt application, in which case EnterProgramFolder leaves the current folder
    // alone.
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return dir.toStdString();
}

void EnterProgramFolder()
{
    const std::string dir = ProgramFolder();
    if (!dir.empty()) {
        std::error_code ec;
        // With the error code, a folder that cannot be entered does not throw, and the current
        // folder stays.
        std::filesystem::current_path(dir, ec);
    }
}

} // namespace

// On a screen of 1024 x 768 this gives top 384 - 240 = 144, width 790 and left 512 - 395 = 117. Up
// to a width of 790 the window fills the screen from the left edge. Below a height of 480 the top
// is negative, which OnScreen corrects.
TPlacement DefaultPlacement(int screenWidth, int screenHeight)
{
    TPlacement p;
    p.Top = screenHeight / 2 - 240;
    if (screenWidth <= 790) {
        p.Width = screenWidth;
        p.Left = 0;
    } else {
        p.Width = 790;
        p.Left = screenWidth / 2 - 395;
    }
    return p;
}

// The width is limited first because the left edge depends on it. On 1024 x 768 a stored left of
// 1900, top of 900 and width of 790 become left 1024 - 790 = 234 and top 768 - 80 = 688.
TPlacement OnScreen(TPlacement p, int screenWidth, int screenHeight)
{
    // A monitor that was removed must not leave the window where nobody can reach it.
    p.Width = std::clamp(p.Width, std::min(100, screenWidth), std::max(1, screenWidth));
    // The max with 0 keeps the upper limit from falling below the lower one, which std::clamp does
    // not allow.
    p.Left = std::clamp(p.Left, 0, std::max(0, screenWidth - p.Width));
    p.Top = std::clamp(p.Top, 0, std::max(0, screenHeight - kHeight));
    return p;
}

// The menus come before the tool bar, which is placed under them, and both come before the first
// switching by name. The server, clipboard and variables must exist before their handlers are set.
TMainForm::TMainForm(THelpService* help, std::string helpFile, const TGridEditorFactory& editors)
    : vcl::TForm(nullptr), m_help(help), m_helpFile(std::move(helpFile)), m_editors(editors)
{
    SetOnClose({this, &TMainForm::FormClose});
    SetOnActivate({this, &TMainForm::FormActivate});
    BuildMenus();
    BuildToolBar();

    m_server = std::make_unique<TServer>();
    m_clipboard = std::make_unique<TVariableClipboard>();
    m_variables = std::make_unique<TQuorbusVariables>();
    ReadPlacement();

    // There is no inspector yet, so the commands that need one start out disabled.
    InspectorActivated(nullptr);
    if (auto* explorer1 = dynamic_cast<vcl::TMenuItem*>(Find("Explorer1"))) {
        explorer1->SetChecked(false);
        explorer1->SetEnabled(false);
    }
    m_clipboard->OnChange = {this, &TMainForm::ClipboardChanged};
    m_server->SetOnError({this, &TMainForm::ServerError});
    m_server->SetOnTerminate({this, &TMainForm::TerminateWithSavePrompt});
    // The window stays disabled until AllControlsReady has built the child windows.
    SetEnabled(false);
    SetCaption("Vistrel");
    EnterProgramFolder();
    // Comes after ReadPlacement has set the bounds, so the stored state is applied on top of them.
    ApplyStoredState();
}

TMainForm::~TMainForm()
{
    // After FormClose the clipboard and the server are already gone, hence the checks. Otherwise
    // their handlers are cleared first, so that neither calls into a form that is being destroyed.
    if (m_clipboard) {
        m_clipboard->OnChange = {};
    }
    if (m_server) {
        m_server->SetOnError({});
        m_server->SetOnTerminate({});
    }
    // The child windows' rows hold items of the server object's controls: they go first.
    for (int i = ComponentCount() - 1; i >= 0; --i) {
        if (auto* child = dynamic_cast<TVistrelMDIForm*>(Components(i))) {
            // Cleared before the delete, so that nothing called while the child goes finds a
            // pointer to it.
            m_activeChild = nullptr;
            m_currentInspector = nullptr;
            m_explorer = child == m_explorer ? nullptr : m_explorer;
            delete child;
            // Deleting a child may shorten the list by more than one. With i = 5 and 3 components
            // left, i becomes 3 and the loop's step takes it to 2, the last valid index.
            i = std::min(i, ComponentCount());
        }
    }
}

vcl::TMenuItem* TMainForm::Item(vcl::TMenuItem* parent, const std::string& name, const std::string& caption,
                                const vcl::TNotifyEvent& onClick)
{
    auto* item = new vcl::TMenuItem(this);
    item->SetName(name);
    item->SetCaption(caption);
    item->SetOnClick(onClick);
    parent->Add(item);
    // Find searches this list, so an item made any other way cannot be switched by name.
    m_named.push_back(item);
    return item;
}

vcl::TSpeedButton* TMainForm::Button(const std::string& name, const std::string& hint, const std::string& glyph,
                                     const vcl::TNotifyEvent& onClick)
{
    auto* button = new TToolGlyphButton(this, glyph);
    button->SetName(name);
    button->SetHint(hint);
    button->SetShowHint(true);
    button->SetOnClick(onClick);
    // Each button starts disabled; AllControlsReady, InspectorActivated and UpdateEditButtons turn
    // on the ones that apply.
    button->SetEnabled(false);
    m_toolBar->AddButton(button);
    m_named.push_back(button);
    return button;
}

void TMainForm::BuildMenus()
{
    m_menu = new vcl::TMainMenu(this);
    m_menu->SetName("MainMenu1");
    vcl::TMenuItem* root = m_menu->Items();
    using M = TMainForm;
    vcl::TMenuItem* file = Item(root, "File1", "&File", {});
    Item(file, "NewInspector", "&New Inspector", {this, &M::NewInspectorClick});
    Item(file, "NewQuickInspector", "New &Quick Inspector", {this, &M::NewQuickInspectorClick});
    Item(file, "OpenInspector", "&Open...", {this, &M::OpenInspectorClick})->SetEnabled(false);
    Item(file, "CloseInspector", "&Close", {this, &M::CloseInspectorClick})->SetEnabled(false);
    Item(file, "SaveInspector", "&Save", {this, &M::SaveInspectorClick})->SetEnabled(false);
    Item(file, "SaveInspectorAs", "Save &As...", {this, &M::SaveInspectorAsClick})->SetEnabled(false);
    Item(file, "N1", "-", {});
    Item(file, "Exit1", "E&xit", {this, &M::Exit1Click});

    vcl::TMenuItem* edit = Item(root, "Edit1", "&Edit", {this, &M::Edit1Click});
    Item(edit, "Cut1", "Cu&t      Ctrl-X", {this, &M::Cut1Click});
    Item(edit, "Copy1", "&Copy    Ctrl-C", {this, &M::Copy1Click});
    Item(edit, "Paste1", "&Paste   Ctrl-V", {this, &M::Paste1Click});

    vcl::TMenuItem* sheet = Item(root, "Sheet1", "&Sheet", {});
    Item(sheet, "Add1", "&Add", {this, &M::Add1Click});
    Item(sheet, "Remove1", "&Remove", {this, &M::Remove1Click});
    Item(sheet, "Rename1", "Re&name", {this, &M::Rename1Click});

    vcl::TMenuItem* control = Item(root, "Control1", "Con&trol", {});
    Item(control, "LoadApplication", "Load Application...", {this, &M::LoadApplicationClick});
    vcl::TMenuItem* settings = Item(control, "AppSettings", "App Settings", {});
    Item(settings, "LoadFromFile", "Load From File...", {this, &M::LoadFromFileClick});
    Item(settings, "SaveToFile", "Save To File...", {this, &M::SaveToFileClick});
    Item(settings, "CreateReport1", "Create Report...", {this, &M::CreateReport1Click});
    Item(control, "Reset", "Reset", {this, &M::ResetClick});
    Item(control, "LockIO", "Lock I/O", {this, &M::LockIOClick});
    Item(control, "SaveValues", "Save Values", {this, &M::SaveValuesClick});
    Item(control, "N3", "-", {});
    Item(control, "Properties", "Properties...", {this, &M::PropertiesClick});

    vcl::TMenuItem* options = Item(root, "Options1", "&Options", {});
    Item(options, "SetPrecision1", "Precision...", {this, &M::SetPrecision1Click});

    vcl::TMenuItem* window = Item(root, "Window1", "&Window", {this, &M::Window1Click});
    Item(window, "Explorer1", "Explorer", {this, &M::Explorer1Click})->SetEnabled(false);
    // Window1Click adds the open inspectors after this separator.
    Item(window, "N2", "-", {});

    vcl::TMenuItem* help = Item(root, "Help1", "&Help", {});
    Item(help, "HelpTopics1", "&Contents", {this, &M::HelpTopics1Click});
    Item(help, "About1", "&About...", {this, &M::About1Click});

    // With the top-level menus disabled, the items under them stay out of reach until
    // AllControlsReady enables the menus by name.
    for (int i = 0; i < root->Count(); ++i) {
        root->Items(i)->SetEnabled(false);
    }
    m_menu->Attach(this);
}

void TMainForm::BuildToolBar()
{
    m_toolBar = new vcl::TToolBar(this);
    m_toolBar->SetName("ToolBar1");
    m_toolBar->SetParent(this);
    m_toolBar->SetButtonHeight(26);
    m_toolBar->SetTop(m_menu->Height());
    using M = TMainForm;
    Button("NewInspectorBtn", "New Inspector", "N", {this, &M::NewInspectorClick});
    Button("QuickInspectorBtn", "New Quick Inspector", "Q", {this, &M::NewQuickInspectorClick});
    Button("OpenInspectorBtn", "Open Inspector", "O", {this, &M::OpenInspectorClick});
    Button("SaveInspectorBtn", "Save Inspector", "S", {this, &M::SaveInspectorClick});
    m_toolBar->AddDivider();
    Button("CutBtn", "Cut", "X", {this, &M::Cut1Click});
    Button("CopyBtn", "Copy", "C", {this, &M::Copy1Click});
    Button("PasteBtn", "Paste", "V", {this, &M::Paste1Click});
    m_toolBar->AddDivider();
    Button("AddSheetBtn", "Add Sheet", "+", {this, &M::Add1Click});
    Button("RemoveSheetBtn", "Remove Sheet", "-", {this, &M::Remove1Click});
    m_toolBar->AddDivider();
    Button("LoadAppBtn", "Load Application", "A", {this, &M::LoadApplicationClick});
    Button("LoadAppSettingsBtn", "Load Application Settings", "L", {this, &M::LoadFromFileClick});
    Button("SaveAppSettingsBtn", "Save Application Settings", "W", {this, &M::SaveToFileClick});
    Button("ResetBtn", "Reset", "R", {this, &M::ResetClick});
    Button("LockIOBtn", "Lock I/O", "I", {this, &M::LockIOClick});
    Button("SaveValuesBtn", "Save Values", "V!", {this, &M::SaveValuesClick});
    // The bar is disabled as well as its buttons, and AllControlsReady has to enable both.
    m_toolBar->SetEnabled(false);
}

// The first match wins, so a name may be used once across menu items and buttons together; the
// buttons end in "Btn" and so differ from items such as "Reset".
vcl::TComponent* TMainForm::Find(const std::string& name) const
{
    for (vcl::TComponent* c : m_named) {
        if (c->Name() == name) {
            return c;
        }
    }
    return nullptr;
}

void TMainForm::SetEnabledByName(const std::vector<std::string>& names, bool enabled)
{
    for (const std::string& name : names) {
        vcl::TComponent* c = Find(name);
        // For a name that is not in the list both casts give null and it is skipped without an
        // error, so a misspelt name goes unnoticed.
        if (auto* item = dynamic_cast<vcl::TMenuItem*>(c)) {
            item->SetEnabled(enabled);
        } else if (auto* control = dynamic_cast<vcl::TControl*>(c)) {
            control->SetEnabled(enabled);
        }
    }
}

void TMainForm::ReadPlacement()
{
    const int screenWidth = vcl::Screen().Width();
    const int screenHeight = vcl::Screen().Height();
    TPlacement placement;
    int state = 0;
    bool read = false;
    try {
        vcl::TRegistry registry;
        registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
        // The second argument creates the key when it does not exist yet.
        if (registry.OpenKey(kPlacementKey, true)) {
            placement.Left = registry.ReadInteger("Left");
            placement.Width = registry.ReadInteger("Width");
            placement.Top = registry.ReadInteger("Top");
            state = registry.ReadInteger("WindowState");
            // Set after all four values are in. If reading one throws, the defaults replace even
            // those already read, so old and default values do not mix.
            read = true;
        }
    } catch (const std::exception&) {
        read = false;
    }
    if (!read) {
        placement = DefaultPlacement(screenWidth, screenHeight);
        state = 0;
    }
    placement = OnScreen(placement, screenWidth, screenHeight);
    SetBounds(placement.Left, placement.Top, placement.Width, kHeight);
    // The state is not applied here; the constructor does that at its end through
    // ApplyStoredState.
    m_storedState = state;
}

void TMainForm::ApplyStoredState()
{
    const int state = m_storedState;
    // The codes are those SaveWindowPlacement writes; any other stored number gives a normal
    // window.
    SetWindowState(state == 1   ? vcl::TWindowState::wsMaximized
                   : state == 2 ? vcl::TWindowState::wsMinimized
                                : vcl::TWindowState::wsNormal);
}

void TMainForm::SaveWindowPlacement()
{
    try {
        vcl::TRegistry registry;
        registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(kPlacementKey, true)) {
            return;
        }
        const vcl::TWindowState state = WindowState();
        registry.WriteInteger("WindowState", state == vcl::TWindowState::wsMaximized   ? 1
                                             : state == vcl::TWindowState::wsMinimized ? 2
                                                                                       : 0);
        // A maximized or minimized window stores its state alone, so the registry keeps the last
        // normal bounds for the next start.
        if (state == vcl::TWindowState::wsNormal) {
            registry.WriteInteger("Left", Left());
            registry.WriteInteger("Width", Width());
            registry.WriteInteger("Top", Top());
        }
    } catch (const std::exception&) {
        // A store that cannot be written keeps its old placement.
    }
}

void TMainForm::FormActivate(vcl::TObject*)
{
    if (!m_firstActivation) {
        return;
    }
    // Cleared before Connect, so that another activation while it runs does not connect a second
    // time.
    m_firstActivation = false;
    vcl::Screen().SetCursor(vcl::crHourGlass);
    // The start continues in ServerCompleted. Without a connection there is nothing to show, and
    // the program ends.
    if (!m_server->Connect({this, &TMainForm::ServerCompleted})) {
        vcl::Screen().SetCursor(vcl::crDefault);
        Terminate();
    }
}

void TMainForm::ServerCompleted(TServer* server) { AllControlsReady(server); }

void TMainForm::AllControlsReady(TServer*)
{
    vcl::Screen().SetCursor(vcl::crDefault);
    if (m_server->ControlCount() == 0) {
        vcl::MessageDlg("The Quorbus Server is not connected to any controls and the application will be terminated",
                        vcl::TMsgDlgType::mtError, vcl::mbOK);
        Terminate();
        return;
    }
    try {
        // The explorer comes before the first inspector, because AddInspector takes its width from
        // the room the explorer leaves.
        m_explorer = new TExplorerForm(this, {this, &TMainForm::ActiveFormChanged}, this, m_server.get(),
                                       m_variables.get());
        m_explorer->SetOnEditState({this, &TMainForm::UpdateEditButtons});
        m_explorer->SetBounds(Left(), Top() + Height() + kChildGap, m_explorer->Width(), kChildHeight);
        m_explorer->Show();
        if (auto* explorer1 = dynamic_cast<vcl::TMenuItem*>(Find("Explorer1"))) {
            explorer1->SetChecked(true);
            explorer1->SetEnabled(true);
        }
        AddInspector();
        m_toolBar->SetEnabled(true);
        SetEnabledByName({"NewInspector", "NewQuickInspector", "File1", "Edit1", "Sheet1", "Control1", "Window1",
                          "Options1", "Help1", "NewInspectorBtn", "QuickInspectorBtn", "OpenInspectorBtn",
                          "SaveValuesBtn", "SaveAppSettingsBtn", "LoadAppSettingsBtn", "ResetBtn", "LockIOBtn",
                          "LoadAppBtn"},
                         true);
    } catch (...) {
        // The constructor disabled the window, so it is enabled on the way out of a failed start
        // too; otherwise it could not even be closed by the user.
        SetEnabled(true);
        EnterProgramFolder();
        throw;
    }
    SetEnabled(true);
    EnterProgramFolder();
}

// Returns a separate list, so callers can close inspectors while they walk through it, although
// closing takes them out of the components. A closed form that is still waiting to be freed is
// left out.
std::vector<TInspectorForm*> TMainForm::Inspectors() const
{
    std::vector<TInspectorForm*> list;
    for (int i = 0; i < ComponentCount(); ++i) {
        auto* inspector = dynamic_cast<TInspectorForm*>(Components(i));
        if (inspector && !inspector->IsClosed()) {
            list.push_back(inspector);
        }
    }
    return list;
}

TInspectorForm* TMainForm::AddInspector()
{
    // Taken before the new form is made, so that last is the window before it.
    const std::vector<TInspectorForm*> existing = Inspectors();
    TInspectorForm* last = existing.empty() ? nullptr : existing.back();
    auto* inspector = new TInspectorForm(this, {this, &TMainForm::ActiveFormChanged}, this, m_editors);
    inspector->SetOnEditState({this, &TMainForm::UpdateEditButtons});
    const int explorerWidth = m_explorer ? m_explorer->Width() : 0;
    // For a main window at left 117 and 790 wide with an explorer 250 wide, this gives 790 - 250 -
    // 2 = 538. The first inspector then starts at 117 + 790 - 538 = 369, two pixels right of the
    // explorer.
    const int width = std::max(0, Width() - explorerWidth - 2);
    ++m_inspectorCounter;
    int left = 0;
    int top = 0;
    bool placed = false;
    if (last) {
        left = last->Left() + 20;
        top = last->Top() + 20;
        // A new window steps 20 pixels right and down from the last one if it still fits on the
        // screen in both directions. If not, it goes back to the place under the main window,
        // flush with its right edge.
        placed = top + kChildHeight <= vcl::Screen().Height() && left + width <= vcl::Screen().Width();
    }
    if (!placed) {
        top = Top() + Height() + kChildGap;
        left = Left() + Width() - width;
    }
    inspector->SetBounds(left, top, width, kChildHeight);
    const std::string name = "Inspector" + std::to_string(m_inspectorCounter);
    inspector->SetName(name);
    inspector->SetCaption(name);
    inspector->Show();
    // Setting the bounds can mark the document as changed through Resize. This comes last so that
    // a new inspector closes without a question.
    inspector->SetModified(false);
    return inspector;
}

TInspectorForm* TMainForm::AddQuickInspector()
{
    vcl::THourGlass hourGlass;
    TInspectorForm* inspector = AddInspector();
    // Without an explorer there is no tree to read, and the result is a plain inspector.
    if (!m_explorer) {
        return inspector;
    }
    TServiceHeaderIterator service;
    bool first = true;
    for (service.First(m_explorer->Tree()); service.IsValid(); service.Next()) {
        const std::string name = "Service: " + service.Caption();
        // The new inspector already has Sheet1, so the first service renames it and the others add
        // sheets. Without any service Sheet1 stays in front, empty, and the configure sheets
        // follow it.
        if (first) {
            inspector->SetSheetName(name);
            first = false;
        } else {
            inspector->AddNamedSheet(name);
        }
        // Pastes what the clipboard holds after the iterator's step, so it has to run before Next.
        inspector->PasteInto(-1, -1);
    }
    TConfigureHeaderIterator configure;
    for (configure.First(m_explorer->Tree()); configure.IsValid(); configure.Next()) {
        inspector->AddNamedSheet("Configure: " + configure.Caption());
        inspector->PasteInto(-1, -1);
    }
    inspector->SelectSheet(0);
    return inspector;
}

void TMainForm::OpenInspectorFile()
{
    vcl::TOpenDialog dialog;
    dialog.Filter = "Inspector files (*.vti)|*.vti|All Files (*.*)|*.*";
    dialog.Options = vcl::ofFileMustExist | vcl::ofHideReadOnly;
    if (!dialog.Execute()) {
        return;
    }
    TInspectorForm* inspector = AddInspector();
    // Starts after AddInspector, so the new form is among those disabled, and ends after the
    // delete below on the failing path.
    InterfaceScope scope(this);
    if (!inspector->Open(dialog.FileName)) {
        // The form is deleted directly and not through Close, so no save question appears and
        // InspectorClosed does not run. Both pointers to it therefore have to be cleared here
        // first.
        if (m_activeChild == inspector) {
            m_activeChild = nullptr;
        }
        if (m_currentInspector == inspector) {
            m_currentInspector = nullptr;
        }
        delete inspector;
        InspectorActivated(nullptr);
    }
}

void TMainForm::InspectorActivated(TInspectorForm* inspector)
{
    const bool on = inspector != nullptr;
    SetEnabledByName({"AddSheetBtn", "RemoveSheetBtn", "SaveInspectorBtn", "Sheet1", "CloseInspector", "SaveInspector",
                      "SaveInspectorAs"},
                     on);
    // Opening a file needs no inspector, so this item is enabled either way. The File menu above
    // it still keeps it out of reach until the start is complete.
    SetEnabledByName({"OpenInspector"}, true);
    m_currentInspector = inspector;
}

void TMainForm::ActiveFormChanged(TVistrelMDIForm* window)
{
    m_activeChild = window;
    // When the explorer becomes active the current inspector is kept, so saving and the sheet
    // commands still have a target.
    if (auto* inspector = dynamic_cast<TInspectorForm*>(window)) {
        InspectorActivated(inspector);
    }
    UpdateEditButtons(window ? window->EditFlags() : 0);
}

int TMainForm::ActiveFlags() { return m_activeChild ? m_activeChild->EditFlags() : 0; }

void TMainForm::UpdateEditButtons(int flags)
{
    SetEnabledByName({"CutBtn"}, (flags & kEditCut) != 0);
    SetEnabledByName({"CopyBtn"}, (flags & kEditCopy) != 0);
    // Paste needs both a window that takes it and something on the clipboard. With flags of 0 the
    // clipboard is not looked at.
    SetEnabledByName({"PasteBtn"}, (flags & kEditPaste) != 0 && !m_clipboard->IsEmpty());
}

void TMainForm::ClipboardChanged(vcl::TObject*)
{
    // An empty clipboard turns the button off for any window; new contents turn it on only if the
    // active child accepts a paste.
    if (m_clipboard->IsEmpty()) {
        SetEnabledByName({"PasteBtn"}, false);
    } else if (ActiveFlags() & kEditPaste) {
        SetEnabledByName({"PasteBtn"}, true);
    }
}

// A plain switch without a count: one call with true enables every window again, even inside an
// outer section that had disabled them.
void TMainForm::EnableInterface(bool enable)
{
    vcl::Screen().SetCursor(enable ? vcl::crDefault : vcl::crHourGlass);
    SetEnabled(enable);
    if (m_explorer) {
        m_explorer->SetEnabled(enable);
    }
    for (TInspectorForm* inspector : Inspectors()) {
        inspector->SetEnabled(enable);
    }
}

void TMainForm::ServerError(const std::string& text)
{
    vcl::MessageDlg(text, vcl::TMsgDlgType::mtError, vcl::mbOK);
    // The error may have cut short a command that had disabled the windows.
    EnableInterface(true);
}

TVariableControl* TMainForm::FindVariableControl(const std::string& identifier)
{
    // The server finds the device by its identifier, and m_variables gives the adapter that the
    // inspector's rows work with.
    return m_variables->For(m_server->FindControl(identifier));
}

void TMainForm::InspectorClosed(TInspectorForm* inspector)
{
    // Also sets m_currentInspector to null, so the menu commands no longer reach the closed form.
    InspectorActivated(nullptr);
    if (m_activeChild == inspector) {
        m_activeChild = nullptr;
        UpdateEditButtons(0);
    }
    // Once out of the components the form is no longer deleted by this window's destructor;
    // FreeLater takes over that duty.
    RemoveComponent(inspector);
    FreeLater(inspector);
}

void TMainForm::FreeLater(TInspectorForm* inspector)
{
    // The closing form's handlers are still on the stack.
    QPointer<QWidget> alive(inspector->Widget());
    // The queued call runs from the event loop, after the close handler has returned. The QPointer
    // turns null if the widget is destroyed before that, and the form is then not deleted twice.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [inspector, alive] {
            if (alive) {
                delete inspector;
            }
        },
        Qt::QueuedConnection);
}

// True means that the caller may go on: either nothing was open or the question was not cancelled.
// Each inspector with changes still asks its own save question while it closes.
bool TMainForm::CloseAllInspectors(const std::string& question)
{
    std::vector<TInspectorForm*> open = Inspectors();
    if (open.empty()) {
        return true;
    }
    if (vcl::MessageDlg(question, vcl::TMsgDlgType::mtConfirmation, vcl::mbOKCancel) == vcl::mrCancel) {
        return false;
    }
    for (TInspectorForm* inspector : open) {
        inspector->Close();
    }
    return true;
}

// Changes the check mark only; m_explorer stays, and Explorer1Click can show the window again.
void TMainForm::ExplorerClosed()
{
    if (auto* explorer1 = dynamic_cast<vcl::TMenuItem*>(Find("Explorer1"))) {
        explorer1->SetChecked(false);
    }
}

void TMainForm::Terminate() { vcl::Application().Terminate(); }

void TMainForm::TerminateWithSavePrompt(TServer*)
{
    Hide();
    // Asks for each open inspector, changed or not, and saves without closing it.
    for (TInspectorForm* inspector : Inspectors()) {
        if (vcl::MessageDlg("Do you want to save the changes to " + inspector->Caption(),
                            vcl::TMsgDlgType::mtConfirmation, vcl::mbYesNo) == vcl::mrYes) {
            inspector->Save();
        }
    }
    Terminate();
}

void TMainForm::Resize()
{
    vcl::TForm::Resize();
    // Bounds set before the window is shown, such as those from ReadPlacement, are not written
    // back.
    if (Visible()) {
        SaveWindowPlacement();
    }
    // If SetBounds leads back into this method, the height is already right and the correction
    // does not repeat.
    if (Height() != kHeight && WindowState() == vcl::TWindowState::wsNormal) {
        SetBounds(Left(), Top(), Width(), kHeight);
    }
    if (m_toolBar) {
        m_toolBar->SetBounds(0, m_menu ? m_menu->Height() : 0, Width(), m_toolBar->Height());
    }
    // The bounds of a minimized window say nothing about where the children belong, so they stay
    // as they are.
    if (WindowState() == vcl::TWindowState::wsMinimized) {
        return;
    }
    const int top = Top() + Height() + kChildGap;
    std::vector<vcl::TForm*> children;
    if (m_explorer) {
        children.push_back(m_explorer);
    }
    for (TInspectorForm* inspector : Inspectors()) {
        children.push_back(inspector);
    }
    for (vcl::TForm* child : children) {
        if (child->WindowState() == vcl::TWindowState::wsMaximized) {
            // A maximized child fills the screen below the main window, not the whole screen. With
            // top 144 and height 80 it starts at 227, and on a screen 768 high it gets 541.
            child->SetBounds(Left(), top, Width(), vcl::Screen().Height() - top);
        }
    }
}

void TMainForm::FormClose(vcl::TObject*, vcl::TCloseAction& action)
{
    // Closing again, for instance as a result of Terminate, must not repeat the teardown.
    if (m_closing) {
        return;
    }
    m_closing = true;
    Hide();
    // Needs the clipboard, variables and server still in place. Each inspector frees its grid and
    // document at once, so no rows are left when the server goes, even though the forms are freed
    // later.
    for (TInspectorForm* inspector : Inspectors()) {
        inspector->Close();
    }
    // The explorer was given pointers to the server and the variables, so it is deleted before
    // both.
    delete m_explorer;
    m_explorer = nullptr;
    m_activeChild = nullptr;
    m_currentInspector = nullptr;
    m_variables.reset();
    m_clipboard.reset();
    m_server.reset();
    SaveWindowPlacement();
    // Hidden, not freed, since this handler belongs to the form itself.
    action = vcl::TCloseAction::caHide;
    Terminate();
}

void TMainForm::NewInspectorClick(vcl::TObject*) { AddInspector(); }

void TMainForm::NewQuickInspectorClick(vcl::TObject*) { AddQuickInspector(); }

void TMainForm::OpenInspectorClick(vcl::TObject*) { OpenInspectorFile(); }

void TMainForm::CloseInspectorClick(vcl::TObject*)
{
    if (m_currentInspector) {
        m_currentInspector->Close();
    }
}

void TMainForm::SaveInspectorClick(vcl::TObject*)
{
    if (m_currentInspector) {
        m_currentInspector->Save();
    }
}

void TMainForm::SaveInspectorAsClick(vcl::TObject*)
{
    if (m_currentInspector) {
        m_currentInspector->SaveAs();
    }
}

void TMainForm::Exit1Click(vcl::TObject*) { Close(); }

void TMainForm::Edit1Click(vcl::TObject*)
{
    // The Edit items are worked out as the menu opens, while the tool buttons follow each change
    // through UpdateEditButtons.
    const int flags = ActiveFlags();
    SetEnabledByName({"Cut1"}, (flags & kEditCut) != 0);
    SetEnabledByName({"Copy1"}, (flags & kEditCopy) != 0);
    SetEnabledByName({"Paste1"}, (flags & kEditPaste) != 0 && !m_clipboard->IsEmpty());
}

void TMainForm::Cut1Click(vcl::TObject*)
{
    if (m_activeChild) {
        m_activeChild->Cut();
    }
}

void TMainForm::Copy1Click(vcl::TObject*)
{
    if (m_activeChild) {
        m_activeChild->Copy();
    }
}

void TMainForm::Paste1Click(vcl::TObject*)
{
    if (m_activeChild) {
        m_activeChild->Paste();
    }
}

void TMainForm::Add1Click(vcl::TObject*)
{
    if (m_currentInspector) {
        m_currentInspector->AddSheet();
    }
}

void TMainForm::Remove1Click(vcl::TObject*)
{
    if (m_currentInspector) {
        m_currentInspector->RemoveSheet();
    }
}

void TMainForm::Rename1Click(vcl::TObject*)
{
    if (m_currentInspector) {
        m_currentInspector->RenameSheet();
    }
}

// Takes the getter of one of the explorer's own menu items and clicks that item, so the main menu,
// the tool bar and the explorer share one handler. Without an explorer nothing happens.
void TMainForm::ClickExplorerItem(vcl::TMenuItem* (TExplorerForm::*item)() const)
{
    if (m_explorer) {
        (m_explorer->*item)()->Click();
    }
}

void TMainForm::LoadApplicationClick(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::LoadApplication); }

void TMainForm::LoadFromFileClick(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::LoadFromFile); }

void TMainForm::SaveToFileClick(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::SaveToFile); }

void TMainForm::CreateReport1Click(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::CreateReport); }

void TMainForm::ResetClick(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::Reset); }

void TMainForm::LockIOClick(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::LockIO); }

void TMainForm::SaveValuesClick(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::SaveValues); }

void TMainForm::PropertiesClick(vcl::TObject*) { ClickExplorerItem(&TExplorerForm::Properties); }

void TMainForm::SetPrecision1Click(vcl::TObject*)
{
    TDecimalPlacesForm dialog(nullptr);
    dialog.ShowModal();
    // Applied however the dialog was closed, because ApplyDecimalPlaces reads the stored setting
    // and not the dialog.
    for (TInspectorForm* inspector : Inspectors()) {
        inspector->ApplyDecimalPlaces();
    }
}

void TMainForm::Window1Click(vcl::TObject*)
{
    auto* window = dynamic_cast<vcl::TMenuItem*>(Find("Window1"));
    if (!window) {
        return;
    }
    // The list is rebuilt each time the menu opens, so captions and windows are current. These
    // items are not in m_named, so deleting them leaves no stale entry for Find.
    for (vcl::TMenuItem* item : m_windowItems) {
        delete item;
    }
    m_windowItems.clear();
    m_windowTargets.clear();
    for (TInspectorForm* inspector : Inspectors()) {
        auto* item = new vcl::TMenuItem(this);
        item->SetCaption(inspector->Caption());
        item->SetOnClick({this, &TMainForm::WindowItemClick});
        window->Add(item);
        m_windowItems.push_back(item);
        // Both lists grow together; the index of an item is the index of its inspector.
        m_windowTargets.push_back(inspector);
    }
}

void TMainForm::WindowItemClick(vcl::TObject* sender)
{
    auto it = std::find(m_windowItems.begin(), m_windowItems.end(), sender);
    if (it == m_windowItems.end()) {
        return;
    }
    TInspectorForm* target = m_windowTargets[static_cast<std::size_t>(it - m_windowItems.begin())];
    const std::vector<TInspectorForm*> open = Inspectors();
    // The inspector may have closed since the menu was built. The stored pointer is only compared
    // with the open ones here, and used after it has been found among them.
    if (std::find(open.begin(), open.end(), target) == open.end()) {
        return;
    }
    if (target->WindowState() == vcl::TWindowState::wsMinimized) {
        target->SetWindowState(vcl::TWindowState::wsNormal);
    }
    target->BringToFrontAndActivate();
}

void TMainForm::Explorer1Click(vcl::TObject*)
{
    auto* explorer1 = dynamic_cast<vcl::TMenuItem*>(Find("Explorer1"));
    if (!m_explorer || !explorer1) {
        return;
    }
    // The check mark follows the new visibility, as ExplorerClosed does when the explorer is
    // closed by itself.
    const bool show = !m_explorer->Visible();
    m_explorer->SetVisible(show);
    explorer1->SetChecked(show);
}

void TMainForm::HelpTopics1Click(vcl::TObject*)
{
    // A missing help service and a topic that cannot be shown end in the same message.
    // TDesktopHelpService ignores the topic name and opens the file as a whole.
    if (!m_help || !m_help->ShowTopic(m_helpFile, "VTHelp.htm")) {
        vcl::MessageDlg("Error while trying to access help file.", vcl::TMsgDlgType::mtError, vcl::mbOK);
    }
}

void TMainForm::About1Click(vcl::TObject*)
{
    TAboutBox about(nullptr);
    about.ShowModal();
}

} // namespace client
