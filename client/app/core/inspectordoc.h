#pragma once

// The model of an Inspector window: its sheets in tab order (owned), the current sheet (the only
// active one, so only its rows are subscribed), a modified flag and the file it was read from or
// saved to. WriteFile writes the inspector file (see inspectorfile.h) through a temporary file in
// the same folder renamed over the old one, so a failed write leaves the old file, the file name
// and every modified flag as they were (after the error box). A sheet name or description holding
// CR or LF is written with blanks there, so each record stays one line. User-interface thread only.

#include "client/app/core/inspectorwindowsettings.h"
#include "client/app/core/vtvariablelist.h"
#include "client/lib/bcontainer.h"

#include <string>

namespace client {

inline constexpr const char* kInspectorFilter = "Inspector file (*.vti)|*.VTI|All Files (*.*)|*.*";
inline constexpr const char* kInspectorDefaultExt = "vti";

class TInspectorDoc : public vcl::TObject {
public:
    TInspectorDoc() = default;
    ~TInspectorDoc() override;

    TVTVariableList* AddSheet(const std::string& name, const VariableChangedHandler& onRowChanged);
    // Makes the neighbour current (the one before, or after for position 0), then frees the sheet;
    // returns the new current sheet. Nothing for a position with no sheet.
    TVTVariableList* DeleteSheet(int position);
    void SetCurrentSheet(int position);
    TVTVariableList* CurrentSheet() const { return m_current; }
    int CurrentPosition() const;
    TVTVariableList* Sheet(int position) const;
    int SheetCount() const { return m_sheets.Count(); }

    void SetSheetName(const std::string& text);
    std::string GetSheetName() const;
    // Puts the sheet at `from` in front of the sheet at `to` (both counted before the move).
    void MoveSheet(int from, int to);
    // Pastes the clipboard into the sheet at sheetPosition (-1: the current one) before rowPosition.
    void InsertClipboard(int sheetPosition, int rowPosition);
    // Adds a row to the current sheet, notifying nothing (while a file is read).
    void AddVariable(const std::string& itemName, const std::string& description, TVariableControl* control);

    void SetModified(vcl::TObject* sender = nullptr);
    bool IsModified() const;
    const std::string& FileName() const { return m_fileName; }
    // Stores the name and clears the document's modified flag.
    void SetFileName(const std::string& name);

    // The save dialog; true and the name stored when the user chose a non-empty name.
    bool AskFileName();
    // Each returns the name written to, or empty when nothing was written (cancelled or failed).
    std::string Save(const TInspectorWindowSettings& placement);
    std::string SaveAs(const TInspectorWindowSettings& placement);
    // False after the error box when the file could not be written.
    bool WriteFile(const TInspectorWindowSettings& placement);

private:
    TBListObjNode* NodeAt(int position) const;

    TBListOfObject m_sheets;
    TVTVariableList* m_current = nullptr;
    bool m_modified = false;
    std::string m_fileName;
};

} // namespace client
