/*
 * Shows a list of variables in a string grid under a header and lays real edit controls over the
 * value and description cells of a single selected row. Selection, scrolling and column layout go
 * through Rearrange, which hides the editors at once and queues one PlaceEditors; that binds the
 * editor for the row's data type and fits it to the cell. Drawing leaves the covered cells blank
 * to match. Copy, cut, paste and drag pass variables through the shared clipboard, and dragged
 * rows leave this list only when the clipboard is filled.
 */
#include "client/controls/vtgrid.h"

#include "client/app/core/variableclipboard.h"
#include "client/controls/floattext.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/ui/screen.h"

#include <QFontDatabase>
#include <QMetaObject>
#include <QWidget>

#include <algorithm>

namespace client {

namespace {

// Descriptor codes of an item's class and data type.
constexpr int kMonitorClass = 1;
constexpr int kTunableClass = 2;
constexpr int kConfigureClass = 3;
constexpr int kStringType = 1;
constexpr int kBooleanType = 2;
constexpr int kIntegerType = 3;
constexpr int kRealType = 4;
constexpr int kTimerType = 6;

constexpr int kHeaderHeight = 20;
constexpr int kValueColumn = 5;
constexpr int kDescriptionColumn = 6;
constexpr int kIconWidth = 18;
constexpr int kIconHeight = 24;
constexpr int kMaxDecimalPlaces = 16;

// The main window's interface switch off for the length of a scope.
class InterfaceOff {
public:
    // Switches off now and on again when the scope ends, also when an exception ends it. Scopes
    // must not be nested, as the inner one would switch the interface on too early.
    explicit InterfaceOff(const vcl::Method<void(bool)>& enable) : m_enable(enable) { m_enable(false); }
    ~InterfaceOff() { m_enable(true); }
    InterfaceOff(const InterfaceOff&) = delete;
    InterfaceOff& operator=(const InterfaceOff&) = delete;

private:
    vcl::Method<void(bool)> m_enable;
};

int KindIndex(TGridEditorKind kind) { return static_cast<int>(kind); }

// The editor of a data type; false for the types edited in no cell (time, unassigned).
bool EditorKindOf(int dataType, TGridEditorKind& kind)
{
    switch (dataType) {
    case kStringType: kind = TGridEditorKind::String; return true;
    case kBooleanType: kind = TGridEditorKind::Toggle; return true;
    case kIntegerType:
    case kRealType: kind = TGridEditorKind::Spin; return true;
    case kTimerType: kind = TGridEditorKind::Timer; return true;
    default: return false;
    }
}

} // namespace

// Builds the fixed controls first, then asks the factory for one editor per kind. A kind the
// factory does not supply leaves its slot empty, so users of Editor must allow for null.
TVTGrid::TVTGrid(vcl::TComponent* owner, const TGridEditorFactory& editors) : vcl::TCustomControl(owner)
{
    m_header = new TVTHeaderControl(this);
    m_header->SetParent(this);
    m_grid = new TVTStringGrid(this);
    m_grid->SetParent(this);
    m_description = new TVTGridEdit(this);
    m_description->SetParent(this);
    for (TGridEditorKind kind :
         {TGridEditorKind::Spin, TGridEditorKind::Timer, TGridEditorKind::String, TGridEditorKind::Toggle}) {
        if (!editors)
            break;
        std::unique_ptr<TGridValueEditor> editor = editors(kind, this);
        if (!editor || !editor->Control())
            continue;
        editor->Control()->SetParent(this);
        // The height is set once here; placing an editor later changes its position and width and
        // passes this height back unchanged.
        editor->Control()->SetHeight(kind == TGridEditorKind::Toggle ? 18 : 24);
        m_editors[static_cast<std::size_t>(KindIndex(kind))] = std::move(editor);
    }

    // The system's sans-serif face stands in for the classic dialog font.
    m_grid->Canvas().Font().SetName(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family().toStdString());
    m_grid->SetOnDrawCell(vcl::TDrawCellEvent(this, &TVTGrid::DrawCell));
    m_grid->SetOnSelectCell(vcl::TSelectCellEvent(this, &TVTGrid::SelectCell));
    m_grid->SetOnTopLeftChanged(vcl::TNotifyEvent(this, &TVTGrid::TopLeftChanged));
    m_grid->SetOnClick(vcl::TNotifyEvent(this, &TVTGrid::GridClick));
    m_grid->SetOnKeyDown(vcl::TKeyEvent(this, &TVTGrid::GridKeyDown));
    m_grid->SetOnMouseDown(vcl::TMouseEvent(this, &TVTGrid::GridMouseDown));
    m_grid->SetOnStartDrag(vcl::TStartDragEvent(this, &TVTGrid::StartDrag));
    m_grid->SetOnDragOver(vcl::TDragOverEvent(this, &TVTGrid::DragOver));
    m_grid->SetOnDragDrop(vcl::TDragDropEvent(this, &TVTGrid::DragDrop));
    m_grid->SetOnEndDrag(vcl::TEndDragEvent(this, &TVTGrid::EndDrag));
    m_grid->OnDeleteRows = vcl::TNotifyEvent(this, &TVTGrid::GridDeleteRows);
    m_grid->OnEditStateChange = vcl::TNotifyEvent(this, &TVTGrid::GridEditStateChange);
    m_header->SetOnSectionResize(vcl::TSectionNotifyEvent(this, &TVTGrid::SectionResize));
    m_description->SetOnChange(vcl::TNotifyEvent(this, &TVTGrid::DescriptionChanged));
    m_description->OnEnterKey = vcl::TNotifyEvent(this, &TVTGrid::DescriptionDown);
    m_description->OnDownKey = vcl::TNotifyEvent(this, &TVTGrid::DescriptionDown);
    m_description->OnUpKey = vcl::TNotifyEvent(this, &TVTGrid::DescriptionUp);
    // Focus given to the outer widget goes on to the inner grid, so its key handler gets the keys.
    Widget()->setFocusProxy(m_grid->Widget());
    SetBounds(0, 0, 417, 197);
    Resize();
}

// The status bar holds a notification link to this object and, during a drag, the clipboard holds
// a callback into it. Both are withdrawn here because either may live longer than the grid.
TVTGrid::~TVTGrid()
{
    if (m_statusBar)
        m_statusBar->RemoveFreeNotification(this);
    if (VariableClipboard() && m_grid->Dragging())
        VariableClipboard()->SetFillCallback({});
    m_placed = nullptr;
}

TGridValueEditor* TVTGrid::Editor(TGridEditorKind kind) const
{
    return m_editors[static_cast<std::size_t>(KindIndex(kind))].get();
}

void TVTGrid::SetStatusBar(vcl::TCustomStatusBar* bar)
{
    if (m_statusBar)
        m_statusBar->RemoveFreeNotification(this);
    m_statusBar = bar;
    // The link makes the bar report its own destruction, upon which Notification clears the
    // pointer; without it SetStatusText could write to a freed bar.
    if (m_statusBar)
        m_statusBar->FreeNotification(this);
}

void TVTGrid::Notification(vcl::TComponent* component, vcl::TOperation operation)
{
    vcl::TCustomControl::Notification(component, operation);
    if (operation == vcl::opRemove && component == m_statusBar)
        m_statusBar = nullptr;
}

void TVTGrid::SetIcons(vcl::TBitmap* configure, vcl::TBitmap* monitor, vcl::TBitmap* tuneable)
{
    // The images are stored in the index order that Icon uses (monitor, tunable, configure), which
    // differs from the order of the parameters.
    m_images[0] = monitor;
    m_images[1] = tuneable;
    m_images[2] = configure;
    // Scaled icons are found again by the address of their source, so old ones must go or a
    // changed bitmap at the same address would show its former picture.
    m_icons.clear();
    m_grid->InvalidateGrid();
}

void TVTGrid::SetStatusText(const std::string& text)
{
    if (m_statusBar)
        m_statusBar->SetPanelText(0, text);
}

// ---------------------------------------------------------------------------------------------
// Layout

void TVTGrid::Resize()
{
    // A resize that arrives before the grid has been created is ignored.
    if (!m_grid)
        return;
    m_header->SetBounds(0, 0, Width(), kHeaderHeight);
    m_grid->SetBounds(0, kHeaderHeight, Width(), std::max(Height() - kHeaderHeight, 0));
    LayoutColumns();
    vcl::TCustomControl::Resize();
}

// Header sections 0 to 5 keep their widths, except the fixed icon section, and the last one takes
// the rest. The grid is summed separately because its first three columns are one pixel narrower:
// with a width of 417 and sections adding up to 400, the last section gets 17 and the description
// column 20.
void TVTGrid::LayoutColumns()
{
    m_header->Sections(1)->SetWidth(kIconWidth);
    int sections = 0;
    for (int i = 0; i < 6; ++i)
        sections += m_header->Sections(i)->Width();
    m_header->Sections(6)->SetWidth(Width() - sections);
    int columns = 0;
    for (int i = 0; i < 6; ++i) {
        const int width = m_header->Sections(i)->Width() - (i < 3 ? 1 : 0);
        m_grid->SetColWidths(i, width);
        columns += m_grid->ColWidths(i);
    }
    m_grid->SetColWidths(kDescriptionColumn, Width() - columns);
    Rearrange();
}

void TVTGrid::SectionResize(vcl::TObject*, vcl::THeaderSection*) { LayoutColumns(); }

void TVTGrid::SetColumnWidths(const std::array<int, 6>& widths)
{
    // Section 1, the icon, is left out because LayoutColumns fixes its width. GetColumnWidths uses
    // the same order, so its result can be passed back here.
    static const int sections[] = {0, 2, 3, 4, 5, 6};
    for (std::size_t i = 0; i < widths.size(); ++i)
        m_header->Sections(sections[i])->SetWidth(widths[i]);
    LayoutColumns();
}

std::array<int, 6> TVTGrid::GetColumnWidths() const
{
    static const int sections[] = {0, 2, 3, 4, 5, 6};
    std::array<int, 6> widths{};
    for (std::size_t i = 0; i < widths.size(); ++i)
        widths[i] = m_header->Sections(sections[i])->Width();
    return widths;
}

void TVTGrid::Invalidate()
{
    m_grid->InvalidateGrid();
    m_header->Invalidate();
}

void TVTGrid::SetFocus() { m_grid->SetFocus(); }

void TVTGrid::SetDecimalPlaces(int places)
{
    // Places outside 0 to 16 are ignored and the old setting stays.
    if (places < 0 || places > kMaxDecimalPlaces)
        return;
    m_decimalPlaces = places;
    // A placed spin editor took its decimal places when it was placed, so it has to be placed
    // again to follow the new setting.
    Rearrange();
    for (int r = m_grid->TopRow(); r < m_grid->RowCount(); ++r) {
        // Rows below the visible part have an empty cell rectangle, which ends the loop early on
        // long lists.
        if (m_grid->CellRect(kValueColumn, r).Width() <= 0)
            break;
        m_grid->InvalidateCell(kValueColumn, r);
    }
}

// ---------------------------------------------------------------------------------------------
// The sheet

void TVTGrid::ShowList(TVTVariableList* list)
{
    HideEditors();
    // Each list carries its own scroll position and selection, saved here when it is left and
    // applied again when it is next shown.
    if (m_list) {
        m_list->TopRow = m_grid->TopRow();
        m_list->SelectionTop = m_grid->Selection().Top;
        m_list->SelectionBottom = m_grid->Selection().Bottom;
    }
    m_list = list;
    m_grid->SetList(list);
    m_grid->SetRowCount(list ? list->Count() : 0);
    if (list) {
        m_grid->SetTopRow(list->TopRow);
        if (list->Count() > 0) {
            const int last = list->Count() - 1;
            // The list may have shrunk since its selection was saved. Saved rows 8 to 9 in a list
            // that now has 5 rows both become row 4, and bottom can never come out above top.
            const int top = std::clamp(list->SelectionTop, 0, last);
            const int bottom = std::clamp(list->SelectionBottom, top, last);
            m_grid->SetSelection({0, top, kDescriptionColumn, bottom});
        }
    }
    SelectionChanged();
    Invalidate();
    OnEditStateChange(this);
}

void TVTGrid::ListChanged(TVTVariableList* list, int index)
{
    // News about a list that is not on show is ignored; its rows are read afresh when ShowList
    // brings it up.
    if (list != m_list || !m_list)
        return;
    // The row count is renewed first because the index is checked against it below.
    m_grid->SetRowCount(m_list->Count());
    // An index of -1 stands for a change of the whole list, so the editors are placed again too. A
    // valid index repaints just that row's value cell, and anything else repaints the grid without
    // touching the editors.
    if (index == -1) {
        Rearrange();
        m_grid->InvalidateGrid();
        return;
    }
    if (index >= 0 && index < m_grid->RowCount()) {
        m_grid->InvalidateCell(kValueColumn, index);
        // A row whose descriptor has just come in gets its editor now.
        if (SingleRowSelected() && m_grid->Selection().Top == index && !m_placed) {
            TVTVariable* variable = m_list->GetVariable(index);
            if (variable && variable->DescriptorLoaded())
                PlaceLater();
        }
        return;
    }
    m_grid->InvalidateGrid();
}

// ---------------------------------------------------------------------------------------------
// Editors

bool TVTGrid::SingleRowSelected() const
{
    // The comparison with Count keeps a leftover grid selection from naming a row the list does
    // not have.
    const vcl::TGridRect sel = m_grid->Selection();
    return m_list && sel.Top == sel.Bottom && sel.Top < m_list->Count();
}

// The controls are put behind the grid rather than made invisible, and the value editors are also
// disabled so that they take no input while covered. Clearing m_placed makes DrawCell stop
// painting the toggle's background.
void TVTGrid::HideEditors()
{
    m_description->SendToBack();
    for (auto& editor : m_editors) {
        if (!editor)
            continue;
        editor->Control()->SendToBack();
        editor->Control()->SetEnabled(false);
    }
    m_placed = nullptr;
    m_placedVariable = nullptr;
}

void TVTGrid::SelectionChanged()
{
    // The serial tells one selection from the next. PlaceValueEditor uses it to report a failed
    // binding once per selection and to try again after a new one.
    ++m_selectionSerial;
    Rearrange();
}

void TVTGrid::Rearrange()
{
    HideEditors();
    PlaceLater();
}

// Placing is queued so that several requests made while one event is handled end in a single
// placement, after sizes and selection have settled.
void TVTGrid::PlaceLater()
{
    if (m_placePending || !Widget())
        return;
    m_placePending = true;
    const std::weak_ptr<int> alive = LifeToken();
    QMetaObject::invokeMethod(
        Widget(),
        [this, alive] {
            // The grid may be destroyed before the queued call runs. The token is therefore tested
            // first, before any member is read.
            if (!alive.expired() && m_placePending)
                PlaceEditors();
        },
        Qt::QueuedConnection);
}

void TVTGrid::PlaceEditors()
{
    // Cleared before the work starts, so that a request made during placement queues a new round
    // instead of being lost.
    m_placePending = false;
    HideEditors();
    if (!m_list || m_list->Count() == 0)
        return;
    // The limits of the previous row are wiped here, since the returns below would otherwise leave
    // them standing for a row they do not belong to.
    SetStatusText("");
    if (!SingleRowSelected())
        return;
    const int row = m_grid->Selection().Top;
    TVTVariable* variable = m_list->GetVariable(row);
    // A selected row that is scrolled out of view has an empty rectangle and gets no editors until
    // scrolling brings it back.
    if (!variable || m_grid->CellRect(kValueColumn, row).Width() <= 0)
        return;
    // Monitor rows get no value editor and keep their drawn value, as do rows whose descriptor has
    // not come yet; the description can be edited on both.
    if (variable->DescriptorLoaded() && variable->ClassType() != kMonitorClass)
        PlaceValueEditor(variable, row);
    PlaceDescriptionEditor(row);
}

void TVTGrid::PlaceValueEditor(TVTVariable* variable, int row)
{
    TGridEditorKind kind;
    if (!EditorKindOf(variable->DataType(), kind))
        return;
    TGridValueEditor* editor = Editor(kind);
    if (!editor)
        return;
    // One box per selection: placing again (a scroll, a repaint of the list) stays silent.
    if (m_failureReportedFor == m_selectionSerial && m_failedVariable == variable)
        return;
    try {
        // An editor is shared by all rows of its kind, so the binding to the previous variable is
        // dropped before the new one is made.
        editor->Release();
        editor->Bind(variable->Control(), variable->ItemName());
    } catch (...) {
        // The failure is noted before the box opens, because a modal box keeps handling events and
        // a queued placement could run meanwhile; without the note it would open a second box.
        m_failureReportedFor = m_selectionSerial;
        m_failedVariable = variable;
        vcl::MessageDlg("Error during request of data:", vcl::TMsgDlgType::mtError, vcl::mbOK);
        return;
    }
    const vcl::TRect cell = m_grid->CellRect(kValueColumn, row);
    // The cell rectangle is relative to the grid while the editor is a child of the outer control,
    // so the grid's top is added. The grid's left is 0 and needs no such step.
    const int top = m_grid->Top() + cell.Top;
    const int descriptionWidth = m_grid->ColWidths(kDescriptionColumn);
    // Applies when the rows fill the grid's height and the description column is narrower than 20.
    // The editor then ends further left: with a value cell of 80 and a description of 10, a toggle
    // gets 10 + 80 - 25 = 65 instead of 75, another editor 70 instead of 80.
    const bool squeezed = m_grid->DefaultRowHeight() * m_grid->RowCount() >= m_grid->Height() && descriptionWidth < 20;
    vcl::TWinControl* control = editor->Control();
    int left;
    int width;
    if (kind == TGridEditorKind::Toggle) {
        left = cell.Left + 5;
        width = squeezed ? descriptionWidth + cell.Width() - 25 : cell.Width() - 5;
        control->SetBounds(left, top + 4, width, control->Height());
    } else {
        left = cell.Left + 2;
        width = squeezed ? descriptionWidth + cell.Width() - 20 : cell.Width();
        control->SetBounds(left, top + 2, width, control->Height());
    }
    // Integers are edited without decimals whatever the grid's setting.
    if (kind == TGridEditorKind::Spin)
        editor->SetDecimalPlaces(variable->DataType() == kIntegerType ? 0 : m_decimalPlaces);
    control->SetVisible(true);
    control->SetEnabled(true);
    control->BringToFront();
    control->Repaint();
    m_placed = editor;
    m_placedVariable = variable;
    // The toggle does not cover its whole cell, so the cell is painted again in the toggle's
    // background. DrawCell recognises the case by m_placed and m_placedVariable, which must be set
    // before this.
    if (kind == TGridEditorKind::Toggle)
        m_grid->InvalidateCell(kValueColumn, row);
    ShowLimits(variable);
}

void TVTGrid::ShowLimits(TVTVariable* variable)
{
    if (!m_statusBar)
        return;
    std::string minimum = variable->Minimum();
    std::string maximum = variable->Maximum();
    if (variable->DataType() == kRealType) {
        const char separator = DecimalSeparator();
        double lo = 0;
        double hi = 0;
        // Real limits follow the grid's decimal places only when both convert: with two places and
        // a decimal point, "1.5" and "20" show as 1.50 and 20.00. If either fails, both are left
        // blank. Limits of other types show as they came.
        if (TryTextToFloat(minimum, separator, lo) && TryTextToFloat(maximum, separator, hi)) {
            minimum = FormatFixed(lo, 9, m_decimalPlaces, separator);
            maximum = FormatFixed(hi, 9, m_decimalPlaces, separator);
        } else {
            SetStatusText("Min = : Max = ");
            return;
        }
    }
    SetStatusText("Min = " + minimum + " : Max = " + maximum);
}

void TVTGrid::PlaceDescriptionEditor(int row)
{
    TVTVariable* variable = m_list->GetVariable(row);
    const vcl::TRect cell = m_grid->CellRect(kDescriptionColumn, row);
    // When the rows do not fit the height, the edit stops 22 pixels short of the cell's width
    // instead of 4, so a cell of 100 gives 78 or 96.
    const bool scrolls = m_grid->Height() < m_grid->DefaultRowHeight() * m_grid->RowCount() + 4;
    const int width = cell.Width() - (scrolls ? 22 : 4);
    // Setting the text can raise the change event. The flag keeps DescriptionChanged from writing
    // the text straight back to the variable.
    m_settingDescription = true;
    m_description->SetText(variable->Description());
    m_settingDescription = false;
    m_description->SetBounds(cell.Left + 2, m_grid->Top() + cell.Top + 3, width, m_description->Height());
    m_description->SetVisible(true);
    m_description->BringToFront();
    m_description->Repaint();
}

void TVTGrid::DescriptionChanged(vcl::TObject*)
{
    if (m_settingDescription || !SingleRowSelected())
        return;
    // Each change goes to the variable at once; there is no separate step to accept a description.
    if (TVTVariable* variable = m_list->GetVariable(m_grid->Selection().Top))
        variable->SetDescription(m_description->Text());
}

// Selects the row and scrolls no further than needed to show it. With top row 10 and 5 visible
// rows, row 17 makes the top row 17 - 5 + 1 = 13. The lower limit of 1 covers a grid too low to
// show a full row.
void TVTGrid::SelectSingleRow(int row)
{
    m_grid->SetSelection({0, row, kDescriptionColumn, row});
    if (row < m_grid->TopRow())
        m_grid->SetTopRow(row);
    else if (row >= m_grid->TopRow() + std::max(m_grid->VisibleRowCount(), 1))
        m_grid->SetTopRow(row - std::max(m_grid->VisibleRowCount(), 1) + 1);
    SelectionChanged();
}

void TVTGrid::DescriptionDown(vcl::TObject*)
{
    if (!m_list)
        return;
    const vcl::TGridRect sel = m_grid->Selection();
    if (sel.Bottom < m_list->Count() - 1)
        SelectSingleRow(sel.Top + 1);
    HideEditors();
    // The focus stays in the description edit, so descriptions can be typed one after another down
    // the list.
    m_description->SetFocus();
    m_grid->InvalidateGrid();
}

void TVTGrid::DescriptionUp(vcl::TObject*)
{
    if (!m_list)
        return;
    const vcl::TGridRect sel = m_grid->Selection();
    if (sel.Bottom > 0)
        SelectSingleRow(sel.Top - 1);
    HideEditors();
    m_description->SetFocus();
    m_grid->InvalidateGrid();
}

// ---------------------------------------------------------------------------------------------
// Drawing

bool TVTGrid::HasEditorFor(int dataType) const
{
    TGridEditorKind kind;
    // Time and unassigned types stay empty while selected; a kind without an editor shows its text.
    return !EditorKindOf(dataType, kind) || Editor(kind) != nullptr;
}

bool TVTGrid::WindowActive() const { return Widget() && Widget()->window()->isActiveWindow(); }

const vcl::TBitmap* TVTGrid::Icon(int classType, vcl::TColor background)
{
    int index;
    switch (classType) {
    case kMonitorClass: index = 0; break;
    case kTunableClass: index = 1; break;
    case kConfigureClass: index = 2; break;
    default: return nullptr;
    }
    const vcl::TBitmap* source = m_images[index];
    if (!source || source->Width() == 0 || source->Height() == 0)
        return nullptr;
    // The background is part of the key because white pixels take its colour, so an icon has one
    // scaled copy for each background it has been drawn on. The cache owns the copies, and a
    // returned pointer holds until SetIcons clears them.
    for (const CachedIcon& c : m_icons) {
        if (c.source == source && c.background == background)
            return c.icon.get();
    }
    // Scaled into the icon cell, white showing the cell's background.
    auto icon = std::make_unique<vcl::TBitmap>();
    icon->SetSize(kIconWidth, kIconHeight);
    vcl::TCanvas& canvas = icon->Canvas();
    for (int y = 0; y < kIconHeight; ++y) {
        for (int x = 0; x < kIconWidth; ++x) {
            // Each target pixel takes one source pixel without blending: in a source 36 pixels
            // wide, x = 5 reads column 5 * 36 / 18 = 10.
            const vcl::TColor pixel = source->Pixel(x * source->Width() / kIconWidth,
                                                    y * source->Height() / kIconHeight);
            canvas.Brush().Color = pixel == vcl::clWhite ? background : pixel;
            canvas.FillRect({x, y, x + 1, y + 1});
        }
    }
    m_icons.push_back({source, background, std::move(icon)});
    return m_icons.back().icon.get();
}

std::string TVTGrid::ValueText(TVTVariable* variable) const
{
    const std::string value = variable->Value();
    switch (variable->DataType()) {
    // Everything but "0" counts as true, an empty value included.
    case kBooleanType: return value == "0" ? "False" : "True";
    case kRealType: {
        if (value.empty())
            return value;
        const char separator = DecimalSeparator();
        double number = 0;
        // A text that is not a number in this notation ("inf", "abc") shows as it came.
        if (!TryTextToFloat(value, separator, number))
            return value;
        return FormatFixed(number, 9, m_decimalPlaces, separator);
    }
    default: return value;
    }
}

void TVTGrid::DrawCell(vcl::TObject*, int col, int row, vcl::TRect rect, vcl::TGridDrawState state)
{
    vcl::TCanvas& canvas = m_grid->Canvas();
    const bool selected = (state & vcl::gdSelected) != 0;
    vcl::TColor background = vcl::clWindow;
    vcl::TColor text = vcl::clWindowText;
    if (selected) {
        // A selection in an inactive window is drawn in the inactive caption colours.
        const bool active = WindowActive();
        background = active ? vcl::clHighlight : vcl::clInactiveCaption;
        text = active ? vcl::clHighlightText : vcl::clInactiveCaptionText;
    }
    canvas.Brush().Style = vcl::TBrushStyle::bsSolid;
    TVTVariable* variable = m_list ? m_list->GetVariable(row) : nullptr;
    // A row without a variable is cleared in the plain window colour, even when it is selected.
    if (!variable) {
        canvas.Brush().Color = vcl::clWindow;
        canvas.FillRect(rect);
        return;
    }
    canvas.Brush().Color = background;
    canvas.FillRect(rect);
    if (col == 1 && variable->DescriptorLoaded()) {
        // The system colour is turned into its actual value first, so the icon cache does not
        // return an old picture after the colour scheme changes.
        if (const vcl::TBitmap* icon = Icon(variable->ClassType(), vcl::ColorToRGB(background)))
            canvas.Draw(rect.Left, rect.Top, *icon);
        return;
    }
    // The cell under a placed toggle is filled with silver instead of the selection colour, as
    // parts of it show around the control.
    if (col == kValueColumn && m_placed && m_placed == Editor(TGridEditorKind::Toggle) &&
        m_placedVariable == variable) {
        canvas.Brush().Color = vcl::clSilver;
        canvas.FillRect(rect);
        return;
    }
    canvas.Font().SetColor(text);
    canvas.TextOut(rect.Left + 4, rect.Top + 4, CellText(col, row));
}

std::string TVTGrid::CellText(int col, int row) const
{
    TVTVariable* variable = m_list ? m_list->GetVariable(row) : nullptr;
    if (!variable)
        return {};
    const vcl::TGridRect sel = m_grid->Selection();
    const bool single = SingleRowSelected() && row == sel.Top;
    switch (col) {
    case 0: return variable->ControlId();
    case 2: return variable->Category();
    case 3: return variable->Block();
    case 4: return variable->Field();
    case kValueColumn:
        // Without a descriptor the data type is not known, so the value is shown unformatted.
        if (!variable->DescriptorLoaded())
            return variable->Value();
        // The editor's place, empty also for a type without an editor.
        if (single && variable->ClassType() != kMonitorClass && HasEditorFor(variable->DataType()))
            return {};
        return ValueText(variable);
    // The description edit lies over this cell while its row is the only one selected, so no text
    // is drawn beneath it.
    case kDescriptionColumn: return single ? std::string() : variable->Description();
    default: return {};
    }
}

// ---------------------------------------------------------------------------------------------
// Selection, keys and clipboard

void TVTGrid::SelectCell(vcl::TObject*, int, int row, bool&)
{
    SelectionChanged();
    m_grid->InvalidateRow(row);
}

// Scrolling moves the cells away from under the editors, so they are hidden and placed again.
void TVTGrid::TopLeftChanged(vcl::TObject*) { Rearrange(); }

void TVTGrid::GridClick(vcl::TObject*) { Rearrange(); }

void TVTGrid::GridEditStateChange(vcl::TObject*) { OnEditStateChange(this); }

void TVTGrid::GridDeleteRows(vcl::TObject*) { DeleteRows(); }

void TVTGrid::GridKeyDown(vcl::TObject*, vcl::Word& key, vcl::TShiftState shift)
{
    // Only Ctrl by itself counts; with Alt or Shift held as well, the key is left to others.
    if (!(shift & vcl::ssCtrl) || (shift & (vcl::ssAlt | vcl::ssShift)))
        return;
    switch (key) {
    case 'X':
        // A key set to 0 is taken as handled and goes no further.
        key = 0;
        Cut();
        break;
    case 'C':
        key = 0;
        Copy();
        break;
    case 'V':
        key = 0;
        Paste();
        break;
    default: break;
    }
}

void TVTGrid::Copy()
{
    TVariableClipboard* clipboard = VariableClipboard();
    // The checks come before Clear, so copying from an empty list leaves the clipboard's contents
    // alone.
    if (!clipboard || !m_list || m_list->Count() == 0)
        return;
    const vcl::TGridRect sel = m_grid->Selection();
    clipboard->Clear();
    for (int r = sel.Top; r <= sel.Bottom && r < m_list->Count(); ++r) {
        const TVTVariable* variable = m_list->GetVariable(r);
        clipboard->Add(variable->ItemName(), variable->Description(), variable->Control());
    }
}

void TVTGrid::Cut()
{
    // The clipboard is tested here as well, because Copy returns silently without one and the rows
    // would then be deleted with no copy kept.
    if (!VariableClipboard() || !m_list || m_list->Count() == 0)
        return;
    Copy();
    DeleteRows();
}

void TVTGrid::Paste()
{
    if (!VariableClipboard() || !m_list)
        return;
    // The two guards end in reverse order: the hourglass goes first, then the interface comes back
    // on, also when inserting throws.
    InterfaceOff off(OnEnableInterface);
    vcl::THourGlass hourGlass;
    m_list->InsertFromClipboard(-1);
}

void TVTGrid::DeleteRows()
{
    if (!m_list || m_list->Count() == 0)
        return;
    const vcl::TGridRect sel = m_grid->Selection();
    const int last = std::min(sel.Bottom, m_list->Count() - 1);
    // Deleting from the bottom up keeps the remaining indexes right: for rows 2 to 4 it removes 4,
    // then 3, then 2.
    for (int r = last; r >= sel.Top; --r)
        m_list->Delete(r);
    m_grid->SetRowCount(m_list->Count());
    // The row that moved up into the first deleted place becomes the selection. When the end of
    // the list was deleted there is no such row, and only the editors are renewed.
    if (sel.Top < m_list->Count())
        SelectSingleRow(sel.Top);
    else
        SelectionChanged();
    SetStatusText("");
    m_grid->InvalidateGrid();
}

// ---------------------------------------------------------------------------------------------
// Drag and drop

void TVTGrid::GridMouseDown(vcl::TObject*, vcl::TMouseButton button, vcl::TShiftState shift, int, int)
{
    // With false, as in the VCL, the drag begins only once the mouse has moved a little, so a
    // plain click still just selects.
    if (button == vcl::TMouseButton::mbLeft && !(shift & vcl::ssDouble) && m_list && m_list->Count() > 0)
        m_grid->BeginDrag(false);
}

void TVTGrid::StartDrag(vcl::TObject*, vcl::TDragObject*&)
{
    const vcl::TGridRect sel = m_grid->Selection();
    m_grid->DragFirst = sel.Top;
    m_grid->DragLast = sel.Bottom;
    // Marks the drag as a move, which lets FillClipboardFromDrag delete the rows. Nothing is
    // copied yet; the callback leaves that until the contents are wanted.
    m_grid->DragMove = true;
    if (VariableClipboard())
        VariableClipboard()->SetFillCallback(vcl::Method<void()>(this, &TVTGrid::FillClipboardFromDrag));
}

void TVTGrid::EndDrag(vcl::TObject*, vcl::TObject*, int, int)
{
    m_grid->DragMove = false;
    // The callback points into this grid and must not stay behind once the drag is over.
    if (VariableClipboard())
        VariableClipboard()->SetFillCallback({});
}

void TVTGrid::FillClipboardFromDrag()
{
    Copy();
    if (!m_grid->DragMove || !m_list)
        return;
    // Reset before deleting, so a second fill during the same drag copies again but removes
    // nothing more.
    m_grid->DragMove = false;
    const int last = std::min(m_grid->DragLast, m_list->Count() - 1);
    for (int r = last; r >= m_grid->DragFirst; --r)
        m_list->Delete(r);
    m_grid->SetRowCount(m_list->Count());
    SelectionChanged();
}

void TVTGrid::DragOver(vcl::TObject*, vcl::TObject* source, int, int, bool& accept)
{
    // Rows may come from any grid of this type, including this one, or from the clipboard itself.
    accept = m_list && VariableClipboard() &&
             (dynamic_cast<TVTStringGrid*>(source) != nullptr || source == VariableClipboard());
}

void TVTGrid::DragDrop(vcl::TObject*, vcl::TObject* source, int x, int y)
{
    TVariableClipboard* clipboard = VariableClipboard();
    if (!m_list || !clipboard)
        return;
    vcl::THourGlass hourGlass;
    int col = -1;
    int dropRow = -1;
    m_grid->MouseToCell(x, y, col, dropRow);
    auto* sourceGrid = dynamic_cast<TVTStringGrid*>(source);
    if (!sourceGrid && source != clipboard)
        return;
    const bool same = sourceGrid == m_grid;
    const int first = m_grid->DragFirst;
    const int last = m_grid->DragLast;
    // Rows dropped onto themselves stay where they are.
    if (same && dropRow >= first && dropRow <= last) {
        // With the mark off, a later fill in this drag cannot delete the rows.
        m_grid->DragMove = false;
        return;
    }
    // Filling has to come first: in a move within this grid the dragged rows are gone afterwards,
    // and the target below is counted without them.
    clipboard->Fill();
    int target = dropRow;
    if (same) {
        // A move downwards shifts the target by the rows taken out above it. Rows 2 to 4 dropped
        // on 7 give 7 + 2 - 4 - 1 = 4, and row 2 alone gives 6. A move upwards needs no shift.
        if (last > first && first < target)
            target = target + first - last - 1;
        else if (first < target)
            target = target - 1;
    }
    const int before = m_list->Count();
    const int added = clipboard->Count();
    m_list->InsertFromClipboard(target);
    m_grid->SetRowCount(m_list->Count());
    // After a move one row is selected: the last moved row when going down (row 6 in the case of
    // rows 2 to 4 dropped on 7), the drop row when going up, and the end of the list for a drop
    // outside the rows.
    if (same) {
        if (dropRow < 0)
            SelectSingleRow(m_list->Count() - 1);
        else if (first < dropRow)
            SelectSingleRow(dropRow - 1);
        else
            SelectSingleRow(dropRow);
    } else if (added > 0) {
        // A target outside the list means the new rows stand at the end, so the selection starts
        // at the old count: 3 rows added to 10 select rows 10 to 12.
        const int start = target < 0 || target > before ? before : target;
        m_grid->SetSelection({0, start, kDescriptionColumn, start + added - 1});
        SelectionChanged();
    }
    OnEditStateChange(this);
}

} // namespace client
