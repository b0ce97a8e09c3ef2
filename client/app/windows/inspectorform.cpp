/*
 * Keeps the document's sheets, the row of tabs and the grid in step, with the grid showing the
 * document's current sheet. A tab and its sheet share one index, so the methods that add, remove,
 * select or move a sheet change both sides and then hand the grid the sheet to show. Edit commands
 * go to the grid, and what can be edited is reported through EditStateChanged. Closing frees the
 * grid and the document at once and leaves their pointers null, while the form itself waits for
 * the host to free it.
 */
#include "client/app/windows/inspectorform.h"

#include "client/app/core/inspectordoc.h"
#include "client/app/core/inspectorfile.h"
#include "client/app/core/inspectorinitialization.h"
#include "client/app/core/variableclipboard.h"
#include "client/app/core/vtvariablelist.h"
#include "client/app/windows/sheetnameeditor.h"
#include "client/app/windows/sheettabs.h"
#include "client/controls/vtgrid.h"
#include "client/controls/vtstringgrid.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/bitmap.h"
#include "platform/vcl/ui/containers.h"
#include "platform/vcl/ui/edit.h"
#include "platform/vcl/ui/menus.h"
#include "platform/vcl/ui/statusbar.h"

#include <algorithm>
#include <vector>

namespace client {

namespace {

constexpr int kTabHeight = 25;

// A 16 x 16 glyph: a coloured disc with the class's letter, on white (drawn transparent).
std::unique_ptr<vcl::TBitmap> Glyph(vcl::TColor colour, const char* letter)
{
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->SetSize(16, 16);
    vcl::TCanvas& c = bitmap->Canvas();
    c.Brush().Color = vcl::clWhite;
    c.FillRect({0, 0, 16, 16});
    c.Brush().Color = colour;
    // The pen takes the fill's colour, so no separate outline shows.
    c.Pen().Color = colour;
    c.Rectangle(2, 2, 14, 14);
    c.Brush().Style = vcl::TBrushStyle::bsClear;
    c.Font().SetColor(vcl::clWhite);
    // Half the text size comes off the centre at 8: a letter 7 wide starts at 8 - 3 = 5. The clear
    // brush keeps the text from painting a box behind it.
    c.TextOut(8 - c.TextWidth(letter) / 2, 8 - c.TextHeight(letter) / 2, letter);
    return bitmap;
}

// Both separators count, whichever comes last: "a/b\c.vti" gives "c.vti". A path without one is
// returned whole.
std::string BaseName(const std::string& path)
{
    const std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

vcl::TMenuItem* AddItem(vcl::TPopupMenu* menu, const std::string& caption, const vcl::TNotifyEvent& onClick)
{
    auto* item = new vcl::TMenuItem(menu);
    item->SetCaption(caption);
    item->SetOnClick(onClick);
    menu->Items()->Add(item);
    return item;
}

} // namespace

// The panel must exist before the grid is put in it, and the grid before AddSheet, which shows the
// new sheet there. The bounds are set while m_grid is still null, which Layout allows for.
TInspectorForm::TInspectorForm(vcl::TComponent* owner, const TActivationEvent& onActivated, TInspectorHost* host,
                               const TGridEditorFactory& editors)
    : TVistrelMDIForm(owner, onActivated), m_host(host), m_doc(std::make_unique<TInspectorDoc>()),
      m_tabs(new TSheetTabs(this)), m_panel(new vcl::TPanel(this)), m_grid(nullptr),
      m_statusBar(new vcl::TStatusBar(this)), m_inspectorPopup(new vcl::TPopupMenu(this)),
      m_tabPopup(new vcl::TPopupMenu(this))
{
    SetCaption("Inspector");
    SetBounds(Left(), Top(), 514, 360);
    SetOnClose({this, &TInspectorForm::FormClose});
    SetOnDeactivate({this, &TInspectorForm::FormDeactivate});

    m_statusBar->AddPanel(200);
    m_statusBar->SetParent(this);
    m_tabs->SetParent(this);
    m_tabs->SetOnChange({this, &TInspectorForm::TabChange});
    m_panel->SetParent(this);

    m_icons[0] = Glyph(0x00008000, "C");
    m_icons[1] = Glyph(0x00800000, "M");
    m_icons[2] = Glyph(0x00000080, "T");
    m_grid = new TVTGrid(this, editors);
    m_grid->SetParent(m_panel);
    m_grid->SetStatusBar(m_statusBar);
    // The form keeps ownership of the bitmaps; the grid gets plain pointers.
    m_grid->SetIcons(m_icons[0].get(), m_icons[1].get(), m_icons[2].get());
    m_grid->OnEditStateChange = {this, &TInspectorForm::GridEditState};
    m_grid->OnEnableInterface = {this, &TInspectorForm::GridEnableInterface};
    TColumnWidths widths{};
    InspectorInitialization()->GetColumnWidths(widths);
    m_grid->SetColumnWidths({widths[0], widths[1], widths[2], widths[3], widths[4], widths[5]});

    m_cut1 = AddItem(m_inspectorPopup, "Cu&t", {this, &TInspectorForm::Cut1Click});
    m_copy1 = AddItem(m_inspectorPopup, "&Copy", {this, &TInspectorForm::Copy1Click});
    m_paste1 = AddItem(m_inspectorPopup, "&Paste", {this, &TInspectorForm::Paste1Click});
    m_delete1 = AddItem(m_inspectorPopup, "Delete", {this, &TInspectorForm::Delete1Click});
    AddItem(m_inspectorPopup, "-", {});
    AddItem(m_inspectorPopup, "Set Columns As Default", {this, &TInspectorForm::SetColumnsAsDefault1Click});
    m_inspectorPopup->SetOnPopup({this, &TInspectorForm::InspectorPopupPopup});
    m_inspectorPopup->AttachTo(m_panel);
    m_inspectorPopup->AttachTo(m_grid->Grid());
    m_paste2 = AddItem(m_tabPopup, "&Paste", {this, &TInspectorForm::Paste2Click});
    AddItem(m_tabPopup, "Rename Sheet", {this, &TInspectorForm::RenameSheet1Click});
    m_tabPopup->SetOnPopup({this, &TInspectorForm::TabPopupPopup});
    m_tabPopup->AttachTo(m_tabs);

    Layout();
    AddSheet();
    // The layout and the first sheet may have marked the document as changed. Without this,
    // closing an untouched window could ask about saving.
    SetModified(false);
    ApplyDecimalPlaces();
    StoreWindowSettings();
}

// Defined here because the unique_ptr members need the complete document and bitmap types, which
// the header only declares.
TInspectorForm::~TInspectorForm() = default;

void TInspectorForm::Layout()
{
    const int statusHeight = vcl::TStatusBar::kHeight;
    m_tabs->SetBounds(0, 0, Width(), kTabHeight);
    // The panel takes what the tabs and the status bar leave, and 0 when the window is too low for
    // both.
    m_panel->SetBounds(0, kTabHeight, Width(), std::max(0, Height() - kTabHeight - statusHeight));
    if (m_grid) {
        m_grid->SetBounds(0, 0, m_panel->Width(), m_panel->Height());
    }
}

void TInspectorForm::Resize()
{
    TVistrelMDIForm::Resize();
    Layout();
    // The window's size is saved with the document, so a resize counts as a change. A closed form
    // has nothing left to mark.
    if (m_closed || !m_doc) {
        return;
    }
    m_doc->SetModified();
    StoreWindowSettings();
}

void TInspectorForm::AddSheet()
{
    // The counter gives the name, not the number of sheets. AddNamedSheet leaves it alone, so
    // after Sheet1 and two named sheets the next one is Sheet2.
    ++m_sheetCounter;
    AddNamedSheet("Sheet" + std::to_string(m_sheetCounter));
}

void TInspectorForm::AddNamedSheet(const std::string& name)
{
    TVTVariableList* sheet = m_doc->AddSheet(name, VariableChangedHandler(m_grid, &TVTGrid::ListChanged));
    m_doc->SetCurrentSheet(m_doc->SheetCount() - 1);
    m_grid->ShowList(sheet);
    // Comes after the document has its new current sheet, so a tab change reported from here finds
    // the sheet in place.
    m_tabs->SetTabIndex(m_tabs->AddTab(name));
    EditStateFromSheet();
}

void TInspectorForm::RemoveSheet()
{
    // The last sheet is not deleted but emptied and named Sheet1 again. With the counter back at
    // 1, the next new sheet is Sheet2.
    if (m_tabs->TabCount() <= 1) {
        m_sheetCounter = 1;
        if (TVTVariableList* sheet = m_doc->CurrentSheet()) {
            sheet->Clear();
        }
        const std::string name = "Sheet" + std::to_string(m_sheetCounter);
        m_doc->SetSheetName(name);
        m_tabs->SetTab(0, name);
        m_grid->ShowList(m_doc->CurrentSheet());
    } else {
        const int i = m_doc->CurrentPosition();
        // The grid lets go of the sheet before it is freed.
        m_grid->ShowList(m_doc->Sheet(i > 0 ? i - 1 : 1));
        m_doc->DeleteSheet(i);
        // The left neighbour becomes current. For i = 2 that is sheet 1, already in the grid; for
        // i = 0 the grid shows sheet 1 during the delete, and that sheet then has index 0.
        const int next = std::max(0, i - 1);
        m_doc->SetCurrentSheet(next);
        m_grid->ShowList(m_doc->CurrentSheet());
        m_tabs->DeleteTab(i);
        m_tabs->SetTabIndex(next);
    }
    EditStateFromSheet();
}

void TInspectorForm::RenameSheet()
{
    TSheetNameEditor editor(nullptr);
    // Centred on this window: with left 100, width 500 and an editor 200 wide, the editor's left
    // is 100 + 250 - 100 = 250.
    editor.SetBounds(Left() + Width() / 2 - editor.Width() / 2, Top() + Height() / 2 - editor.Height() / 2,
                     editor.Width(), editor.Height());
    editor.NameEditor()->SetText(m_doc->GetSheetName());
    if (editor.ShowModal() == vcl::mrOk) {
        SetSheetName(editor.NameEditor()->Text());
    }
}

// Renames the document's current sheet and the selected tab, so both must already stand for the
// same sheet.
void TInspectorForm::SetSheetName(const std::string& name)
{
    m_doc->SetSheetName(name);
    m_tabs->SetTab(m_tabs->TabIndex(), name);
}

void TInspectorForm::PasteInto(int sheet, int position) { m_doc->InsertClipboard(sheet, position); }

void TInspectorForm::SelectSheet(int index)
{
    if (index < 0 || index >= m_doc->SheetCount()) {
        return;
    }
    m_tabs->SetTabIndex(index);
    m_doc->SetCurrentSheet(index);
    ShowCurrentSheet();
}

void TInspectorForm::ShowCurrentSheet()
{
    m_grid->ShowList(m_doc->CurrentSheet());
    EditStateFromSheet();
}

void TInspectorForm::MoveSheet(int from, int to)
{
    if (from == to || from < 0 || to < 0) {
        return;
    }
    const std::string text = m_tabs->Tab(from);
    // Moving right inserts before it deletes, so the new tab then slips one place left. With A B
    // C, from 0 to 2 gives A B A C, then B A C, and the moved tab is at 1.
    if (from < to) {
        m_tabs->InsertTab(to, text);
        m_tabs->DeleteTab(from);
        m_tabs->SetTabIndex(to - 1);
    } else {
        // Moving left deletes first, which leaves the target index valid: A B C from 2 to 0 gives
        // A B, then C A B.
        m_tabs->DeleteTab(from);
        m_tabs->InsertTab(to, text);
        m_tabs->SetTabIndex(to);
    }
    m_doc->MoveSheet(from, to);
    m_grid->ShowList(m_doc->CurrentSheet());
}

int TInspectorForm::WindowStateCode() const
{
    switch (WindowState()) {
    case vcl::TWindowState::wsMaximized: return 1;
    case vcl::TWindowState::wsMinimized: return 2;
    default: return 0;
    }
}

void TInspectorForm::SaveWith(bool askName)
{
    // Filled by position as top, width, left, height and state, which is not the order SetBounds
    // takes.
    TInspectorWindowSettings placement{Top(), Width(), Left(), Height(), WindowStateCode()};
    const std::string file = askName ? m_doc->SaveAs(placement) : m_doc->Save(placement);
    // An empty result means there is no file name to show, so the caption stays.
    if (!file.empty()) {
        SetCaptionFromFile(file);
    }
    StoreWindowSettings();
}

void TInspectorForm::Save() { SaveWith(false); }

void TInspectorForm::SaveAs() { SaveWith(true); }

void TInspectorForm::SetCaptionFromFile(const std::string& file) { SetCaption(BaseName(file)); }

// Expects a new form with its one empty sheet. After false the form may be partly filled and its
// tabs and grid are hidden, so the caller has to discard it, as TMainForm::OpenInspectorFile does.
bool TInspectorForm::Open(const std::string& file)
{
    m_opening = true;
    m_tabs->Hide();
    m_grid->Hide();
    struct Reopen {
        TInspectorForm* form;
        ~Reopen() { form->m_opening = false; }
    } reopen{this};

    TInspectorFile reader;
    if (!reader.Open(file)) {
        return false;
    }
    TInspectorWindowSettings stored;
    if (!reader.ReadWindowSettings(stored)) {
        return false;
    }
    // A height of -1 stands for no stored placement, and the window stays where it is.
    if (stored.Height != -1) {
        SetBounds(stored.Left, stored.Top, stored.Width, stored.Height);
        SetWindowState(stored.State == 1   ? vcl::TWindowState::wsMaximized
                       : stored.State == 2 ? vcl::TWindowState::wsMinimized
                                           : vcl::TWindowState::wsNormal);
    }
    StoreWindowSettings();

    bool first = true;
    std::vector<std::string> missing;
    for (;;) {
        const TInspectorFile::Record record = reader.ReadNext();
        if (record == TInspectorFile::kEnd) {
            break;
        }
        if (record == TInspectorFile::kBadFormat) {
            return false;
        }
        if (record == TInspectorFile::kSheetName) {
            // The constructor already made a sheet, so the first name record renames it and later
            // ones add their own.
            if (!first) {
                AddSheet();
            }
            first = false;
            SetSheetName(reader.SheetName());
            continue;
        }
        if (TVariableControl* control = m_host->FindVariableControl(reader.ControlId())) {
            m_doc->AddVariable(reader.ItemName(), reader.Description(), control);
        } else if (std::find(missing.begin(), missing.end(), reader.ControlId()) == missing.end()) {
            // Each missing control is noted once: records for A, B and A lead to two messages,
            // shown after the whole file is read.
            missing.push_back(reader.ControlId());
        }
    }
    for (const std::string& id : missing) {
        vcl::MessageDlg(id + " " + "control does not exist.", vcl::TMsgDlgType::mtError, vcl::mbOK);
    }
    m_tabs->Show();
    m_grid->Show();
    SelectSheet(0);
    // Comes after the new bounds and the records, which change the document. SetModified(false)
    // uses the same call for the unmodified state.
    m_doc->SetFileName(file);
    SetCaptionFromFile(file);
    m_grid->SetFocus();
    return true;
}

void TInspectorForm::ApplyDecimalPlaces() { m_grid->SetDecimalPlaces(InspectorInitialization()->DecimalPlaces()); }

void TInspectorForm::SetModified(bool modified)
{
    if (modified) {
        m_doc->SetModified();
    } else {
        m_doc->SetFileName(m_doc->FileName());
        for (int i = 0; i < m_doc->SheetCount(); ++i) {
            m_doc->Sheet(i)->SetModified(false);
        }
    }
}

void TInspectorForm::StoreWindowSettings() { m_settings = {Top(), Width(), Left(), Height(), WindowStateCode()}; }

bool TInspectorForm::SheetHasRows() const
{
    const TVTVariableList* sheet = m_doc ? m_doc->CurrentSheet() : nullptr;
    return sheet && sheet->Count() > 0;
}

// Paste is offered even for an empty sheet; the main window adds the check that the clipboard
// holds something.
int TInspectorForm::EditFlags() { return SheetHasRows() ? kEditCut | kEditCopy | kEditPaste : kEditPaste; }

void TInspectorForm::EditStateFromSheet() { EditStateChanged(EditFlags()); }

void TInspectorForm::Cut()
{
    if (m_grid) {
        m_grid->Cut();
    }
}

void TInspectorForm::Copy()
{
    if (m_grid) {
        m_grid->Copy();
    }
}

void TInspectorForm::Paste()
{
    if (m_grid) {
        m_grid->Paste();
    }
}

void TInspectorForm::KeyDown(vcl::Word& key, vcl::TShiftState shift)
{
    TVistrelMDIForm::KeyDown(key, shift);
    // A key of 0 was already used by the base class, and the 0 set at the end marks it as used
    // here. Ctrl-X and Ctrl-C on an empty sheet leave the key as it is.
    if (!m_grid || key == 0) {
        return;
    }
    const bool ctrl = (shift & vcl::ssCtrl) != 0;
    if (key == vcl::VK_DELETE && !ctrl) {
        m_grid->DeleteRows();
    } else if (ctrl && key == 'X' && SheetHasRows()) {
        m_grid->Cut();
    } else if (ctrl && key == 'C' && SheetHasRows()) {
        m_grid->Copy();
    } else if (ctrl && key == 'V') {
        m_grid->Paste();
    } else {
        return;
    }
    key = 0;
}

void TInspectorForm::TabChange(vcl::TObject*)
{
    // All windows are disabled while the sheets change over. The catch enables them again before
    // the exception travels on, or they would stay disabled.
    m_host->EnableInterface(false);
    try {
        m_doc->SetCurrentSheet(m_tabs->TabIndex());
        ShowCurrentSheet();
    } catch (...) {
        m_host->EnableInterface(true);
        throw;
    }
    m_host->EnableInterface(true);
}

void TInspectorForm::GridEditState(vcl::TObject*)
{
    // The edit buttons belong to the active window, so changes in a background grid must not
    // switch them.
    if (Active()) {
        EditStateFromSheet();
    }
}

void TInspectorForm::GridEnableInterface(bool enable) { m_host->EnableInterface(enable); }

void TInspectorForm::FormDeactivate(vcl::TObject*)
{
    if (!m_closed && m_grid) {
        m_grid->Invalidate();
    }
}

void TInspectorForm::InspectorPopupPopup(vcl::TObject*)
{
    // Worked out as the menu opens, so nothing has to keep the items up to date in between.
    const bool rows = SheetHasRows();
    m_cut1->SetEnabled(rows);
    m_copy1->SetEnabled(rows);
    m_delete1->SetEnabled(rows);
    m_paste1->SetEnabled(!VariableClipboard()->IsEmpty());
}

void TInspectorForm::TabPopupPopup(vcl::TObject*) { m_paste2->SetEnabled(!VariableClipboard()->IsEmpty()); }

void TInspectorForm::Cut1Click(vcl::TObject*) { m_grid->Cut(); }

void TInspectorForm::Copy1Click(vcl::TObject*) { m_grid->Copy(); }

void TInspectorForm::Paste1Click(vcl::TObject*) { m_grid->Paste(); }

void TInspectorForm::Delete1Click(vcl::TObject*) { m_grid->DeleteRows(); }

void TInspectorForm::SetColumnsAsDefault1Click(vcl::TObject*)
{
    const std::array<int, 6> w = m_grid->GetColumnWidths();
    InspectorInitialization()->StoreAll({w[0], w[1], w[2], w[3], w[4], w[5]});
}

void TInspectorForm::Paste2Click(vcl::TObject*) { PasteInto(-1, -1); }

void TInspectorForm::RenameSheet1Click(vcl::TObject*) { RenameSheet(); }

bool TInspectorForm::TabDragOver(vcl::TObject* source)
{
    return dynamic_cast<TVTStringGrid*>(source) || dynamic_cast<TSheetTabs*>(source) || source == VariableClipboard();
}

void TInspectorForm::TabDragDrop(vcl::TObject* source, int x, int y)
{
    const int target = m_tabs->IndexOfTabAt(x, y);
    if (target < 0) {
        return;
    }
    if (dynamic_cast<TSheetTabs*>(source)) {
        m_host->EnableInterface(false);
        // The selected tab is the one that moves; dropping it on itself changes nothing.
        MoveSheet(m_tabs->TabIndex(), target);
        m_host->EnableInterface(true);
        return;
    }
    // Fill runs before the interface is disabled, so an exception from it leaves nothing to
    // restore.
    VariableClipboard()->Fill();
    m_host->EnableInterface(false);
    try {
        PasteInto(target, -1);
    } catch (...) {
        m_host->EnableInterface(true);
        throw;
    }
    m_host->EnableInterface(true);
}

void TInspectorForm::FormClose(vcl::TObject*, vcl::TCloseAction& action)
{
    // The form is hidden, not freed, because this handler still runs inside it.
    action = vcl::TCloseAction::caHide;
    if (m_closed) {
        return;
    }
    if (m_doc->IsModified() && vcl::MessageDlg("Do you want to save the changes to " + Caption(),
                                               vcl::TMsgDlgType::mtConfirmation, vcl::mbYesNo) == vcl::mrYes) {
        Save();
    }
    // Set before the host is told, so that TMainForm::Inspectors leaves this form out and a second
    // close returns early. The save above has to come first, as it needs the document.
    m_closed = true;
    m_host->InspectorClosed(this);
    // The grid goes before the document whose sheet it shows.
    delete m_grid;
    m_grid = nullptr;
    m_doc.reset();
}

} // namespace client
