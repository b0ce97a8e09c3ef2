/*
 * Keeps an ordered list of variable sheets with one of them current, and writes the whole out as
 * an inspector file. Positions are resolved by walking the list from its head, while the current
 * sheet is held by pointer, so moving sheets does not disturb it. Each sheet is given a handler
 * that sets the document's modified flag and also has a flag of its own. Saving settles the file
 * name first, builds the full text in memory, then swaps it in on disk.
 */
#include "client/app/core/inspectordoc.h"

#include "platform/vcl/dialogs.h"
#include "client/app/core/inspectorfile.h"
#include "platform/vcl/dialogs.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace client {

namespace {

std::string OneLine(std::string text)
{
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

// write may take fewer bytes than offered, so the view is shortened by what was accepted and the
// rest is offered again; a call interrupted by a signal (EINTR) is repeated.
bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the bytes to a fresh file beside path and renames it over path.
bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    static unsigned counter = 0;
    std::string temp;
    int fd = -1;
    // The process id and a running number make the name, for instance "a.vti.~812-1" and then
    // "a.vti.~812-2". O_EXCL refuses a name already in use rather than overwriting it, and only
    // that failure moves on to the next number; after 100 taken names the write is given up.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".~" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Keep the permissions of the file being replaced; a failure here only loses them.
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    // The data is flushed before the rename, so that path does not come to name a file whose
    // contents have not reached the disk.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // close stands on the left so the descriptor is released even when writing failed; its own
    // failure also blocks the rename.
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

} // namespace

TInspectorDoc::~TInspectorDoc()
{
    m_current = nullptr;
    while (TBListObjNode* node = m_sheets.First()->Node()) {
        auto* sheet = static_cast<TVTVariableList*>(node->Data);
        m_sheets.Remove(TBListIteratorObj(node));
        delete sheet;
    }
}

TBListObjNode* TInspectorDoc::NodeAt(int position) const
{
    // Without this check a negative position would skip the loop below and yield the first sheet.
    if (position < 0) {
        return nullptr;
    }
    TBListObjNode* node = m_sheets.First()->Node();
    for (; node && position > 0; --position) {
        node = node->Next;
    }
    return node;
}

TVTVariableList* TInspectorDoc::Sheet(int position) const
{
    TBListObjNode* node = NodeAt(position);
    return node ? static_cast<TVTVariableList*>(node->Data) : nullptr;
}

int TInspectorDoc::CurrentPosition() const
{
    int position = 0;
    for (TBListObjNode* node = m_sheets.First()->Node(); node; node = node->Next, ++position) {
        if (node->Data == m_current) {
            return position;
        }
    }
    return -1;
}

TVTVariableList* TInspectorDoc::AddSheet(const std::string& name, const VariableChangedHandler& onRowChanged)
{
    auto sheet = std::make_unique<TVTVariableList>(name, ModifiedHandler(this, &TInspectorDoc::SetModified),
                                                   onRowChanged);
    m_sheets.Append(sheet.get());
    TVTVariableList* added = sheet.release();
    SetCurrentSheet(SheetCount() - 1);
    m_modified = true;
    return added;
}

TVTVariableList* TInspectorDoc::DeleteSheet(int position)
{
    TBListObjNode* node = NodeAt(position);
    if (!node) {
        return m_current;
    }
    auto* sheet = static_cast<TVTVariableList*>(node->Data);
    // The neighbour is chosen while the sheet is still listed, so these are positions before the
    // removal. With a single sheet, position 1 does not exist, the call changes nothing and
    // m_current still equals the sheet, which the next test detects.
    SetCurrentSheet(position == 0 ? 1 : position - 1);
    if (m_current == sheet) {
        // The only sheet: nothing is left to show.
        sheet->Deactivate();
        m_current = nullptr;
    }
    m_sheets.Remove(TBListIteratorObj(node));
    delete sheet;
    m_modified = true;
    return m_current;
}

void TInspectorDoc::SetCurrentSheet(int position)
{
    TVTVariableList* next = Sheet(position);
    if (!next) {
        return;
    }
    // The old sheet is deactivated before the new one is activated, so the two are not active at
    // once. A position without a sheet has returned above and leaves the current one active.
    if (m_current) {
        m_current->Deactivate();
    }
    m_current = next;
    m_current->Activate();
}

void TInspectorDoc::SetSheetName(const std::string& text)
{
    if (!m_current) {
        return;
    }
    m_current->SetName(text);
    m_modified = true;
}

std::string TInspectorDoc::GetSheetName() const { return m_current ? m_current->Name() : std::string(); }

void TInspectorDoc::MoveSheet(int from, int to)
{
    TBListObjNode* source = NodeAt(from);
    TBListObjNode* target = NodeAt(to);
    if (!source || !target) {
        return;
    }
    // Inserting first and then removing by node, not by value, keeps the two entries apart while
    // the sheet is listed twice. Moving 0 to 2 in A B C gives A B A C, then B A C, so A ends at
    // position 1.
    TObject* sheet = source->Data;
    m_sheets.InsertBefore(TBListIteratorObj(target), sheet);
    m_sheets.Remove(TBListIteratorObj(source));
    m_modified = true;
}

void TInspectorDoc::InsertClipboard(int sheetPosition, int rowPosition)
{
    TVTVariableList* sheet = sheetPosition < 0 ? m_current : Sheet(sheetPosition);
    if (!sheet) {
        return;
    }
    sheet->InsertFromClipboard(rowPosition);
    m_modified = true;
}

void TInspectorDoc::AddVariable(const std::string& itemName, const std::string& description, TVariableControl* control)
{
    if (m_current) {
        m_current->AddVariable(itemName, description, control);
    }
}

void TInspectorDoc::SetModified(vcl::TObject*) { m_modified = true; }

bool TInspectorDoc::IsModified() const
{
    if (m_modified) {
        return true;
    }
    for (TBListObjNode* node = m_sheets.First()->Node(); node; node = node->Next) {
        if (static_cast<TVTVariableList*>(node->Data)->IsModified()) {
            return true;
        }
    }
    return false;
}

void TInspectorDoc::SetFileName(const std::string& name)
{
    m_fileName = name;
    m_modified = false;
}

bool TInspectorDoc::AskFileName()
{
    vcl::TSaveDialog dialog;
    dialog.Filter = kInspectorFilter;
    dialog.DefaultExt = kInspectorDefaultExt;
    dialog.FileName = m_fileName;
    dialog.Options = vcl::ofOverwritePrompt | vcl::ofHideReadOnly;
    if (!dialog.Execute() || dialog.FileName.empty()) {
        return false;
    }
    m_fileName = dialog.FileName;
    return true;
}

std::string TInspectorDoc::Save(const TInspectorWindowSettings& placement)
{
    // Kept because AskFileName stores the new name before anything is written; putting it back
    // after a failed write makes an untitled document ask again on the next Save.
    const std::string previous = m_fileName;
    if (m_fileName.empty() && !AskFileName()) {
        return {};
    }
    if (!WriteFile(placement)) {
        m_fileName = previous;
        return {};
    }
    return m_fileName;
}

std::string TInspectorDoc::SaveAs(const TInspectorWindowSettings& placement)
{
    const std::string previous = m_fileName;
    if (!AskFileName()) {
        return {};
    }
    if (!WriteFile(placement)) {
        m_fileName = previous;
        return {};
    }
    return m_fileName;
}

bool TInspectorDoc::WriteFile(const TInspectorWindowSettings& placement)
{
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += "\r\n";
    };
    line(kWindowSettingsLine);
    // The lines carry no labels, so this order has to match the one in which ReadWindowSettings
    // fills its fields.
    for (std::int32_t value : {placement.Top, placement.Width, placement.Left, placement.Height, placement.State}) {
        line(std::to_string(value));
    }
    for (TBListObjNode* node = m_sheets.First()->Node(); node; node = node->Next) {
        auto* sheet = static_cast<TVTVariableList*>(node->Data);
        // The blank line is what tells ReadNext that the line after it is a sheet name and not a
        // variable.
        line("");
        line(OneLine(sheet->Name()));
        sheet->ForEachVariable([&line](const TVTVariable& row) {
            line(row.ControlId() + "\t" + row.ItemName() + "\t" + OneLine(row.Description()));
        });
    }
    if (m_fileName.empty() || !ReplaceFile(m_fileName, out)) {
        vcl::MessageDlg(kErrorOpeningFile, vcl::TMsgDlgType::mtError, vcl::mbOK);
        return false;
    }
    for (TBListObjNode* node = m_sheets.First()->Node(); node; node = node->Next) {
        static_cast<TVTVariableList*>(node->Data)->SetModified(false);
    }
    m_modified = false;
    return true;
}

} // namespace client
